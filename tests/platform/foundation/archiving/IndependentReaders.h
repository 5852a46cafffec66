// Reads property lists with readers that are not ours: Python's plistlib and libplist's `plistutil`. A value read
// by plistlib comes back in a canonical text (`canonicalText` gives the same text for one of our objects), so that
// a test compares what the independent reader saw with what was written.
#pragma once

#include "platform/foundation/archiving/PropertyList.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/values/NSData.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testing_plist {

// A file in a fresh temporary folder, removed with the object.
class TemporaryFile {
public:
  explicit TemporaryFile(const std::vector<std::uint8_t>& bytes)
      : path_(folder_.write("value.plist", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
                  .string()) {}
  const std::string& path() const { return path_; }
  std::string sibling(const std::string& name) const { return folder_ / name; }

private:
  TemporaryFolder folder_{"plist-test"};
  std::string path_;
};

// The canonical text: b:true, i:-3, r:<repr of the double>, s:<hex of UTF-8>, d:<hex>, t:<whole seconds since
// 1970>, u:<uid>, [a,b], {key:value,...} with keys in byte order.
inline const char* kCanonicalScript = R"PY(
import plistlib, sys, datetime, math, struct
def hx(b): return b.hex()
def c(v):
    if isinstance(v, bool): return 'b:' + ('true' if v else 'false')
    if isinstance(v, int): return 'i:%d' % v
    if isinstance(v, float): return 'r:' + ('nan' if math.isnan(v) else struct.pack('>d', v).hex())
    if isinstance(v, str): return 's:' + hx(v.encode('utf-8'))
    if isinstance(v, bytes): return 'd:' + hx(v)
    if isinstance(v, datetime.datetime):
        e = datetime.datetime(1970, 1, 1)
        return 't:%d' % math.floor((v.replace(tzinfo=None) - e).total_seconds())
    if isinstance(v, plistlib.UID): return 'u:%d' % v.data
    if isinstance(v, list): return '[' + ','.join(c(x) for x in v) + ']'
    if isinstance(v, dict): return '{' + ','.join(c(k) + ':' + c(v[k]) for k in sorted(v, key=lambda k: k.encode('utf-8'))) + '}'
    raise Exception('unexpected type ' + str(type(v)))
with open(sys.argv[1], 'rb') as f:
    print(c(plistlib.load(f)), end='')
)PY";

inline std::string hex(const void* bytes, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<const unsigned char*>(bytes)[i];
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// The double's IEEE bits, big-endian, in hexadecimal: the same text on both sides without any printing rules.
inline std::string doubleBits(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  return hex(bytes, 8);
}

// Dates compare to the whole second: the XML form holds no more.
inline std::string canonicalText(const Id& value) {
  if (auto number = as<NSNumber>(value)) {
    switch (number->type()) {
    case NSNumber::Type::Bool:
      return number->boolValue() ? "b:true" : "b:false";
    case NSNumber::Type::Int32:
    case NSNumber::Type::Int64:
      return "i:" + std::to_string(number->longLongValue());
    case NSNumber::Type::UInt32:
    case NSNumber::Type::UInt64:
      return "i:" + std::to_string(number->unsignedLongLongValue());
    case NSNumber::Type::Double:
      return std::isnan(number->doubleValue()) ? "r:nan" : "r:" + doubleBits(number->doubleValue());
    }
  }
  if (auto text = as<NSString>(value))
    return "s:" + hex(text->string().data(), text->string().size());
  if (auto data = as<NSData>(value))
    return "d:" + hex(data->bytes(), data->length());
  if (auto date = as<NSDate>(value))
    return "t:" + std::to_string(static_cast<long long>(std::floor(date->timeIntervalSince1970())));
  if (auto uid = as<PropertyListUID>(value))
    return "u:" + std::to_string(uid->value());
  if (auto list = as<NSArray>(value)) {
    std::string out = "[";
    for (std::size_t i = 0; i < list->count(); ++i)
      out += (i ? "," : "") + canonicalText(list->objectAtIndex(i));
    return out + "]";
  }
  if (auto dictionary = as<NSDictionary>(value)) {
    std::vector<std::pair<std::string, Id>> entries;
    for (const auto& [key, item] : dictionary->entries())
      entries.emplace_back(as<NSString>(key)->string(), item);
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::string out = "{";
    for (std::size_t i = 0; i < entries.size(); ++i)
      out += (i ? "," : "") + std::string("s:") + hex(entries[i].first.data(), entries[i].first.size()) + ":" +
             canonicalText(entries[i].second);
    return out + "}";
  }
  return "?" + describe(value);
}

// What plistlib reads from `bytes`, in canonical text; the reader's error output when it fails.
inline ProcessResult readWithPlistlib(const std::vector<std::uint8_t>& bytes) {
  TemporaryFile file(bytes);
  return runProcess({"/usr/bin/python3", "-c", kCanonicalScript, file.path()});
}

// `plistutil`'s conversion of `bytes` to its other form (binary to XML, XML to binary); empty when it fails.
inline std::vector<std::uint8_t> convertWithPlistutil(const std::vector<std::uint8_t>& bytes) {
  TemporaryFile file(bytes);
  const std::string out = file.sibling("converted.plist");
  auto run = runProcess({"/usr/bin/plistutil", "-i", file.path(), "-o", out});
  if (run.exitStatus != 0)
    return {};
  std::ifstream in(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace testing_plist
