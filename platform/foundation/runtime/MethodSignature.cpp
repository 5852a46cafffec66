/*
 * Reads the platform's type-encoding text and works out C-style sizes and alignments, with
 * pointers, objects, selectors and 64-bit integers taking 8 bytes. parseType walks one type code
 * and recurses into pointers, arrays, structures and unions. signatureWithObjCTypes splits a whole
 * method encoding into its return type and argument codes, skipping the frame offset after each.
 * sizeOfTypeEncoding sizes a single code, and appendArgumentEncoding goes the other way, writing a
 * code and its aligned offset for methodTypeEncoding.
 */
#include "platform/foundation/runtime/MethodSignature.h"

#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"

#include <algorithm>
#include <cctype>

namespace {
// Size in bytes and the alignment the value needs; alignment is at least 1 for every code
// parseType accepts.
struct Layout {
  std::size_t size;
  std::size_t alignment;
};

// Rounds up to a multiple of the alignment: alignUp(13, 8) is 16 and alignUp(16, 8) stays 16; an
// alignment of 0 leaves the value as it is.
std::size_t alignUp(std::size_t value, std::size_t alignment) {
  return alignment ? (value + alignment - 1) / alignment * alignment : value;
}

// Reads one type code at `pos` (qualifiers included), advancing past it. Nested types are bounded by the text's
// length, so a hostile encoding cannot recurse without end.
std::optional<Layout> parseType(std::string_view text, std::size_t& pos, int depth = 0) {
  // Caps nesting at 33 levels, so pointers, arrays or structures nested deeper than that are
  // rejected instead of recursing further.
  if (depth > 32)
    return std::nullopt;
  // Qualifier letters only mark the type and are skipped; text made of nothing but qualifiers is
  // malformed.
  while (pos < text.size() && std::string_view("rnNoORVA").find(text[pos]) != std::string_view::npos)
    ++pos;
  if (pos >= text.size())
    return std::nullopt;
  char code = text[pos++];
  switch (code) {
  case 'v':
    return Layout{0, 1};
  case 'c':
  case 'C':
  case 'B':
    return Layout{1, 1};
  case 's':
  case 'S':
    return Layout{2, 2};
  case 'i':
  case 'I':
  case 'f':
    return Layout{4, 4};
  case 'l':
  case 'L':
  case 'q':
  case 'Q':
  case 'd':
  case '*':
  case '#':
  case ':':
  case '?':
    return Layout{8, 8};
  case '@':
    // "@?" is a block and "@" followed by a quoted name is an object with its class named; both
    // stay 8 bytes, and a name without its closing quote is malformed.
    if (pos < text.size() && text[pos] == '?') {
      ++pos; // a block
    } else if (pos < text.size() && text[pos] == '"') {
      auto close = text.find('"', pos + 1);
      if (close == std::string_view::npos)
        return std::nullopt;
      pos = close + 1;
    }
    return Layout{8, 8};
  case '^': {
    // The pointee is parsed only to validate it and move past it; a pointer is 8 bytes whatever it
    // points to.
    if (!parseType(text, pos, depth + 1))
      return std::nullopt;
    return Layout{8, 8};
  }
  case 'b': {
    std::size_t bits = 0;
    std::size_t start = pos;
    // At most four digits are read: "b12" gives (12 + 7) / 8 = 2 bytes with alignment 1, and a 'b'
    // without digits is malformed.
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && pos - start < 4)
      bits = bits * 10 + static_cast<std::size_t>(text[pos++] - '0');
    if (pos == start)
      return std::nullopt;
    return Layout{(bits + 7) / 8, 1};
  }
  case '[': {
    std::size_t count = 0;
    std::size_t start = pos;
    // The count takes at most nine digits and may be absent, giving 0; "[4i]" gives 4 × 4 = 16
    // bytes, aligned as its element.
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && pos - start < 9)
      count = count * 10 + static_cast<std::size_t>(text[pos++] - '0');
    auto element = parseType(text, pos, depth + 1);
    if (!element || pos >= text.size() || text[pos] != ']')
      return std::nullopt;
    ++pos;
    return Layout{element->size * count, element->alignment};
  }
  case '{':
  case '(': {
    char close = code == '{' ? '}' : ')';
    // The name runs to '=' or to the closing bracket (an opaque structure).
    while (pos < text.size() && text[pos] != '=' && text[pos] != close)
      ++pos;
    if (pos >= text.size())
      return std::nullopt;
    // A structure named without a member list is opaque: size 0, alignment 1.
    Layout layout{0, 1};
    if (text[pos] == '=') {
      ++pos;
      while (pos < text.size() && text[pos] != close) {
        auto member = parseType(text, pos, depth + 1);
        if (!member)
          return std::nullopt;
        layout.alignment = std::max(layout.alignment, member->alignment);
        // A structure places each member at its own alignment, while a union overlays them:
        // "{P=ic}" puts i at 0 and c at 4 for size 5, padded to 8; "(U=id)" gives 8.
        layout.size =
            code == '{' ? alignUp(layout.size, member->alignment) + member->size : std::max(layout.size, member->size);
      }
      // Text ending before the closing bracket is malformed.
      if (pos >= text.size())
        return std::nullopt;
    }
    // Steps over the closing bracket, then pads the size to the overall alignment so that arrays
    // of the type stay aligned.
    ++pos;
    layout.size = alignUp(layout.size, layout.alignment);
    return layout;
  }
  default:
    return std::nullopt;
  }
}

// Skips the frame offset that follows each code in a method encoding; it is optional, may be
// signed, and its value is not kept.
void skipOffset(std::string_view text, std::size_t& pos) {
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
    ++pos;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
    ++pos;
}
} // namespace

std::optional<NSMethodSignature> NSMethodSignature::signatureWithObjCTypes(std::string_view types) {
  NSMethodSignature signature;
  // The text is kept verbatim, offsets included, for typeEncoding().
  signature.encoding_ = std::string(types);
  std::size_t pos = 0;
  bool first = true;
  while (pos < types.size()) {
    std::size_t start = pos;
    auto layout = parseType(types, pos);
    if (!layout)
      return std::nullopt;
    // Each code is kept with its qualifiers but without its offset: "v24@0:8@16" yields return "v"
    // and arguments "@", ":", "@".
    std::string type(types.substr(start, pos - start));
    skipOffset(types, pos);
    if (first) {
      signature.returnType_ = std::move(type);
      signature.returnLength_ = layout->size;
      first = false;
    } else {
      // Only the return type may be void.
      if (type == "v")
        return std::nullopt;
      signature.arguments_.push_back(std::move(type));
    }
  }
  // Every method takes at least its receiver and its selector.
  if (first || signature.arguments_.size() < 2)
    return std::nullopt;
  return signature;
}

const std::string& NSMethodSignature::getArgumentTypeAtIndex(std::size_t index) const {
  if (index >= arguments_.size())
    throw Exception(NSInvalidArgumentException,
                    Format("-[NSMethodSignature getArgumentTypeAtIndex:]: index (%zu) out of bounds [0, %zu]", index,
                           arguments_.size() - 1));
  return arguments_[index];
}

std::optional<std::size_t> sizeOfTypeEncoding(std::string_view type) {
  std::size_t pos = 0;
  auto layout = parseType(type, pos);
  // The whole text must be exactly one code: "q" gives 8, while "qq" or "q8" leave text unread and
  // give nullopt.
  if (!layout || pos != type.size())
    return std::nullopt;
  return layout->size;
}

namespace detail {
std::string appendArgumentEncoding(std::string& arguments, std::size_t& offset, const std::string& type) {
  std::size_t pos = 0;
  auto layout = parseType(type, pos);
  // An unreadable code still takes an 8-byte, 8-aligned slot.
  std::size_t size = layout ? layout->size : 8;
  std::size_t alignment = layout ? layout->alignment : 8;
  offset = alignUp(offset, alignment);
  // After "@0" and ":8" the offset is 16; a "c" then writes "c16" and moves it to 17, and a
  // following "i" is aligned up to write "i20", ending at 24.
  arguments += type + std::to_string(offset);
  offset += size;
  return arguments;
}
} // namespace detail
