#include "CRKit/collections/Sequence+Functional.h"

#include <cstdio>
#include <cstdlib>

namespace detail {
void crDuplicateKeyFailure(const std::string& key) {
  std::fprintf(stderr, "Fatal error: Duplicate values for key: '%s'\n", key.c_str());
  std::fflush(stderr);
  std::abort();
}
} // namespace detail
