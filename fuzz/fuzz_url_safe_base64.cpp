// Arbitrary text to the URL-safe Base64 decoder, and arbitrary bytes through both encoders: what decodes encodes
// to a text that decodes to the same bytes, and every encoding decodes back strictly.
#include "CRKit/data/NSData+Encoding.h"
#include "platform/foundation/values/NSData+Base64.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = initWithURLSafeBase64EncodedString(text)) {
    auto again = initWithURLSafeBase64EncodedString(cr_urlSafeBase64(*decoded));
    if (!again || !again->isEqual(decoded.get()))
      std::abort();
  }
  const NSData bytes(std::vector<std::uint8_t>(data, data + size));
  auto standard = dataWithBase64EncodedString(cr_base64(bytes));
  auto urlSafe = initWithURLSafeBase64EncodedString(cr_urlSafeBase64(bytes));
  if (!standard || !urlSafe || !standard->isEqual(&bytes) || !urlSafe->isEqual(&bytes))
    std::abort();
  return 0;
}
