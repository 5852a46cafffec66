// NSValue: an immutable box holding the bytes of one plain value together with its type encoding ("Q" for an
// unsigned 64-bit integer, "{CGPoint=dd}" for a pair of doubles). NSNumber is a kind of NSValue.
//
//   std::uint64_t status = 1;
//   auto box = NSValue::valueWithBytes(&status, "Q");
//   box->objCType();  // "Q"
//   std::uint64_t back = 0;
//   box->getValue(&back, sizeof back);
//
// Two values are equal when they have the same type encoding and the same bytes. Boxes are safe to share between
// threads. A type encoding whose size cannot be read raises NSInvalidArgumentException.
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class NSValue : public Object {
  CR_OBJECT_CLASS(NSValue, Object)

public:
  static Ref<NSValue> valueWithBytes(const void* bytes, std::string_view objCType);

  virtual const std::string& objCType() const;
  // Copies the boxed bytes into `buffer`; raises NSInvalidArgumentException when `size` differs from the value's.
  virtual void getValue(void* buffer, std::size_t size) const;

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  // "<01000000 00000000>": the bytes in hexadecimal, four to a group.
  std::string description() const override;

protected:
  NSValue() = default;

private:
  struct Payload {
    std::string type;
    std::vector<std::uint8_t> bytes;
  };
  std::unique_ptr<const Payload> payload_; // absent in subclasses that keep their value their own way
};
