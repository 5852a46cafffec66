// CREnum: an enumeration whose values are objects: each knows its name, can be made from its name, compared, copied,
// archived (secure coding), enumerated in declaration or value order, and boxed into an NSValue and back.
//
// An enumeration is declared from one list of fields (name, value) and gets every operation from it:
//
//   // header
//   #define MY_COLOR_FIELDS(X) X(MyColorRed, 0) X(MyColorGreen, 1)
//   CR_DECLARE_ENUM(MyColor, MY_COLOR_FIELDS)
//   // source
//   CR_DEFINE_ENUM(MyColor, MY_COLOR_FIELDS)
//
//   auto green = MyColor::enumWithName("MyColorGreen");   // value 1; an unknown name raises
//   MyColor::MyColorRed()->enumWithNextValue();           // green; nullptr after the highest value
//   auto box = valueWithMyColor(1);                        // NSValue, type "Q"
//   MyColorValue(*box);                                    // 1
//
// Class-level operations are static members of the enumeration class. `enumWithName`, `initWithName`, `fields`, the
// per-field accessors and the enumerations by object make objects of the class they are called on: a subclass
// declared with CR_DECLARE_ENUM_SUBCLASS gets its own, and so does any subclass's class object performing "fields"
// or "enumWithName:" through the runtime (ClassRegistry.h, the receiving class). `enumWithValue`,
// `enumWithLowestValue`, `enumWithNextValue`, copies and decoding by the enumeration make objects of the enumeration
// class itself. Construction by value is unchecked: an
// object may hold a value without a name, whose `name`, `description` and `enumWithNextValue` then raise
// NSInternalInconsistencyException ("Name doesn't exist for value %ld"); `value`, `hash`, `isEqual`, `compare`,
// copying and archiving still work. An unknown name raises NSInvalidArgumentException ("Field %@ does not exist in
// the enum %@"), an absent callback NSInvalidArgumentException (condition "block"), unboxing a box of another type
// encoding NSInternalInconsistencyException ("Invalid type encoding for enum value: %s").
//
// Archives store the value under "value" as an NSValue of type "Q". Decoding an archive is outside input: a missing
// box, a box of another class or of a type encoding the enumeration cannot read fails the decoding with the coder's
// error (NSCocoaErrorDomain 4864) and gives no object, instead of raising. The tables behind an enumeration are
// built once, on first use, and then only read; objects are immutable: everything is safe from any thread.
#pragma once

#include "CRKit/collections/CRBidirectionalMap.h"
#include "platform/foundation/archiving/NSCoder.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/runtime/NSValue.h"
#include "platform/foundation/text/NSString.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The fixed tables of one enumeration: its fields in declaration order and the name <-> value map.
class CREnumTables {
public:
  CREnumTables(std::string enumName, std::initializer_list<std::pair<const char*, std::uint64_t>> fields);

  const std::string& enumName() const { return enumName_; }
  const std::vector<std::string>& fieldNames() const { return fieldNames_; }
  // Field name (NSString) -> value (NSNumber, unsigned). Shared: callers must not change it.
  const Ref<CRBidirectionalMap>& fieldNamesToValues() const { return fieldNamesToValues_; }
  // The declared values in ascending order.
  const std::vector<std::uint64_t>& sortedValues() const { return sortedValues_; }

private:
  std::string enumName_;
  std::vector<std::string> fieldNames_;
  Ref<CRBidirectionalMap> fieldNamesToValues_;
  std::vector<std::uint64_t> sortedValues_;
};

class CREnum;
namespace detail {
// A new object of `receiver`, an enumeration class or a subclass of one, holding `value`.
Ref<CREnum> makeEnum(const ClassInfo& receiver, std::uint64_t value);
} // namespace detail

class CREnum : public Object {
  CR_OBJECT_CLASS(CREnum, Object)

public:
  std::uint64_t value() const { return value_; }
  // The field name of the value; raises NSInternalInconsistencyException when it has none.
  std::string name() const;
  // The object of the next higher declared value (of the enumeration class), or nullptr after the highest.
  Ref<CREnum> enumWithNextValue() const;
  // Ascending (-1) when this value is smaller, descending (1) when larger, same (0) when equal; unsigned.
  NSComparisonResult compare(const CREnum& other) const;
  // A new object of the enumeration class with the same value.
  Ref<CREnum> copy() const { return makeEnumeration(value_); }

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override { return static_cast<std::size_t>(value_); }
  // "<ClassName: 0x..., name: value>"; raises like `name` for a value without a name.
  std::string description() const override;

  void encodeWithCoder(NSCoder& coder) const;
  // The value stored by `encodeWithCoder`, or std::nullopt after failing the coder (missing or unreadable box).
  static std::optional<std::uint64_t> decodeValue(NSCoder& coder, const CREnumTables& tables);

  // What the enumeration class declares.
  virtual const CREnumTables& enumTables() const = 0;
  virtual const ClassInfo& enumerationClass() const = 0;

protected:
  explicit CREnum(std::uint64_t value) : value_(value) {}
  // A new object of the enumeration class itself.
  virtual Ref<CREnum> makeEnumeration(std::uint64_t value) const = 0;

private:
  friend Ref<CREnum> detail::makeEnum(const ClassInfo& receiver, std::uint64_t value);
  std::uint64_t value_;
};

namespace detail {
// The shared parts of the generated operations.
std::uint64_t enumValueForName(const CREnumTables& tables, std::string_view name, const char* method);
std::uint64_t unboxEnumValue(const NSValue& box, const char* method);
// The value unboxed, or std::nullopt for a box whose type encoding cannot hold an enumeration value.
std::optional<std::uint64_t> tryUnboxEnumValue(const NSValue& box);
Ref<NSValue> boxEnumValue(std::uint64_t value);
void requireEnumBlock(bool present, const char* method);
// The class-level operations that build the receiving class.
Ref<CREnum> enumWithName(const ClassInfo& receiver, const CREnumTables& tables, std::string_view name,
                         const char* method);
Ref<NSArray> enumFields(const ClassInfo& receiver, const CREnumTables& tables, const char* method);
// Their forms in the class method table, registered once per enumeration.
template <class E> Ref<NSArray> enumFieldsMethod(const ClassInfo& receiver) {
  return enumFields(receiver, E::tables(), E::kInitWithNameMethod);
}
template <class E> Id enumWithNameMethod(const ClassInfo& receiver, Ref<NSString> name) {
  return enumWithName(receiver, E::tables(), name ? std::string_view(name->string()) : std::string_view(),
                      E::kInitWithNameMethod);
}
} // namespace detail

// The class-level operations of an enumeration `Self` whose fields and name come from `Tables`.
// The operations that build the receiving class are declared by the macros below, in every class of the family.
template <class Self> class CREnumOf : public CREnum {
public:
  static Ref<Self> enumWithValue(std::uint64_t value) { return std::make_shared<Self>(value); }
  static Ref<Self> enumWithLowestValue() { return enumWithValue(Self::tables().sortedValues().front()); }
  static const Ref<CRBidirectionalMap>& fieldNamesToValues() { return Self::tables().fieldNamesToValues(); }
  static void enumerateSortedValuesUsingBlock(const std::function<void(std::uint64_t)>& block) {
    detail::requireEnumBlock(static_cast<bool>(block), Self::kEnumerateSortedMethod);
    for (std::uint64_t value : Self::tables().sortedValues())
      block(value);
  }
  static bool supportsSecureCoding() { return true; }

  Ref<Self> enumWithNextValue() const { return std::static_pointer_cast<Self>(CREnum::enumWithNextValue()); }
  Ref<Self> copy() const { return std::static_pointer_cast<Self>(CREnum::copy()); }

  const CREnumTables& enumTables() const override { return Self::tables(); }
  const ClassInfo& enumerationClass() const override { return Self::staticClassInfo(); }

protected:
  explicit CREnumOf(std::uint64_t value) : CREnum(value) {}
  Ref<CREnum> makeEnumeration(std::uint64_t value) const override { return std::make_shared<Self>(value); }
};

#define CR_DETAIL_ENUM_ACCESSOR(Field, Value)                                                                          \
  static Ref<Self> Field() {                                                                                           \
    return enumWithName(#Field);                                                                                       \
  }

// The class-level operations that build the receiving class `Name`, declared again by every class of the family so
// that each passes its own class (ClassRegistry.h).
#define CR_DETAIL_ENUM_RECEIVER_OPERATIONS(Name, FIELDS)                                                               \
  /* A new object of this class for `name`; raises for an unknown name. */                                             \
  static Ref<Name> initWithName(std::string_view name) {                                                               \
    return std::static_pointer_cast<Name>(                                                                             \
        detail::enumWithName(staticClassInfo(), tables(), name, kInitWithNameMethod));                                 \
  }                                                                                                                    \
  static Ref<Name> enumWithName(std::string_view name) {                                                               \
    return initWithName(name);                                                                                         \
  }                                                                                                                    \
  /* One new object of this class per field, in declaration order. */                                                  \
  static Ref<NSArray> fields() {                                                                                       \
    return detail::enumFields(staticClassInfo(), tables(), kInitWithNameMethod);                                       \
  }                                                                                                                    \
  static void enumerateValuesUsingBlock(const std::function<void(std::uint64_t)>& block) {                             \
    detail::requireEnumBlock(static_cast<bool>(block), kEnumerateValuesMethod);                                        \
    enumerateEnumUsingBlock([&](const Ref<Name>& object) { block(object->value()); });                                 \
  }                                                                                                                    \
  static void enumerateEnumUsingBlock(const std::function<void(const Ref<Name>&)>& block) {                            \
    detail::requireEnumBlock(static_cast<bool>(block), kEnumerateEnumMethod);                                          \
    const Ref<NSArray> all = fields();                                                                                 \
    for (const Id& object : all->objects())                                                                            \
      block(std::static_pointer_cast<Name>(object));                                                                   \
  }                                                                                                                    \
  FIELDS(CR_DETAIL_ENUM_ACCESSOR)

// Declares the enumeration class `Name` from `FIELDS`, a macro taking X and giving X(FieldName, value) per field,
// with its boxing operations `valueWith<Name>(value)` and `<Name>Value(box)`. Further member declarations of the
// class may follow the field list.
#define CR_DECLARE_ENUM(Name, FIELDS, ...)                                                                             \
  class Name : public CREnumOf<Name> {                                                                                 \
    CR_OBJECT_CLASS(Name, CREnum)                                                                                      \
                                                                                                                       \
  public:                                                                                                              \
    using Self = Name;                                                                                                 \
    explicit Name(std::uint64_t value) : CREnumOf<Name>(value) {}                                                      \
    static const CREnumTables& tables();                                                                               \
    static Id initWithCoder(NSCoder& coder);                                                                           \
    static constexpr const char* kInitWithNameMethod = "-[" #Name " initWithName:]";                                   \
    static constexpr const char* kEnumerateSortedMethod = "+[" #Name " enumerateSortedValuesUsingBlock:]";             \
    static constexpr const char* kEnumerateValuesMethod = "+[" #Name " enumerateValuesUsingBlock:]";                   \
    static constexpr const char* kEnumerateEnumMethod = "+[" #Name " enumerateEnumUsingBlock:]";                       \
    CR_DETAIL_ENUM_RECEIVER_OPERATIONS(Name, FIELDS)                                                                   \
    __VA_ARGS__                                                                                                        \
  };                                                                                                                   \
  Ref<NSValue> valueWith##Name(std::uint64_t value);                                                                   \
  std::uint64_t Name##Value(const NSValue& box);

#define CR_DETAIL_ENUM_FIELD_ENTRY(Field, Value) {#Field, Value},

// Defines what CR_DECLARE_ENUM declared; in one source file, with the same field list.
#define CR_DEFINE_ENUM(Name, FIELDS)                                                                                   \
  const CREnumTables& Name::tables() {                                                                                 \
    static const CREnumTables made(#Name, {FIELDS(CR_DETAIL_ENUM_FIELD_ENTRY)});                                       \
    return made;                                                                                                       \
  }                                                                                                                    \
  Id Name::initWithCoder(NSCoder& coder) {                                                                             \
    auto value = CREnum::decodeValue(coder, tables());                                                                 \
    return value ? std::make_shared<Name>(*value) : nullptr;                                                           \
  }                                                                                                                    \
  CR_DEFINE_CLASS_WITH(Name, CREnum, [](ClassInfo& c) {                                                                \
    c.addProtocol("CREnum");                                                                                           \
    c.addProtocol("NSCopying");                                                                                        \
    c.setDefaultConstruction([] { return Id(std::make_shared<Name>(0)); });                                            \
    c.addClassMethod("fields", &detail::enumFieldsMethod<Name>);                                                       \
    c.addClassMethod("enumWithName:", &detail::enumWithNameMethod<Name>);                                              \
    c.setCopier([](const Object& object) -> Id { return static_cast<const Name&>(object).copy(); });                   \
    addSecureCoding<Name>(c);                                                                                          \
  })                                                                                                                   \
  Ref<NSValue> valueWith##Name(std::uint64_t value) {                                                                  \
    return detail::boxEnumValue(value);                                                                                \
  }                                                                                                                    \
  std::uint64_t Name##Value(const NSValue& box) {                                                                      \
    return detail::unboxEnumValue(box, "-[NSValue(" #Name ") " #Name "Value]");                                        \
  }

// A subclass of an enumeration: the operations that build the receiving class (`enumWithName`, `fields`, the
// per-field accessors, the enumerations by object) and decoding make objects of the subclass; everything else is the
// enumeration's. Declare with CR_DECLARE_ENUM_SUBCLASS inside the class body, giving the enumeration's field list,
// and define with CR_DEFINE_ENUM_SUBCLASS.
#define CR_DECLARE_ENUM_SUBCLASS(Name, Enumeration, FIELDS)                                                            \
  CR_OBJECT_CLASS(Name, Enumeration)                                                                                   \
                                                                                                                       \
public:                                                                                                                \
  using Self = Name;                                                                                                   \
  explicit Name(std::uint64_t value) : Enumeration(value) {}                                                           \
  CR_DETAIL_ENUM_RECEIVER_OPERATIONS(Name, FIELDS)                                                                     \
  static Id initWithCoder(NSCoder& coder) {                                                                            \
    auto value = CREnum::decodeValue(coder, tables());                                                                 \
    return value ? std::make_shared<Name>(*value) : nullptr;                                                           \
  }

#define CR_DEFINE_ENUM_SUBCLASS(Name, Enumeration)                                                                     \
  CR_DEFINE_CLASS_WITH(Name, Enumeration, [](ClassInfo& c) {                                                           \
    c.setDefaultConstruction([] { return Id(std::make_shared<Name>(0)); });                                            \
    addSecureCoding<Name>(c);                                                                                          \
  })
