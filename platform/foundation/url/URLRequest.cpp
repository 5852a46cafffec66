/*
 * Keeps a request's method and header fields, which sit in one vector in first-set order; every
 * lookup, set and add goes through findField, so all of them match names the same case-blind way.
 */
#include "platform/foundation/url/URLRequest.h"

#include <algorithm>

namespace {

// Folds only ASCII A to Z, so other bytes must match exactly; names of different lengths never
// match.
bool sameFieldName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

} // namespace

void URLRequest::setHTTPMethod(std::string method) {
  method_ = method.empty() ? std::string("GET") : std::move(method);
}

std::vector<URLRequest::HeaderField>::iterator URLRequest::findField(std::string_view field) {
  return std::ranges::find_if(headers_, [&](const HeaderField& h) { return sameFieldName(h.first, field); });
}

std::vector<URLRequest::HeaderField>::const_iterator URLRequest::findField(std::string_view field) const {
  return std::ranges::find_if(headers_, [&](const HeaderField& h) { return sameFieldName(h.first, field); });
}

// Each field goes through setValueForHTTPHeaderField, so names that differ only in case collapse
// into one entry with the first spelling and the last value.
void URLRequest::setAllHTTPHeaderFields(std::vector<HeaderField> fields) {
  headers_.clear();
  for (auto& [name, value] : fields)
    setValueForHTTPHeaderField(std::move(value), name);
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
  auto found = findField(field);
  if (found == headers_.end())
    return std::nullopt;
  return found->second;
}

void URLRequest::setValueForHTTPHeaderField(std::optional<std::string> value, std::string_view field) {
  auto found = findField(field);
  if (!value) {
    if (found != headers_.end())
      headers_.erase(found);
    return;
  }
  if (found != headers_.end())
    found->second = std::move(*value);
  else
    headers_.emplace_back(std::string(field), std::move(*value));
}

void URLRequest::addValueForHTTPHeaderField(std::string_view value, std::string_view field) {
  auto found = findField(field);
  if (found == headers_.end()) {
    headers_.emplace_back(std::string(field), std::string(value));
    return;
  }
  // Joins with a bare comma: adding "b" to "a" gives "a,b".
  found->second += ',';
  found->second += value;
}
