/*
 * Registers NSData and NSMutableData with the class registry and implements their byte operations:
 * building, comparing, hashing, describing and appending. Both classes keep their bytes in the
 * inherited bytes_ vector, so every operation here reads or grows that one vector.
 */
#include "platform/foundation/values/NSData.h"

#include "platform/foundation/runtime/ClassRegistry.h"

#include <cstring>

CR_DEFINE_CLASS_WITH(NSData, Object, [](ClassInfo& c) {
  c.addProtocol("NSCopying");
  c.setFactory([] { return std::make_shared<NSData>(); });
})
CR_DEFINE_CLASS_WITH(NSMutableData, NSData, [](ClassInfo& c) {
  // Copying mutable data gives an immutable NSData over a copy of the vector, so later appends to
  // the original don't show in the copy.
  c.setCopier([](const Object& o) -> Id { return std::make_shared<NSData>(static_cast<const NSData&>(o).vector()); });
  c.setFactory([] { return std::make_shared<NSMutableData>(); });
})

Ref<NSData> NSData::dataWithBytes(const void* bytes, std::size_t length) {
  auto* p = static_cast<const std::uint8_t*>(bytes);
  // With a zero length the pointer is never read, so callers may pass nullptr with 0.
  return std::make_shared<NSData>(length ? std::vector<std::uint8_t>(p, p + length) : std::vector<std::uint8_t>());
}

bool NSData::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* data = dynamic_cast<const NSData*>(other);
  // Equal when the other object is any NSData, mutable or not, holding the same bytes in the same
  // order.
  return data && data->bytes_ == bytes_;
}

std::size_t NSData::hash() const {
  // FNV-1a over at most the first 80 bytes: cheap, and equal data hash alike.
  std::size_t h = 1469598103934665603ULL;
  // Data that differ only after byte 80 and have the same length hash alike; isEqual still tells
  // them apart.
  std::size_t n = bytes_.size() < 80 ? bytes_.size() : 80;
  for (std::size_t i = 0; i < n; ++i)
    h = (h ^ bytes_[i]) * 1099511628211ULL;
  return h ^ bytes_.size();
}

std::string NSData::description() const {
  static const char* digits = "0123456789abcdef";
  auto hex = [&](std::string& out, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      out.push_back(digits[bytes_[i] >> 4]);
      out.push_back(digits[bytes_[i] & 15]);
    }
  };
  std::string out = "{length = " + std::to_string(bytes_.size()) + ", bytes = 0x";
  // Up to 24 bytes are shown whole; longer data shows bytes 0–15 and the last 8, so 30 bytes show
  // 0–15, " ... ", then 22–29.
  if (bytes_.size() <= 24) {
    hex(out, 0, bytes_.size());
  } else {
    hex(out, 0, 16);
    out += " ... ";
    hex(out, bytes_.size() - 8, bytes_.size());
  }
  out += "}";
  return out;
}

void NSMutableData::appendBytes(const void* bytes, std::size_t length) {
  // A zero length returns before the pointer is touched, as in dataWithBytes.
  if (!length)
    return;
  auto* p = static_cast<const std::uint8_t*>(bytes);
  bytes_.insert(bytes_.end(), p, p + length);
}
