#include "platform/foundation/PropertyList.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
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
      char* key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, iter, &key, &value);
      std::unique_ptr<char, MallocDeleter> keyOwner(key);
      if (!value)
        break;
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
    if (isBinary(bytes))
      plist_from_bin(data, length, &root);
    else
      plist_from_xml(data, length, &root);
    std::unique_ptr<void, PlistDeleter> owner(root);
    if (!root)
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
