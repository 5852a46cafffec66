/*
 * Boxes booleans, integers and doubles as NSNumber, storing each value at creation in a signed, an
 * unsigned and a double field so the accessors just return a field. Comparison, equality and
 * hashing work across types: whole doubles compare and hash as integers, and unsigned values above
 * the signed maximum rank above every signed value.
 */
#include "platform/foundation/NSNumber.h"

#include "platform/foundation/ClassRegistry.h"

#include <charconv>
#include <cmath>
#include <functional>

CR_DEFINE_CLASS_WITH(NSNumber, Object, [](ClassInfo& c) { c.addProtocol("NSCopying"); })

Ref<NSNumber> NSNumber::numberWithBool(bool v) {
  // Both booleans are shared instances made on first use, so every true number is the same object.
  static const Ref<NSNumber> yes = std::make_shared<NSNumber>(Type::Bool, 1, 1, 1.0);
  static const Ref<NSNumber> no = std::make_shared<NSNumber>(Type::Bool, 0, 0, 0.0);
  return v ? yes : no;
}
Ref<NSNumber> NSNumber::numberWithInt(std::int32_t v) {
  // The unsigned field holds the sign-extended bits, so -1 stores as the largest unsigned value.
  return std::make_shared<NSNumber>(Type::Int32, v, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), v);
}
Ref<NSNumber> NSNumber::numberWithUnsignedInt(std::uint32_t v) {
  return std::make_shared<NSNumber>(Type::UInt32, v, v, v);
}
Ref<NSNumber> NSNumber::numberWithLongLong(std::int64_t v) {
  return std::make_shared<NSNumber>(Type::Int64, v, static_cast<std::uint64_t>(v), static_cast<double>(v));
}
Ref<NSNumber> NSNumber::numberWithUnsignedLongLong(std::uint64_t v) {
  return std::make_shared<NSNumber>(Type::UInt64, static_cast<std::int64_t>(v), v, static_cast<double>(v));
}
Ref<NSNumber> NSNumber::numberWithDouble(double v) {
  std::int64_t s = 0;
  std::uint64_t u = 0;
  // Doubles inside the signed range truncate toward zero and larger finite ones clamp: -3.7 stores
  // -3, and 1e19 stores the signed maximum.
  if (std::isfinite(v) && v > -9.2233720368547758e18 && v < 9.2233720368547758e18) s = static_cast<std::int64_t>(v);
  else if (std::isfinite(v) && v >= 9.2233720368547758e18) s = INT64_MAX;
  else if (std::isfinite(v)) s = INT64_MIN;
  // Negative and non-finite values take the signed field's bits, so NaN and infinities store zero
  // in both integer fields.
  if (std::isfinite(v) && v >= 0 && v < 1.8446744073709552e19) u = static_cast<std::uint64_t>(v);
  else if (std::isfinite(v) && v >= 0) u = UINT64_MAX;
  else u = static_cast<std::uint64_t>(s);
  return std::make_shared<NSNumber>(Type::Double, s, u, v);
}

// A double tests its own value, so 0.5 is true even though both integer fields hold zero.
bool NSNumber::boolValue() const { return type_ == Type::Double ? d_ != 0 : u_ != 0; }
std::int64_t NSNumber::longLongValue() const { return s_; }
std::uint64_t NSNumber::unsignedLongLongValue() const { return u_; }
double NSNumber::doubleValue() const { return d_; }

namespace {
bool isUnsignedType(NSNumber::Type t) { return t == NSNumber::Type::UInt64 || t == NSNumber::Type::UInt32; }
} // namespace

NSComparisonResult NSNumber::compare(const NSNumber& other) const {
  auto order = [](auto a, auto b) { return a < b ? NSOrderedAscending : (b < a ? NSOrderedDescending : NSOrderedSame); };
  if (type_ == Type::Double || other.type_ == Type::Double) {
    // Exact integers beyond 2^53 still compare correctly against doubles that are whole numbers.
    if (type_ != Type::Double && std::isfinite(other.d_) && other.d_ == std::trunc(other.d_) &&
        std::fabs(other.d_) < 9.2e18)
      return isUnsignedType(type_) && u_ > INT64_MAX ? NSOrderedDescending
                                                     : order(s_, static_cast<std::int64_t>(other.d_));
    if (other.type_ != Type::Double && std::isfinite(d_) && d_ == std::trunc(d_) && std::fabs(d_) < 9.2e18)
      return isUnsignedType(other.type_) && other.u_ > INT64_MAX ? NSOrderedAscending
                                                                 : order(static_cast<std::int64_t>(d_), other.s_);
    return order(d_, other.d_);
  }
  // Both sides are integers here; an unsigned value above the signed maximum is larger than any
  // value that fits the signed field.
  bool aBig = isUnsignedType(type_) && u_ > INT64_MAX;
  bool bBig = isUnsignedType(other.type_) && other.u_ > INT64_MAX;
  if (aBig || bBig) {
    if (aBig && bBig) return order(u_, other.u_);
    return aBig ? NSOrderedDescending : NSOrderedAscending;
  }
  return order(s_, other.s_);
}

bool NSNumber::isEqual(const Object* other) const {
  if (other == this) return true;
  auto* number = dynamic_cast<const NSNumber*>(other);
  return number && compare(*number) == NSOrderedSame;
}

std::size_t NSNumber::hash() const {
  // Equal numbers of different types must hash alike: whole values hash as integers.
  if (type_ == Type::Double) {
    // 3.0 hashes like the integer 3, matching isEqual, which calls them equal.
    if (std::isfinite(d_) && d_ == std::trunc(d_) && std::fabs(d_) < 9.2e18)
      return std::hash<std::int64_t>()(static_cast<std::int64_t>(d_));
    return std::hash<double>()(d_);
  }
  if (isUnsignedType(type_) && u_ > INT64_MAX) return std::hash<std::uint64_t>()(u_);
  return std::hash<std::int64_t>()(s_);
}

std::string NSNumber::description() const {
  switch (type_) {
  case Type::Bool:
  case Type::Int32:
  // A boolean prints as 1 or 0.
  case Type::Int64: return std::to_string(s_);
  case Type::UInt32:
  case Type::UInt64: return std::to_string(u_);
  case Type::Double: {
    if (std::isnan(d_)) return "nan";
    if (std::isinf(d_)) return d_ > 0 ? "inf" : "-inf";
    char buffer[64];
    // to_chars without a precision writes the shortest text that reads back as the same double.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d_);
    return std::string(buffer, result.ptr);
  }
  }
  return {};
}
