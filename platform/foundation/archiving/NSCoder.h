// NSCoder: what an archivable class sees while it is archived or brought back: values stored under text keys.
// NSKeyedArchiver (encoding) and NSKeyedUnarchiver (decoding) are the two coders (NSKeyedArchiver.h).
//
// A class makes itself archivable through the class registry: an instance method "encodeWithCoder:", a class
// method "initWithCoder:" (the initialiser, returning the new object or nullptr) and, for secure coding, a class
// method "supportsSecureCoding" answering true and the protocol "NSSecureCoding". `addSecureCoding<T>` registers
// all four from two members of the class:
//
//   class Badge : public Object {
//     CR_OBJECT_CLASS(Badge, Object)
//   public:
//     void encodeWithCoder(NSCoder& coder) const {
//       coder.encodeObject(title_, "title");
//       coder.encodeInt64(count_, "count");
//     }
//     static Id initWithCoder(NSCoder& coder) {
//       auto title = as<NSString>(coder.decodeObjectOfClass(NSString::staticClassInfo(), "title"));
//       if (!title) return nullptr;  // missing or refused: the coder holds the error already, or add one:
//                                    // coder.failWithError(NSCoder::readCorruptError("no title"));
//       return std::make_shared<Badge>(title, coder.decodeInt64ForKey("count"));
//     }
//     ...
//   };
//   CR_DEFINE_CLASS_WITH(Badge, Object, [](ClassInfo& c) { addSecureCoding<Badge>(c); })
//
// Contract. A coder is used on the thread that made it, for one archive. Decoding never throws for bad input: a
// missing key gives nullptr (or 0 / false), a value of another type, a refused class or a corrupt archive records
// the first error in the coder (`error()`, NSCocoaErrorDomain code 4864) and from then on every decode gives
// nullptr, so that an initialiser may simply give up when it sees nullptr. The top-level call then gives no object
// and that error. An initialiser that throws an `Exception` fails the decoding the same way.
#pragma once

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Object.h"
#include "platform/foundation/values/Error.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Codes of NSCocoaErrorDomain that coders give.
enum : std::int64_t {
  NSCoderReadCorruptError = 4864,
  NSCoderValueNotFoundError = 4865,
  NSCoderInvalidValueError = 4866,
};

class NSCoder : public Object {
  CR_OBJECT_CLASS(NSCoder, Object)

public:
  // Keyed coders only: values are found by their key.
  bool allowsKeyedCoding() const { return true; }
  // True when every class decoded must support secure coding and be among the allowed classes.
  virtual bool requiresSecureCoding() const { return false; }

  // --- encoding (NSKeyedArchiver) ---
  // Stores an object (or nullptr) under `key`; the object's class must be archivable.
  virtual void encodeObject(const Id& object, std::string_view key);
  virtual void encodeBool(bool value, std::string_view key);
  virtual void encodeInt64(std::int64_t value, std::string_view key);
  void encodeInteger(std::int64_t value, std::string_view key) { encodeInt64(value, key); }
  virtual void encodeDouble(double value, std::string_view key);

  // --- decoding (NSKeyedUnarchiver) ---
  virtual bool containsValueForKey(std::string_view key) const;
  // The object under `key` when its class is one of `classes` or derives from one, and (secure coding) supports
  // secure coding; the members of a list, set or dictionary are checked against `classes` too. Otherwise nullptr
  // and the coder's error.
  virtual Id decodeObjectOfClasses(const std::vector<const ClassInfo*>& classes, std::string_view key);
  Id decodeObjectOfClass(const ClassInfo& cls, std::string_view key) { return decodeObjectOfClasses({&cls}, key); }
  // Any class at all; refused (nullptr and an error) when the coder requires secure coding.
  virtual Id decodeObjectForKey(std::string_view key);
  // 0 or false when the key is absent; a value of another type fails the decoding.
  virtual bool decodeBoolForKey(std::string_view key);
  virtual std::int64_t decodeInt64ForKey(std::string_view key);
  std::int64_t decodeIntegerForKey(std::string_view key) { return decodeInt64ForKey(key); }
  virtual double decodeDoubleForKey(std::string_view key);

  // Fails the decoding with `error` unless it has failed already (the first error is kept).
  virtual void failWithError(const Ref<Error>& error);
  // The error that failed the decoding, or nullptr.
  virtual Ref<Error> error() const { return nullptr; }

  // The platform's coder errors, with `reason` as the debug description.
  static Ref<Error> readCorruptError(const std::string& reason);
  static Ref<Error> invalidValueError(const std::string& reason);
};

// Registers the archiving methods of `T` (see the example above): `void T::encodeWithCoder(NSCoder&) const` and
// `static Id T::initWithCoder(NSCoder&)`, plus supportsSecureCoding answering true.
template <class T> void addSecureCoding(ClassInfo& c) {
  c.addProtocol("NSSecureCoding");
  c.addMethod("encodeWithCoder:", "v24@0:8@16", [](Object& self, Selector, std::span<const Id> arguments) -> Id {
    auto coder = arguments.empty() ? nullptr : std::dynamic_pointer_cast<NSCoder>(arguments[0]);
    if (coder)
      dynamic_cast<const T&>(self).encodeWithCoder(*coder);
    return nullptr;
  });
  c.addClassMethod("initWithCoder:", "@24@0:8@16", [](Object&, Selector, std::span<const Id> arguments) -> Id {
    auto coder = arguments.empty() ? nullptr : std::dynamic_pointer_cast<NSCoder>(arguments[0]);
    return coder ? T::initWithCoder(*coder) : nullptr;
  });
  c.addClassMethod("supportsSecureCoding", "B16@0:8",
                   [](Object&, Selector, std::span<const Id>) -> Id { return detail::boxBool(true); });
}
