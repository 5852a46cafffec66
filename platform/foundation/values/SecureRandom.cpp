#include "platform/foundation/values/SecureRandom.h"

#include <openssl/rand.h>

#include "platform/foundation/runtime/Precondition.h"

std::uint32_t arc4randomValue() {
  std::uint32_t value = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
    preconditionFailure("arc4random: the secure random generator failed");
  }
  return value;
}

std::uint32_t arc4randomUniform(std::uint32_t upperBound) {
  if (upperBound < 2)
    return 0;
  // Values below 2^32 mod upperBound would make the low results more likely; drawing again past them leaves a range
  // that is a whole multiple of upperBound.
  const std::uint32_t threshold = static_cast<std::uint32_t>(-upperBound) % upperBound;
  for (;;) {
    std::uint32_t value = arc4randomValue();
    if (value >= threshold)
      return value % upperBound;
  }
}
