/*
 * Logs the absent-value warning through an installed reporter, or to standard error while none is
 * installed.
 */
#include "CRKit/errors/CRNullability.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<void (*)()>& reporter() {
  static std::atomic<void (*)()> installed{nullptr};
  return installed;
}
} // namespace

void CRLogNullabilityWarning() {
  // The acquire load pairs with the release store in setNullabilityReporter, so a reporter
  // installed on another thread is seen in full.
  if (auto report = reporter().load(std::memory_order_acquire)) {
    report();
    return;
  }
  std::fprintf(stderr, "[ERROR] [%s/%s:%d] %s\n", CRNullabilityWarningCategory, CRNullabilityWarningFile,
               static_cast<int>(CRNullabilityWarningLine), CRNullabilityWarningMessage);
}

namespace detail {
void setNullabilityReporter(void (*report)()) {
  reporter().store(report, std::memory_order_release);
}
} // namespace detail
