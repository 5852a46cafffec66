// The kit's twenty error codes and their registered descriptions, written out here rather than taken from the kit's
// own table, so that a test compares the registry with the names users rely on.
#pragma once

#include <array>

inline constexpr std::array<const char*, 20> kKitCodeNames = {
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
