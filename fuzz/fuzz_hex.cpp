// Arbitrary text to the kit's hex decoder: it decodes, or fails with a description that is valid UTF-8; what it
// decodes encodes back to the upper-case form of the text.
#include "CRKit/data/NSData+Encoding.h"
#include "CRKit/errors/NSError+CRKit.h"
#include "FuzzSupport.h"

#include <cctype>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Ref<Error> error;
  auto decoded = cr_dataWithHexString(text, &error);
  if (!decoded) {
    auto description = cr_errorDescription(error);
    if (!description || !fuzzing::isValidUTF8(description->string()))
      std::abort();
    return 0;
  }
  std::string upper = text;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (decoded->length() * 2 != size || cr_hexString(*decoded) != upper)
    std::abort();
  return 0;
}
