/*
 * Names a log level for printing; any value other than info, warning and error prints as DEBUG.
 */
#include "CRKit/diagnostics/CRLogLevel.h"

const char* CRLogLevelName(std::uint64_t level) {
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
