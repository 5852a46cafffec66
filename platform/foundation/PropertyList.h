// PropertyList: reads XML and binary ("bplist00") property lists into platform objects.
//
// Types map as the platform maps them: dict -> NSDictionary (text keys), array -> NSArray (a binary set too),
// string -> NSString, integer -> NSNumber (signed down to -2^63, unsigned up to 2^64 - 1), real -> NSNumber
// (double), true/false -> NSNumber (boolean), data -> NSData, date -> NSDate (any moment the format's double holds,
// the distant past and future included). Keyed-archive UIDs, which only archives carry, become NSNumber (unsigned).
//
//   std::string why;
//   Id info = PropertyList::read(bytes, &why);
//   auto dictionary = as<NSDictionary>(info);  // nullptr with `why` set when the bytes are no property list
//
// Property lists are outside input. Reading is a pure function of the bytes and safe from any thread; malformed input
// gives nullptr and a reason, never a crash: an integer beyond the format's range, a date that is no date, Base64
// that is no Base64 are errors, not values. An object of the binary form that several containers refer to is decoded
// once and shared, as the platform does, so that the work is bounded by the size of the input; on top of that the
// decoded objects (and references), the decoded bytes and the nesting are capped by `Limits`.
#pragma once

#include "platform/foundation/Object.h"

#include <cstdint>
#include <span>
#include <string>

class PropertyList {
public:
  struct Limits {
    // Decoded objects plus the references containers hold.
    std::uint64_t maxObjects = std::uint64_t{1} << 24;
    // The input's bytes plus the decoded text and data bytes.
    std::uint64_t maxBytes = std::uint64_t{1} << 30;
    // Nesting of containers below the root.
    int maxDepth = 512;
  };

  // The root object, or nullptr with the reason in `error` (when given).
  static Id read(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
  static Id read(std::span<const std::uint8_t> bytes, const Limits& limits, std::string* error = nullptr);
  // Reads the file at `path`; a file that cannot be read is reported like malformed content.
  static Id readFile(const std::string& path, std::string* error = nullptr);
  // True when the bytes start like a binary property list ("bplist").
  static bool isBinary(std::span<const std::uint8_t> bytes);
};
