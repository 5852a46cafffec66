// NSData+Encoding: byte buffers as hexadecimal text and as standard or URL-safe Base64 text.
//
//   cr_hexString(*data);                                  // "0AFF": two upper-case digits per byte
//   Ref<Error> error;
//   Ref<NSData> bytes = cr_dataWithHexString("0aFf", &error);   // 0A FF; either case is read
//   cr_base64(*bytes);                                    // "Cv8="
//   cr_urlSafeBase64(*bytes);                             // "Cv8": "+" -> "-", "/" -> "_", no "="
//   Ref<NSData> same = initWithURLSafeBase64EncodedString("Cv8");
//
// Contract:
// - Hex decoding fails with CRErrorCodeHexDecodingFailed: "Given string's length should be even, got: %lu" when
//   the text's length in UTF-16 units is odd, else "Invalid char '%c' at position %lu" naming the first character
//   that is no hex digit and its position among the text's UTF-8 bytes (the character is printed whole, so the
//   message stays valid UTF-8; a byte that starts no valid UTF-8 character prints as U+FFFD). Empty text gives
//   empty data.
// - URL-safe Base64 decoding maps "-" and "_" back, pads with "=" to a multiple of four characters and decodes
//   strictly (NSData+Base64.h); any invalid text gives nullptr, with no error object.
// - Stateless; safe from any thread.
#pragma once

#include "platform/foundation/values/Error.h"
#include "platform/foundation/values/NSData.h"

#include <string>
#include <string_view>

std::string cr_hexString(const NSData& data);
Ref<NSData> cr_dataWithHexString(std::string_view text, Ref<Error>* error = nullptr);
std::string cr_base64(const NSData& data);
std::string cr_urlSafeBase64(const NSData& data);
Ref<NSData> initWithURLSafeBase64EncodedString(std::string_view text);
