// Typed error families: a family is a value type over one error object whose code belongs to the family's own code
// enumeration. `CRError` is the family of the kit's codes; a product defines its own family over its own codes the
// same way. Typed interfaces throw a family's error object wrapped in ErrorException.
//
//   CRError error(CRErrorCodeFileNotFound, "no such file", nullptr, "/tmp/a");
//   error.errorCodeDescription();  // "CRErrorCodeFileNotFound"
//   error.path();                  // "/tmp/a"
//   throw ErrorException(error.nsError());
//
//   enum MyErrorCode : std::int64_t { MyErrorCodeUploadFailed = CRErrorCodeBlockStart(7) };
//   class MyError : public CRErrorProtocol<MyErrorCode> { using CRErrorProtocol::CRErrorProtocol; };
//
// Construction goes through `cr_errorWithCodeUserInfo`, so the error has the domain "com.corvane" and its code's
// registered description; absent optional values leave their keys out. Values are immutable and safe to share
// between threads.
#pragma once

#include "CRKit/errors/NSError+CRKit.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/values/ErrorException.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The errors below an error: one underlying error, or a list of them.
class CRUnderlyingError {
public:
  static CRUnderlyingError single(Ref<Error> error) { return CRUnderlyingError(std::move(error)); }
  static CRUnderlyingError multiple(std::vector<Ref<Error>> errors) { return CRUnderlyingError(std::move(errors)); }

  bool isSingle() const { return std::holds_alternative<Ref<Error>>(value_); }
  bool isMultiple() const { return !isSingle(); }
  // The one error; nullptr for the list case.
  Ref<Error> singleError() const { return isSingle() ? std::get<Ref<Error>>(value_) : nullptr; }
  // The list; empty for the single case.
  std::vector<Ref<Error>> multipleErrors() const {
    return isMultiple() ? std::get<std::vector<Ref<Error>>>(value_) : std::vector<Ref<Error>>();
  }

private:
  explicit CRUnderlyingError(std::variant<Ref<Error>, std::vector<Ref<Error>>> value) : value_(std::move(value)) {}
  std::variant<Ref<Error>, std::vector<Ref<Error>>> value_;
};

namespace detail {
Ref<NSDictionary> crTypedUserInfo(const std::optional<std::string>& description, const Ref<Error>& underlyingError,
                                  const std::optional<std::vector<Ref<Error>>>& underlyingErrors,
                                  const std::optional<std::string>& path, const Id& url);
std::optional<std::string> crText(const Ref<NSString>& text);
} // namespace detail

// The interface and common implementation of a typed error family whose codes are `CodeType`, an enumeration or
// integer type with a signed integer raw value.
template <class CodeType>
requires std::signed_integral<CodeType> ||
    (std::is_enum_v<CodeType>&& std::signed_integral<std::underlying_type_t<CodeType>>)class CRErrorProtocol {
public:
  using Code = CodeType;

  // The family value of an existing error object.
  explicit CRErrorProtocol(Ref<Error> error) : error_(std::move(error)) {}
  CRErrorProtocol(Code code, std::optional<std::string> description = std::nullopt,
                  Ref<Error> underlyingError = nullptr, std::optional<std::string> path = std::nullopt,
                  Id url = nullptr)
      : CRErrorProtocol(code, detail::crTypedUserInfo(description, underlyingError, std::nullopt, path, url)) {}
  CRErrorProtocol(Code code, std::optional<std::string> description,
                  std::optional<std::vector<Ref<Error>>> underlyingErrors,
                  std::optional<std::string> path = std::nullopt, Id url = nullptr)
      : CRErrorProtocol(code, detail::crTypedUserInfo(description, nullptr, underlyingErrors, path, url)) {}
  CRErrorProtocol(Code code, const Ref<NSDictionary>& userInfo)
      : error_(cr_errorWithCodeUserInfo(static_cast<std::int64_t>(code), userInfo)) {}

  const Ref<Error>& nsError() const { return error_; }
  const std::string& domain() const { return error_->domain(); }
  Code code() const { return static_cast<Code>(error_->code()); }
  const Ref<NSDictionary>& userInfo() const { return error_->userInfo(); }

  std::optional<std::string> errorDescription() const { return detail::crText(cr_errorDescription(error_)); }
  std::optional<std::string> errorCodeDescription() const { return detail::crText(cr_errorCodeDescription(error_)); }
  std::optional<std::string> path() const { return detail::crText(cr_path(error_)); }
  Id url() const { return cr_url(error_); }
  Ref<Error> underlyingNSError() const { return cr_underlyingError(error_); }
  std::optional<std::vector<Ref<Error>>> underlyingNSErrors() const { return ::underlyingNSErrors(error_); }
  std::optional<CRUnderlyingError> underlyingError() const {
    if (auto single = underlyingNSError())
      return CRUnderlyingError::single(std::move(single));
    if (auto list = underlyingNSErrors())
      return CRUnderlyingError::multiple(std::move(*list));
    return std::nullopt;
  }

  // Equal and hashed as their error objects.
  friend bool operator==(const CRErrorProtocol& a, const CRErrorProtocol& b) {
    return objectsEqual(a.error_.get(), b.error_.get());
  }
  std::size_t hash() const { return error_->hash(); }

  // Throws the error object wrapped in the typed interfaces' exception type.
  [[noreturn]] void raise() const { throw ErrorException(error_); }

private:
  Ref<Error> error_;
};

// The family of the kit's own codes.
class CRError : public CRErrorProtocol<CRErrorCode> {
public:
  using CRErrorProtocol::CRErrorProtocol;
};

template <> struct std::hash<CRError> {
  std::size_t operator()(const CRError& error) const { return error.hash(); }
};
