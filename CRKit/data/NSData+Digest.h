// NSData+Digest: message digests and HMAC of byte buffers and of texts.
//
//   Ref<NSData> digest = cr_SHA256(*data);                      // 32 bytes
//   Ref<NSData> mac = cr_HMACSHA256WithKey(*message, *key);     // 32 bytes, the buffer is the message
//   Ref<NSString> hex = cr_SHA256(*Str(""));                    // "E3B0C442...B855", 64 upper-case digits
//
// Contract:
// - MD5 (RFC 1321) 16 bytes, SHA-1 20 bytes, SHA-256 32 bytes, HMAC-SHA256 (RFC 2104) 32 bytes; each reads the
//   input in one pass and returns a new buffer.
// - The text forms digest the text's UTF-8 bytes and return the digest as upper-case hex (cr_hexString). A text
//   that is not valid Unicode (bytes that are no UTF-8, or an encoded lone surrogate, which has no UTF-8 form)
//   logs the kit's absent-value warning and gives nullptr.
// - Stateless; safe from any thread.
#pragma once

#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/NSData.h"

Ref<NSData> cr_MD5(const NSData& data);
Ref<NSData> cr_SHA1(const NSData& data);
Ref<NSData> cr_SHA256(const NSData& data);
Ref<NSData> cr_HMACSHA256WithKey(const NSData& data, const NSData& key);

Ref<NSString> cr_MD5(const NSString& text);
Ref<NSString> cr_SHA1(const NSString& text);
Ref<NSString> cr_SHA256(const NSString& text);
Ref<NSString> cr_HMACSHA256WithKey(const NSString& text, const NSData& key);
