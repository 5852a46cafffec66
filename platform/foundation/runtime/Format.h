// Format: the one printf-style formatter of the system.
//
// It accepts the C conversions (d i u o x X c s p f F e E g G a A %, with flags, width, precision, `*`, length
// modifiers and positional `n$` arguments) plus `%@`, which prints an object's description ("(null)" for an absent
// object). Arguments are typed on the C++ side, so a mismatched conversion is converted instead of read as garbage:
//
//   std::string line = Format("%@ [%@] [%@/%s:%d] %@", time, level, category, file, line, message);
//
// A conversion without an argument prints nothing. Safe from any thread.
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

class FormatArg {
public:
  enum class Kind { Signed, Unsigned, Double, Text, ObjectRef, Pointer };

  template <class T>
  requires(std::is_integral_v<T>&& std::is_signed_v<T>) FormatArg(T v) : kind_(Kind::Signed), signed_(v) {}
  template <class T>
  requires(std::is_integral_v<T>&& std::is_unsigned_v<T>) FormatArg(T v) : kind_(Kind::Unsigned), unsigned_(v) {}
  template <class T>
  requires std::is_enum_v<T> FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
  FormatArg(double v) : kind_(Kind::Double), double_(v) {}
  FormatArg(float v) : kind_(Kind::Double), double_(v) {}
  FormatArg(const char* v) : kind_(Kind::Text), text_(v ? std::string_view(v) : std::string_view()), nullText_(!v) {}
  FormatArg(std::string_view v) : kind_(Kind::Text), text_(v) {}
  FormatArg(const std::string& v) : kind_(Kind::Text), text_(v) {}
  FormatArg(std::nullptr_t) : kind_(Kind::ObjectRef), object_(nullptr) {}
  FormatArg(const Object* v) : kind_(Kind::ObjectRef), object_(v) {}
  template <class T>
  requires std::is_base_of_v<Object, T> FormatArg(const std::shared_ptr<T>& v)
      : kind_(Kind::ObjectRef), object_(v.get()) {}
  FormatArg(const void* v) : kind_(Kind::Pointer), pointer_(v) {}

  Kind kind() const { return kind_; }
  std::int64_t asSigned() const;
  std::uint64_t asUnsigned() const;
  double asDouble() const;
  // The text of a %s or %@ conversion.
  std::string asText() const;
  // Appends the text of a %s or %@ conversion without padding.
  void appendText(std::string& out) const;
  const void* asPointer() const;

private:
  Kind kind_;
  union {
    std::int64_t signed_;
    std::uint64_t unsigned_;
    double double_;
    const Object* object_;
    const void* pointer_;
  };
  std::string_view text_;
  bool nullText_ = false;
};

std::string formatWithArguments(std::string_view format, std::span<const FormatArg> args);
// Appends the formatted text to `out`, so that a caller can reuse one buffer.
void appendFormatWithArguments(std::string& out, std::string_view format, std::span<const FormatArg> args);

template <class... Args> std::string Format(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return formatWithArguments(format, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return formatWithArguments(format, list);
  }
}
