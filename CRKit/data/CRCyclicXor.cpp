#include "CRKit/data/CRCyclicXor.h"

#include "platform/foundation/runtime/Precondition.h"

Ref<NSData> CRCyclicXor(const NSData& data, const NSData& key) {
  crPrecondition(!key.vector().empty(), "CRKit/CRCyclicXor: Fatal error: Key must not be empty");
  const std::size_t n = data.length();
  const std::size_t k = key.length();
  std::vector<std::uint8_t> out(n);
  const std::uint8_t* in = data.bytes();
  const std::uint8_t* keyBytes = key.bytes();
  // The key position wraps by comparison rather than by a division per byte.
  for (std::size_t i = 0, j = 0; i < n; ++i) {
    out[i] = in[i] ^ keyBytes[j];
    if (++j == k)
      j = 0;
  }
  return std::make_shared<NSData>(std::move(out));
}
