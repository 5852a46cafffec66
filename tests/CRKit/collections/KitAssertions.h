// Checks of the kit's assertion exceptions whose line numbers belong to the source, not to the contract: the name,
// the condition, the method, the file and the message are compared exactly, the line only for being a number.
#pragma once

#include "platform/foundation/runtime/Exception.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

inline ::testing::AssertionResult isKitAssertion(const std::optional<Exception>& raised, const std::string& name,
                                                 const std::string& condition, const std::string& method,
                                                 const std::string& file, const std::string& message) {
  if (!raised)
    return ::testing::AssertionFailure() << "nothing was raised";
  if (raised->name() != name)
    return ::testing::AssertionFailure() << "raised " << raised->name() << ": " << raised->reason();
  const std::string kind = name == NSInvalidArgumentException ? "Parameter assertion failure: " : "Assertion failure: ";
  const std::string head = kind + condition + " in " + method + " on line " + file + ":";
  const std::string tail = ". " + message;
  const std::string& reason = raised->reason();
  bool matches = reason.size() > head.size() + tail.size() && reason.starts_with(head) && reason.ends_with(tail);
  for (std::size_t i = head.size(); matches && i < reason.size() - tail.size(); ++i)
    matches = std::isdigit(static_cast<unsigned char>(reason[i])) != 0;
  if (!matches)
    return ::testing::AssertionFailure() << "reason \"" << reason << "\" is not \"" << head << "<line>" << tail << "\"";
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult isParameterAssertion(const std::optional<Exception>& raised,
                                                       const std::string& condition, const std::string& method,
                                                       const std::string& file, const std::string& message = "") {
  return isKitAssertion(raised, NSInvalidArgumentException, condition, method, file, message);
}
