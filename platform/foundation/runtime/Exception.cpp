/*
 * Builds the kit's exceptions. The constructor stores the name, reason and user-info and prepares
 * the text `what()` returns. The two assertion helpers format a reason from the condition, method,
 * file, line and message, then throw it, so they never return.
 */
#include "platform/foundation/runtime/Exception.h"

#include "platform/foundation/runtime/Format.h"

// `what_` is joined from the members, not the moved-from parameters. This works only because
// `name_` and `reason_` are declared before `what_`.
Exception::Exception(std::string name, std::string reason, Ref<NSDictionary> userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)),
      what_(name_ + ": " + reason_) {}

void raiseParameterAssertion(std::string_view condition, std::string_view method, std::string_view file, int line,
                             std::string_view message) {
  throw Exception(NSInvalidArgumentException, Format("Parameter assertion failure: %s in %s on line %s:%d. %s",
                                                     condition, method, file, line, message));
}

void raiseInternalAssertion(std::string_view condition, std::string_view method, std::string_view file, int line,
                            std::string_view message) {
  throw Exception(NSInternalInconsistencyException,
                  Format("Assertion failure: %s in %s on line %s:%d. %s", condition, method, file, line, message));
}
