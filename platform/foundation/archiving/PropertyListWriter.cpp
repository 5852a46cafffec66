// Writing property lists in the XML and the binary ("bplist00") form.
#include "platform/foundation/archiving/PropertyList.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/values/NSData+Base64.h"
#include "platform/foundation/values/NSData.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

CR_DEFINE_CLASS(PropertyListUID, Object)

bool PropertyListUID::isEqual(const Object* other) const {
  // The dynamic_cast gives null for a null `other` or for any other class, so only another UID
  // with the same value is equal; hashing by the value puts equal UIDs in one bucket.
  auto* uid = dynamic_cast<const PropertyListUID*>(other);
  return uid && uid->value_ == value_;
}

std::string PropertyListUID::description() const {
  return "<UID " + std::to_string(value_) + ">";
}

namespace {

// Every failure while writing is thrown as this and caught only in PropertyList::write, which
// turns it into std::nullopt and the reason; half-built output is dropped with the writer.
struct WriteFailure {
  std::string reason;
};

[[noreturn]] void fail(std::string reason) {
  throw WriteFailure{std::move(reason)};
}

// The code points of UTF-8 text; malformed text (which no NSString of ours should hold) is an error, not a guess.
std::vector<char32_t> codePoints(const std::string& text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // The lead byte gives the count of continuation bytes and its own payload bits; for "é" (C3 A9),
  // extra is 1, c starts at 0x03 and becomes 0x03 << 6 | 0x29 = 0xE9.
  for (std::size_t i = 0; i < n;) {
    const unsigned char lead = p[i];
    int extra;
    char32_t c;
    if (lead < 0x80) {
      extra = 0;
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      c = lead & 0x07;
    } else {
      fail("a text that is not valid UTF-8");
    }
    // The lead needs `extra` more bytes after it, so n - i <= extra means the text is cut short
    // inside a character.
    if (n - i <= static_cast<std::size_t>(extra) && extra > 0)
      fail("a text that is not valid UTF-8");
    for (int k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        fail("a text that is not valid UTF-8");
      c = c << 6 | (p[i + k] & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0 with one extra byte, below 0x80), values above
    // U+10FFFF and the UTF-16 surrogate range.
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      fail("a text that is not valid UTF-8");
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Entries of a dictionary with text keys, in byte order of the keys.
std::vector<std::pair<const NSString*, Id>> sortedEntries(const NSDictionary& dictionary) {
  // Each key is checked for being text before sorting, and any other key ends the write with its
  // description. std::string compares bytes as unsigned, and for valid UTF-8 byte order equals
  // code point order, so the output does not depend on the dictionary's own iteration order.
  std::vector<std::pair<const NSString*, Id>> entries;
  entries.reserve(dictionary.count());
  for (const auto& [key, value] : dictionary.entries()) {
    auto* text = dynamic_cast<const NSString*>(key.get());
    if (!text)
      fail("a dictionary key that is not a text: " + describe(key));
    entries.emplace_back(text, value);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first->string() < b.first->string(); });
  return entries;
}

// Guards the walk through containers: depth is capped and a container met again on its own path is a cycle.
class Path {
public:
  // Both writers pass the default Limits' maxDepth.
  explicit Path(int maxDepth) : maxDepth_(maxDepth) {}
  class Step {
  public:
    // Depth is checked before the container is added, so with maxDepth 512 the 513th container
    // open at once fails. Only a container still open on the current path is a cycle; one met
    // again after its Step ended is shared, not nested, and passes.
    Step(Path& path, const Object* container) : path_(path), container_(container) {
      if (static_cast<int>(path_.open_.size()) >= path_.maxDepth_)
        fail("nesting too deep");
      if (!path_.open_.insert(container).second)
        fail("a container that holds itself");
    }
    // Runs on normal exit and during unwinding. When the constructor throws, no destructor runs,
    // so an outer Step holding the same container keeps its entry.
    ~Step() { path_.open_.erase(container_); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

  private:
    Path& path_;
    const Object* container_;
  };

private:
  int maxDepth_;
  std::unordered_set<const Object*> open_;
};

// A null Id ends up here because a dynamic_cast of a null pointer fails every type test in the
// writers.
[[noreturn]] void unsupported(const Id& object) {
  if (!object)
    fail("an absent value (nil) cannot be written");
  fail("a value of class " + object->className() + " cannot be written");
}

// ---- XML ----

class XmlWriter {
public:
  // The whole document is built in out_ and turned into bytes only at the end; a failure anywhere
  // throws, and nothing is returned.
  std::vector<std::uint8_t> write(const Id& root) {
    out_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    value(root, 0);
    out_ += "</plist>\n";
    return {out_.begin(), out_.end()};
  }

private:
  void indent(int level) { out_.append(static_cast<std::size_t>(level), '\t'); }

  // The whole text is checked first (codePoints also throws on malformed UTF-8), then escaped byte
  // by byte. Bytes of multibyte UTF-8 sequences are all 0x80 or above, so they never match '&',
  // '<' or '>'.
  void escaped(const std::string& text) {
    for (char32_t c : codePoints(text)) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        fail("a text with a control character, which the XML form cannot hold");
      if (c == 0xFFFE || c == 0xFFFF)
        fail("a text with a noncharacter, which the XML form cannot hold");
    }
    for (char c : text) {
      switch (c) {
      case '&':
        out_ += "&amp;";
        break;
      case '<':
        out_ += "&lt;";
        break;
      case '>':
        out_ += "&gt;";
        break;
      default:
        out_.push_back(c);
      }
    }
  }

  // Content is written as is: callers pass only digits, number text, Base64 or date text, none of
  // which needs escaping.
  void element(int level, const char* name, const std::string& content) {
    indent(level);
    out_ += '<';
    out_ += name;
    out_ += '>';
    out_ += content;
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }

  // to_chars with no precision gives the shortest text that reads back to the same double; the
  // non-finite values get the spellings nan, +infinity and -infinity.
  static std::string real(double value) {
    if (std::isnan(value))
      return "nan";
    if (std::isinf(value))
      return value > 0 ? "+infinity" : "-infinity";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
  }

  // "YYYY-MM-DDTHH:MM:SSZ" in UTC, the moment rounded down to its second.
  static std::string date(double secondsSince1970) {
    if (!std::isfinite(secondsSince1970))
      fail("a date that is not a moment");
    // Floor rather than truncation, so -0.5 becomes -1, which is written as 1969-12-31T23:59:59Z
    // and not as the epoch.
    const double whole = std::floor(secondsSince1970);
    // Years 1 to 9999: what the form's four digits hold.
    if (whole < -62135596800.0 || whole > 253402300799.0)
      fail("a date outside the years 1 to 9999, which the XML form cannot hold");
    const auto seconds = static_cast<std::int64_t>(whole);
    // C++ division truncates toward zero, so a time before 1970 can leave a negative rest; moving
    // one day back fixes it: -1 s gives days 0 and rest -1, then days -1 and rest 86399
    // (23:59:59).
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
      rest += 86400;
      --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    days += 719468;
    // The count now starts at 0000-03-01, so leap days fall at the end of a year, and an era is
    // 400 years of 146097 days. For days -1: days 719467, era 4, dayOfEra 135079, yearOfEra 369,
    // dayOfYear 305, mp 9, day 31, month 12, year 369 + 1600 = 1969.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // mp counts months from March, so January and February belong to the next civil year.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return buffer;
  }

  // values_ counts every value visited in the whole document, repeats included, not per level.
  void value(const Id& object, int level) {
    // The XML form cannot share, so a list whose items share the next list unfolds: its size is capped.
    if (++values_ > PropertyList::Limits().maxObjects)
      fail("too many objects");
    // The type tests run in order; a null object fails each of them and ends in unsupported.
    if (auto* text = dynamic_cast<const NSString*>(object.get())) {
      indent(level);
      out_ += "<string>";
      escaped(text->string());
      out_ += "</string>\n";
    } else if (auto* number = dynamic_cast<const NSNumber*>(object.get())) {
      switch (number->type()) {
      // Signed and unsigned numbers are printed in their own range, so an unsigned 2^64 - 1 is not
      // printed as -1; booleans become empty true/false elements.
      case NSNumber::Type::Bool:
        indent(level);
        out_ += number->boolValue() ? "<true/>\n" : "<false/>\n";
        break;
      case NSNumber::Type::Int32:
      case NSNumber::Type::Int64:
        element(level, "integer", std::to_string(number->longLongValue()));
        break;
      case NSNumber::Type::UInt32:
      case NSNumber::Type::UInt64:
        element(level, "integer", std::to_string(number->unsignedLongLongValue()));
        break;
      case NSNumber::Type::Double:
        element(level, "real", real(number->doubleValue()));
        break;
      }
    } else if (auto* data = dynamic_cast<const NSData*>(object.get())) {
      element(level, "data", base64EncodedString(data->span()));
    } else if (auto* moment = dynamic_cast<const NSDate*>(object.get())) {
      element(level, "date", date(moment->timeIntervalSince1970()));
    } else if (auto* list = dynamic_cast<const NSArray*>(object.get())) {
      // The Step is taken before the empty check, so even an empty list counts toward the depth.
      Path::Step step(path_, list);
      if (list->empty()) {
        indent(level);
        out_ += "<array/>\n";
        return;
      }
      indent(level);
      out_ += "<array>\n";
      for (const Id& item : list->objects())
        value(item, level + 1);
      indent(level);
      out_ += "</array>\n";
    } else if (auto* dictionary = dynamic_cast<const NSDictionary*>(object.get())) {
      // Keys are checked for being text and sorted before any part of this dictionary is written.
      Path::Step step(path_, dictionary);
      auto entries = sortedEntries(*dictionary);
      if (entries.empty()) {
        indent(level);
        out_ += "<dict/>\n";
        return;
      }
      indent(level);
      out_ += "<dict>\n";
      for (const auto& [key, item] : entries) {
        indent(level + 1);
        out_ += "<key>";
        escaped(key->string());
        out_ += "</key>\n";
        value(item, level + 1);
      }
      indent(level);
      out_ += "</dict>\n";
    } else if (dynamic_cast<const PropertyListUID*>(object.get())) {
      fail("a keyed-archive UID, which only the binary form holds");
    } else {
      unsupported(object);
    }
  }

  std::string out_;
  std::uint64_t values_ = 0;
  Path path_{PropertyList::Limits().maxDepth};
};

// ---- Binary ----
//
// The objects are flattened first (each text once, every other object where it stands), then written after the
// header with a table of their offsets and the trailer. References take 1, 2, 4 or 8 bytes by the object count.

class BinaryWriter {
public:
  // flatten runs before any byte is written, so every object's index is known. It adds the root
  // before anything the root holds, so `top` is 0. Reference size follows the object count: 300
  // objects have indices up to 299, so references take 2 bytes. The offset size follows
  // tableOffset, which is larger than every object's offset.
  std::vector<std::uint8_t> write(const Id& root) {
    const std::uint64_t top = flatten(root);
    out_.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
    refSize_ = bytesFor(objects_.size());
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const Flat& flat : objects_) {
      offsets.push_back(out_.size());
      emit(flat);
    }
    const std::uint64_t tableOffset = out_.size();
    const unsigned offsetSize = bytesFor(tableOffset);
    for (std::uint64_t offset : offsets)
      big(offset, offsetSize);
    // The trailer is 32 bytes: six unused bytes, the offset size, the reference size, then the
    // object count, the top index and the table offset as 8-byte big-endian values.
    out_.insert(out_.end(), 6, 0);
    out_.push_back(static_cast<std::uint8_t>(offsetSize));
    out_.push_back(static_cast<std::uint8_t>(refSize_));
    big(objects_.size(), 8);
    big(top, 8);
    big(tableOffset, 8);
    return std::move(out_);
  }

private:
  // Entries of refs are indices into objects_.
  struct Flat {
    const Object* object;
    std::vector<std::uint64_t> refs; // of a list; of a dictionary its keys, then its values
  };

  static unsigned bytesFor(std::uint64_t value) {
    if (value <= 0xFF)
      return 1;
    if (value <= 0xFFFF)
      return 2;
    if (value <= 0xFFFFFFFF)
      return 4;
    return 8;
  }

  std::uint64_t add(const Object* object) {
    objects_.push_back({object, {}});
    return objects_.size() - 1;
  }

  // Texts are shared by content, not by identity: two NSString objects with the same text, or a
  // key equal to a value, become one object.
  std::uint64_t text(const NSString* text) {
    auto found = texts_.find(text->string());
    if (found != texts_.end())
      return found->second;
    codePoints(text->string()); // refuses malformed text before anything refers to it
    const std::uint64_t index = add(text);
    texts_.emplace(text->string(), index);
    return index;
  }

  // A container met again through another path is written once and referred to twice, as the platform does, so
  // that a list whose items share the next list costs one object per list, not 2^n.
  std::uint64_t flatten(const Id& object) {
    // Texts are handled before written_ is consulted, so they go through the content lookup in
    // text().
    const Object* o = object.get();
    if (auto* string = dynamic_cast<const NSString*>(o))
      return text(string);
    // written_ gets an index only after flattenNew returns. A container met again while it is
    // still being flattened is not found here, and its second Step reports the cycle; one met
    // after it is done is shared.
    if (auto found = written_.find(o); found != written_.end())
      return found->second;
    const std::uint64_t index = flattenNew(object);
    written_.emplace(o, index);
    return index;
  }

  std::uint64_t flattenNew(const Id& object) {
    const Object* o = object.get();
    if (dynamic_cast<const NSNumber*>(o) || dynamic_cast<const NSData*>(o) || dynamic_cast<const NSDate*>(o) ||
        dynamic_cast<const PropertyListUID*>(o))
      return add(o);
    if (auto* list = dynamic_cast<const NSArray*>(o)) {
      Path::Step step(path_, list);
      // The container takes its index before its children do. Its references are gathered in a
      // local vector and stored through objects_[index] afterwards, because add() may reallocate
      // objects_ during the recursion.
      const std::uint64_t index = add(o);
      std::vector<std::uint64_t> refs;
      refs.reserve(list->count());
      for (const Id& item : list->objects())
        refs.push_back(flatten(item));
      objects_[index].refs = std::move(refs);
      return index;
    }
    if (auto* dictionary = dynamic_cast<const NSDictionary*>(o)) {
      Path::Step step(path_, dictionary);
      auto entries = sortedEntries(*dictionary);
      const std::uint64_t index = add(o);
      // Keys go through text(), not flatten(). The first half holds the keys and the second half
      // the values in the same sorted order, so entry i has its key at refs[i] and its value at
      // refs[count + i].
      std::vector<std::uint64_t> refs(2 * entries.size());
      for (std::size_t i = 0; i < entries.size(); ++i)
        refs[i] = text(entries[i].first);
      for (std::size_t i = 0; i < entries.size(); ++i)
        refs[entries.size() + i] = flatten(entries[i].second);
      objects_[index].refs = std::move(refs);
      return index;
    }
    unsupported(object);
  }

  // Writes the low `size` bytes, most significant first: big(0x012C, 2) gives 01 2C.
  void big(std::uint64_t value, unsigned size) {
    for (unsigned i = size; i-- > 0;)
      out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  // A count below 15 sits in the marker's low nibble, so a 3-item array is 0xA3. From 15 on, the
  // nibble is 0xF and an integer object follows: 15 gives 0xAF 0x10 0x0F.
  void marker(std::uint8_t type, std::uint64_t count) {
    if (count < 15) {
      out_.push_back(static_cast<std::uint8_t>(type << 4 | count));
      return;
    }
    out_.push_back(static_cast<std::uint8_t>(type << 4 | 0x0F));
    unsignedInteger(count);
  }

  // 1, 2 and 4 bytes read as unsigned, 8 bytes as signed; beyond the signed range, 16 bytes.
  void unsignedInteger(std::uint64_t value) {
    // A value above INT64_MAX takes the 16-byte form with the upper eight bytes zero: 2^63 gives
    // 0x14, eight 00 bytes, then 80 and seven 00 bytes.
    if (value <= 0xFF) {
      out_.push_back(0x10);
      big(value, 1);
    } else if (value <= 0xFFFF) {
      out_.push_back(0x11);
      big(value, 2);
    } else if (value <= 0xFFFFFFFF) {
      out_.push_back(0x12);
      big(value, 4);
    } else if (value <= static_cast<std::uint64_t>(INT64_MAX)) {
      out_.push_back(0x13);
      big(value, 8);
    } else {
      out_.push_back(0x14);
      big(0, 8);
      big(value, 8);
    }
  }

  void emit(const Flat& flat) {
    const Object* o = flat.object;
    if (auto* string = dynamic_cast<const NSString*>(o)) {
      const std::vector<char32_t> points = codePoints(string->string());
      // Pure ASCII is written one byte per character, with the count in characters. Anything else
      // becomes big-endian UTF-16 counted in units, with characters beyond U+FFFF split into
      // surrogate pairs: U+1F600 minus 0x10000 is 0xF600, which gives D83D DE00.
      if (std::all_of(points.begin(), points.end(), [](char32_t c) { return c < 0x80; })) {
        marker(0x5, points.size());
        out_.insert(out_.end(), string->string().begin(), string->string().end());
        return;
      }
      std::vector<std::uint16_t> units;
      units.reserve(points.size());
      for (char32_t c : points) {
        if (c >= 0x10000) {
          units.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
          units.push_back(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
          units.push_back(static_cast<std::uint16_t>(c));
        }
      }
      marker(0x6, units.size());
      for (std::uint16_t unit : units)
        big(unit, 2);
    } else if (auto* number = dynamic_cast<const NSNumber*>(o)) {
      switch (number->type()) {
      case NSNumber::Type::Bool:
        out_.push_back(number->boolValue() ? 0x09 : 0x08);
        break;
      case NSNumber::Type::Int32:
      case NSNumber::Type::Int64: {
        const std::int64_t value = number->longLongValue();
        // A non-negative signed number takes the smallest unsigned form; a negative one is always
        // 8 bytes of two's complement, so -1 gives 0x13 and eight FF bytes.
        if (value >= 0) {
          unsignedInteger(static_cast<std::uint64_t>(value));
        } else {
          out_.push_back(0x13);
          big(static_cast<std::uint64_t>(value), 8);
        }
        break;
      }
      case NSNumber::Type::UInt32:
      case NSNumber::Type::UInt64:
        unsignedInteger(number->unsignedLongLongValue());
        break;
      case NSNumber::Type::Double:
        // 0x23 marks an 8-byte real holding the double's bits big-endian; dates below use 0x33 in
        // the same way, counting seconds from the reference date rather than from 1970.
        out_.push_back(0x23);
        big(std::bit_cast<std::uint64_t>(number->doubleValue()), 8);
        break;
      }
    } else if (auto* data = dynamic_cast<const NSData*>(o)) {
      marker(0x4, data->length());
      out_.insert(out_.end(), data->span().begin(), data->span().end());
    } else if (auto* moment = dynamic_cast<const NSDate*>(o)) {
      out_.push_back(0x33);
      big(std::bit_cast<std::uint64_t>(moment->timeIntervalSinceReferenceDate()), 8);
    } else if (auto* uid = dynamic_cast<const PropertyListUID*>(o)) {
      // A UID takes as few bytes as its value needs, with the length minus one in the low nibble:
      // 300 gives 0x81 01 2C.
      const unsigned size = bytesFor(uid->value());
      out_.push_back(static_cast<std::uint8_t>(0x80 | (size - 1)));
      big(uid->value(), size);
    } else if (dynamic_cast<const NSArray*>(o)) {
      marker(0xA, flat.refs.size());
      for (std::uint64_t ref : flat.refs)
        big(ref, refSize_);
    } else {
      // Only dictionaries reach here, because flattenNew admits no other type. The marker counts
      // pairs, which is half the references.
      marker(0xD, flat.refs.size() / 2);
      for (std::uint64_t ref : flat.refs)
        big(ref, refSize_);
    }
  }

  // Objects are kept in index order, which is also the order they are written and the order of the
  // offset table.
  std::vector<Flat> objects_;
  // texts_ finds text objects by content, and written_ finds every other object by its address.
  std::unordered_map<std::string, std::uint64_t> texts_;
  std::unordered_map<const Object*, std::uint64_t> written_;
  Path path_{PropertyList::Limits().maxDepth};
  std::vector<std::uint8_t> out_;
  // Set in write() before any object is emitted, because container references in emit() use it.
  unsigned refSize_ = 1;
};

} // namespace

// Each call uses a fresh writer. Only WriteFailure and std::bad_alloc are caught, and `error` is
// left untouched on success.
std::optional<std::vector<std::uint8_t>> PropertyList::write(const Id& root, Format format, std::string* error) {
  try {
    if (format == Format::XML)
      return XmlWriter().write(root);
    return BinaryWriter().write(root);
  } catch (const WriteFailure& failure) {
    if (error)
      *error = failure.reason;
  } catch (const std::bad_alloc&) {
    if (error)
      *error = "property list too large";
  }
  return std::nullopt;
}
