// Keychain status codes and their messages: the part of the keychain layer that says what a status means.
//
//   std::string text = SecCopyErrorMessageString(errSecItemNotFound);
//   // "The specified item could not be found in the keychain."
//
// Statuses are the platform's 32-bit OSStatus values. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>

using OSStatus = std::int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecUnimplemented = -4;
inline constexpr OSStatus errSecIO = -36;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecAllocate = -108;
inline constexpr OSStatus errSecNotAvailable = -25291;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
inline constexpr OSStatus errSecDecode = -26275;
inline constexpr OSStatus errSecMissingEntitlement = -34018;

// The human-readable message for a status; statuses without a message of their own get "OSStatus <status>".
std::string SecCopyErrorMessageString(OSStatus status);
