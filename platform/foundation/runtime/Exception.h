// Exception: a programming error, raised as a C++ exception that is not meant to be caught by ordinary code.
//
// An exception has a name ("NSInvalidArgumentException", ...), a reason and optional user-info. The two assertion
// helpers build the reasons of the kit's precondition and invariant checks:
//
//   if (count % 2 != 0)
//     raiseParameterAssertion("[attachments count] % 2 == 0", "-[KIVNotificationModel seutupImagesWithAttachments:]",
//                             "KIVNotificationModel", 23, "expected an even number of items in given attachments");
//
// gives the reason "Parameter assertion failure: [attachments count] % 2 == 0 in -[KIVNotificationModel
// seutupImagesWithAttachments:] on line KIVNotificationModel:23. expected an even number of items in given
// attachments". An empty message leaves the reason ending in ". ".
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <exception>
#include <string>
#include <string_view>

class NSDictionary;

inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* NSRangeException = "NSRangeException";
inline constexpr const char* NSGenericException = "NSGenericException";
inline constexpr const char* NSUnknownKeyException = "NSUnknownKeyException";

class Exception : public std::exception {
public:
  Exception(std::string name, std::string reason, Ref<NSDictionary> userInfo = nullptr);

  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const Ref<NSDictionary>& userInfo() const { return userInfo_; }
  // The platform's text form of an exception: its reason.
  const std::string& description() const { return reason_; }
  // "name: reason", for a process that dies of it.
  const char* what() const noexcept override { return what_.c_str(); }

private:
  std::string name_;
  std::string reason_;
  Ref<NSDictionary> userInfo_;
  std::string what_;
};

// Raises NSInvalidArgumentException, "Parameter assertion failure: %s in %s on line %s:%d. %@".
[[noreturn]] void raiseParameterAssertion(std::string_view condition, std::string_view method, std::string_view file,
                                          int line, std::string_view message = {});
// Raises NSInternalInconsistencyException, "Assertion failure: %s in %s on line %s:%d. %@".
[[noreturn]] void raiseInternalAssertion(std::string_view condition, std::string_view method, std::string_view file,
                                         int line, std::string_view message = {});
// The condition text of an unconditional failure.
inline constexpr const char* kAssertionAlwaysFails = "__objc_no";
