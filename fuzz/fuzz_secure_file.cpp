// Arbitrary bytes as secure data under a fixed test key: the result is the contents or the decompressor's error,
// with output capped by the kit's decompression limit so that bombs stay small.
#include "CRKit/data/CRSecureFile.h"
#include "CRKit/data/NSData+Compression.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("CR_SECURE_FILE_KEY", "fuzzing-key-of-forty-six-ascii-characters-0000", 1);
  cr_setDecompressionOutputLimit(std::size_t(32) << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const NSData secure(std::vector<std::uint8_t>(data, data + size));
  Ref<Error> error;
  auto plain = CRSecureFile::dataWithSecureData(secure, &error);
  if (!plain && !error)
    std::abort();
  if (plain && plain->length() > cr_decompressionOutputLimit())
    std::abort();
  return 0;
}
