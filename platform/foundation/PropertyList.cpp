#include "platform/foundation/PropertyList.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Deeper nesting than this is refused rather than risking the stack on hostile input.
constexpr int kMaxDepth = 512;

struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
struct MallocDeleter {
  void operator()(void* p) const { std::free(p); }
};

bool convert(plist_t node, int depth, Id& out, std::string& error) {
  if (depth > kMaxDepth) {
    error = "nesting too deep";
    return false;
  }
  switch (plist_get_node_type(node)) {
  case PLIST_BOOLEAN: {
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    out = NSNumber::numberWithBool(value != 0);
    return true;
  }
  case PLIST_UINT: {
    // The library keeps every integer in 64 unsigned bits; negative integers come back as their two's complement.
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    out = NSNumber::numberWithLongLong(static_cast<int64_t>(value));
    return true;
  }
  case PLIST_REAL: {
    double value = 0;
    plist_get_real_val(node, &value);
    out = NSNumber::numberWithDouble(value);
    return true;
  }
  case PLIST_STRING:
  case PLIST_KEY: {
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    out = Str(text ? std::string(text, length) : std::string());
    return true;
  }
  case PLIST_DATA: {
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    out = NSData::dataWithBytes(bytes, bytes ? length : 0);
    return true;
  }
  case PLIST_DATE: {
    int32_t seconds = 0, microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    out = NSDate::dateWithTimeIntervalSinceReferenceDate(seconds + microseconds / 1e6);
    return true;
  }
  case PLIST_UID: {
    uint64_t value = 0;
    plist_get_uid_val(node, &value);
    out = NSNumber::numberWithUnsignedLongLong(value);
    return true;
  }
  case PLIST_ARRAY: {
    auto list = std::make_shared<NSMutableArray>();
    const uint32_t count = plist_array_get_size(node);
    for (uint32_t i = 0; i < count; ++i) {
      Id item;
      if (!convert(plist_array_get_item(node, i), depth + 1, item, error))
        return false;
      list->addObject(item);
    }
    out = list;
    return true;
  }
  case PLIST_DICT: {
    auto dictionary = std::make_shared<NSMutableDictionary>();
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    std::unique_ptr<void, MallocDeleter> iterOwner(iter); // the iterator is malloc'd by the library
    while (true) {
      // Values only: the library asserts when asked for a key that is no key node, which a damaged binary list can
      // produce, so each key's node is checked before it is read.
      plist_t value = nullptr;
      plist_dict_next_item(node, iter, nullptr, &value);
      if (!value)
        break;
      plist_t keyNode = plist_dict_item_get_key(value);
      if (!keyNode || plist_get_node_type(keyNode) != PLIST_KEY) {
        error = "a dictionary key is no text";
        return false;
      }
      char* key = nullptr;
      plist_get_key_val(keyNode, &key);
      std::unique_ptr<char, MallocDeleter> keyOwner(key);
      Id item;
      if (!convert(value, depth + 1, item, error))
        return false;
      dictionary->setObject(item, Str(key ? key : ""));
    }
    out = dictionary;
    return true;
  }
  default:
    error = "unsupported value type";
    return false;
  }
}

// libplist walks nested containers recursively and overflows the stack on a few tens of thousands of levels, so
// the nesting is measured here, without recursion, before the library sees the bytes.

// True when the XML text holds a NUL character, raw or as a character reference ("&#0;", "&#x00;"): the library
// asserts on a key holding one.
bool xmlHasNul(std::string_view text) {
  if (text.find('\0') != std::string_view::npos)
    return true;
  for (std::size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
    std::size_t i = at + 2;
    if (i < text.size() && (text[i] == 'x' || text[i] == 'X'))
      ++i;
    const std::size_t digits = i;
    while (i < text.size() && text[i] == '0')
      ++i;
    if (i > digits && i < text.size() && text[i] == ';')
      return true;
  }
  return false;
}

// The deepest nesting of <array> and <dict> elements. Tags inside comments count too, which only errs on the side
// of refusing.
bool xmlNestingWithin(std::string_view text, int limit) {
  int depth = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    std::string_view tag = text.substr(at + 1);
    const bool closing = !tag.empty() && tag.front() == '/';
    if (closing)
      tag.remove_prefix(1);
    std::size_t nameLength = tag.rfind("array", 0) == 0 ? 5 : tag.rfind("dict", 0) == 0 ? 4 : 0;
    if (nameLength == 0 || nameLength >= tag.size() ||
        (tag[nameLength] != '>' && tag[nameLength] != '/' &&
         !std::isspace(static_cast<unsigned char>(tag[nameLength]))))
      continue;
    const std::size_t end = tag.find('>');
    if (end == std::string_view::npos)
      return true; // unterminated: the library refuses it
    if (closing)
      depth = std::max(0, depth - 1);
    else if (tag[end - 1] != '/' && ++depth > limit)
      return false;
  }
  return true;
}

// The binary form's objects: a trailer names the top object and a table of object offsets; containers (array 0xA,
// set 0xC, dictionary 0xD) hold references to other objects. The longest chain of references from the top object
// is measured by an explicit depth-first walk; a cycle, a dictionary key that is no text or anything unreadable
// also refuses the bytes.
class BinaryNesting {
public:
  explicit BinaryNesting(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool tooDeep() const { return tooDeep_; }

  // False for bytes nested deeper than `limit` (then tooDeep() is true) or not readable as a binary property list.
  bool within(int limit) {
    if (bytes_.size() < 8 + 32)
      return false;
    const std::uint8_t* trailer = bytes_.data() + bytes_.size() - 32;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    count_ = readBig(trailer + 8, 8);
    const std::uint64_t top = readBig(trailer + 16, 8);
    table_ = readBig(trailer + 24, 8);
    const std::uint64_t tableEnd = bytes_.size() - 32;
    if (offsetSize_ == 0 || offsetSize_ > 8 || refSize_ == 0 || refSize_ > 8 || count_ == 0 || top >= count_ ||
        count_ > tableEnd || table_ > tableEnd || (tableEnd - table_) / offsetSize_ < count_)
      return false;
    std::vector<std::uint8_t> state(count_, 0); // 0 unseen, 1 on the walk, 2 done
    struct Frame {
      std::uint64_t object;
      std::vector<std::uint64_t> children;
      std::size_t next;
    };
    std::vector<Frame> walk;
    auto enter = [&](std::uint64_t object) {
      std::vector<std::uint64_t> children;
      if (!childrenOf(object, children))
        return false;
      state[object] = 1;
      walk.push_back({object, std::move(children), 0});
      tooDeep_ = walk.size() > static_cast<std::size_t>(limit) + 1;
      return !tooDeep_;
    };
    if (!enter(top))
      return false;
    while (!walk.empty()) {
      Frame& frame = walk.back();
      if (frame.next == frame.children.size()) {
        state[frame.object] = 2;
        walk.pop_back();
        continue;
      }
      const std::uint64_t child = frame.children[frame.next++];
      if (child >= count_ || state[child] == 1)
        return false;
      if (state[child] == 0 && !enter(child))
        return false;
    }
    return true;
  }

private:
  std::uint64_t readBig(const std::uint8_t* p, unsigned size) const {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
      value = value << 8 | p[i];
    return value;
  }

  // An object's count of 15 means the real count follows at `at` as an integer object; reads it and moves past it.
  bool readLongCount(std::uint64_t& at, std::uint64_t end, std::uint64_t& count) const {
    if (at >= end || (bytes_[at] >> 4) != 0x1)
      return false;
    const unsigned size = 1u << (bytes_[at++] & 0x0F);
    if (size > 8 || end - at < size)
      return false;
    count = readBig(bytes_.data() + at, size);
    at += size;
    return true;
  }

  bool childrenOf(std::uint64_t object, std::vector<std::uint64_t>& children) const {
    const std::uint64_t end = bytes_.size() - 32;
    std::uint64_t at = readBig(bytes_.data() + table_ + object * offsetSize_, offsetSize_);
    if (at >= end)
      return false;
    const std::uint8_t marker = bytes_[at++];
    const unsigned kind = marker >> 4;
    if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD)
      return true;
    std::uint64_t count = marker & 0x0F;
    if (count == 0x0F && !readLongCount(at, end, count))
      return false;
    const std::uint64_t refs = kind == 0xD ? count * 2 : count;
    if (count > end || refs > (end - at) / refSize_)
      return false;
    children.reserve(refs);
    for (std::uint64_t i = 0; i < refs; ++i)
      children.push_back(readBig(bytes_.data() + at + i * refSize_, refSize_));
    // Dictionary keys must be texts (ASCII 0x5 or UTF-16 0x6): libplist asserts on any other key when the
    // dictionary is walked.
    for (std::uint64_t i = 0; kind == 0xD && i < count; ++i)
      if (!isText(children[i]))
        return false;
    return true;
  }

  // A text without NUL characters: the library asserts on a key holding one.
  bool isText(std::uint64_t object) const {
    if (object >= count_)
      return false;
    const std::uint64_t end = bytes_.size() - 32;
    std::uint64_t at = readBig(bytes_.data() + table_ + object * offsetSize_, offsetSize_);
    if (at >= end)
      return false;
    const unsigned kind = bytes_[at] >> 4;
    std::uint64_t count = bytes_[at++] & 0x0F;
    if (kind != 0x5 && kind != 0x6)
      return false;
    if (count == 0x0F && !readLongCount(at, end, count))
      return false;
    const std::uint64_t unit = kind == 0x6 ? 2 : 1;
    if (count > (end - at) / unit)
      return false;
    for (std::uint64_t i = 0; i < count; ++i)
      if (bytes_[at + i * unit] == 0 && (unit == 1 || bytes_[at + i * unit + 1] == 0))
        return false;
    return true;
  }

  std::span<const std::uint8_t> bytes_;
  bool tooDeep_ = false;
  unsigned offsetSize_ = 0, refSize_ = 0;
  std::uint64_t count_ = 0, table_ = 0;
};

} // namespace

bool PropertyList::isBinary(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0;
}

Id PropertyList::read(std::span<const std::uint8_t> bytes, std::string* error) {
  std::string reason;
  Id result;
  if (bytes.empty()) {
    reason = "empty property list";
  } else if (bytes.size() >= std::numeric_limits<uint32_t>::max()) {
    reason = "property list too large";
  } else {
    plist_t root = nullptr;
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<uint32_t>(bytes.size());
    bool tooDeep = false;
    if (isBinary(bytes)) {
      BinaryNesting nesting(bytes);
      if (nesting.within(kMaxDepth))
        plist_from_bin(data, length, &root);
      tooDeep = nesting.tooDeep();
    } else if (xmlHasNul(std::string_view(data, length))) {
      reason = "a NUL character in an XML property list";
    } else if (xmlNestingWithin(std::string_view(data, length), kMaxDepth)) {
      plist_from_xml(data, length, &root);
    } else {
      tooDeep = true;
    }
    std::unique_ptr<void, PlistDeleter> owner(root);
    if (tooDeep)
      reason = "nesting too deep";
    else if (!root && reason.empty())
      reason = isBinary(bytes) ? "malformed binary property list" : "malformed XML property list";
    else if (!convert(root, 0, result, reason))
      result = nullptr;
  }
  if (!result && error)
    *error = reason;
  return result;
}

Id PropertyList::readFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error)
      *error = std::string("cannot open the file: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    if (error)
      *error = "cannot read the file";
    return nullptr;
  }
  return read(bytes, error);
}
