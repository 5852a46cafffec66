/*
 * Maps a keychain status to its message, falling back to the number itself.
 */
#include "platform/keychain/SecBase.h"

std::string SecCopyErrorMessageString(OSStatus status) {
  switch (status) {
  case errSecSuccess:
    return "No error.";
  case errSecDuplicateItem:
    return "The specified item already exists in the keychain.";
  case errSecItemNotFound:
    return "The specified item could not be found in the keychain.";
  case errSecMissingEntitlement:
    return "A required entitlement isn't present.";
  // A status without its own text, such as errSecParam, gives "OSStatus -50".
  default:
    return "OSStatus " + std::to_string(status);
  }
}
