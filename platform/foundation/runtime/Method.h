// Method: one entry of a class's method table: a selector, its type encoding and signature, and an implementation
// that can be replaced or exchanged while other threads call it.
//
//   Method* m = Counter::staticClassInfo().instanceMethod("increment");
//   Imp old = m->implementation();
//   m->setImplementation([old](Object& self, Selector cmd, std::span<const Id> args) -> Id {
//     log("before");
//     return old(self, cmd, args);
//   });
//
// Every implementation has one C++ type, `Imp`: it takes the receiver, the selector and the arguments boxed as
// objects (numbers as NSNumber, other values as NSValue) and returns the result boxed the same way (nullptr for a
// method returning nothing). `invoke` checks the arguments against the method's registered encoding before calling,
// so a wrong count or type raises NSInvalidArgumentException instead of reaching an implementation that expects
// something else; typed implementations made by ClassInfo::addMethod check their receiver and arguments again.
//
// The current implementation is an immutable entry behind one atomic pointer: a caller that races with
// `setImplementation` or `exchangeImplementations` runs the old or the new implementation, whole. Replaced entries
// are kept for the life of the process (methods live as long as their classes, that is, for ever). Replacing is
// serialised by one process-wide lock.
#pragma once

#include "platform/foundation/runtime/MethodSignature.h"
#include "platform/foundation/runtime/Object.h"
#include "platform/foundation/runtime/Selector.h"

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

using Imp = std::function<Id(Object& self, Selector cmd, std::span<const Id> arguments)>;

class Method {
public:
  Method(Selector selector, NSMethodSignature signature, Imp implementation);
  Method(const Method&) = delete;
  Method& operator=(const Method&) = delete;

  Selector selector() const { return selector_; }
  const std::string& typeEncoding() const { return signature_.typeEncoding(); }
  const NSMethodSignature& signature() const { return signature_; }
  // A copy of the implementation installed now.
  Imp implementation() const { return current().implementation; }
  // Installs `implementation` and returns the one it replaces.
  Imp setImplementation(Imp implementation);

  // Calls the current implementation on `receiver` after checking `arguments` (the ones after the receiver and the
  // selector) against the signature.
  Id invoke(Object& receiver, std::span<const Id> arguments) const;
  // Raises NSInvalidArgumentException unless `arguments` fit the signature.
  void checkArguments(const Object& receiver, std::span<const Id> arguments) const;

private:
  friend void exchangeImplementations(Method& a, Method& b);
  struct Entry {
    Imp implementation;
  };
  const Entry& current() const { return *entry_.load(std::memory_order_acquire); }
  void install(Imp implementation);

  Selector selector_;
  NSMethodSignature signature_;
  std::atomic<const Entry*> entry_;
  std::vector<std::unique_ptr<const Entry>> entries_; // guarded by the process-wide replacement lock
};

// Swaps the implementations of two methods; each caller sees either the old or the new one of the method it calls.
void exchangeImplementations(Method& a, Method& b);

// The platform's "unrecognized selector" NSInvalidArgumentException for `receiver`.
[[noreturn]] void raiseUnrecognizedSelector(const Object& receiver, Selector selector);
