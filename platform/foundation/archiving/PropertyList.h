// PropertyList: reads XML and binary ("bplist00") property lists into platform objects.
//
// Types map as the platform maps them: dict -> NSDictionary (text keys), array -> NSArray (a binary set too),
// string -> NSString, integer -> NSNumber (signed down to -2^63, unsigned up to 2^64 - 1), real -> NSNumber
// (double), true/false -> NSNumber (boolean), data -> NSData, date -> NSDate (any moment the format's double holds,
// the distant past and future included). Keyed-archive UIDs, which only archives carry, become NSNumber (unsigned),
// or PropertyListUID when `Limits::keepUIDs` is set (the keyed unarchiver must tell a reference from an integer).
//
//   std::string why;
//   Id info = PropertyList::read(bytes, &why);
//   auto dictionary = as<NSDictionary>(info);  // nullptr with `why` set when the bytes are no property list
//
//   auto bytes = PropertyList::write(dictionary, PropertyList::Format::Binary, &why);  // std::nullopt on failure
//
// Writing takes the same types back: NSString, NSNumber (boolean, signed, unsigned or double, kept as such), NSData,
// NSDate, NSArray, NSDictionary with text keys, and PropertyListUID (binary form only). Anything else, a dictionary
// key that is no text, nesting deeper than `Limits().maxDepth` or a container that holds itself is an error with a
// reason, and nothing is returned. Dictionary keys are written in byte order of their UTF-8 text, so that equal
// contents give equal bytes. The XML form holds dates to the whole second (the format has no fractions) and refuses
// texts with control characters that XML 1.0 cannot carry (use the binary form for those).
//
// Property lists are outside input. Reading is a pure function of the bytes and safe from any thread; malformed input
// gives nullptr and a reason, never a crash: an integer beyond the format's range, a date that is no date, Base64
// that is no Base64 are errors, not values. An object of the binary form that several containers refer to is decoded
// once and shared, as the platform does, so that the work is bounded by the size of the input; on top of that the
// decoded objects (and references), the decoded bytes and the nesting are capped by `Limits`.
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A keyed archive's reference to one of its objects: an index into `$objects`, a type of its own in the binary form.
class PropertyListUID : public Object {
  CR_OBJECT_CLASS(PropertyListUID, Object)

public:
  explicit PropertyListUID(std::uint64_t value) : value_(value) {}
  static Ref<PropertyListUID> uidWithValue(std::uint64_t value) { return std::make_shared<PropertyListUID>(value); }
  std::uint64_t value() const { return value_; }

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override { return static_cast<std::size_t>(value_); }
  // "<CFKeyedArchiverUID 0x...>{value = 3}" in the platform; ours is shorter.
  std::string description() const override;

private:
  std::uint64_t value_;
};

class PropertyList {
public:
  struct Limits {
    // Decoded objects plus the references containers hold.
    std::uint64_t maxObjects = std::uint64_t{1} << 24;
    // The input's bytes plus the decoded text and data bytes.
    std::uint64_t maxBytes = std::uint64_t{1} << 30;
    // Nesting of containers below the root.
    int maxDepth = 512;
    // Reads the binary form's UIDs as PropertyListUID rather than as unsigned numbers.
    bool keepUIDs = false;
  };

  enum class Format { XML, Binary };

  // The root object, or nullptr with the reason in `error` (when given).
  static Id read(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
  static Id read(std::span<const std::uint8_t> bytes, const Limits& limits, std::string* error = nullptr);
  // Reads the file at `path`; a file that cannot be read is reported like malformed content.
  static Id readFile(const std::string& path, std::string* error = nullptr);
  // True when the bytes start like a binary property list ("bplist").
  static bool isBinary(std::span<const std::uint8_t> bytes);

  // The bytes of `root` in `format`, or std::nullopt with the reason in `error` (when given).
  static std::optional<std::vector<std::uint8_t>> write(const Id& root, Format format, std::string* error = nullptr);
};
