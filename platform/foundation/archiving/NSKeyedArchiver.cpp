/*
 * Turns object graphs into keyed archives and back: a binary property list holding "$archiver",
 * "$version", "$top" and a flat "$objects" table, where objects refer to each other by UID index
 * and index 0 stands for the absent object. NSKeyedArchiver gives each object one index, with
 * strings shared by content and everything else by identity, and writes each object's keys into
 * the dictionary that is innermost on its `open_` stack. NSKeyedUnarchiver reads the table and
 * decodes an index only when a key asks for it. It checks the class before it makes anything,
 * caches each decoded object so that shared references give one object, and keeps an `open` stack
 * so that an initialiser's decode calls read its own dictionary. Both coders keep only the first
 * error, and from then on they make nothing more.
 */
#include "platform/foundation/archiving/NSKeyedArchiver.h"

#include "platform/foundation/archiving/PropertyList.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/collections/NSSet.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/MethodSignature.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/runtime/NSValue.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/values/NSNull.h"
#include "platform/foundation/values/NSUUID.h"

#include <algorithm>
#include <cstring>
#include <new>

CR_DEFINE_CLASS(NSCoder, Object)
CR_DEFINE_CLASS(NSKeyedArchiver, NSCoder)
CR_DEFINE_CLASS(NSKeyedUnarchiver, NSCoder)

// ---- NSCoder: a coder that is neither archiver nor unarchiver does nothing useful ----

namespace {

// Every encode and decode method of the base NSCoder ends here, so only the two keyed coders below
// can actually do any coding.
[[noreturn]] void raiseUnsupported(const char* what) {
  throw Exception(NSInvalidArgumentException, std::string("-[NSCoder ") + what + "]: this coder cannot do that");
}

// The error carries `reason` under NSDebugDescriptionErrorKey, so the reason is what shows when
// the error is described.
Ref<Error> coderError(std::int64_t code, const std::string& reason) {
  return Error::errorWithDomain(
      NSCocoaErrorDomain, code,
      NSDictionary::dictionaryWithObjectsAndKeys({{Str(NSDebugDescriptionErrorKey), Str(reason)}}));
}

// Keys of the archive that begin with "$" are the format's own; a coder's key that begins so gets one more "$".
std::string archiveKey(std::string_view key) {
  // A coder key "$class" is stored as "$$class", so it can never overwrite the format's own
  // "$class". The unarchiver looks keys up through the same mapping, so both sides agree.
  return key.starts_with('$') ? "$" + std::string(key) : std::string(key);
}

// The platform's name of our root class.
std::string archivedClassName(const ClassInfo& cls) {
  // The root class, the only one without a superclass, is written as "NSObject", and
  // decodeReference maps "NSObject" back to Object::staticClassInfo().
  return cls.superclass() ? cls.name() : std::string("NSObject");
}

// The classes whose form the coders know themselves, most derived first (a kind-of match takes the first).
enum class Builtin {
  None,
  MutableArray,
  Array,
  MutableSet,
  Set,
  MutableDictionary,
  Dictionary,
  Date,
  UUID,
  Null,
  Value
};

// Pairs each built-in form with the class it is written under. The class is reached through a
// function because staticClassInfo() is only called when the table is read.
struct BuiltinEntry {
  Builtin kind;
  const ClassInfo& (*cls)();
};

const BuiltinEntry kBuiltins[] = {
    {Builtin::MutableArray, &NSMutableArray::staticClassInfo},
    {Builtin::Array, &NSArray::staticClassInfo},
    {Builtin::MutableSet, &NSMutableSet::staticClassInfo},
    {Builtin::Set, &NSSet::staticClassInfo},
    {Builtin::MutableDictionary, &NSMutableDictionary::staticClassInfo},
    {Builtin::Dictionary, &NSDictionary::staticClassInfo},
    {Builtin::Date, &NSDate::staticClassInfo},
    {Builtin::UUID, &NSUUID::staticClassInfo},
    {Builtin::Null, &NSNull::staticClassInfo},
    {Builtin::Value, &NSValue::staticClassInfo},
};

// The form an object of `cls` archives in, with the class named in the archive.
const BuiltinEntry* builtinKindOf(const ClassInfo& cls) {
  // A subclass of a built-in class that has no encodeWithCoder: of its own takes its first kind-of
  // match, and the archive names the built-in class rather than the subclass.
  for (const auto& entry : kBuiltins)
    if (cls.isSubclassOfClass(entry.cls()))
      return &entry;
  return nullptr;
}

Builtin builtinExactly(const ClassInfo& cls) {
  // Decoding and secure coding need the exact class. A registered subclass of NSArray, for
  // example, gets None here, so it has to bring its own coder methods.
  for (const auto& entry : kBuiltins)
    if (&cls == &entry.cls())
      return entry.kind;
  return Builtin::None;
}

// Texts, numbers and data stand in the archive as they are.
bool isInline(const Object* object) {
  // These three kinds are written straight into "$objects", with no "$class" dictionary around
  // them.
  return dynamic_cast<const NSString*>(object) || dynamic_cast<const NSNumber*>(object) ||
         dynamic_cast<const NSData*>(object);
}

bool supportsSecureCoding(const ClassInfo& cls) {
  // The built-in classes count as secure coding without being asked.
  if (builtinExactly(cls) != Builtin::None)
    return true;
  Method* method = cls.classMethod("supportsSecureCoding");
  if (!method)
    return false;
  // The class's own answer decides. Any other class, or a class method that throws an Exception,
  // counts as not supporting secure coding.
  try {
    auto answer = as<NSNumber>(cls.classObject()->performSelector("supportsSecureCoding"));
    return answer && answer->boolValue();
  } catch (const Exception&) {
    return false;
  }
}

} // namespace

// Each of these stubs is overridden by the keyed coders. On a plain NSCoder every call throws
// NSInvalidArgumentException.
void NSCoder::encodeObject(const Id&, std::string_view) {
  raiseUnsupported("encodeObject:forKey:");
}
void NSCoder::encodeBool(bool, std::string_view) {
  raiseUnsupported("encodeBool:forKey:");
}
void NSCoder::encodeInt64(std::int64_t, std::string_view) {
  raiseUnsupported("encodeInt64:forKey:");
}
void NSCoder::encodeDouble(double, std::string_view) {
  raiseUnsupported("encodeDouble:forKey:");
}
bool NSCoder::containsValueForKey(std::string_view) const {
  raiseUnsupported("containsValueForKey:");
}
Id NSCoder::decodeObjectOfClasses(const std::vector<const ClassInfo*>&, std::string_view) {
  raiseUnsupported("decodeObjectOfClasses:forKey:");
}
Id NSCoder::decodeObjectForKey(std::string_view) {
  raiseUnsupported("decodeObjectForKey:");
}
bool NSCoder::decodeBoolForKey(std::string_view) {
  raiseUnsupported("decodeBoolForKey:");
}
std::int64_t NSCoder::decodeInt64ForKey(std::string_view) {
  raiseUnsupported("decodeInt64ForKey:");
}
double NSCoder::decodeDoubleForKey(std::string_view) {
  raiseUnsupported("decodeDoubleForKey:");
}
void NSCoder::failWithError(const Ref<Error>&) {
  raiseUnsupported("failWithError:");
}

Ref<Error> NSCoder::readCorruptError(const std::string& reason) {
  return coderError(NSCoderReadCorruptError, reason);
}

Ref<Error> NSCoder::invalidValueError(const std::string& reason) {
  return coderError(NSCoderInvalidValueError, reason);
}

// ---- NSKeyedArchiver ----

NSKeyedArchiver::NSKeyedArchiver(bool requiringSecureCoding)
    : requiresSecureCoding_(requiringSecureCoding), top_(NSMutableDictionary::dictionary()) {
  // Only UID 0 stands for the absent object: a text "$null" of the caller's gets an index of its own.
  objects_.push_back(Str("$null"));
  // The first open dictionary is `top_`, so the caller's top-level encode calls write into "$top".
  open_.push_back(top_);
}

// The root is stored under the key "root", which is the key decodeTopObject reads back.
Ref<NSData> NSKeyedArchiver::archivedDataWithRootObject(const Id& root, bool requiringSecureCoding, Ref<Error>* error) {
  auto archiver = std::make_shared<NSKeyedArchiver>(requiringSecureCoding);
  archiver->encodeObject(root, "root");
  Ref<NSData> data = archiver->encodedData();
  // `error` is only written when no data came back. On success it is left as the caller passed it.
  if (!data && error)
    *error = archiver->error();
  return data;
}

// The first error wins. A later failure from a nested object does not replace the cause that was
// reported first.
void NSKeyedArchiver::failWithError(const Ref<Error>& error) {
  if (!error_)
    error_ = error;
}

void NSKeyedArchiver::setValue(std::string_view key, const Id& value) {
  // encodedData sets `finished_`, and after that the top dictionary has already been taken into
  // the archive, so no more writes are allowed.
  if (finished_)
    throw Exception(NSInvalidArgumentException, "-[NSKeyedArchiver encode...]: the archive is finished");
  open_.back()->setObject(value, Str(archiveKey(key)));
}

void NSKeyedArchiver::encodeObject(const Id& object, std::string_view key) {
  if (error_)
    return;
  // reference may fail part way, for example on an unarchivable class or too deep a nesting. In
  // that case the key is not written at all.
  const std::uint64_t ref = reference(object);
  if (!error_)
    setValue(key, PropertyListUID::uidWithValue(ref));
}

void NSKeyedArchiver::encodeBool(bool value, std::string_view key) {
  setValue(key, NSNumber::numberWithBool(value));
}

void NSKeyedArchiver::encodeInt64(std::int64_t value, std::string_view key) {
  setValue(key, NSNumber::numberWithLongLong(value));
}

void NSKeyedArchiver::encodeDouble(double value, std::string_view key) {
  setValue(key, NSNumber::numberWithDouble(value));
}

// Class entries are cached per ClassInfo, so however many objects share a class, the archive holds
// one entry for it.
std::uint64_t NSKeyedArchiver::classReference(const ClassInfo& cls) {
  if (auto found = classes_.find(&cls); found != classes_.end())
    return found->second;
  std::vector<Id> chain;
  // The chain runs from the class itself up to the root. For a class Badge directly below the root
  // class, "$classes" is ["Badge", "NSObject"].
  for (const ClassInfo* c = &cls; c; c = c->superclass())
    chain.push_back(Str(archivedClassName(*c)));
  auto entry = NSDictionary::dictionaryWithObjectsAndKeys(
      {{Str("$classname"), Str(archivedClassName(cls))}, {Str("$classes"), NSArray::arrayWithVector(chain)}});
  objects_.push_back(entry);
  classes_.emplace(&cls, objects_.size() - 1);
  return objects_.size() - 1;
}

std::uint64_t NSKeyedArchiver::reference(const Id& object) {
  // A null object always maps to index 0, which is the "$null" slot that the constructor reserved.
  if (!object)
    return 0;
  if (auto found = references_.find(object.get()); found != references_.end())
    return found->second;
  // Strings are deduplicated by their content, so two distinct NSString objects holding "a" share
  // one index. All other objects are deduplicated by identity only.
  if (auto* text = dynamic_cast<const NSString*>(object.get())) {
    if (auto found = texts_.find(text->string()); found != texts_.end())
      return found->second;
    objects_.push_back(object);
    texts_.emplace(text->string(), objects_.size() - 1);
    return objects_.size() - 1;
  }
  // `references_` is keyed by raw pointers. Keeping each object alive until archiving ends means
  // no other object can be made at the same address and match by mistake.
  keepAlive_.push_back(object);
  if (isInline(object.get())) {
    objects_.push_back(object);
    references_.emplace(object.get(), objects_.size() - 1);
    return objects_.size() - 1;
  }
  // `open_` also holds `top_`, so this check counts the top dictionary as one level. Going over
  // the limit fails with 0 rather than writing anything.
  if (open_.size() > static_cast<std::size_t>(NSKeyedUnarchiver::kMaxDepth)) {
    failWithError(invalidValueError("objects nested too deep to archive"));
    return 0;
  }
  // The index is taken before the contents so that an object that refers back to itself finds it.
  objects_.push_back(nullptr);
  // The slot stays nullptr while the contents are encoded. On an error it is never filled in,
  // which is why encodedData refuses to write once `error_` is set.
  const std::uint64_t index = objects_.size() - 1;
  references_.emplace(object.get(), index);
  auto contents = NSMutableDictionary::dictionary();
  open_.push_back(contents);
  encodeContents(*object);
  open_.pop_back();
  // 0 is returned on failure so that encodeObject writes no key, since it sees `error_`.
  if (error_)
    return 0;
  objects_[index] = contents;
  return index;
}

void NSKeyedArchiver::encodeContents(const Object& object) {
  const ClassInfo& cls = object.classInfo();
  // A class's own encodeWithCoder: takes precedence over the built-in form, even for a subclass of
  // a built-in class.
  const bool custom = cls.instancesRespondToSelector("encodeWithCoder:");
  const BuiltinEntry* builtin = custom ? nullptr : builtinKindOf(cls);
  if (!custom && !builtin) {
    failWithError(invalidValueError("the class " + cls.name() + " cannot be archived"));
    return;
  }
  // Only custom classes are checked here, because the built-in forms always count as secure
  // coding.
  if (requiresSecureCoding_ && custom && !supportsSecureCoding(cls)) {
    failWithError(invalidValueError("This coder requires that archived classes conform to NSSecureCoding; the class " +
                                    cls.name() + " does not support secure coding"));
    return;
  }
  const ClassInfo& named = custom ? cls : builtin->cls();
  // "$class" is written first, so the keys that encodeWithCoder: adds land in the same dictionary,
  // which is the innermost one on `open_`.
  open_.back()->setObject(PropertyListUID::uidWithValue(classReference(named)), Str("$class"));
  if (custom) {
    try {
      // The coder passes itself as the argument. Nested encodeObject calls then push and pop their
      // own dictionaries on `open_`.
      const_cast<Object&>(object).performSelector("encodeWithCoder:", shared_from_this());
    } catch (const Exception& exception) {
      failWithError(invalidValueError("encoding an object of class " + cls.name() + " failed: " + exception.reason()));
    }
    return;
  }
  // Each call to reference can push and pop nested dictionaries. The references are all collected
  // first, and the result is stored only after the lambda returns, when `open_.back()` is this
  // object's dictionary again.
  auto references = [this](const std::vector<Id>& items) {
    std::vector<Id> refs;
    refs.reserve(items.size());
    for (const Id& item : items)
      refs.push_back(PropertyListUID::uidWithValue(reference(item)));
    return NSArray::arrayWithVector(std::move(refs));
  };
  switch (builtin->kind) {
  case Builtin::MutableArray:
  case Builtin::Array:
    open_.back()->setObject(references(static_cast<const NSArray&>(object).objects()), Str("NS.objects"));
    break;
  case Builtin::MutableSet:
  case Builtin::Set:
    open_.back()->setObject(references(static_cast<const NSSet&>(object).objects()), Str("NS.objects"));
    break;
  case Builtin::MutableDictionary:
  case Builtin::Dictionary: {
    // All keys are encoded before any value, so the keys take the lower indexes. The unarchiver
    // pairs the two lists by position.
    std::vector<Id> keys, values;
    for (const auto& [key, value] : static_cast<const NSDictionary&>(object).entries()) {
      keys.push_back(key);
      values.push_back(value);
    }
    auto keyRefs = references(keys);
    auto valueRefs = references(values);
    open_.back()->setObject(keyRefs, Str("NS.keys"));
    open_.back()->setObject(valueRefs, Str("NS.objects"));
    break;
  }
  case Builtin::Date:
    // A date is stored as its seconds since the reference date, written as a double under
    // "NS.time".
    open_.back()->setObject(
        NSNumber::numberWithDouble(static_cast<const NSDate&>(object).timeIntervalSinceReferenceDate()),
        Str("NS.time"));
    break;
  case Builtin::UUID: {
    const auto& bytes = static_cast<const NSUUID&>(object).bytes();
    open_.back()->setObject(NSData::dataWithBytes(bytes.data(), bytes.size()), Str("NS.uuidbytes"));
    break;
  }
  case Builtin::Null:
    break;
  case Builtin::Value: {
    const auto& value = static_cast<const NSValue&>(object);
    // An encoding whose size is unknown gives zero bytes here. The unarchiver later refuses such a
    // box, because it requires the byte count to match the size of the encoding.
    const auto size = sizeOfTypeEncoding(value.objCType());
    std::vector<std::uint8_t> bytes(size.value_or(0));
    value.getValue(bytes.data(), bytes.size());
    open_.back()->setObject(Str(value.objCType()), Str("NS.objctype"));
    open_.back()->setObject(NSData::dataWithBytes(bytes.data(), bytes.size()), Str("NS.bytes"));
    break;
  }
  case Builtin::None:
    break;
  }
}

// Only the first call can succeed. Any later call, and any call after an error, gives nullptr.
Ref<NSData> NSKeyedArchiver::encodedData() {
  if (finished_ || error_)
    return nullptr;
  finished_ = true;
  auto archive = NSDictionary::dictionaryWithObjectsAndKeys({
      {Str("$archiver"), Str("NSKeyedArchiver")},
      {Str("$version"), NSNumber::numberWithInt(100000)},
      {Str("$top"), top_},
      {Str("$objects"), NSArray::arrayWithVector(objects_)},
  });
  std::string why;
  // The archive is always written in binary form. A write failure becomes this coder's error, and
  // the data is then nullptr.
  auto bytes = PropertyList::write(archive, PropertyList::Format::Binary, &why);
  if (!bytes) {
    failWithError(invalidValueError("the archive cannot be written: " + why));
    return nullptr;
  }
  return NSData::dataWithBytes(bytes->data(), bytes->size());
}

// ---- NSKeyedUnarchiver ----

struct NSKeyedUnarchiver::State {
  // Unseen means not yet decoded, Open means being decoded now, and Done means made and cached in
  // `decoded`. Open is how a cycle is caught.
  enum class Progress : std::uint8_t { Unseen, Open, Done };
  Ref<NSArray> objects;
  Ref<NSDictionary> top;
  // `progress` and `decoded` are indexed in parallel with `objects`, and both are sized to its
  // count in the constructor.
  std::vector<Progress> progress;
  std::vector<Id> decoded;
  std::vector<const NSDictionary*> open; // the dictionaries of the objects being made, innermost last
};

NSKeyedUnarchiver::NSKeyedUnarchiver(const Ref<NSData>& data, bool requiringSecureCoding)
    : requiresSecureCoding_(requiringSecureCoding), state_(std::make_unique<State>()) {
  if (!data) {
    failWithError(readCorruptError("no data to unarchive"));
    return;
  }
  // The size is checked before parsing, so an oversized archive is refused without being read at
  // all.
  if (data->length() > kMaxArchiveBytes) {
    failWithError(readCorruptError("the archive is larger than the decoder takes"));
    return;
  }
  PropertyList::Limits limits;
  // keepUIDs keeps references as PropertyListUID rather than plain numbers. That is what lets
  // decodeReference tell a reference apart from an integer value.
  limits.keepUIDs = true;
  limits.maxObjects = std::uint64_t{1} << 22;
  limits.maxBytes = 2 * kMaxArchiveBytes;
  std::string why;
  auto archive = as<NSDictionary>(PropertyList::read(data->span(), limits, &why));
  if (!archive) {
    failWithError(
        readCorruptError(why.empty() ? "the archive is not a dictionary" : "the archive is malformed: " + why));
    return;
  }
  auto archiver = as<NSString>(archive->objectForKey("$archiver"));
  auto version = as<NSNumber>(archive->objectForKey("$version"));
  state_->objects = as<NSArray>(archive->objectForKey("$objects"));
  state_->top = as<NSDictionary>(archive->objectForKey("$top"));
  // The version must be an integer equal to 100000. A double or a boolean with that value is
  // refused, and so is an empty "$objects" table.
  if (!archiver || archiver->string() != "NSKeyedArchiver" || !version || version->type() == NSNumber::Type::Double ||
      version->type() == NSNumber::Type::Bool || version->longLongValue() != 100000 || !state_->objects ||
      !state_->top || state_->objects->empty()) {
    failWithError(readCorruptError("the data is not a keyed archive"));
    return;
  }
  // Slot 0 must be the text "$null", because UID 0 is read as the absent object without that slot
  // ever being looked at.
  auto null = as<NSString>(state_->objects->objectAtIndex(0));
  if (!null || null->string() != "$null") {
    failWithError(readCorruptError("the archive's first object is not $null"));
    return;
  }
  state_->progress.assign(state_->objects->count(), State::Progress::Unseen);
  state_->decoded.assign(state_->objects->count(), nullptr);
  // Starting the stack at `top` makes the caller's first decodeObject call look its key up in
  // "$top".
  state_->open.push_back(state_->top.get());
}

NSKeyedUnarchiver::~NSKeyedUnarchiver() = default;

void NSKeyedUnarchiver::failWithError(const Ref<Error>& error) {
  // A null error is replaced by a generic corrupt-archive error, so `error()` is never null once
  // the decoding has failed.
  if (!error_)
    error_ = error ? error : readCorruptError("decoding failed");
}

const Object* NSKeyedUnarchiver::value(std::string_view key) const {
  // After an error every key reads as absent, so containsValueForKey answers false and the scalar
  // decodes give 0.
  if (error_ || state_->open.empty())
    return nullptr;
  Id found = state_->open.back()->objectForKey(archiveKey(key));
  return found.get(); // the archive's dictionaries own their values for the coder's life
}

bool NSKeyedUnarchiver::containsValueForKey(std::string_view key) const {
  return value(key) != nullptr;
}

namespace {

// The allowed classes are joined like a set description, for example "{(NSString, NSNumber)}".
std::string classList(const std::vector<const ClassInfo*>& classes) {
  std::string out = "{(";
  for (std::size_t i = 0; i < classes.size(); ++i)
    out += (i ? ", " : "") + classes[i]->name();
  return out + ")}";
}

} // namespace

Id NSKeyedUnarchiver::decodeReference(const Id& reference, const std::vector<const ClassInfo*>* classes,
                                      std::string_view key) {
  if (error_)
    return nullptr;
  State& s = *state_;
  auto uid = as<PropertyListUID>(reference);
  // Only a UID is accepted as a reference, and it must be below the table's count. A plain number
  // under an object's key counts as a corrupt archive.
  if (!uid || uid->value() >= s.objects->count()) {
    failWithError(readCorruptError(Format("the value for key '%s' is no reference to an archived object", key)));
    return nullptr;
  }
  const std::uint64_t index = uid->value();
  // Index 0 is the absent object. It gives nullptr without any error, just like a missing key.
  if (index == 0)
    return nullptr;
  const Id& stored = s.objects->objectAtIndex(index);

  // The class first, and whether it may be decoded here, before anything is made.
  const ClassInfo* cls = nullptr;
  const NSDictionary* contents = nullptr;
  if (isInline(stored.get())) {
    cls = &stored->classInfo();
  } else if (auto* dictionary = dynamic_cast<const NSDictionary*>(stored.get())) {
    contents = dictionary;
    auto classUid = as<PropertyListUID>(dictionary->objectForKey("$class"));
    // The class entry must be in range and must not be the object itself, so an object cannot name
    // itself as its class.
    auto classEntry = classUid && classUid->value() < s.objects->count() && classUid->value() != index
                          ? as<NSDictionary>(s.objects->objectAtIndex(classUid->value()))
                          : nullptr;
    auto className = classEntry ? as<NSString>(classEntry->objectForKey("$classname")) : nullptr;
    if (!className) {
      failWithError(readCorruptError(Format("the object for key '%s' names no class", key)));
      return nullptr;
    }
    cls = className->string() == "NSObject" ? &Object::staticClassInfo()
                                            : ClassRegistry::shared().classNamed(className->string());
    if (!cls) {
      failWithError(readCorruptError(Format("cannot decode object of class (%s) for key (%s); the class may be defined "
                                            "in source code or a library that is not linked",
                                            className->string(), key)));
      return nullptr;
    }
  } else {
    failWithError(readCorruptError(Format("the object for key '%s' is neither a value nor an object", key)));
    return nullptr;
  }
  if (classes) {
    // The class is checked on every reference, even for an object that is already cached, because
    // each call brings its own list of allowed classes.
    const bool allowed = std::any_of(classes->begin(), classes->end(), [&](const ClassInfo* allowedClass) {
      return cls->isSubclassOfClass(*allowedClass);
    });
    if (!allowed) {
      failWithError(
          readCorruptError(Format("value for key '%s' was of unexpected class '%s'. Allowed classes are '%s'.", key,
                                  cls->name(), classList(*classes))));
      return nullptr;
    }
  } else if (requiresSecureCoding_) {
    failWithError(readCorruptError(
        Format("decoding the value for key '%s' names no allowed classes, which secure coding requires", key)));
    return nullptr;
  }
  // Strings, numbers and data are exempt from this check. Only objects written as dictionaries
  // must support secure coding.
  if (requiresSecureCoding_ && contents && !supportsSecureCoding(*cls)) {
    failWithError(readCorruptError(
        Format("the class '%s' of the value for key '%s' does not support secure coding", cls->name(), key)));
    return nullptr;
  }

  // A cached object is returned as it is, so an object that several keys refer to is made once and
  // then shared.
  if (s.progress[index] == State::Progress::Done)
    return s.decoded[index];
  // An object that is reached again while it is still being made, such as one that holds itself,
  // fails the whole decoding.
  if (s.progress[index] == State::Progress::Open) {
    failWithError(readCorruptError(Format("the object for key '%s' holds itself", key)));
    return nullptr;
  }
  if (!contents) {
    s.progress[index] = State::Progress::Done;
    s.decoded[index] = stored;
    return stored;
  }
  // `open` starts with `top`, so the count here includes it, just as the archiver's check counts
  // `top_`.
  if (s.open.size() > static_cast<std::size_t>(kMaxDepth)) {
    failWithError(readCorruptError("the archive's objects are nested too deep"));
    return nullptr;
  }

  s.progress[index] = State::Progress::Open;
  // While this object's dictionary is innermost, the nested decode calls and initWithCoder: read
  // its keys.
  s.open.push_back(contents);
  Id made;
  // As in the archiver, a class with its own coder methods is decoded through them, even when it
  // is a built-in class.
  const Builtin builtin = cls->instancesRespondToSelector("encodeWithCoder:") ? Builtin::None : builtinExactly(*cls);
  try {
    if (builtin != Builtin::None) {
      // The members of the platform's collections are decoded with the classes allowed for the collection.
      auto members = [&](const char* name, std::vector<Id>& out) -> bool {
        auto refs = as<NSArray>(contents->objectForKey(name));
        if (!refs) {
          failWithError(readCorruptError(Format("a %s without its %s", cls->name(), name)));
          return false;
        }
        out.clear();
        out.reserve(refs->count());
        for (const Id& ref : refs->objects()) {
          // The members are checked against the collection's own list of allowed classes. An array
          // of strings therefore needs NSString in that list as well as NSArray.
          Id member = decodeReference(ref, classes, name);
          if (error_)
            return false;
          // Collections cannot hold the absent object, so a member stored as UID 0 fails the
          // decoding.
          if (!member) {
            failWithError(readCorruptError(Format("a %s that holds an absent object", cls->name())));
            return false;
          }
          out.push_back(std::move(member));
        }
        return true;
      };
      switch (builtin) {
      case Builtin::Array:
      case Builtin::MutableArray: {
        std::vector<Id> items;
        if (members("NS.objects", items))
          made = builtin == Builtin::Array ? std::make_shared<NSArray>(std::move(items))
                                           : std::make_shared<NSMutableArray>(std::move(items));
        break;
      }
      case Builtin::Set:
      case Builtin::MutableSet: {
        std::vector<Id> items;
        if (members("NS.objects", items))
          made = builtin == Builtin::Set ? std::make_shared<NSSet>(items) : std::make_shared<NSMutableSet>(items);
        break;
      }
      case Builtin::Dictionary:
      case Builtin::MutableDictionary: {
        std::vector<Id> keys, values;
        if (!members("NS.keys", keys) || !members("NS.objects", values))
          break;
        // The keys and objects are paired by position. For example, 3 keys with 2 objects is
        // corrupt.
        if (keys.size() != values.size()) {
          failWithError(readCorruptError("a dictionary whose keys and objects differ in number"));
          break;
        }
        std::vector<NSDictionary::Entry> entries;
        entries.reserve(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i)
          entries.emplace_back(std::move(keys[i]), std::move(values[i]));
        made = builtin == Builtin::Dictionary ? std::make_shared<NSDictionary>(std::move(entries))
                                              : std::make_shared<NSMutableDictionary>(std::move(entries));
        break;
      }
      case Builtin::Date: {
        auto time = as<NSNumber>(contents->objectForKey("NS.time"));
        // Any number except a boolean gives the time, and an integer value is read as a double.
        if (time && time->type() != NSNumber::Type::Bool)
          made = NSDate::dateWithTimeIntervalSinceReferenceDate(time->doubleValue());
        else
          failWithError(readCorruptError("a date without its time"));
        break;
      }
      case Builtin::UUID: {
        auto bytes = as<NSData>(contents->objectForKey("NS.uuidbytes"));
        // The data must be exactly 16 bytes long. Any other length fails instead of being cut or
        // padded.
        if (bytes && bytes->length() == 16) {
          NSUUID::Bytes uuid;
          std::memcpy(uuid.data(), bytes->bytes(), 16);
          made = std::make_shared<NSUUID>(uuid);
        } else {
          failWithError(readCorruptError("a UUID without its 16 bytes"));
        }
        break;
      }
      case Builtin::Null:
        made = NSNull::null();
        break;
      case Builtin::Value: {
        auto type = as<NSString>(contents->objectForKey("NS.objctype"));
        auto bytes = as<NSData>(contents->objectForKey("NS.bytes"));
        const auto size = type ? sizeOfTypeEncoding(type->string()) : std::nullopt;
        // For example, a box whose type encoding is 8 bytes in size needs exactly 8 bytes of data.
        // An unknown encoding never matches.
        if (type && bytes && size && *size == bytes->length())
          made = NSValue::valueWithBytes(bytes->bytes(), type->string());
        else
          failWithError(readCorruptError("a value box whose type and bytes do not agree"));
        break;
      }
      case Builtin::None:
        break;
      }
    } else if (cls->classMethod("initWithCoder:")) {
      // The coder passes itself to the class's initialiser, which decodes from the dictionary
      // pushed above.
      made = cls->classObject()->performSelector("initWithCoder:", shared_from_this());
    } else {
      failWithError(readCorruptError(Format("the class '%s' cannot be unarchived", cls->name())));
    }
  } catch (const Exception& exception) {
    failWithError(
        readCorruptError(Format("decoding an object of class '%s' failed: %s", cls->name(), exception.reason())));
  }
  // The dictionary is popped before checking for an error, so the stack matches the nesting even
  // when this object failed.
  s.open.pop_back();
  if (error_)
    return nullptr;
  if (!made) {
    failWithError(
        readCorruptError(Format("the object of class '%s' for key '%s' could not be decoded", cls->name(), key)));
    return nullptr;
  }
  // An initialiser may return an object of another class, so the result is checked again, this
  // time as kind-of against the allowed classes.
  if (classes && !std::any_of(classes->begin(), classes->end(),
                              [&](const ClassInfo* allowedClass) { return made->isKindOfClass(*allowedClass); })) {
    failWithError(readCorruptError(
        Format("decoding the value for key '%s' made an object of unexpected class '%s'", key, made->className())));
    return nullptr;
  }
  s.progress[index] = State::Progress::Done;
  s.decoded[index] = made;
  return made;
}

Id NSKeyedUnarchiver::decodeObjectOfClasses(const std::vector<const ClassInfo*>& classes, std::string_view key) {
  if (error_)
    return nullptr;
  // A missing key gives nullptr without an error. Only a present key is resolved and checked.
  const Object* found = value(key);
  if (!found)
    return nullptr;
  // `value` only gives a raw pointer, so the owning Id is looked up again to pass it on.
  return decodeReference(state_->open.back()->objectForKey(archiveKey(key)), &classes, key);
}

Id NSKeyedUnarchiver::decodeObjectForKey(std::string_view key) {
  if (error_)
    return nullptr;
  const Object* found = value(key);
  if (!found)
    return nullptr;
  return decodeReference(state_->open.back()->objectForKey(archiveKey(key)), nullptr, key);
}

namespace {
const NSNumber* numberFor(NSKeyedUnarchiver& coder, const Object* found, std::string_view key) {
  // An absent key is not an error, and the caller gives 0 or false. A present value that is not a
  // number does fail the decoding.
  if (!found)
    return nullptr;
  auto* number = dynamic_cast<const NSNumber*>(found);
  if (!number)
    coder.failWithError(NSCoder::readCorruptError(Format("the value for key '%s' is not a number", key)));
  return number;
}
} // namespace

bool NSKeyedUnarchiver::decodeBoolForKey(std::string_view key) {
  auto* number = numberFor(*this, value(key), key);
  // Any number is accepted: a nonzero integer or double reads as true.
  return number && number->boolValue();
}

std::int64_t NSKeyedUnarchiver::decodeInt64ForKey(std::string_view key) {
  auto* number = numberFor(*this, value(key), key);
  return number ? number->longLongValue() : 0;
}

double NSKeyedUnarchiver::decodeDoubleForKey(std::string_view key) {
  auto* number = numberFor(*this, value(key), key);
  return number ? number->doubleValue() : 0.0;
}

Id NSKeyedUnarchiver::decodeTopObject(const std::vector<const ClassInfo*>* classes) {
  if (error_)
    return nullptr;
  // Reads the "root" key of "$top", which is where archivedDataWithRootObject stores the root.
  Id root = state_->top->objectForKey("root");
  if (!root) {
    failWithError(readCorruptError("the archive has no root object"));
    return nullptr;
  }
  Id decoded = decodeReference(root, classes, "root");
  // An error set by a nested object wins, even if decodeReference returned an object.
  return error_ ? nullptr : decoded;
}

namespace {
Id unarchive(const std::vector<const ClassInfo*>* classes, bool secure, const Ref<NSData>& data, Ref<Error>* error);
} // namespace

Id NSKeyedUnarchiver::unarchivedObjectOfClass(const ClassInfo& cls, const Ref<NSData>& data, Ref<Error>* error) {
  const std::vector<const ClassInfo*> classes{&cls};
  // The class-restricted entry points always require secure coding.
  return unarchive(&classes, true, data, error);
}

Id NSKeyedUnarchiver::unarchivedObjectOfClasses(const std::vector<const ClassInfo*>& classes, const Ref<NSData>& data,
                                                Ref<Error>* error) {
  return unarchive(&classes, true, data, error);
}

Id NSKeyedUnarchiver::unarchiveObjectWithData(const Ref<NSData>& data, Ref<Error>* error) {
  // This entry point passes no allowed classes and no secure coding, so any registered class can
  // be decoded.
  return unarchive(nullptr, false, data, error);
}

namespace {
Id unarchive(const std::vector<const ClassInfo*>* classes, bool secure, const Ref<NSData>& data, Ref<Error>* error) {
  Id root;
  Ref<Error> failure;
  try {
    // The constructor records format errors rather than throwing, so decodeTopObject then sees the
    // error and returns nullptr at once.
    auto coder = std::make_shared<NSKeyedUnarchiver>(data, secure);
    root = coder->decodeTopObject(classes);
    failure = coder->error();
  } catch (const std::bad_alloc&) {
    // Running out of memory while decoding is reported as a coder error instead of escaping to the
    // caller.
    failure = NSCoder::readCorruptError("the archive needs more memory than there is");
  }
  if (failure) {
    // `error` is written only on failure. On success it is left untouched.
    if (error)
      *error = failure;
    return nullptr;
  }
  return root;
}
} // namespace
