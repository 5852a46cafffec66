// NSUUID: a 128-bit universally unique identifier.
//
//   auto id = NSUUID::UUID();                          // random (version 4), from the secure generator
//   id->UUIDString();                                  // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
//   NSUUID::initWithUUIDString("not a uuid");          // nullptr
//
// Immutable and safe to share between threads; equal when the 16 bytes are equal.
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class NSUUID : public Object {
  CR_OBJECT_CLASS(NSUUID, Object)

public:
  using Bytes = std::array<std::uint8_t, 16>;

  explicit NSUUID(const Bytes& bytes) : bytes_(bytes) {}
  // A new random version-4 UUID. A failing secure generator is unrecoverable and stops the process (Precondition.h).
  static Ref<NSUUID> UUID();
  // The canonical 36-character form (8-4-4-4-12 hexadecimal digits, either case); nullptr for anything else.
  static Ref<NSUUID> initWithUUIDString(std::string_view text);

  const Bytes& bytes() const { return bytes_; }
  // Upper-case canonical form.
  std::string UUIDString() const;

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  std::string description() const override { return UUIDString(); }

private:
  Bytes bytes_;
};
