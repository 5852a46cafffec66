/*
 * Builds errors in the kit's domain and reads their user-info entries back. Most builders end in
 * cr_errorWithCodeUserInfo, which adds the code's registered description under
 * kCFErrorDescriptionKey. crErrorWithParts stores each given part under its key, with NSNull for
 * an absent value and, for an absent underlying error, the null-value-given error. The readers
 * treat an NSNull entry as absent and convert what they find with as<>.
 * cr_causedByErrorSatisfyingBlock walks the tree of causes depth first.
 */
#include "CRKit/errors/NSError+CRKit.h"

#include "CRKit/collections/NSArray+Functional.h"
#include "CRKit/errors/CRErrorCodesRegistry.h"
#include "CRKit/errors/CRNullability.h"
#include "platform/foundation/values/NSNull.h"

#include <unicode/ustring.h>

#include <cerrno>
#include <cstring>
#include <vector>

// The XSI form of strerror_r, which reports a short buffer as ERANGE; the GNU form that <cstring> declares under
// _GNU_SOURCE truncates silently instead.
extern "C" int __xpg_strerror_r(int errnum, char* buffer, std::size_t length);

namespace {
Id orNull(const Id& value) {
  return value ? value : Id(NSNull::null());
}
Id orNullValueGiven(const Ref<Error>& error) {
  return error ? Id(error) : Id(cr_nullValueGivenError());
}
} // namespace

Ref<NSDictionary> cr_userInfo(const Ref<NSDictionary>& userInfo, std::int64_t code) {
  // Without a registered description, the given user info is returned as it is, even when it is
  // absent.
  auto description = CRErrorCodesRegistry::sharedRegistry().descriptionForErrorCode(code);
  if (!description)
    return userInfo;
  // Works on a copy, so the caller's dictionary is left unchanged; an absent dictionary starts out
  // empty.
  auto withDescription = userInfo ? userInfo->mutableCopy() : NSMutableDictionary::dictionary();
  withDescription->setObject(description, kCFErrorDescriptionKey);
  return withDescription->copy();
}

Ref<Error> cr_errorWithCodeUserInfo(std::int64_t code, const Ref<NSDictionary>& userInfo) {
  return Error::errorWithDomain(CRErrorDomain, code, cr_userInfo(userInfo, code));
}

Ref<Error> cr_errorWithCode(std::int64_t code) {
  return cr_errorWithCodeUserInfo(code, nullptr);
}

Ref<Error> cr_errorWithCodeUnderlyingError(std::int64_t code, const Ref<Error>& underlyingError) {
  // Each builder passes the address of a part to mark it present. A null pointer leaves that key
  // out, while a present pointer to an absent value still stores a placeholder.
  return detail::crErrorWithParts(code, nullptr, &underlyingError, nullptr, nullptr, nullptr);
}

Ref<Error> cr_errorWithCodeUnderlyingErrors(std::int64_t code, const Ref<NSArray>& underlyingErrors) {
  return detail::crErrorWithParts(code, nullptr, nullptr, &underlyingErrors, nullptr, nullptr);
}

Ref<Error> cr_errorWithCodePath(std::int64_t code, const Ref<NSString>& path) {
  return detail::crErrorWithParts(code, nullptr, nullptr, nullptr, &path, nullptr);
}

Ref<Error> cr_errorWithCodePathUnderlyingError(std::int64_t code, const Ref<NSString>& path,
                                               const Ref<Error>& underlyingError) {
  return detail::crErrorWithParts(code, nullptr, &underlyingError, nullptr, &path, nullptr);
}

Ref<Error> cr_errorWithCodePathUnderlyingErrors(std::int64_t code, const Ref<NSString>& path,
                                                const Ref<NSArray>& underlyingErrors) {
  return detail::crErrorWithParts(code, nullptr, nullptr, &underlyingErrors, &path, nullptr);
}

Ref<Error> cr_errorWithCodeUrl(std::int64_t code, const Id& url) {
  return detail::crErrorWithParts(code, nullptr, nullptr, nullptr, nullptr, &url);
}

Ref<Error> cr_errorWithCodeUrlUnderlyingError(std::int64_t code, const Id& url, const Ref<Error>& underlyingError) {
  return detail::crErrorWithParts(code, nullptr, &underlyingError, nullptr, nullptr, &url);
}

namespace detail {
Ref<Error> crErrorWithParts(std::int64_t code, const Id* description, const Ref<Error>* underlyingError,
                            const Ref<NSArray>* underlyingErrors, const Ref<NSString>* path, const Id* url) {
  auto userInfo = NSMutableDictionary::dictionary();
  if (description)
    userInfo->setObject(orNull(*description), CRErrorDescriptionKey);
  // An absent underlying error is stored as the null-value-given error rather than NSNull, so
  // cr_underlyingError still finds an error there.
  if (underlyingError)
    userInfo->setObject(orNullValueGiven(*underlyingError), NSUnderlyingErrorKey);
  if (underlyingErrors)
    userInfo->setObject(orNull(*underlyingErrors), CRUnderlyingErrorsKey);
  if (path)
    userInfo->setObject(orNull(*path), NSFilePathErrorKey);
  if (url)
    userInfo->setObject(orNull(*url), NSURLErrorKey);
  // Goes through cr_errorWithCodeUserInfo, so the code's registered description is added as well.
  return cr_errorWithCodeUserInfo(code, userInfo);
}

Ref<Error> crKeychainOperationError(OSStatus status, const Id& description) {
  // The status becomes the inner error's code as it is, so it only gains a code description if it happens to equal
  // a registered code.
  auto inner = cr_errorWithCodeDescription(static_cast<std::int64_t>(status), "%s", SecCopyErrorMessageString(status));
  // The description is stored even when absent, as NSNull, because its address is always passed.
  return crErrorWithParts(CRErrorCodeKeychainStorageOperationFailed, &description, &inner, nullptr, nullptr, nullptr);
}
} // namespace detail

Ref<Error> cr_errorWithException(const Exception& exception) {
  // Starts from the exception's user info and then sets the name, description and reason, so these
  // replace any entries with the same keys.
  auto userInfo = exception.userInfo() ? exception.userInfo()->mutableCopy() : NSMutableDictionary::dictionary();
  userInfo->setObject(Str(exception.name()), CRExceptionNameKey);
  userInfo->setObject(Str(exception.description()), CRErrorDescriptionKey);
  userInfo->setObject(Str(exception.reason()), NSLocalizedFailureReasonErrorKey);
  return cr_errorWithCodeUserInfo(CRErrorCodeExceptionRaised, userInfo);
}

namespace {
// The system library's message for `number`, or nullptr when it is not valid UTF-8.
Ref<NSString> systemMessage(int number) {
  // Starts at 1024 bytes and doubles the buffer on each ERANGE, for example 1024, 2048, 4096,
  // until the message fits.
  std::vector<char> buffer(1024, '\0');
  for (;;) {
    int result = __xpg_strerror_r(number, buffer.data(), buffer.size());
    // Older C libraries report a failure as -1 with errno set.
    if (result == -1)
      result = errno;
    // Any result other than ERANGE, including a failure such as EINVAL, ends the loop, and the
    // buffer is used as it stands.
    if (result != ERANGE)
      break;
    buffer.assign(buffer.size() * 2, '\0');
  }
  // strnlen bounds the length by the buffer size in case no terminator was written.
  std::size_t length = strnlen(buffer.data(), buffer.size());
  std::int32_t units = 0;
  UErrorCode status = U_ZERO_ERROR;
  // A preflight with no output buffer only checks that the bytes are valid UTF-8.
  // U_BUFFER_OVERFLOW_ERROR is its normal outcome, so only other failures reject the message.
  u_strFromUTF8(nullptr, 0, &units, buffer.data(), static_cast<std::int32_t>(length), &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR)
    return nullptr;
  return Str(std::string(buffer.data(), length));
}
} // namespace

Ref<Error> cr_errorWithSystemError() {
  // errno is read first, before any call below can change it.
  const int number = errno;
  auto userInfo = NSMutableDictionary::dictionary();
  userInfo->setObject(NSNumber::numberWithInt(number), CRSystemErrorKey);
  // When the message is not valid UTF-8, cr_nonnull logs the absent-value warning, and the error
  // keeps only the number.
  if (auto message = cr_nonnull(systemMessage(number)))
    userInfo->setObject(message, CRSystemErrorMessageKey);
  // Built directly rather than through cr_errorWithCodeUserInfo, so no registered code description
  // is added.
  return Error::errorWithDomain(CRErrorDomain, CRErrorCodePOSIX, userInfo);
}

Ref<Error> cr_nullValueGivenError() {
  return cr_errorWithCode(CRErrorCodeNullValueGiven);
}

// An absent error gives nothing, and an NSNull entry, such as crErrorWithParts stores for absent
// parts, reads as absent too.
Id cr_valueOrNilForKey(const Ref<Error>& error, std::string_view key) {
  if (!error)
    return nullptr;
  Id value = error->userInfo()->objectForKey(key);
  return isNull(value) ? nullptr : value;
}

Ref<Error> cr_underlyingError(const Ref<Error>& error) {
  return as<Error>(cr_valueOrNilForKey(error, NSUnderlyingErrorKey));
}

Ref<NSArray> cr_underlyingErrors(const Ref<Error>& error) {
  return as<NSArray>(cr_valueOrNilForKey(error, CRUnderlyingErrorsKey));
}

Ref<NSString> cr_errorDescription(const Ref<Error>& error) {
  return as<NSString>(cr_valueOrNilForKey(error, CRErrorDescriptionKey));
}

Ref<NSString> cr_errorCodeDescription(const Ref<Error>& error) {
  return as<NSString>(cr_valueOrNilForKey(error, kCFErrorDescriptionKey));
}

Ref<NSString> cr_path(const Ref<Error>& error) {
  return as<NSString>(cr_valueOrNilForKey(error, NSFilePathErrorKey));
}

Id cr_url(const Ref<Error>& error) {
  return cr_valueOrNilForKey(error, NSURLErrorKey);
}

Ref<NSNumber> cr_systemError(const Ref<Error>& error) {
  return as<NSNumber>(cr_valueOrNilForKey(error, CRSystemErrorKey));
}

Ref<NSString> cr_systemErrorMessage(const Ref<Error>& error) {
  return as<NSString>(cr_valueOrNilForKey(error, CRSystemErrorMessageKey));
}

bool cr_isCRDomain(const Ref<Error>& error) {
  return error && error->domain() == CRErrorDomain;
}

// Checks in order: the error itself, then the chain of single underlying errors, then each entry
// of the underlying-errors list. It stops at the first match.
bool cr_causedByErrorSatisfyingBlock(const Ref<Error>& error, const std::function<bool(const Ref<Error>&)>& block) {
  if (!error)
    return false;
  if (block(error))
    return true;
  if (cr_causedByErrorSatisfyingBlock(cr_underlyingError(error), block))
    return true;
  // An entry that as<Error> does not convert is absent, so the recursive call returns false at
  // once.
  return cr_anySatisfy(cr_underlyingErrors(error),
                       [&block](const Id& e) { return cr_causedByErrorSatisfyingBlock(as<Error>(e), block); });
}

// An absent list gives nullopt, distinct from an empty vector for a present list. Entries that are
// not errors are dropped, so the vector may be shorter than the list.
std::optional<std::vector<Ref<Error>>> underlyingNSErrors(const Ref<Error>& error) {
  auto list = cr_underlyingErrors(error);
  if (!list)
    return std::nullopt;
  std::vector<Ref<Error>> errors;
  errors.reserve(list->count());
  for (const Id& e : *list)
    if (auto typed = as<Error>(e))
      errors.push_back(std::move(typed));
  return errors;
}
