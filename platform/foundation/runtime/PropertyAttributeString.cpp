/*
 * Turns a property attribute text into a PropertyAttributeList. splitCodes first cuts the text at
 * commas that lie outside a quoted class name. The first piece is read as the type and each later
 * piece as one code. Any failure returns nullptr rather than a partly filled list.
 */
#include "platform/foundation/runtime/PropertyAttributeString.h"

#include <vector>

namespace {
// Splits at commas outside a quoted class name; nothing when a quote is left open.
bool splitCodes(std::string_view text, std::vector<std::string_view>& codes) {
  // Each quote toggles `quoted`, so a comma between a pair of quotes stays inside the current
  // piece. A trailing comma yields an empty last piece, which the parser refuses.
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"')
      quoted = !quoted;
    else if (text[i] == ',' && !quoted) {
      codes.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (quoted)
    return false;
  codes.push_back(text.substr(start));
  return true;
}
} // namespace

std::unique_ptr<PropertyAttributeList> parsePropertyAttributeString(std::string_view text) {
  std::vector<std::string_view> codes;
  if (text.empty() || !splitCodes(text, codes))
    return nullptr;
  auto attributes = std::make_unique<PropertyAttributeList>();
  std::string_view type = codes.front();
  // The first piece must be 'T' plus at least one type character, so "T" alone is malformed.
  if (type.size() < 2 || type[0] != 'T')
    return nullptr;
  type.remove_prefix(1);
  auto quote = type.find('"');
  if (quote != std::string_view::npos) {
    // "@\"Name\"": the class name runs to the closing quote, which must end the type.
    if (quote == 0 || type.back() != '"' || type.size() < quote + 2)
      return nullptr;
    // For @"NSString" (11 characters, quote at index 1) this takes the 8 characters starting at
    // index 2, NSString, and leaves the type as "@".
    attributes->typeClassName = std::string(type.substr(quote + 1, type.size() - quote - 2));
    type = type.substr(0, quote);
  }
  attributes->type = std::string(type);
  for (std::size_t i = 1; i < codes.size(); ++i) {
    std::string_view code = codes[i];
    if (code.empty())
      return nullptr;
    // This is empty for a one-letter code. Only G, S, V and t may carry an argument, and the check
    // after the switch refuses a longer code of any other letter.
    std::string_view argument = code.substr(1);
    switch (code[0]) {
    case 'R':
      attributes->readonly = true;
      break;
    case 'C':
      attributes->copy = true;
      break;
    case '&':
      attributes->strong = true;
      break;
    case 'W':
      attributes->weak = true;
      break;
    case 'N':
      attributes->nonatomic = true;
      break;
    case 'D':
      attributes->dynamic = true;
      break;
    case 'P':
    case 't':
      break;
    case 'G':
      attributes->getter = std::string(argument);
      break;
    case 'S':
      attributes->setter = std::string(argument);
      break;
    case 'V':
      if (argument.empty())
        return nullptr;
      attributes->ivar = std::string(argument);
      break;
    default:
      return nullptr;
    }
    // Only the codes that carry a name may have more than one letter.
    if (code.size() > 1 && code[0] != 'G' && code[0] != 'S' && code[0] != 'V' && code[0] != 't')
      return nullptr;
  }
  return attributes;
}
