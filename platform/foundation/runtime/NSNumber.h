// NSNumber: an immutable boxed number that remembers its type (boolean, signed or unsigned 32- or 64-bit integer,
// double); a kind of NSValue whose type encoding is "c" (boolean), "i", "I", "q", "Q" or "d".
//
// Numbers are equal across types by their exact value: 1 (int) equals 1.0 (double), -0.0 equals 0, 2^63 as an
// unsigned integer equals 2^63 as a double, but 2^53 + 1 does not equal the double 2^53. Equal numbers hash alike.
// NaN is equal only to the very same object, so that looking NaN up in a list finds nothing but itself; `compare`
// still orders every number totally, with NaN below all others and equal to NaN.
//
//   auto n = NSNumber::numberWithUnsignedLongLong(2);
//   n->description();  // "2"
#pragma once

#include "platform/foundation/runtime/NSValue.h"

#include <cstdint>

enum NSComparisonResult : std::int64_t { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

class NSNumber : public NSValue {
  CR_OBJECT_CLASS(NSNumber, NSValue)

public:
  enum class Type { Bool, Int32, UInt32, Int64, UInt64, Double };

  static Ref<NSNumber> numberWithBool(bool v);
  static Ref<NSNumber> numberWithInt(std::int32_t v);
  static Ref<NSNumber> numberWithUnsignedInt(std::uint32_t v);
  static Ref<NSNumber> numberWithLongLong(std::int64_t v);
  static Ref<NSNumber> numberWithUnsignedLongLong(std::uint64_t v);
  static Ref<NSNumber> numberWithInteger(std::int64_t v) { return numberWithLongLong(v); }
  static Ref<NSNumber> numberWithUnsignedInteger(std::uint64_t v) { return numberWithUnsignedLongLong(v); }
  static Ref<NSNumber> numberWithDouble(double v);

  Type type() const { return type_; }
  bool boolValue() const;
  std::int32_t intValue() const { return static_cast<std::int32_t>(longLongValue()); }
  std::uint32_t unsignedIntValue() const { return static_cast<std::uint32_t>(unsignedLongLongValue()); }
  std::int64_t longLongValue() const;
  std::uint64_t unsignedLongLongValue() const;
  std::int64_t integerValue() const { return longLongValue(); }
  std::uint64_t unsignedIntegerValue() const { return unsignedLongLongValue(); }
  double doubleValue() const;

  const std::string& objCType() const override;
  void getValue(void* buffer, std::size_t size) const override;

  NSComparisonResult compare(const NSNumber& other) const;
  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  // "2", "-7", "0.5", and "1"/"0" for booleans.
  std::string description() const override;

  NSNumber(Type type, std::int64_t s, std::uint64_t u, double d) : type_(type), s_(s), u_(u), d_(d) {}

private:
  Type type_;
  std::int64_t s_;
  std::uint64_t u_;
  double d_;
};

inline Ref<NSNumber> Num(std::int64_t v) {
  return NSNumber::numberWithLongLong(v);
}
