// NSData+Encryption: AES encryption in CBC mode with PKCS#7 padding, in a self-describing envelope that carries
// its initialisation vector: bytes 0-15 are the IV, the rest is the ciphertext. The key is not part of it.
//
//   Ref<Error> error;
//   Ref<NSData> envelope = cr_encryptWithKey(*plain, *key, *iv, &error);   // 16 + 16 * (plain / 16 + 1) bytes
//   Ref<NSData> again = cr_decryptWithKey(*envelope, *key, &error);
//
// Contract:
// - The key's length picks AES-128, AES-192 or AES-256 (16, 24 or 32 bytes); any other length is the cipher's
//   failure. Failures give nullptr and, when `error` is given, CRErrorCodeEncryptionFailed or
//   CRErrorCodeDecryptionFailed: "CCCrypt failed with status %d" with the cipher's status (kCCKeySizeError
//   -4310 for a bad key length, kCCDecodeError -4304 for bad padding, the usual sign of a wrong key), or for an
//   envelope under 16 bytes "Data is too small: %lu, expected at least %d bytes". A wrong key may, rarely,
//   decrypt to garbage with valid padding: the envelope carries no check of its own.
// - An envelope of exactly 16 bytes decrypts to empty data without consulting the key.
// - An IV that is not 16 bytes is a programming error: NSInvalidArgumentException with the condition
//   "iv.length == kCCBlockSizeAES128" and the message "IV must be exactly 16 bytes long".
// - Stateless: the receiver is never modified; safe from any thread.
#pragma once

#include "platform/foundation/values/Error.h"
#include "platform/foundation/values/NSData.h"

Ref<NSData> cr_encryptWithKey(const NSData& data, const NSData& key, const NSData& iv, Ref<Error>* error = nullptr);
Ref<NSData> cr_decryptWithKey(const NSData& data, const NSData& key, Ref<Error>* error = nullptr);
