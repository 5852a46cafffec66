#include "CRKit/diagnostics/logging/CRLogLevel.h"

std::string_view CRLogLevelNameView(std::uint64_t level) {
  switch (level) {
  case CRLogLevelInfo:
    return "INFO";
  case CRLogLevelWarning:
    return "WARNING";
  case CRLogLevelError:
    return "ERROR";
  default:
    return "DEBUG";
  }
}

const char* CRLogLevelName(std::uint64_t level) {
  // The views are of literals, so they end in a NUL.
  return CRLogLevelNameView(level).data();
}
