/*
 * Implements the runtime side of object enumerations: tables built from a field list, value lookup
 * by name and name lookup by value, boxing as type "Q" and unboxing any integer encoding, and
 * archiving. Generated class operations pass their receiving class into detail, while instance
 * methods build through makeEnumeration. Bad programmer input raises an assertion naming the
 * method, and bad archived input fails the coder instead.
 */
#include "CRKit/errors/CREnum.h"

#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/text/NSString.h"

#include <algorithm>
#include <cstring>

CR_DEFINE_CLASS(CREnum, Object)

namespace {
// Assertions name this source, as the kit's other assertion texts name theirs.
constexpr const char* kSourceFile = "CREnum";
} // namespace

// Names keep declaration order for fields(), the map pairs each name with its value boxed
// unsigned, and sortedValues serves the lowest and next-value walks; fields {A,2},{B,0} give names
// [A,B] and sorted values [0,2].
CREnumTables::CREnumTables(std::string enumName, std::initializer_list<std::pair<const char*, std::uint64_t>> fields)
    : enumName_(std::move(enumName)), fieldNamesToValues_(CRBidirectionalMap::map()) {
  for (const auto& [name, value] : fields) {
    fieldNames_.emplace_back(name);
    fieldNamesToValues_->setObject(NSNumber::numberWithUnsignedLongLong(value), Str(name));
    sortedValues_.push_back(value);
  }
  std::sort(sortedValues_.begin(), sortedValues_.end());
}

namespace detail {

std::uint64_t enumValueForName(const CREnumTables& tables, std::string_view name, const char* method) {
  // A result that is not an NSValue raises the parameter assertion naming the field and the
  // enumeration.
  Id boxed = tables.fieldNamesToValues()->objectForKeyedSubscript(Str(std::string(name)));
  auto box = as<NSValue>(boxed);
  if (!box)
    raiseParameterAssertion(
        "value", method, kSourceFile, __LINE__,
        Format("Field %@ does not exist in the enum %@", Str(std::string(name)), Str(tables.enumName())));
  return unboxEnumValue(*box, method);
}

std::optional<std::uint64_t> tryUnboxEnumValue(const NSValue& box) {
  const std::string& type = box.objCType();
  // Tried in this order; a 32-bit signed value is sign-extended, an unsigned one zero-extended.
  if (type == "i") {
    std::int32_t v = 0;
    box.getValue(&v, sizeof v);
    // Going through int64 sign-extends, so a boxed int32 of -1 becomes 0xFFFFFFFFFFFFFFFF, not
    // 0x00000000FFFFFFFF.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  }
  if (type == "l" || type == "q") {
    std::int64_t v = 0;
    box.getValue(&v, sizeof v);
    return static_cast<std::uint64_t>(v);
  }
  if (type == "I") {
    std::uint32_t v = 0;
    box.getValue(&v, sizeof v);
    return v;
  }
  if (type == "L" || type == "Q") {
    std::uint64_t v = 0;
    box.getValue(&v, sizeof v);
    return v;
  }
  // Any other encoding, such as a floating-point one, gives no value, and the caller then chooses
  // between raising and failing a coder.
  return std::nullopt;
}

std::uint64_t unboxEnumValue(const NSValue& box, const char* method) {
  auto value = tryUnboxEnumValue(box);
  if (!value)
    raiseInternalAssertion(kAssertionAlwaysFails, method, kSourceFile, __LINE__,
                           Format("Invalid type encoding for enum value: %s", box.objCType()));
  return *value;
}

Ref<NSValue> boxEnumValue(std::uint64_t value) {
  // The box is always type "Q", so it unboxes through the unsigned 64-bit branch with its bits
  // unchanged.
  return NSValue::valueWithBytes(&value, "Q");
}

void requireEnumBlock(bool present, const char* method) {
  if (!present)
    raiseParameterAssertion("block", method, kSourceFile, __LINE__);
}

Ref<CREnum> makeEnum(const ClassInfo& receiver, std::uint64_t value) {
  // Made blank by the runtime, then given its value before anyone else sees it.
  Ref<CREnum> made = receiver.instantiate<CREnum>();
  made->value_ = value;
  return made;
}

Ref<CREnum> enumWithName(const ClassInfo& receiver, const CREnumTables& tables, std::string_view name,
                         const char* method) {
  return makeEnum(receiver, enumValueForName(tables, name, method));
}

Ref<NSArray> enumFields(const ClassInfo& receiver, const CREnumTables& tables, const char* method) {
  std::vector<Id> objects;
  objects.reserve(tables.fieldNames().size());
  for (const auto& name : tables.fieldNames())
    objects.push_back(enumWithName(receiver, tables, name, method));
  return NSArray::arrayWithVector(std::move(objects));
}

} // namespace detail

std::string CREnum::name() const {
  auto name =
      as<NSString>(enumTables().fieldNamesToValues()->keyForObject(NSNumber::numberWithUnsignedLongLong(value_)));
  if (!name)
    raiseInternalAssertion("name", Format("-[%s name]", className()), kSourceFile, __LINE__,
                           Format("Name doesn't exist for value %ld", value_));
  return name->string();
}

Ref<CREnum> CREnum::enumWithNextValue() const {
  const auto& values = enumTables().sortedValues();
  // This is a linear search of the ascending values, and the next value is the element after the
  // match; with [0,1,5], value 1 gives 5 and value 5 gives nullptr.
  auto at = std::find(values.begin(), values.end(), value_);
  if (at == values.end()) {
    // The message is built from the description first, which itself raises for a value without a name.
    const std::string text = description();
    raiseInternalAssertion("selfIndex != NSNotFound", Format("-[%s enumWithNextValue]", className()), kSourceFile,
                           __LINE__, Format("Could not find mapping for enum value %s", text));
  }
  if (++at == values.end())
    return nullptr;
  return makeEnumeration(*at);
}

NSComparisonResult CREnum::compare(const CREnum& other) const {
  if (value_ < other.value_)
    return NSOrderedAscending;
  if (value_ > other.value_)
    return NSOrderedDescending;
  return NSOrderedSame;
}

bool CREnum::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* enumeration = dynamic_cast<const CREnum*>(other);
  // The class check makes equal values of two different enumerations unequal, while a subclass
  // object still equals its enumeration's object of the same value.
  return enumeration && enumeration->isKindOfClass(enumerationClass()) && enumeration->value_ == value_;
}

std::string CREnum::description() const {
  return Format("<%@: %p, %@: %lu>", Str(className()), static_cast<const void*>(this), Str(name()), value_);
}

void CREnum::encodeWithCoder(NSCoder& coder) const {
  coder.encodeObject(detail::boxEnumValue(value_), "value");
}

std::optional<std::uint64_t> CREnum::decodeValue(NSCoder& coder, const CREnumTables& tables) {
  auto box = as<NSValue>(coder.decodeObjectOfClass(NSValue::staticClassInfo(), "value"));
  // An error already set during decoding ends the call here, so the coder keeps that first error.
  if (coder.error())
    return std::nullopt;
  if (!box) {
    coder.failWithError(NSCoder::readCorruptError(Format("%s: the archive holds no value", tables.enumName())));
    return std::nullopt;
  }
  auto value = detail::tryUnboxEnumValue(*box);
  // A non-integer encoding fails the coder and returns the empty optional, so initWithCoder gives
  // no object.
  if (!value)
    coder.failWithError(
        NSCoder::readCorruptError(Format("%s: the archived value has the type encoding \"%s\", not an integer one",
                                         tables.enumName(), box->objCType())));
  return value;
}
