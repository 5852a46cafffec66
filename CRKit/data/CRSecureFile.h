// CRSecureFile: reads the application's secure files, resources shipped scrambled instead of as plain bytes. A
// secure file is the raw DEFLATE stream (RFC 1951, no zlib header or trailer) of the contents, combined with the
// secure-file key by CRCyclicXor from key byte 0; it has no header, length or checksum.
//
//   Ref<NSData> plain = CRSecureFile::data(*NSBundle::mainBundle(), "filters.bin");   // throws ErrorException
//   Ref<Error> error;
//   Ref<NSData> same = CRSecureFile::dataWithFilePath("/path/filters.bin", &error);  // nullptr and an error
//
// The key: 46 ASCII characters, the same for every secure file of the application and for the tool that makes
// them (tools/cr-secure-file). It is a setting, not part of the source: the environment variable
// CR_SECURE_FILE_KEY when set, otherwise the main bundle's Info.plist key "CRSecureFileKey". It is read once, on
// first use, and never logged or shown.
//
// Contract:
// - Each operation either returns the contents or fails with one error object, thrown wrapped in ErrorException
//   by `data`, stored in the optional out-parameter next to nullptr by the `dataWith...` forms:
//   - a missing key, or one that is not 46 ASCII characters: CRErrorCodeInvalidArgument, on every use;
//   - a file that cannot be read: the platform's read error unchanged (NSCocoaErrorDomain 260 for a missing one);
//   - a bundle without the resource: CRErrorCodeFileNotFound, described "File at path <name> was not found in
//     bundle <bundle>". A name that is absolute or climbs out with ".." is never looked up;
//   - bytes that do not unscramble to one whole DEFLATE stream (a wrong key, a file that is no secure file, a
//     truncated one, zero bytes) or that inflate past the kit's decompression limit (NSData+Compression.h): the
//     platform decompressor's error unchanged (NSCocoaErrorDomain 5377).
// - Stateless: no caches, no locks; safe from any thread. A file is held at most three times over in memory.
#pragma once

#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/values/Error.h"
#include "platform/foundation/values/NSData.h"

#include <string_view>

// The Info.plist key and the environment variable that hold the secure-file key.
inline constexpr const char* CRSecureFileKeyInfoKey = "CRSecureFileKey";
inline constexpr const char* CRSecureFileKeyEnvironmentVariable = "CR_SECURE_FILE_KEY";
inline constexpr std::size_t CRSecureFileKeyLength = 46;

class CRSecureFile {
public:
  CRSecureFile() = delete;

  static Ref<NSData> data(const NSData& secureData);
  static Ref<NSData> data(std::string_view filePath);
  static Ref<NSData> data(const NSBundle& bundle, std::string_view filePath);

  static Ref<NSData> dataWithSecureData(const NSData& secureData, Ref<Error>* error = nullptr);
  static Ref<NSData> dataWithFilePath(std::string_view filePath, Ref<Error>* error = nullptr);
  static Ref<NSData> dataWithBundle(const NSBundle& bundle, std::string_view filePath, Ref<Error>* error = nullptr);

  // The key bytes of the setting, or nullptr and the error that every operation reports while it is unusable.
  static Ref<NSData> key(Ref<Error>* error = nullptr);
};
