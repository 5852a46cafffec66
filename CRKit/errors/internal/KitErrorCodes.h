// The kit's own block of error codes as the registry takes it; the shared registry registers it when it is made.
#pragma once

#include "platform/foundation/collections/NSDictionary.h"

namespace detail {
// Code (number) -> name (text) for the twenty codes of CRErrorCode.
Ref<NSDictionary> kitErrorCodes();
} // namespace detail
