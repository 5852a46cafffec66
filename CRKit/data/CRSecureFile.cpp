/*
 * Turns scrambled file bytes back into plain contents: CRCyclicXor combines the input with the
 * key, then the result is inflated with the zlib algorithm under the kit's process-wide output
 * limit. The key is read once on first use and cached together with any error it produced, so a
 * bad setting gives the same error on every call. The path and bundle entry points only load bytes
 * and hand them to dataWithSecureData. The three data overloads wrap the out-parameter forms and
 * turn a failure into an ErrorException.
 */
#include "CRKit/data/CRSecureFile.h"

#include "CRKit/data/CRCyclicXor.h"
#include "CRKit/data/NSData+Compression.h"
#include "CRKit/errors/CRError.h"
#include "platform/foundation/files/FileReading.h"
#include "platform/foundation/values/ErrorException.h"
#include "platform/foundation/values/NSData+CompressionAlgorithm.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Exactly one of the two fields is set: the key bytes on success, the error otherwise.
struct KeySetting {
  Ref<NSData> key;
  Ref<Error> error;
};

KeySetting readKeySetting() {
  std::string key;
  std::string source;
  // The environment variable wins whenever it is set, even to an empty string, which then fails
  // the length check.
  if (const char* fromEnvironment = std::getenv(CRSecureFileKeyEnvironmentVariable)) {
    key = fromEnvironment;
    source = std::string("the environment variable ") + CRSecureFileKeyEnvironmentVariable;
  } else {
    auto text = as<NSString>(NSBundle::mainBundle()->objectForInfoDictionaryKey(CRSecureFileKeyInfoKey));
    if (!text)
      return {nullptr,
              CRError(CRErrorCodeInvalidArgument,
                      std::string("The secure-file key is not set: the main bundle's Info.plist has no text under ") +
                          CRSecureFileKeyInfoKey + " and " + CRSecureFileKeyEnvironmentVariable + " is not set")
                  .nsError()};
    key = text->string();
    source = std::string("the main bundle's Info.plist key ") + CRSecureFileKeyInfoKey;
  }
  // The length is counted in bytes, so 45 ASCII characters plus one character taking two bytes in
  // UTF-8 give 47 bytes, and the error reports both problems.
  bool ascii = true;
  for (unsigned char c : key)
    ascii = ascii && c < 0x80;
  if (key.size() != CRSecureFileKeyLength || !ascii)
    // The description says what is wrong with the key, never what it is.
    return {nullptr, CRError(CRErrorCodeInvalidArgument, "The secure-file key from " + source + " must be " +
                                                             std::to_string(CRSecureFileKeyLength) +
                                                             " ASCII characters; it has " + std::to_string(key.size()) +
                                                             " bytes" + (ascii ? "" : ", not all of them ASCII"))
                         .nsError()};
  // The key bytes are the characters' byte values, with no terminator.
  return {std::make_shared<NSData>(std::vector<std::uint8_t>(key.begin(), key.end())), nullptr};
}

const KeySetting& keySetting() {
  static const KeySetting* setting = new KeySetting(readKeySetting()); // read once, kept for the process's life
  return *setting;
}

// True for a resource name that stays inside the bundle's folder: relative, and no ".." among its parts.
bool staysInsideBundle(std::string_view name) {
  // For example, "sub/a.bin" passes, while "/etc/x" and "sub/../x" fail.
  const std::filesystem::path path{std::string(name)};
  if (path.is_absolute())
    return false;
  for (const auto& part : path)
    if (part == "..")
      return false;
  return true;
}

// Turns the nullptr-plus-error convention into an exception for the data overloads.
Ref<NSData> orThrow(Ref<NSData> data, const Ref<Error>& error) {
  if (!data)
    throw ErrorException(error);
  return data;
}

} // namespace

// The out-parameter is set only while the setting is unusable; a valid key leaves it untouched.
Ref<NSData> CRSecureFile::key(Ref<Error>* error) {
  const KeySetting& setting = keySetting();
  if (!setting.key)
    setError(error, setting.error);
  return setting.key;
}

// The XOR runs before decompression, so a wrong key shows up as a decompressor error rather than a
// key error.
Ref<NSData> CRSecureFile::dataWithSecureData(const NSData& secureData, Ref<Error>* error) {
  Ref<NSData> keyBytes = key(error);
  if (!keyBytes)
    return nullptr;
  Ref<NSData> compressed = CRCyclicXor(secureData, *keyBytes);
  return decompressedDataUsingAlgorithm(*compressed, NSDataCompressionAlgorithmZlib, error,
                                        cr_decompressionOutputLimit());
}

// A read failure returns here with the reader's error before the key is consulted, so a missing
// file is reported even when the key is also missing.
Ref<NSData> CRSecureFile::dataWithFilePath(std::string_view filePath, Ref<Error>* error) {
  Ref<NSData> stored = dataWithContentsOfFile(filePath, 0, error);
  if (!stored)
    return nullptr;
  return dataWithSecureData(*stored, error);
}

Ref<NSData> CRSecureFile::dataWithBundle(const NSBundle& bundle, std::string_view filePath, Ref<Error>* error) {
  // Names rejected by staysInsideBundle never reach pathForResource; they get the same not-found
  // error as a resource missing from the bundle.
  Ref<NSString> path = staysInsideBundle(filePath) ? bundle.pathForResource(filePath, "") : nullptr;
  if (!path) {
    setError(error, CRError(CRErrorCodeFileNotFound, "File at path " + std::string(filePath) +
                                                         " was not found in bundle " + bundle.description())
                        .nsError());
    return nullptr;
  }
  return dataWithFilePath(path->string(), error);
}

// Each overload owns a local error, so the exception carries the failure from this call.
Ref<NSData> CRSecureFile::data(const NSData& secureData) {
  Ref<Error> error;
  return orThrow(dataWithSecureData(secureData, &error), error);
}

Ref<NSData> CRSecureFile::data(std::string_view filePath) {
  Ref<Error> error;
  return orThrow(dataWithFilePath(filePath, &error), error);
}

Ref<NSData> CRSecureFile::data(const NSBundle& bundle, std::string_view filePath) {
  Ref<Error> error;
  return orThrow(dataWithBundle(bundle, filePath, &error), error);
}
