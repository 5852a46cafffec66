// ErrorException: the one exception type through which typed interfaces throw a run-time failure. It carries the
// same Error object that the out-parameter form of the interface would have returned.
//
//   try {
//     auto data = file.read();
//   } catch (const ErrorException& e) {
//     if (e.error()->code() == CRErrorCodeFileNotFound) ...
//   }
//
// Unlike Exception (a programming error), an ErrorException is meant to be caught. Immutable; safe to copy.
#pragma once

#include "platform/foundation/values/Error.h"

#include <exception>
#include <string>

class ErrorException : public std::exception {
public:
  explicit ErrorException(Ref<Error> error) : error_(std::move(error)), what_(describe(error_)) {}

  const Ref<Error>& error() const { return error_; }
  // The error's description.
  const char* what() const noexcept override { return what_.c_str(); }

private:
  Ref<Error> error_;
  std::string what_;
};
