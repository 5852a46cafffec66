/*
 * Reads a property list from bytes into platform objects: dictionaries, arrays, texts, numbers,
 * dates and data, and with the keepUIDs limit also UID values. PropertyList::read hands the bytes
 * to the binary reader when they start with "bplist" and to the XML reader otherwise, and gives
 * either one a Budget that it charges as it decodes, so size, object count and nesting stay within
 * the caller's Limits. The readers report every problem by throwing a Refusal. Read catches it,
 * and an allocation failure too, and turns it into nullptr plus a reason text. Each reader serves
 * one reading and keeps its position or its decoded objects only for that reading.
 */
#include "platform/foundation/archiving/PropertyList.h"

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/values/NSData.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Raised inside the readers and turned into the reason of a refused list.
struct Refusal {
  std::string reason;
};

// Every refusal unwinds to PropertyList::read, which is the only place that catches Refusal apart
// from XmlReader::integer.
[[noreturn]] void refuse(std::string reason) {
  throw Refusal{std::move(reason)};
}

// What one reading has decoded so far, against the caller's limits.
// The bytes of the input count too: the cap bounds what a reading holds at once.
class Budget {
public:
  // The input's own bytes are charged first, so an input of exactly maxBytes leaves no room for
  // decoded texts or data; limits_ is held by reference and must outlive the Budget.
  Budget(const PropertyList::Limits& limits, std::uint64_t inputBytes) : limits_(limits) {
    if (inputBytes > limits_.maxBytes)
      refuse("property list too large");
    bytes_ = inputBytes;
  }
  // One decoded object, or one reference a container holds.
  void object() {
    // The count is raised before the check, so with maxObjects 3 the fourth call refuses.
    if (++objects_ > limits_.maxObjects)
      refuse("too many objects");
  }
  void bytes(std::uint64_t count) {
    // Written as a subtraction so the sum cannot overflow; bytes_ never exceeds maxBytes, because
    // the constructor and this check keep it there. Example: with maxBytes 100 and bytes_ 90, a
    // count of 10 passes and 11 is refused.
    if (count > limits_.maxBytes - bytes_)
      refuse("too many bytes");
    bytes_ += count;
  }
  void depth(int depth) const {
    // depth is the nesting of the value about to be decoded, 0 for the root; it is checked here,
    // never stored.
    if (depth > limits_.maxDepth)
      refuse("nesting too deep");
  }
  bool keepUIDs() const { return limits_.keepUIDs; }

private:
  const PropertyList::Limits& limits_;
  std::uint64_t objects_ = 0;
  std::uint64_t bytes_ = 0;
};

// Encodes one code point as one to four UTF-8 bytes; callers pass no value above 0x10FFFF.
// Example: U+00E9 gives 0xC3 (0xC0 | 0xE9 >> 6), then 0xA9 (0x80 | 0xE9 & 0x3F).
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// An integer of the format's range: negative values down to -2^63, others up to 2^64 - 1.
Id integerObject(bool negative, std::uint64_t magnitude) {
  // -2^63 is handled apart because negating it as an int64 would overflow; larger magnitudes have
  // no negative int64 and are refused.
  if (negative) {
    if (magnitude > (std::uint64_t{1} << 63))
      refuse("integer out of range");
    return NSNumber::numberWithLongLong(magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                                              : -static_cast<std::int64_t>(magnitude));
  }
  // Positive values above INT64_MAX become unsigned numbers and the rest signed ones, so 2^63 is
  // unsigned while 2^63 - 1 stays signed.
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return NSNumber::numberWithUnsignedLongLong(magnitude);
  return NSNumber::numberWithLongLong(static_cast<std::int64_t>(magnitude));
}

// ---- The binary form ("bplist00") ----
//
// A trailer names the top object and a table of object offsets; containers (array 0xA, set 0xC, dictionary 0xD)
// hold references to other objects. Every object is decoded once and shared by all references to it, as the
// platform does, so that a list whose arrays refer twice to the next costs one object per array, not 2^n.
class BinaryReader {
public:
  // The bytes must stay alive while read runs; the budget is shared with the caller.
  BinaryReader(std::span<const std::uint8_t> bytes, Budget& budget) : bytes_(bytes), budget_(budget) {}

  Id read() {
    if (bytes_.size() < 8 + 32 || std::memcmp(bytes_.data(), "bplist00", 8) != 0)
      malformed();
    // The 32-byte trailer ends the input: byte 6 is the offset width, byte 7 the reference width,
    // then big-endian 8-byte fields for the object count, the top object and the offset table's
    // start.
    const std::uint8_t* trailer = bytes_.data() + bytes_.size() - 32;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    count_ = big(trailer + 8, 8);
    const std::uint64_t top = big(trailer + 16, 8);
    table_ = big(trailer + 24, 8);
    end_ = bytes_.size() - 32;
    // The division checks that the table fits before the trailer without multiplying count_ by the
    // width, which could overflow; table_ >= 8 keeps the table past the header.
    if (offsetSize_ == 0 || offsetSize_ > 8 || refSize_ == 0 || refSize_ > 8 || count_ == 0 || top >= count_ ||
        table_ < 8 || table_ > end_ || (end_ - table_) / offsetSize_ < count_)
      malformed();
    // count_ is at most the table's size in entries, so these vectors grow with the input, not
    // with what the trailer claims.
    state_.assign(count_, State::Unseen);
    objects_.assign(count_, nullptr);
    return object(top, 0);
  }

private:
  enum class State : std::uint8_t { Unseen, Open, Done };

  [[noreturn]] static void malformed() { refuse("malformed binary property list"); }

  // Reads `size` bytes as a big-endian unsigned value; sizes up to 8 fit, so 0x01 0x02 gives 258.
  std::uint64_t big(const std::uint8_t* p, unsigned size) const {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
      value = value << 8 | p[i];
    return value;
  }

  // `size` bytes at `at`, which must lie before the offset table's trailer.
  const std::uint8_t* take(std::uint64_t at, std::uint64_t size) const {
    // Compared as `size > end_ - at` so that at + size cannot wrap; at == end_ with size 0 is
    // allowed.
    if (at > end_ || size > end_ - at)
      malformed();
    return bytes_.data() + at;
  }

  // The count in a marker's low nibble; 15 means an integer object follows with the real count.
  std::uint64_t count(std::uint8_t marker, std::uint64_t& at) const {
    // Example: marker 0x4F followed by 0x11 0x01 0x00 reads a 2-byte integer, a count of 256, and
    // moves `at` past those three bytes.
    std::uint64_t count = marker & 0x0F;
    if (count != 0x0F)
      return count;
    const std::uint8_t intMarker = *take(at++, 1);
    // Only integer markers of 1, 2, 4 or 8 bytes may hold a count.
    if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3)
      malformed();
    const unsigned size = 1u << (intMarker & 0x0F);
    count = big(take(at, size), size);
    at += size;
    return count;
  }

  Id object(std::uint64_t index, int depth) {
    if (index >= count_)
      malformed();
    // A Done index returns the object made earlier, so every reference to it gets the same
    // instance; an Open index means it is reached again while it is still being decoded.
    if (state_[index] == State::Done)
      return objects_[index];
    if (state_[index] == State::Open)
      malformed(); // a container that holds itself
    // Only first visits are charged for depth and count; a reused object costs nothing more here.
    budget_.depth(depth);
    budget_.object();
    state_[index] = State::Open;
    // The table entry for index lies at table_ + index * offsetSize_, which index < count_ and the
    // check in read keep inside the table.
    Id decoded = decode(big(take(table_ + index * offsetSize_, offsetSize_), offsetSize_), depth);
    state_[index] = State::Done;
    objects_[index] = decoded;
    return decoded;
  }

  // Dispatches on the marker's high nibble; low is its size or length field.
  Id decode(std::uint64_t at, int depth) {
    const std::uint8_t marker = *take(at++, 1);
    const unsigned low = marker & 0x0F;
    switch (marker >> 4) {
    case 0x0:
      // 0x08 is false and 0x09 true; any other marker with a zero high nibble is refused.
      if (marker == 0x08 || marker == 0x09)
        return NSNumber::numberWithBool(marker == 0x09);
      refuse("unsupported value type");
    case 0x1: {
      // 1, 2 and 4 bytes are unsigned, 8 bytes signed; 16 bytes carry values beyond the signed range.
      if (low > 4)
        malformed();
      // Example: marker 0x12 reads 4 bytes, and 0xFF 0xFF 0xFF 0xFF gives 4294967295, never -1.
      const unsigned size = 1u << low;
      const std::uint8_t* p = take(at, size);
      if (size < 8)
        return NSNumber::numberWithLongLong(static_cast<std::int64_t>(big(p, size)));
      if (size == 8)
        return NSNumber::numberWithLongLong(static_cast<std::int64_t>(big(p, 8)));
      // For 16 bytes, a zero high half gives the low half as an unsigned value; an all-ones high
      // half with the low half's top bit set is a negative int64 in two's complement; anything
      // else is out of range.
      const std::uint64_t high = big(p, 8), value = big(p + 8, 8);
      if (high == 0)
        return integerObject(false, value);
      if (high == ~std::uint64_t{0} && (value >> 63))
        return NSNumber::numberWithLongLong(static_cast<std::int64_t>(value));
      refuse("integer out of range");
    }
    case 0x2: {
      if (low == 2) {
        // Single precision is copied bit for bit into a float and widened to double.
        const std::uint32_t bits = static_cast<std::uint32_t>(big(take(at, 4), 4));
        float value;
        std::memcpy(&value, &bits, 4);
        return NSNumber::numberWithDouble(value);
      }
      if (low == 3)
        return NSNumber::numberWithDouble(std::bit_cast<double>(big(take(at, 8), 8)));
      malformed();
    }
    case 0x3: {
      if (marker != 0x33)
        malformed();
      // The 8-byte double counts seconds from the platform's reference date, 2001-01-01 UTC.
      return NSDate::dateWithTimeIntervalSinceReferenceDate(std::bit_cast<double>(big(take(at, 8), 8)));
    }
    case 0x4: {
      // The length may come from an extended count; the bytes are charged to the budget before
      // they are copied.
      const std::uint64_t length = count(marker, at);
      const std::uint8_t* p = take(at, length);
      budget_.bytes(length);
      return NSData::dataWithBytes(p, length);
    }
    case 0x5:
    case 0x6:
      return Str(text(marker, at));
    case 0x8: {
      // A UID stores low + 1 bytes, so 0x80 carries one byte and 0x87 eight.
      const unsigned size = low + 1;
      if (size > 8)
        malformed();
      // With keepUIDs the keyed archive can tell references from plain numbers; otherwise a UID
      // reads as an unsigned number.
      if (budget_.keepUIDs())
        return PropertyListUID::uidWithValue(big(take(at, size), size));
      return NSNumber::numberWithUnsignedLongLong(big(take(at, size), size));
    }
    case 0xA:
    case 0xC: {
      // A set reads as a list of its members, as the platform's readers that know no sets do.
      const std::uint64_t n = count(marker, at);
      // An n above end_ cannot fit, so asking for end_ + 1 bytes refuses at once; otherwise n <=
      // end_ keeps n * refSize_ from overflowing.
      const std::uint8_t* refs = take(at, n > end_ ? end_ + 1 : n * refSize_);
      std::vector<Id> items;
      items.reserve(n);
      for (std::uint64_t i = 0; i < n; ++i) {
        // Each reference is charged even when it points at an object already decoded, so many
        // references to one object still count against maxObjects.
        budget_.object();
        items.push_back(object(big(refs + i * refSize_, refSize_), depth + 1));
      }
      return NSArray::arrayWithVector(std::move(items));
    }
    case 0xD: {
      // Keys are the first n references and values the next n: with n = 2 and refSize_ 1, bytes 0
      // and 1 name the keys and bytes 2 and 3 their values.
      const std::uint64_t n = count(marker, at);
      const std::uint8_t* refs = take(at, n > end_ ? end_ + 1 : 2 * n * refSize_);
      auto dictionary = std::make_shared<NSMutableDictionary>();
      dictionary->reserve(n);
      for (std::uint64_t i = 0; i < n; ++i) {
        budget_.object();
        Id key = object(big(refs + i * refSize_, refSize_), depth + 1);
        auto text = as<NSString>(key);
        if (!text || text->string().find('\0') != std::string::npos)
          malformed(); // keys are texts, and texts that C strings can carry
        // Key and value are charged separately, so one entry costs two objects besides the first
        // decode of each.
        budget_.object();
        dictionary->setObject(object(big(refs + (n + i) * refSize_, refSize_), depth + 1), key);
      }
      return dictionary;
    }
    default:
      refuse("unsupported value type");
    }
  }

  // ASCII (0x5) or UTF-16 big-endian (0x6) text as UTF-8; a lone surrogate becomes U+FFFD.
  std::string text(std::uint8_t marker, std::uint64_t at) {
    // n counts characters: one byte each in the 0x5 form, two in the 0x6 form.
    const std::uint64_t n = count(marker, at);
    std::string out;
    if ((marker >> 4) == 0x5) {
      const std::uint8_t* p = take(at, n);
      budget_.bytes(n);
      out.reserve(n);
      // Each byte becomes one code point, so 0xE9 turns into the two UTF-8 bytes 0xC3 0xA9.
      for (std::uint64_t i = 0; i < n; ++i)
        appendUtf8(out, p[i]); // bytes beyond ASCII read as Latin-1
      return out;
    }
    // The same overflow guard as for containers, here for 2 * n bytes.
    const std::uint8_t* p = take(at, n > end_ ? end_ + 1 : 2 * n);
    // Charged at the input size, 2 * n, whatever length the UTF-8 output takes.
    budget_.bytes(2 * n);
    out.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint32_t unit = static_cast<std::uint32_t>(p[2 * i] << 8 | p[2 * i + 1]);
      // A high surrogate joins the next unit when that is a low surrogate: 0xD83D 0xDE00 gives
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n) {
        const std::uint32_t next = static_cast<std::uint32_t>(p[2 * i + 2] << 8 | p[2 * i + 3]);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
          ++i;
          continue;
        }
      }
      // Any surrogate left unpaired here, including a high one in last place, becomes U+FFFD.
      appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    return out;
  }

  std::span<const std::uint8_t> bytes_;
  Budget& budget_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  std::uint64_t count_ = 0, table_ = 0, end_ = 0;
  std::vector<State> state_;
  std::vector<Id> objects_;
};

// ---- The XML form ----
//
// A single forward pass: the nesting is counted as elements open, so hostile nesting is refused in linear time
// before it can reach the stack.
class XmlReader {
public:
  // The text must outlive the reader; at_ only moves forward.
  XmlReader(std::string_view text, Budget& budget) : text_(text), budget_(budget) {}

  Id read() {
    // A leading UTF-8 byte order mark is skipped.
    if (text_.starts_with("\xEF\xBB\xBF"))
      at_ = 3;
    skipMisc(true);
    Tag tag = openTag();
    Id root;
    // The <plist> wrapper is optional: a document whose root is another element reads as that
    // single value.
    if (tag.name == "plist") {
      if (tag.empty)
        fail("no value in the property list");
      skipMisc(false);
      if (peekClose())
        fail("no value in the property list");
      root = value(openTag(), 0);
      skipMisc(false);
      // Exactly one value may stand inside <plist>; a second element fails here, as </plist> is
      // expected.
      closeTag("plist");
    } else {
      root = value(tag, 0);
    }
    skipMisc(false);
    // Only white space, comments and processing instructions may follow the root.
    if (at_ != text_.size())
      fail("content after the property list");
    return root;
  }

private:
  struct Tag {
    std::string_view name;
    bool empty = false; // <name/>
  };

  [[noreturn]] void fail(const std::string& what) const {
    // Lines count from 1 by the newlines before at_; they are counted only on failure, so the pass
    // stays linear.
    std::size_t line = 1 + static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + at_, '\n'));
    refuse("malformed XML property list: " + what + " (line " + std::to_string(line) + ")");
  }

  bool startsWith(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

  void skipPast(std::string_view terminator) {
    // The terminator is sought from at_ on, and at_ moves just past it.
    const std::size_t found = text_.find(terminator, at_);
    if (found == std::string_view::npos)
      fail("unterminated markup");
    at_ = found + terminator.size();
  }

  // White space, comments and processing instructions; before the root also the document type declaration.
  void skipMisc(bool prolog) {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at_;
      } else if (startsWith("<!--")) {
        skipPast("-->");
      } else if (startsWith("<?")) {
        skipPast("?>");
      } else if (prolog && startsWith("<!DOCTYPE")) {
        // A declaration with an internal subset "[...]" is skipped to the first ']' and then to
        // the next '>'.
        const std::size_t stop = text_.find_first_of("[>", at_);
        if (stop == std::string_view::npos)
          fail("unterminated document type");
        at_ = stop;
        if (text_[at_] == '[')
          skipPast("]");
        skipPast(">");
      } else {
        return;
      }
    }
  }

  // Letters, digits and _ - : . make names; any other character ends a name.
  static bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.';
  }

  bool peekClose() const { return startsWith("</"); }

  Tag openTag() {
    // A closing tag where an element is expected is refused here, so callers check peekClose first
    // wherever a close may come.
    if (at_ >= text_.size() || text_[at_] != '<' || startsWith("</"))
      fail("an element was expected");
    ++at_;
    const std::size_t nameStart = at_;
    while (at_ < text_.size() && isNameChar(text_[at_]))
      ++at_;
    Tag tag{text_.substr(nameStart, at_ - nameStart)};
    if (tag.name.empty())
      fail("an element was expected");
    // Attributes (the plist version) are skipped; quoted values may hold '>'.
    while (true) {
      if (at_ >= text_.size())
        fail("unterminated element <" + std::string(tag.name) + ">");
      const char c = text_[at_];
      if (c == '>') {
        ++at_;
        return tag;
      }
      // "/>" closes an empty element, as in <true/> or <dict/>.
      if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '>') {
        at_ += 2;
        tag.empty = true;
        return tag;
      }
      // A quoted value is skipped to its matching quote, so version="1>0" does not end the tag.
      if (c == '"' || c == '\'') {
        const std::size_t close = text_.find(c, at_ + 1);
        if (close == std::string_view::npos)
          fail("unterminated attribute");
        at_ = close + 1;
      } else if (c == '<') {
        fail("unterminated element <" + std::string(tag.name) + ">");
      } else {
        ++at_;
      }
    }
  }

  void closeTag(std::string_view name) {
    if (!startsWith("</"))
      fail("</" + std::string(name) + "> was expected");
    at_ += 2;
    const std::size_t nameStart = at_;
    while (at_ < text_.size() && isNameChar(text_[at_]))
      ++at_;
    // The closing name must equal `name` exactly; </dictionary> for dict fails.
    if (text_.substr(nameStart, at_ - nameStart) != name)
      fail("</" + std::string(name) + "> was expected");
    // White space is allowed before '>', as in </dict >.
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
      ++at_;
    if (at_ >= text_.size() || text_[at_] != '>')
      fail("unterminated closing tag");
    ++at_;
  }

  // The character data of a text element up to its closing tag: entities decoded, CDATA sections taken as they
  // stand, comments dropped. NUL characters are refused, as C strings cannot carry them.
  std::string content(std::string_view name) {
    std::string out;
    while (true) {
      // Plain runs between the markup characters '<' and '&' are copied whole.
      const std::size_t stop = text_.find_first_of("<&", at_);
      if (stop == std::string_view::npos)
        fail("unterminated <" + std::string(name) + ">");
      out.append(text_.substr(at_, stop - at_));
      at_ = stop;
      if (text_[at_] == '&') {
        appendEntity(out);
      } else if (startsWith("<![CDATA[")) {
        // 9 is the length of "<![CDATA["; the section's content is copied with no entity decoding.
        at_ += 9;
        const std::size_t close = text_.find("]]>", at_);
        if (close == std::string_view::npos)
          fail("unterminated CDATA section");
        out.append(text_.substr(at_, close - at_));
        at_ = close + 3;
      } else if (startsWith("<!--")) {
        skipPast("-->");
      } else if (startsWith("</")) {
        closeTag(name);
        // Charged once, at the decoded size.
        budget_.bytes(out.size());
        return out;
      } else {
        // A child element, as in <string><b/></string>, is refused.
        fail("an element inside <" + std::string(name) + ">");
      }
    }
  }

  void appendEntity(std::string& out) {
    const std::size_t semicolon = text_.find(';', at_);
    // The ';' must come within 12 characters of '&', which bounds the entity name to 11
    // characters.
    if (semicolon == std::string_view::npos || semicolon - at_ > 12)
      fail("malformed entity");
    const std::string_view entity = text_.substr(at_ + 1, semicolon - at_ - 1);
    at_ = semicolon + 1;
    if (entity == "lt")
      out += '<';
    else if (entity == "gt")
      out += '>';
    else if (entity == "amp")
      out += '&';
    else if (entity == "quot")
      out += '"';
    else if (entity == "apos")
      out += '\'';
    else if (entity.size() > 1 && entity[0] == '#') {
      // Example: "&#x1F600;" gives the digits "1F600" in base 16, code 0x1F600, appended as four
      // UTF-8 bytes.
      const bool hex = entity[1] == 'x' || entity[1] == 'X';
      const std::string_view digits = entity.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      // Surrogate code points and values above 0x10FFFF are refused, which keeps appendUtf8 within
      // its range.
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || code > 0x10FFFF ||
          (code >= 0xD800 && code <= 0xDFFF))
        fail("malformed character reference");
      // Raised through refuse rather than fail, so this reason carries no line number.
      if (code == 0)
        refuse("a NUL character in an XML property list");
      appendUtf8(out, code);
    } else {
      fail("unknown entity &" + std::string(entity) + ";");
    }
  }

  // The returned view points into `text`, which must outlive it.
  std::string_view trimmed(const std::string& text) const {
    std::string_view view(text);
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front())))
      view.remove_prefix(1);
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.back())))
      view.remove_suffix(1);
    return view;
  }

  Id integer(const std::string& text) {
    std::string_view digits = trimmed(text);
    bool negative = false;
    // The sign comes before any "0x" prefix, so "-0x10" gives -16.
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    int base = 10;
    // The size > 2 check leaves a bare "0x" in base 10, where from_chars stops at 'x' and it fails
    // as malformed.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // Characters that from_chars does not consume, a second sign among them, make the integer
    // malformed, as does an empty text.
    if (digits.empty() || end != digits.data() + digits.size()) {
      if (ec == std::errc::result_out_of_range)
        fail("integer out of range");
      fail("malformed integer");
    }
    if (ec == std::errc::result_out_of_range)
      fail("integer out of range");
    // A range refusal from integerObject is raised again through fail to add the line number, so
    // "-9223372036854775809" fails with one.
    try {
      return integerObject(negative, magnitude);
    } catch (const Refusal& refusal) {
      fail(refusal.reason);
    }
  }

  Id real(const std::string& text) {
    std::string_view digits = trimmed(text);
    bool negative = false;
    // The sign is taken off first so that "+1.5" parses too; a second sign left in digits is
    // refused below.
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || digits[0] == '-' || end != digits.data() + digits.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range))
      fail("malformed real");
    return NSNumber::numberWithDouble(negative ? -value : value);
  }

  // Reads `count` decimal digits.
  static bool digitsAt(std::string_view text, std::size_t& at, std::size_t count, std::int64_t& value) {
    // The width is checked before reading, so a short text returns false instead of reading past
    // its end.
    if (text.size() - at < count)
      return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i, ++at) {
      if (text[at] < '0' || text[at] > '9')
        return false;
      value = value * 10 + (text[at] - '0');
    }
    return true;
  }

  // "YYYY-MM-DDTHH:MM:SSZ" in the proleptic Gregorian calendar, UTC, any year the seconds of a double can hold.
  Id date(const std::string& content) {
    const std::string_view text = trimmed(content);
    std::size_t at = 0;
    // A leading '-' negates the year; the year takes 4 to 7 digits.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
      ++at;
    const std::size_t yearStart = at;
    while (at < text.size() && at - yearStart < 7 && text[at] >= '0' && text[at] <= '9')
      ++at;
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::size_t yearAt = yearStart;
    // yearAt rereads the digits that the loop above counted.
    bool ok = at - yearStart >= 4 && digitsAt(text, yearAt, at - yearStart, year);
    ok = ok && at < text.size() && text[at++] == '-' && digitsAt(text, at, 2, month);
    ok = ok && at < text.size() && text[at++] == '-' && digitsAt(text, at, 2, day);
    ok = ok && at < text.size() && text[at++] == 'T' && digitsAt(text, at, 2, hour);
    ok = ok && at < text.size() && text[at++] == ':' && digitsAt(text, at, 2, minute);
    ok = ok && at < text.size() && text[at++] == ':' && digitsAt(text, at, 2, second);
    double fraction = 0;
    // An optional fraction needs at least one digit and is parsed with its '.', so ".25" adds 0.25
    // seconds.
    if (ok && at < text.size() && text[at] == '.') {
      const std::size_t start = at;
      ++at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
      ok = at - start > 1 && std::from_chars(text.data() + start, text.data() + at, fraction).ec == std::errc();
    }
    // 'Z' must be the last character, so offsets such as +02:00 are refused.
    ok = ok && at + 1 == text.size() && text[at] == 'Z';
    if (negative)
      year = -year;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February 29 passes only in leap years: 2000 is one, 1900 is not.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    ok = ok && month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0) &&
         hour < 24 && minute < 60 && second < 60;
    if (!ok)
      fail("malformed date");
    // Days from 1970-01-01 (the civil-from-days inverse of H. Hinnant's algorithm).
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Example: 2001-01-01 gives y 2000, era 5, yoe 0, doy 306, doe 306 and days 11323, which is
    // 978307200 seconds, the platform's reference date.
    const std::int64_t days = era * 146097 + doe - 719468;
    // Whole seconds are summed in int64 and converted once; the fraction is added after.
    const double seconds = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second) + fraction;
    return NSDate::dateWithTimeIntervalSince1970(seconds);
  }

  Id data(const std::string& text) {
    std::vector<std::uint8_t> out;
    // Four symbols make three bytes, hence text.size() / 4 * 3.
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int pending = 0, symbols = 0, padding = 0;
    for (const char c : text) {
      int value;
      if (c >= 'A' && c <= 'Z')
        value = c - 'A';
      else if (c >= 'a' && c <= 'z')
        value = c - 'a' + 26;
      else if (c >= '0' && c <= '9')
        value = c - '0' + 52;
      else if (c == '+')
        value = 62;
      else if (c == '/')
        value = 63;
      else if (c == '=') {
        ++padding;
        continue;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        continue;
      else
        fail("malformed Base64 data");
      if (padding)
        fail("malformed Base64 data"); // symbols after the padding
      ++symbols;
      // Six bits enter per symbol and a byte leaves whenever eight wait; older bits shift out of
      // the 32-bit word and the cast keeps the low eight. Example: "TWE=" gives 'M' after W and
      // 'a' after E, with two bits left over.
      bits = bits << 6 | static_cast<std::uint32_t>(value);
      pending += 6;
      if (pending >= 8) {
        pending -= 8;
        out.push_back(static_cast<std::uint8_t>(bits >> pending));
      }
    }
    // A last group of one symbol holds no byte; padding, when written, completes the group of four.
    if (symbols % 4 == 1 || padding > 2 || (padding && (symbols + padding) % 4 != 0))
      fail("malformed Base64 data");
    return NSData::dataWithBytes(out.data(), out.size());
  }

  Id value(const Tag& tag, int depth) {
    // Depth and object are charged before any child is read, so a deeply nested document is
    // refused at the first element past the limit.
    budget_.depth(depth);
    budget_.object();
    const std::string_view name = tag.name;
    if (name == "dict") {
      auto dictionary = std::make_shared<NSMutableDictionary>();
      if (tag.empty)
        return dictionary;
      while (true) {
        skipMisc(false);
        if (peekClose()) {
          closeTag("dict");
          return dictionary;
        }
        Tag keyTag = openTag();
        if (keyTag.name != "key")
          fail("<key> was expected");
        // <key/> gives an empty key; each key text is charged as one more object.
        std::string key = keyTag.empty ? std::string() : content("key");
        budget_.object();
        skipMisc(false);
        if (peekClose())
          fail("a key without a value");
        Id item = value(openTag(), depth + 1);
        dictionary->setObject(item, Str(std::move(key)));
      }
    }
    if (name == "array") {
      std::vector<Id> items;
      if (!tag.empty) {
        while (true) {
          skipMisc(false);
          if (peekClose()) {
            closeTag("array");
            break;
          }
          items.push_back(value(openTag(), depth + 1));
        }
      }
      return NSArray::arrayWithVector(std::move(items));
    }
    if (name == "true" || name == "false") {
      // <true></true> with only white space or comments inside is accepted as well as <true/>.
      if (!tag.empty) {
        skipMisc(false);
        closeTag(name);
      }
      return NSNumber::numberWithBool(name == "true");
    }
    // Every other element is a text element; its empty form gives an empty text, so <integer/>
    // reaches integer("") and fails.
    const std::string text = tag.empty ? std::string() : content(name);
    if (name == "string")
      return Str(text);
    if (name == "integer")
      return integer(text);
    if (name == "real")
      return real(text);
    if (name == "date")
      return date(text);
    if (name == "data")
      return data(text);
    fail("unknown element <" + std::string(name) + ">");
  }

  std::string_view text_;
  Budget& budget_;
  std::size_t at_ = 0;
};

} // namespace

bool PropertyList::isBinary(std::span<const std::uint8_t> bytes) {
  // Only the six-byte "bplist" prefix is checked here; BinaryReader then requires "bplist00" in
  // full.
  return bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0;
}

Id PropertyList::read(std::span<const std::uint8_t> bytes, std::string* error) {
  // The default Limits are a temporary that lives until read returns, as long as the Budget that
  // refers to it.
  return read(bytes, Limits(), error);
}

Id PropertyList::read(std::span<const std::uint8_t> bytes, const Limits& limits, std::string* error) {
  std::string reason;
  Id result;
  try {
    // Empty input is refused before any reader runs.
    if (bytes.empty())
      refuse("empty property list");
    Budget budget(limits, bytes.size());
    if (isBinary(bytes)) {
      result = BinaryReader(bytes, budget).read();
    } else {
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      // A NUL anywhere is refused up front, so the XML reader never meets one.
      if (text.find('\0') != std::string_view::npos)
        refuse("a NUL character in an XML property list");
      result = XmlReader(text, budget).read();
    }
  } catch (const Refusal& refusal) {
    reason = refusal.reason;
  } catch (const std::bad_alloc&) {
    reason = "property list too large";
  }
  // The error is written only when there is no result; with no recorded reason the generic text is
  // used.
  if (!result && error)
    *error = reason.empty() ? "malformed property list" : reason;
  return result;
}

Id PropertyList::readFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error)
      *error = std::string("cannot open the file: ") + std::strerror(errno);
    return nullptr;
  }
  // The whole file is read into memory; its size is checked against the limits only afterwards,
  // inside read.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() marks a read error; reaching the end of the file alone is not one.
  if (in.bad()) {
    if (error)
      *error = "cannot read the file";
    return nullptr;
  }
  return read(bytes, error);
}
