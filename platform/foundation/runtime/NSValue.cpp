/*
 * Boxes a copy of a plain value's bytes together with its type encoding in an immutable payload,
 * whose size comes from sizeOfTypeEncoding. The accessors, equality, hash and description all read
 * that payload. Subclasses such as NSNumber keep no payload, so every method here also handles its
 * absence.
 */
#include "platform/foundation/runtime/NSValue.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/MethodSignature.h"

#include <cstring>

CR_DEFINE_CLASS_WITH(NSValue, Object, [](ClassInfo& c) { c.addProtocol("NSCopying"); })

namespace {
// The type reported when there is no payload; built once and never destroyed.
const std::string& noType() {
  static const auto* empty = new std::string();
  return *empty;
}
} // namespace

Ref<NSValue> NSValue::valueWithBytes(const void* bytes, std::string_view objCType) {
  auto size = sizeOfTypeEncoding(objCType);
  if (!size)
    throw Exception(NSInvalidArgumentException,
                    Format("+[NSValue valueWithBytes:objCType:]: cannot read the type encoding \"%s\"", objCType));
  // Null bytes are allowed only for a zero-size type such as "v" or an opaque structure.
  if (!bytes && *size)
    throw Exception(NSInvalidArgumentException, "+[NSValue valueWithBytes:objCType:]: no bytes to box");
  auto value = Ref<NSValue>(new NSValue());
  const auto* begin = static_cast<const std::uint8_t*>(bytes);
  value->payload_ =
      std::make_unique<const Payload>(Payload{std::string(objCType), std::vector<std::uint8_t>(begin, begin + *size)});
  return value;
}

const std::string& NSValue::objCType() const {
  return payload_ ? payload_->type : noType();
}

void NSValue::getValue(void* buffer, std::size_t size) const {
  std::size_t stored = payload_ ? payload_->bytes.size() : 0;
  // Without a payload only a size of 0 is accepted, and nothing is copied.
  if (size != stored)
    throw Exception(NSInvalidArgumentException,
                    Format("-[NSValue getValue:size:]: the value holds %zu bytes, not %zu", stored, size));
  if (stored)
    std::memcpy(buffer, payload_->bytes.data(), stored);
}

bool NSValue::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* value = dynamic_cast<const NSValue*>(other);
  // A box without a payload equals nothing but itself.
  if (!value || !payload_ || !value->payload_)
    return false;
  return payload_->type == value->payload_->type && payload_->bytes == value->payload_->bytes;
}

std::size_t NSValue::hash() const {
  if (!payload_)
    return 0;
  std::string_view bytes(reinterpret_cast<const char*>(payload_->bytes.data()), payload_->bytes.size());
  // The bytes and the type are hashed separately and combined, matching isEqual, which needs both
  // to agree.
  return std::hash<std::string_view>()(bytes) ^ std::hash<std::string>()(payload_->type);
}

std::string NSValue::description() const {
  std::string text = "<";
  if (payload_) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < payload_->bytes.size(); ++i) {
      if (i && i % 4 == 0)
        text += ' ';
      text += kDigits[payload_->bytes[i] >> 4];
      text += kDigits[payload_->bytes[i] & 15];
    }
  }
  return text + ">";
}
