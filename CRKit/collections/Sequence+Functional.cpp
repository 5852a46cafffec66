/*
 * Kept out of line so every template instantiation shares one noreturn failure with a fixed
 * message.
 */
#include "CRKit/collections/Sequence+Functional.h"

#include "platform/foundation/runtime/Precondition.h"

namespace detail {
void crDuplicateKeyFailure(const std::string& key) {
  preconditionFailure("Fatal error: Duplicate values for key: '" + key + "'");
}
} // namespace detail
