// NSKeyedArchiver / NSKeyedUnarchiver: object graphs to and from the platform's keyed archives, with secure coding.
//
//   Ref<Error> error;
//   Ref<NSData> data = NSKeyedArchiver::archivedDataWithRootObject(list, true, &error);
//   Id back = NSKeyedUnarchiver::unarchivedObjectOfClasses({&NSArray::staticClassInfo(),
//                                                          &NSString::staticClassInfo()}, data, &error);
//
// The archive is a binary property list in the platform's own layout, which stored files rely on (keep it stable):
//
//   { "$archiver": "NSKeyedArchiver", "$version": 100000, "$top": { "root": UID },
//     "$objects": [ "$null", ... ] }
//
// UID 0 is the absent object ("$null"). Texts (NSString), numbers (NSNumber) and data (NSData) stand in `$objects`
// as they are. Every other object is a dictionary of its keys plus "$class", the UID of a dictionary
// { "$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"] } shared by all objects
// of that class. An object archived twice is stored once. The forms of the platform's own classes:
//
//   NSArray, NSMutableArray, NSOrderedSet*  "NS.objects": [UID...]
//   NSSet, NSMutableSet                     "NS.objects": [UID...]
//   NSDictionary, NSMutableDictionary       "NS.keys": [UID...], "NS.objects": [UID...]
//   NSDate                                  "NS.time": seconds since 2001-01-01 (double)
//   NSUUID                                  "NS.uuidbytes": 16 bytes
//   NSValue (not a number)                  "NS.objctype": type encoding (text), "NS.bytes": the value's bytes
//   NSNull                                  no keys
//   (* not yet archived)
//
// The NSValue form is our own choice (the platform's is private to it); the others follow the platform.
// Any other class archives through its registry entry ("encodeWithCoder:" / "initWithCoder:", NSCoder.h).
//
// Decoding is outside input: a malformed or truncated archive, a reference out of range, a class we do not know,
// a class outside the allowed set (checked before the object, or a collection's members, are made), or an object
// that holds itself while being made, gives nullptr and the coder error (NSCocoaErrorDomain 4864), never an
// exception. The archive's size (64 MB), its object count and the nesting of decoded objects (256) are capped.
// Archiving fails (nullptr, NSCocoaErrorDomain 4866) for an object of a class that cannot be archived, or, with
// secure coding required, of a class that does not support it. Coders are used by one thread at a time.
#pragma once

#include "platform/foundation/archiving/NSCoder.h"
#include "platform/foundation/values/NSData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class NSDictionary;
class NSMutableDictionary;
class NSArray;

class NSKeyedArchiver : public NSCoder {
  CR_OBJECT_CLASS(NSKeyedArchiver, NSCoder)

public:
  // The archive of `root` (which may be nullptr), or nullptr with the error.
  static Ref<NSData> archivedDataWithRootObject(const Id& root, bool requiringSecureCoding,
                                                Ref<Error>* error = nullptr);

  explicit NSKeyedArchiver(bool requiringSecureCoding);
  bool requiresSecureCoding() const override { return requiresSecureCoding_; }

  void encodeObject(const Id& object, std::string_view key) override;
  void encodeBool(bool value, std::string_view key) override;
  void encodeInt64(std::int64_t value, std::string_view key) override;
  void encodeDouble(double value, std::string_view key) override;
  // Encoding failures (an object that cannot be archived) are recorded here too.
  void failWithError(const Ref<Error>& error) override;
  Ref<Error> error() const override { return error_; }

  // The finished archive, or nullptr when encoding failed. Ends the encoding.
  Ref<NSData> encodedData();

private:
  std::uint64_t reference(const Id& object);
  std::uint64_t classReference(const ClassInfo& cls);
  void encodeContents(const Object& object);
  void setValue(std::string_view key, const Id& value);

  bool requiresSecureCoding_;
  Ref<Error> error_;
  std::vector<Id> objects_;
  std::unordered_map<const Object*, std::uint64_t> references_;
  std::map<std::string, std::uint64_t, std::less<>> texts_;
  std::unordered_map<const ClassInfo*, std::uint64_t> classes_;
  std::vector<Ref<NSMutableDictionary>> open_; // the objects being encoded, innermost last
  std::vector<Id> keepAlive_;                  // archived objects stay alive so that addresses stay unique
  Ref<NSMutableDictionary> top_;
  bool finished_ = false;
};

class NSKeyedUnarchiver : public NSCoder {
  CR_OBJECT_CLASS(NSKeyedUnarchiver, NSCoder)

public:
  // The root object when it is of `cls` (or derives from it), with secure coding required throughout.
  static Id unarchivedObjectOfClass(const ClassInfo& cls, const Ref<NSData>& data, Ref<Error>* error = nullptr);
  static Id unarchivedObjectOfClasses(const std::vector<const ClassInfo*>& classes, const Ref<NSData>& data,
                                      Ref<Error>* error = nullptr);
  // Any class the registry knows, without secure coding: only for archives of our own making.
  static Id unarchiveObjectWithData(const Ref<NSData>& data, Ref<Error>* error = nullptr);

  // A coder over `data`; a malformed archive records the error at once (see `error()`).
  NSKeyedUnarchiver(const Ref<NSData>& data, bool requiringSecureCoding);
  ~NSKeyedUnarchiver() override;
  bool requiresSecureCoding() const override { return requiresSecureCoding_; }

  bool containsValueForKey(std::string_view key) const override;
  Id decodeObjectOfClasses(const std::vector<const ClassInfo*>& classes, std::string_view key) override;
  Id decodeObjectForKey(std::string_view key) override;
  bool decodeBoolForKey(std::string_view key) override;
  std::int64_t decodeInt64ForKey(std::string_view key) override;
  double decodeDoubleForKey(std::string_view key) override;
  void failWithError(const Ref<Error>& error) override;
  Ref<Error> error() const override { return error_; }

  // Caps on what one archive may hold.
  static constexpr std::size_t kMaxArchiveBytes = std::size_t{64} << 20;
  static constexpr int kMaxDepth = 256;

  struct State; // internal

  // The root object, decoded with `classes` allowed (nullptr: any class, without secure coding); nullptr and the
  // error when decoding fails.
  Id decodeTopObject(const std::vector<const ClassInfo*>* classes);

private:
  Id decodeReference(const Id& reference, const std::vector<const ClassInfo*>* classes, std::string_view key);
  const Object* value(std::string_view key) const;

  bool requiresSecureCoding_;
  Ref<Error> error_;
  std::unique_ptr<State> state_;
};
