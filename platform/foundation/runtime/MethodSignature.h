// NSMethodSignature: what a method takes and returns, read from its type encoding, the platform's compact text of
// the return type followed by every argument with its frame offset: "v24@0:8@16" is a method returning nothing
// (v) that takes the receiver (@), its selector (:) and one object (@).
//
//   auto signature = NSMethodSignature::signatureWithObjCTypes("v24@0:8@16");
//   signature->numberOfArguments();        // 3: the receiver and the selector count, as on the platform
//   signature->getArgumentTypeAtIndex(2);  // "@"
//   signature->methodReturnLength();       // 0
//
// `typeEncodingOf<T>()` gives the code of a C++ type ("q" for int64_t, "@" for any object reference), and
// `methodTypeEncoding<R, A...>()` the whole encoding of a method, so registered methods need no hand-written text.
// A malformed encoding gives no signature. Signatures are immutable values, safe to share between threads.
#pragma once

#include "platform/foundation/runtime/Selector.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class Object;
class ClassInfo;

class NSMethodSignature {
public:
  static std::optional<NSMethodSignature> signatureWithObjCTypes(std::string_view types);

  // The receiver and the selector included.
  std::size_t numberOfArguments() const { return arguments_.size(); }
  // The type code of argument `index` (0 is the receiver), without its offset; raises NSInvalidArgumentException
  // beyond the last argument.
  const std::string& getArgumentTypeAtIndex(std::size_t index) const;
  const std::string& methodReturnType() const { return returnType_; }
  // Bytes of the result: 0 for a method returning nothing.
  std::size_t methodReturnLength() const { return returnLength_; }
  const std::string& typeEncoding() const { return encoding_; }

private:
  std::string encoding_;
  std::string returnType_;
  std::size_t returnLength_ = 0;
  std::vector<std::string> arguments_;
};

// The size in bytes of one complete type code ("q" 8, "{Pair=ii}" 8, "v" 0); nullopt when it is malformed.
std::optional<std::size_t> sizeOfTypeEncoding(std::string_view type);

// Type codes of the C++ types that methods and properties may use.
template <class T> std::string typeEncodingOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_void_v<U>)
    return "v";
  else if constexpr (std::is_same_v<U, bool>)
    return "B";
  else if constexpr (std::is_enum_v<U>)
    return typeEncodingOf<std::underlying_type_t<U>>();
  else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, signed char>)
    return "c";
  else if constexpr (std::is_same_v<U, unsigned char>)
    return "C";
  else if constexpr (std::is_integral_v<U> && sizeof(U) == 2)
    return std::is_signed_v<U> ? "s" : "S";
  else if constexpr (std::is_integral_v<U> && sizeof(U) == 4)
    return std::is_signed_v<U> ? "i" : "I";
  else if constexpr (std::is_integral_v<U> && sizeof(U) == 8)
    return std::is_signed_v<U> ? "q" : "Q";
  else if constexpr (std::is_same_v<U, float>)
    return "f";
  else if constexpr (std::is_same_v<U, double>)
    return "d";
  else if constexpr (std::is_same_v<U, const char*>)
    return "*";
  else if constexpr (std::is_same_v<U, Selector>)
    return ":";
  else if constexpr (std::is_same_v<U, std::shared_ptr<ClassInfo>> ||
                     std::is_same_v<U, std::shared_ptr<const ClassInfo>>)
    return "#";
  else {
    static_assert(std::is_convertible_v<U, std::shared_ptr<const Object>>, "no type encoding for this type");
    return "@";
  }
}

namespace detail {
std::string appendArgumentEncoding(std::string& arguments, std::size_t& offset, const std::string& type);
} // namespace detail

// "v24@0:8@16" for a method returning void and taking one object.
template <class R, class... A> std::string methodTypeEncoding() {
  std::string arguments;
  std::size_t offset = 0;
  detail::appendArgumentEncoding(arguments, offset, "@");
  detail::appendArgumentEncoding(arguments, offset, ":");
  (detail::appendArgumentEncoding(arguments, offset, typeEncodingOf<A>()), ...);
  return typeEncodingOf<R>() + std::to_string(offset) + arguments;
}
