// The kit's constructors and accessors of error objects: every run-time failure of the kit is an Error of the domain
// "com.corvane" with a registered code (CRErrorCode.h) and a user-info dictionary under the keys below.
//
//   Ref<Error> error = cr_errorWithCodePathDescription(CRErrorCodeFileReadFailed, Str(path), "read %zu bytes", n);
//   cr_path(error);                  // the path
//   cr_errorCodeDescription(error);  // "CRErrorCodeFileReadFailed"
//   cr_causedByErrorSatisfyingBlock(error, [](const Ref<Error>& e) { return e->code() == CRErrorCodePOSIX; });
//
// Contract:
// - Every constructor except `cr_errorWithSystemError` goes through `cr_errorWithCodeUserInfo`, which adds the
//   code's registered description under kCFErrorDescriptionKey; an unregistered code carries exactly the given
//   user-info.
// - A value given as absent is stored as the null marker (NSNull), except an absent underlying error, which becomes
//   `cr_nullValueGivenError()`, so that every key the constructor names is present. Accessors read the null marker
//   as absent.
// - Descriptions are printf-style formats with arguments (Format.h, `%@` for objects); std::nullopt is an absent
//   description.
// - Stateless; safe from any thread. Accessors of an absent error give absent results.
#pragma once

#include "CRKit/errors/CRErrorCode.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/Error.h"
#include "platform/keychain/SecBase.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

inline constexpr const char* CRErrorDomain = "com.corvane";

// User-info keys of the kit's errors (the platform's own keys are in Error.h).
inline constexpr const char* CRErrorDescriptionKey = "ErrorDescription";
inline constexpr const char* CRUnderlyingErrorsKey = "UnderlyingErrors";
inline constexpr const char* CRSystemErrorKey = "SystemError";
inline constexpr const char* CRSystemErrorMessageKey = "SystemErrorMessage";
inline constexpr const char* CRExceptionNameKey = "ExceptionName";

namespace detail {
// The formatted description, or nullptr for an absent format.
template <class... Args> Id crDescription(std::optional<std::string_view> format, const Args&... args) {
  if (!format)
    return nullptr;
  return Str(Format(*format, args...));
}
// The error of `code` whose user-info holds one entry for every part given (a null pointer is a part the
// constructor does not take): an absent value becomes the null marker, an absent underlying error
// `cr_nullValueGivenError()`.
Ref<Error> crErrorWithParts(std::int64_t code, const Id* description, const Ref<Error>* underlyingError,
                            const Ref<NSArray>* underlyingErrors, const Ref<NSString>* path, const Id* url);
Ref<Error> crKeychainOperationError(OSStatus status, const Id& description);
} // namespace detail

// --- Constructors ---

// The user-info an error of `code` carries: `userInfo` with the code's registered description under
// kCFErrorDescriptionKey (immutable), or `userInfo` unchanged (possibly absent) for an unregistered code.
Ref<NSDictionary> cr_userInfo(const Ref<NSDictionary>& userInfo, std::int64_t code);

Ref<Error> cr_errorWithCodeUserInfo(std::int64_t code, const Ref<NSDictionary>& userInfo);
Ref<Error> cr_errorWithCode(std::int64_t code);
Ref<Error> cr_errorWithCodeUnderlyingError(std::int64_t code, const Ref<Error>& underlyingError);
Ref<Error> cr_errorWithCodeUnderlyingErrors(std::int64_t code, const Ref<NSArray>& underlyingErrors);
Ref<Error> cr_errorWithCodePath(std::int64_t code, const Ref<NSString>& path);
Ref<Error> cr_errorWithCodePathUnderlyingError(std::int64_t code, const Ref<NSString>& path,
                                               const Ref<Error>& underlyingError);
Ref<Error> cr_errorWithCodePathUnderlyingErrors(std::int64_t code, const Ref<NSString>& path,
                                                const Ref<NSArray>& underlyingErrors);
// `url` is a URL object (or any object standing for one).
Ref<Error> cr_errorWithCodeUrl(std::int64_t code, const Id& url);
Ref<Error> cr_errorWithCodeUrlUnderlyingError(std::int64_t code, const Id& url, const Ref<Error>& underlyingError);

template <class... Args>
Ref<Error> cr_errorWithCodeDescription(std::int64_t code, std::optional<std::string_view> format, const Args&... args) {
  const Id description = detail::crDescription(format, args...);
  return detail::crErrorWithParts(code, &description, nullptr, nullptr, nullptr, nullptr);
}
template <class... Args>
Ref<Error> cr_errorWithCodeUnderlyingErrorDescription(std::int64_t code, const Ref<Error>& underlyingError,
                                                      std::optional<std::string_view> format, const Args&... args) {
  const Id description = detail::crDescription(format, args...);
  return detail::crErrorWithParts(code, &description, &underlyingError, nullptr, nullptr, nullptr);
}
template <class... Args>
Ref<Error> cr_errorWithCodeUnderlyingErrorsDescription(std::int64_t code, const Ref<NSArray>& underlyingErrors,
                                                       std::optional<std::string_view> format, const Args&... args) {
  const Id description = detail::crDescription(format, args...);
  return detail::crErrorWithParts(code, &description, nullptr, &underlyingErrors, nullptr, nullptr);
}
template <class... Args>
Ref<Error> cr_errorWithCodePathDescription(std::int64_t code, const Ref<NSString>& path,
                                           std::optional<std::string_view> format, const Args&... args) {
  const Id description = detail::crDescription(format, args...);
  return detail::crErrorWithParts(code, &description, nullptr, nullptr, &path, nullptr);
}
template <class... Args>
Ref<Error> cr_errorWithCodeUrlDescription(std::int64_t code, const Id& url, std::optional<std::string_view> format,
                                          const Args&... args) {
  const Id description = detail::crDescription(format, args...);
  return detail::crErrorWithParts(code, &description, nullptr, nullptr, nullptr, &url);
}

// Code CRErrorCodeExceptionRaised: the exception's user-info plus its name ("ExceptionName"), description
// ("ErrorDescription") and reason (NSLocalizedFailureReasonErrorKey).
Ref<Error> cr_errorWithException(const Exception& exception);
// Code CRErrorCodePOSIX, made from the current `errno`: "SystemError" (the number) and "SystemErrorMessage" (the
// system library's text for it). Carries no code description. Call it right after the failing call.
Ref<Error> cr_errorWithSystemError();
// Code CRErrorCodeNullValueGiven: stands in for an underlying error that was not given.
Ref<Error> cr_nullValueGivenError();
// Code CRErrorCodeKeychainStorageOperationFailed with the formatted description; its underlying error has the
// keychain status as code and the keychain's message for that status as description.
template <class... Args>
Ref<Error> cr_keychainOperationErrorWithStatus(OSStatus status, std::optional<std::string_view> format,
                                               const Args&... args) {
  return detail::crKeychainOperationError(status, detail::crDescription(format, args...));
}

// --- Accessors ---

// The user-info value; nullptr when missing or the null marker.
Id cr_valueOrNilForKey(const Ref<Error>& error, std::string_view key);
Ref<Error> cr_underlyingError(const Ref<Error>& error);
Ref<NSArray> cr_underlyingErrors(const Ref<Error>& error);
Ref<NSString> cr_errorDescription(const Ref<Error>& error);
Ref<NSString> cr_errorCodeDescription(const Ref<Error>& error);
Ref<NSString> cr_path(const Ref<Error>& error);
Id cr_url(const Ref<Error>& error);
Ref<NSNumber> cr_systemError(const Ref<Error>& error);
Ref<NSString> cr_systemErrorMessage(const Ref<Error>& error);
bool cr_isCRDomain(const Ref<Error>& error);
// True when the predicate holds for this error or any error below it (the underlying error first, then each of
// the underlying errors), searched depth first.
bool cr_causedByErrorSatisfyingBlock(const Ref<Error>& error, const std::function<bool(const Ref<Error>&)>& block);
// The underlying errors as error objects (elements of another kind left out); std::nullopt when there is no list.
std::optional<std::vector<Ref<Error>>> underlyingNSErrors(const Ref<Error>& error);
