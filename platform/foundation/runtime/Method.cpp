/*
 * Holds method-table entries whose implementation can be swapped while other threads call them.
 * Each install builds an immutable entry, publishes it through an atomic pointer and keeps it in
 * `entries_`, so readers never see a freed entry. `setImplementation` and
 * `exchangeImplementations` serialise on one process-wide lock. `invoke` runs `checkArguments`
 * against the signature before loading and calling the current implementation.
 */
#include "platform/foundation/runtime/Method.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSNumber.h"

#include <mutex>

namespace {
std::mutex& replacementLock() {
  // The lock is allocated and never freed, so it stays usable for calls made while other statics
  // are being destroyed.
  static auto* lock = new std::mutex();
  return *lock;
}

// "-[Counter increment]" for an instance, "+[Counter shared]" for a class object.
std::string methodText(const Object& receiver, Selector selector) {
  // Class objects are `ClassInfo` instances, so this cast is what selects the "+" form over the
  // "-" form.
  if (auto* cls = dynamic_cast<const ClassInfo*>(&receiver))
    return Format("+[%s %s]", cls->name(), selector.name());
  return Format("-[%s %s]", receiver.className(), selector.name());
}

std::string_view withoutQualifiers(std::string_view type) {
  // Strips leading qualifier characters from a type code, so that "rn@" compares as "@".
  while (!type.empty() && std::string_view("rnNoORVA").find(type.front()) != std::string_view::npos)
    type.remove_prefix(1);
  return type;
}

// Whether `value` may stand for an argument of type code `type`.
bool fits(std::string_view type, const Id& value) {
  type = withoutQualifiers(type);
  if (type.empty())
    return false;
  switch (type.front()) {
  // An object type accepts any value, including nil.
  case '@':
    return true;
  case '#':
    return !value || dynamic_cast<const ClassInfo*>(value.get());
  default:
    break;
  }
  auto* box = dynamic_cast<const NSValue*>(value.get());
  // Any other type code needs a boxed value, so nil or a plain object never fits a scalar or
  // struct argument.
  if (!box)
    return false;
  // A one-letter numeric or bool code accepts any `NSNumber`, whatever its own encoding. Any other
  // code must equal the box's encoding once qualifiers are stripped from both.
  if (type.size() == 1 && std::string_view("cCsSiIlLqQfdB").find(type.front()) != std::string_view::npos)
    return dynamic_cast<const NSNumber*>(box) != nullptr;
  return withoutQualifiers(box->objCType()) == type;
}
} // namespace

Method::Method(Selector selector, NSMethodSignature signature, Imp implementation)
    : selector_(selector), signature_(std::move(signature)), entry_(nullptr) {
  install(std::move(implementation));
}

void Method::install(Imp implementation) {
  auto entry = std::make_unique<const Entry>(Entry{std::move(implementation)});
  // The release store pairs with the acquire load in `current()`, so a reader sees the entry fully
  // built. `entries_` keeps ownership, so entries already loaded stay valid.
  entry_.store(entry.get(), std::memory_order_release);
  entries_.push_back(std::move(entry));
}

Imp Method::setImplementation(Imp implementation) {
  // The lock makes reading the old implementation, installing the new one and appending to
  // `entries_` one step.
  std::lock_guard guard(replacementLock());
  Imp old = current().implementation;
  install(std::move(implementation));
  return old;
}

void exchangeImplementations(Method& a, Method& b) {
  // A method exchanged with itself would only gain two redundant entries, so the call returns
  // first.
  if (&a == &b)
    return;
  std::lock_guard guard(replacementLock());
  // Both implementations are read before either install, so each method receives the other's
  // original.
  Imp first = a.current().implementation;
  Imp second = b.current().implementation;
  a.install(std::move(second));
  b.install(std::move(first));
}

void Method::checkArguments(const Object& receiver, std::span<const Id> arguments) const {
  // The signature counts the receiver and the selector. A method with three signature arguments
  // therefore takes one.
  std::size_t expected = signature_.numberOfArguments() - 2;
  if (arguments.size() != expected)
    throw Exception(NSInvalidArgumentException,
                    Format("%s: the method takes %zu argument(s) (%s) but was called with %zu",
                           methodText(receiver, selector_), expected, signature_.typeEncoding(), arguments.size()));
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& type = signature_.getArgumentTypeAtIndex(i + 2);
    if (!fits(type, arguments[i]))
      throw Exception(NSInvalidArgumentException,
                      Format("%s: argument %zu must be of type %s, not %s", methodText(receiver, selector_), i + 1,
                             type, arguments[i] ? arguments[i]->className() : std::string("nil")));
  }
}

Id Method::invoke(Object& receiver, std::span<const Id> arguments) const {
  // Checking comes first, so a bad call raises before any implementation runs.
  checkArguments(receiver, arguments);
  // The entry is loaded once. A concurrent replacement makes this call run either the old or the
  // new implementation, whole.
  return current().implementation(receiver, selector_, arguments);
}

void raiseUnrecognizedSelector(const Object& receiver, Selector selector) {
  bool isClass = dynamic_cast<const ClassInfo*>(&receiver) != nullptr;
  throw Exception(NSInvalidArgumentException,
                  Format("%s: unrecognized selector sent to %s %p", methodText(receiver, selector),
                         isClass ? "class" : "instance", static_cast<const void*>(&receiver)));
}
