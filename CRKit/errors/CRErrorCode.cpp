#include "CRKit/errors/CRErrorCode.h"

#include "CRKit/errors/CRErrorCodesRegistry.h"
#include "platform/foundation/NSNumber.h"

#include <array>

namespace {
constexpr std::array<const char*, 20> kNames = {
    "CRErrorCodeObjectCreationFailed",
    "CRErrorCodeFileUnknownError",
    "CRErrorCodeFileNotFound",
    "CRErrorCodeFileAlreadyExists",
    "CRErrorCodeFileReadFailed",
    "CRErrorCodeFileWriteFailed",
    "CRErrorCodeFileRemovalFailed",
    "CRErrorCodePOSIX",
    "CRErrorCodeBadHeader",
    "CRErrorCodeNullValueGiven",
    "CRErrorCodeCompressionFailed",
    "CRErrorCodeDecryptionFailed",
    "CRErrorCodeHexDecodingFailed",
    "CRErrorCodeInvalidArgument",
    "CRErrorCodeExceptionRaised",
    "CRErrorCodeEncryptionFailed",
    "CRErrorCodeKeychainStorageOperationFailed",
    "CRErrorCodeOperationCancelled",
    "CRErrorCodeDecodingFailed",
    "CRErrorCodeDownloadFailed",
};
static_assert(CRErrorCodeDownloadFailed - CRErrorCodeObjectCreationFailed + 1 == kNames.size());

// Registers the kit's block when the program loads, so that every error made later, even by load-time code of
// other files, finds its description.
struct KitErrorCodesRegistration {
  KitErrorCodesRegistration() {
    auto codes = NSMutableDictionary::dictionary();
    for (std::size_t i = 0; i < kNames.size(); ++i)
      codes->setObject(Str(kNames[i]),
                       NSNumber::numberWithLongLong(CRErrorCodeObjectCreationFailed + static_cast<std::int64_t>(i)));
    CRErrorCodesRegistry::sharedRegistry().registerErrorCodes(codes);
  }
};
const KitErrorCodesRegistration kitErrorCodesRegistration;
} // namespace

const char* CRErrorCodeName(CRErrorCode code) {
  std::int64_t index = code - CRErrorCodeObjectCreationFailed;
  if (index < 0 || index >= static_cast<std::int64_t>(kNames.size()))
    return nullptr;
  return kNames[static_cast<std::size_t>(index)];
}
