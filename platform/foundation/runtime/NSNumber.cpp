/*
 * Boxes one number with its declared type and keeps it in three views at once, signed, unsigned
 * and double, each filled by the factory so that the accessors only read a field. Comparison and
 * hashing work on the exact integer value widened to 128 bits and compare doubles with integers
 * without rounding the integer, so numbers that are equal across types also hash alike. NaN is
 * handled separately in each.
 */
#include "platform/foundation/runtime/NSNumber.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

CR_DEFINE_CLASS_WITH(NSNumber, NSValue, [](ClassInfo& c) { c.addProtocol("NSCopying"); })

Ref<NSNumber> NSNumber::numberWithBool(bool v) {
  // Never destroyed: code that runs at exit (will-terminate observers writing defaults) still boxes booleans.
  static const Ref<NSNumber>* yes = new Ref<NSNumber>(std::make_shared<NSNumber>(Type::Bool, 1, 1, 1.0));
  static const Ref<NSNumber>* no = new Ref<NSNumber>(std::make_shared<NSNumber>(Type::Bool, 0, 0, 0.0));
  return v ? *yes : *no;
}
Ref<NSNumber> NSNumber::numberWithInt(std::int32_t v) {
  // Sign-extends into the unsigned view: -1 is stored with u_ equal to UINT64_MAX.
  return std::make_shared<NSNumber>(Type::Int32, v, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), v);
}
Ref<NSNumber> NSNumber::numberWithUnsignedInt(std::uint32_t v) {
  return std::make_shared<NSNumber>(Type::UInt32, v, v, v);
}
Ref<NSNumber> NSNumber::numberWithLongLong(std::int64_t v) {
  return std::make_shared<NSNumber>(Type::Int64, v, static_cast<std::uint64_t>(v), static_cast<double>(v));
}
Ref<NSNumber> NSNumber::numberWithUnsignedLongLong(std::uint64_t v) {
  // The signed view wraps, so UINT64_MAX is stored with s_ equal to -1; the type still marks the
  // number unsigned, and compare and hash read u_ for it.
  return std::make_shared<NSNumber>(Type::UInt64, static_cast<std::int64_t>(v), v, static_cast<double>(v));
}
Ref<NSNumber> NSNumber::numberWithDouble(double v) {
  std::int64_t s = 0;
  std::uint64_t u = 0;
  // The bounds are 2^63 and 2^64 as doubles (kTwoTo63, kTwoTo64 below), and finite values outside
  // them saturate, so 1e19 gives INT64_MAX for the signed view. NaN and the infinities leave both
  // integer views at 0.
  if (std::isfinite(v) && v > -9.2233720368547758e18 && v < 9.2233720368547758e18)
    s = static_cast<std::int64_t>(v);
  else if (std::isfinite(v) && v >= 9.2233720368547758e18)
    s = INT64_MAX;
  else if (std::isfinite(v))
    s = INT64_MIN;
  // A negative double takes the wrapped signed view: -1.5 gives s_ of -1 and u_ of UINT64_MAX.
  if (std::isfinite(v) && v >= 0 && v < 1.8446744073709552e19)
    u = static_cast<std::uint64_t>(v);
  else if (std::isfinite(v) && v >= 0)
    u = UINT64_MAX;
  else
    u = static_cast<std::uint64_t>(s);
  return std::make_shared<NSNumber>(Type::Double, s, u, v);
}

bool NSNumber::boolValue() const {
  // A double is tested by its value, so 0.5, whose integer views are both 0, is true.
  return type_ == Type::Double ? d_ != 0 : u_ != 0;
}
std::int64_t NSNumber::longLongValue() const {
  return s_;
}
std::uint64_t NSNumber::unsignedLongLongValue() const {
  return u_;
}
double NSNumber::doubleValue() const {
  return d_;
}

namespace {
// When widened, unsigned types read their value from u_ and all others from s_.
bool isUnsignedType(NSNumber::Type t) {
  return t == NSNumber::Type::UInt64 || t == NSNumber::Type::UInt32;
}

// Every integer of every type fits one signed 128-bit value, so integers compare exactly across types.
using Wide = __int128;
// 2^63 and 2^64 as exact doubles: the bounds of the signed and unsigned 64-bit ranges.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// Three-way comparison that uses only operator<.
template <class T> NSComparisonResult order(T a, T b) {
  return a < b ? NSOrderedAscending : (b < a ? NSOrderedDescending : NSOrderedSame);
}

// An integer against a finite or infinite (not NaN) double, exactly: no rounding of the integer to a double.
NSComparisonResult compareWithDouble(Wide integer, double d) {
  // Every integer held lies in [-2^63, 2^64), so a double outside that range decides the order on
  // its own; this also covers both infinities.
  if (d < -kTwoTo63)
    return NSOrderedDescending;
  if (d >= kTwoTo64)
    return NSOrderedAscending;
  // Inside the range the truncated double converts exactly, and a tie on the whole part is broken
  // by the fraction: 2 against 2.5 gives ascending, -2 against -2.5 gives descending.
  double whole = std::trunc(d);
  if (auto byWhole = order(integer, static_cast<Wide>(whole)); byWhole != NSOrderedSame)
    return byWhole;
  return order(whole, d);
}

std::size_t hashWide(Wide v) {
  // Values within the int64 range hash as int64, so an unsigned 5 and a signed 5 match; larger
  // unsigned values hash their bits mixed with a fixed constant.
  if (v >= INT64_MIN && v <= INT64_MAX)
    return std::hash<std::int64_t>()(static_cast<std::int64_t>(v));
  return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(v)) ^ 0x9e3779b97f4a7c15ull;
}
} // namespace

const std::string& NSNumber::objCType() const {
  // Indexed by Type in declaration order, so a boolean reports "c"; never destroyed, like the
  // boxed booleans.
  static const std::string* codes = new std::string[6]{"c", "i", "I", "q", "Q", "d"};
  return codes[static_cast<int>(type_)];
}

void NSNumber::getValue(void* buffer, std::size_t size) const {
  // The caller's size must equal the stored width exactly, for example 1 byte for a boolean and 4
  // for Int32.
  auto copy = [&](auto value) {
    if (size != sizeof value)
      throw Exception(NSInvalidArgumentException,
                      Format("-[NSNumber getValue:size:]: the value holds %zu bytes, not %zu", sizeof value, size));
    std::memcpy(buffer, &value, sizeof value);
  };
  switch (type_) {
  case Type::Bool:
    return copy(static_cast<std::int8_t>(s_));
  case Type::Int32:
    return copy(static_cast<std::int32_t>(s_));
  case Type::UInt32:
    return copy(static_cast<std::uint32_t>(u_));
  case Type::Int64:
    return copy(s_);
  case Type::UInt64:
    return copy(u_);
  case Type::Double:
    return copy(d_);
  }
}

NSComparisonResult NSNumber::compare(const NSNumber& other) const {
  bool aDouble = type_ == Type::Double;
  bool bDouble = other.type_ == Type::Double;
  bool aNaN = aDouble && std::isnan(d_);
  bool bNaN = bDouble && std::isnan(other.d_);
  if (aNaN || bNaN)
    return aNaN && bNaN ? NSOrderedSame : (aNaN ? NSOrderedAscending : NSOrderedDescending);
  Wide a = isUnsignedType(type_) ? Wide(u_) : Wide(s_);
  Wide b = isUnsignedType(other.type_) ? Wide(other.u_) : Wide(other.s_);
  // Two doubles compare as doubles, so -0.0 and 0.0 come out equal.
  if (aDouble && bDouble)
    return order(d_, other.d_);
  if (bDouble)
    return compareWithDouble(a, other.d_);
  if (aDouble)
    return static_cast<NSComparisonResult>(-compareWithDouble(b, d_));
  return order(a, b);
}

bool NSNumber::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* number = dynamic_cast<const NSNumber*>(other);
  // Identity was checked first, so a NaN equals only itself.
  if (!number || (type_ == Type::Double && std::isnan(d_)) || (number->type_ == Type::Double && std::isnan(number->d_)))
    return false;
  return compare(*number) == NSOrderedSame;
}

std::size_t NSNumber::hash() const {
  // Equal numbers of different types must hash alike: a double holding a whole value that an integer can have
  // hashes as that integer (-0.0 as 0).
  if (type_ == Type::Double) {
    if (std::isnan(d_))
      return 0x7ff8000000000000ull;
    // The range check keeps the conversion to Wide defined: 3.0 hashes as the integer 3, while 0.5
    // or 1e30 take the plain double hash.
    if (d_ == std::trunc(d_) && d_ >= -kTwoTo63 && d_ < kTwoTo64)
      return hashWide(static_cast<Wide>(d_));
    return std::hash<double>()(d_);
  }
  return hashWide(isUnsignedType(type_) ? Wide(u_) : Wide(s_));
}

std::string NSNumber::description() const {
  switch (type_) {
  case Type::Bool:
  case Type::Int32:
  case Type::Int64:
    return std::to_string(s_);
  case Type::UInt32:
  case Type::UInt64:
    return std::to_string(u_);
  case Type::Double: {
    if (std::isnan(d_))
      return "nan";
    if (std::isinf(d_))
      return d_ > 0 ? "inf" : "-inf";
    char buffer[64];
    // std::to_chars without a format writes the shortest text that reads back as the same double,
    // so 0.5 gives "0.5".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d_);
    return std::string(buffer, result.ptr);
  }
  }
  // Reached only for a type value outside the enumeration, and gives empty text.
  return {};
}
