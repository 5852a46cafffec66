// CRErrorCode: the kit's own block of error codes, each with its name as description, registered in
// CRErrorCodesRegistry when the shared registry is made (on its first use, at the latest before `main` runs).
//
//   auto error = cr_errorWithCode(CRErrorCodeFileNotFound);  // carries "CRErrorCodeFileNotFound"
//
// Code blocks: a product built on the kit picks a product identifier and numbers its codes from
// CRErrorCodeBlockStart(identifier), registering them the same way; the registry's clash check keeps blocks apart.
// The kit's identifier is 0, so its codes are 0 to 19.
#pragma once

#include <cstdint>

inline constexpr std::int64_t CRErrorCodeBlockSize = 1000;
constexpr std::int64_t CRErrorCodeBlockStart(std::int64_t productID) {
  return productID * CRErrorCodeBlockSize;
}

inline constexpr std::int64_t CRKitErrorCodeProductID = 0;

enum CRErrorCode : std::int64_t {
  CRErrorCodeObjectCreationFailed = CRErrorCodeBlockStart(CRKitErrorCodeProductID),
  CRErrorCodeFileUnknownError,
  CRErrorCodeFileNotFound,
  CRErrorCodeFileAlreadyExists,
  CRErrorCodeFileReadFailed,
  CRErrorCodeFileWriteFailed,
  CRErrorCodeFileRemovalFailed,
  CRErrorCodePOSIX,
  CRErrorCodeBadHeader,
  CRErrorCodeNullValueGiven,
  CRErrorCodeCompressionFailed,
  CRErrorCodeDecryptionFailed,
  CRErrorCodeHexDecodingFailed,
  CRErrorCodeInvalidArgument,
  CRErrorCodeExceptionRaised,
  CRErrorCodeEncryptionFailed,
  CRErrorCodeKeychainStorageOperationFailed,
  CRErrorCodeOperationCancelled,
  CRErrorCodeDecodingFailed,
  CRErrorCodeDownloadFailed,
};

// The registered description (the name) of a kit code; nullptr for a value outside the block.
const char* CRErrorCodeName(CRErrorCode code);
