// PropertyList: reads XML and binary property lists (libplist) into platform objects.
//
// Types map as the platform maps them: dict -> NSDictionary (text keys), array -> NSArray, string -> NSString,
// integer -> NSNumber (64-bit signed), real -> NSNumber (double), true/false -> NSNumber (boolean), data -> NSData,
// date -> NSDate. Keyed-archive UIDs, which only archives carry, become NSNumber (unsigned).
//
//   std::string why;
//   Id info = PropertyList::read(bytes, &why);
//   auto dictionary = as<NSDictionary>(info);  // nullptr with `why` set when the bytes are no property list
//
// Reading is a pure function of the bytes and safe from any thread; malformed input gives nullptr and a reason,
// never a crash. Files of 4 GiB or more are refused (the library counts lengths in 32 bits).
#pragma once

#include "platform/foundation/Object.h"

#include <cstdint>
#include <span>
#include <string>

class PropertyList {
public:
  // The root object, or nullptr with the reason in `error` (when given).
  static Id read(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
  // Reads the file at `path`; a file that cannot be read is reported like malformed content.
  static Id readFile(const std::string& path, std::string* error = nullptr);
  // True when the bytes start like a binary property list ("bplist").
  static bool isBinary(std::span<const std::uint8_t> bytes);
};
