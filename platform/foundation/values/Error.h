// Error: a run-time failure as a value: a domain, a signed 64-bit code and a user-info dictionary.
//
// Errors are equal by value (domain, code, user-info). Operations that can fail take an optional out-parameter
// `Ref<Error>* error` and fill it next to an absent or false result:
//
//   Ref<Error> error;
//   auto data = dataWithContentsOfFile(path, NSDataReadingMappedIfSafe, &error);
//   if (!data) Format("%@", error);  // Error Domain=NSCocoaErrorDomain Code=260 "..." UserInfo={...}
#pragma once

#include "platform/foundation/collections/NSDictionary.h"

#include <cstdint>
#include <string>

// The platform's standard user-info keys, with the platform's own string values so that stored or logged user-info
// reads the same as it does there.
inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr const char* NSLocalizedRecoverySuggestionErrorKey = "NSLocalizedRecoverySuggestion";
inline constexpr const char* NSUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* NSFilePathErrorKey = "NSFilePath";
inline constexpr const char* NSURLErrorKey = "NSURL";
inline constexpr const char* NSDebugDescriptionErrorKey = "NSDebugDescription";
inline constexpr const char* NSStringEncodingErrorKey = "NSStringEncodingErrorKey";
// The registered description of an error's code; the platform's Core Foundation spells this key "NSDescription".
inline constexpr const char* kCFErrorDescriptionKey = "NSDescription";

inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* NSOSStatusErrorDomain = "NSOSStatusErrorDomain";

// Codes of NSCocoaErrorDomain used by the platform layer.
enum : std::int64_t {
  NSFileNoSuchFileError = 4,
  NSFileReadUnknownError = 256,
  NSFileReadNoPermissionError = 257,
  NSFileReadInvalidFileNameError = 258,
  NSFileReadCorruptFileError = 259,
  NSFileReadNoSuchFileError = 260,
  NSFileReadTooLargeError = 263,
  NSFileWriteUnknownError = 512,
  NSFileWriteNoPermissionError = 513,
  NSFileWriteInvalidFileNameError = 514,
  NSFileWriteFileExistsError = 516,
  NSFileWriteOutOfSpaceError = 640,
  NSFileWriteVolumeReadOnlyError = 642,
};

class Error : public Object {
  CR_OBJECT_CLASS(Error, Object)

public:
  Error(std::string domain, std::int64_t code, Ref<NSDictionary> userInfo);
  static Ref<Error> errorWithDomain(std::string domain, std::int64_t code, Ref<NSDictionary> userInfo = nullptr) {
    return std::make_shared<Error>(std::move(domain), code, std::move(userInfo));
  }

  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  // Never absent: an error made without user-info has an empty dictionary.
  const Ref<NSDictionary>& userInfo() const { return userInfo_; }
  // The user-info's NSLocalizedDescription, or "The operation couldn’t be completed. (<domain> error <code>.)".
  std::string localizedDescription() const;
  // The user-info's NSUnderlyingError, when it is an error.
  Ref<Error> underlyingError() const;

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  // "Error Domain=D Code=N \"<localized description>\" UserInfo={key=value, ...}" (no UserInfo part when empty).
  std::string description() const override;

private:
  std::string domain_;
  std::int64_t code_;
  Ref<NSDictionary> userInfo_;
};

using NSError = Error;

// Fills an optional error out-parameter.
inline void setError(Ref<Error>* out, Ref<Error> error) {
  if (out)
    *out = std::move(error);
}
