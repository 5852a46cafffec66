#include "CRKit/runtime/URLRequest+CRKit.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace {

// Well-formed UTF-8 as the Unicode standard defines it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isWellFormedUTF8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0)
        low = 0xA0;
      else if (lead == 0xED)
        high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0)
        low = 0x90;
      else if (lead == 0xF4)
        high = 0x8F;
    } else {
      return false;
    }
    if (bytes.size() - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
      return false;
    for (std::size_t k = 2; k < length; ++k)
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
        return false;
    i += length;
  }
  return true;
}

// Inside single quotes the shell takes every character literally except the closing quotation mark itself.
std::string escapedForSingleQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out;
}

// Inside double quotes the shell still expands `$` and `` ` `` and gives `\` and `"` their meaning. An interactive
// bash also expands history there (`!!`, `!x`), and a backslash would stop that but stay in the argument, so a `!`
// leaves the double quotes for single quotes of its own: "a"'!'"b".
std::string escapedForDoubleQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '!') {
      out += "\"'!'\"";
      continue;
    }
    if (c == '$' || c == '`' || c == '\\' || c == '"')
      out += '\\';
    out += c;
  }
  return out;
}

bool isPlainToken(std::string_view text) {
  if (text.empty())
    return false;
  for (char c : text) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!plain)
      return false;
  }
  return true;
}

} // namespace

std::string cr_cURLString(const URLRequest& request) {
  if (!request.URL())
    return {};
  const std::string& method = request.httpMethod();

  std::string first = "curl \"" + escapedForDoubleQuotes(request.URL()->absoluteString()) + "\"";
  if (method == "HEAD")
    first += " --head";
  std::vector<std::string> components{std::move(first)};

  if (!method.empty() && method != "GET" && method != "HEAD")
    components.push_back("-X " + (isPlainToken(method) ? method : "'" + escapedForSingleQuotes(method) + "'"));

  for (const auto& [name, value] : request.allHTTPHeaderFields()) {
    if (name == "Cookie")
      continue;
    components.push_back("-H '" + escapedForSingleQuotes(name) + ": " + escapedForSingleQuotes(value) + "'");
  }

  if (const Ref<NSData>& body = request.httpBody(); body && isWellFormedUTF8(body->span())) {
    const std::string_view text(reinterpret_cast<const char*>(body->bytes()), body->length());
    components.push_back("-d '" + escapedForSingleQuotes(text) + "'");
  }

  std::string result;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0)
      result += " \\\n\t";
    result += components[i];
  }
  return result;
}
