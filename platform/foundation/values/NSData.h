// NSData: an immutable byte buffer. NSMutableData adds appending and resizing.
//
//   auto data = NSData::dataWithBytes(bytes, size);
//   data->description();  // "{length = 3, bytes = 0x010203}"
//
// Reading a whole file into data lives in FileReading.h.
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <cstdint>
#include <span>
#include <vector>

class NSData : public Object {
  CR_OBJECT_CLASS(NSData, Object)

public:
  NSData() = default;
  explicit NSData(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  static Ref<NSData> dataWithBytes(const void* bytes, std::size_t length);
  static Ref<NSData> dataWithBytes(std::span<const std::uint8_t> bytes) {
    return dataWithBytes(bytes.data(), bytes.size());
  }

  const std::uint8_t* bytes() const { return bytes_.data(); }
  std::size_t length() const { return bytes_.size(); }
  std::span<const std::uint8_t> span() const { return bytes_; }
  const std::vector<std::uint8_t>& vector() const { return bytes_; }

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  // "{length = N, bytes = 0x...}"; long data shows its first and last bytes around " ... ".
  std::string description() const override;

protected:
  std::vector<std::uint8_t> bytes_;
};

class NSMutableData : public NSData {
  CR_OBJECT_CLASS(NSMutableData, NSData)

public:
  using NSData::NSData;
  std::uint8_t* mutableBytes() { return bytes_.data(); }
  std::vector<std::uint8_t>& mutableVector() { return bytes_; }
  void appendBytes(const void* bytes, std::size_t length);
  void setLength(std::size_t length) { bytes_.resize(length); }
};
