#include "CRKit/errors/CRErrorCode.h"

#include "CRKit/errors/CRErrorCodesRegistry.h"
#include "CRKit/errors/internal/KitErrorCodes.h"
#include "platform/foundation/runtime/NSNumber.h"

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

// The registry exists, with the kit's codes in it, before `main`: load-time code of other files that makes errors
// finds the descriptions in any order of initialisation, since the registry registers them on its first use.
[[maybe_unused]] const bool kitErrorCodesRegisteredAtLoad = (CRErrorCodesRegistry::sharedRegistry(), true);
} // namespace

Ref<NSDictionary> detail::kitErrorCodes() {
  auto codes = NSMutableDictionary::dictionary();
  for (std::size_t i = 0; i < kNames.size(); ++i)
    codes->setObject(Str(kNames[i]),
                     NSNumber::numberWithLongLong(CRErrorCodeObjectCreationFailed + static_cast<std::int64_t>(i)));
  return codes;
}

const char* CRErrorCodeName(CRErrorCode code) {
  std::int64_t index = code - CRErrorCodeObjectCreationFailed;
  if (index < 0 || index >= static_cast<std::int64_t>(kNames.size()))
    return nullptr;
  return kNames[static_cast<std::size_t>(index)];
}
