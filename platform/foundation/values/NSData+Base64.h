// NSData+Base64: standard Base64 text (RFC 4648, section 4) of byte buffers, the platform's
// `base64EncodedStringWithOptions:` and `initWithBase64EncodedString:options:` with no options.
//
//   std::string text = base64EncodedString(data->span());       // "+/8=" for the bytes FB FF
//   Ref<NSData> bytes = dataWithBase64EncodedString("+/8=");     // FB FF
//   dataWithBase64EncodedString("+/8");                          // nullptr: not a whole number of quanta
//
// Contract:
// - Encoding pads with "=" and inserts no line breaks.
// - Decoding is strict: the length is a multiple of four, every character is of the alphabet A-Z a-z 0-9 + /,
//   and "=" appears only as one or two characters of padding at the very end. White space, line breaks and
//   anything else make the text invalid (nullptr); the bits that padding leaves over are not checked, as common
//   decoders do not check them either. Empty text is valid and gives empty data.
// - Stateless; safe from any thread.
#pragma once

#include "platform/foundation/values/NSData.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

std::string base64EncodedString(std::span<const std::uint8_t> bytes);
// The decoded bytes, or nullptr when `text` is not valid Base64.
Ref<NSData> dataWithBase64EncodedString(std::string_view text);

namespace detail {
// Decodes `text` followed by `padding` "=" characters by the rules above; with `urlSafe`, "-" and "_" read as "+"
// and "/" as well. For decoders of Base64 variants that would otherwise copy the text to rewrite it.
Ref<NSData> decodeBase64(std::string_view text, std::size_t padding, bool urlSafe);
} // namespace detail
