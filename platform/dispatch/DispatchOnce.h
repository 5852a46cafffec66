// Once-only initialisation: the block given with a flag runs exactly once per process, also when first calls race;
// every caller returns only after it has finished. A block that throws leaves the flag unset, so the next call
// tries again.
//
//   static dispatch_once_t once;
//   static Registry* shared;
//   dispatch_once(once, [] { shared = new Registry(); });
#pragma once

#include <mutex>
#include <utility>

using dispatch_once_t = std::once_flag;

template <class F> void dispatch_once(dispatch_once_t& flag, F&& block) {
  std::call_once(flag, std::forward<F>(block));
}
