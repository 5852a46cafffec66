// The kit's basic logger targets and the log line that every formatting target prints.
//
//   CRLogger::sharedLogger().registerTarget(std::make_shared<CROutputLogger>(), CRLogLevelInfo);
//   // standard output: "14:15:00.000 [WARNING] [Net/Fetch:12] timeout"
//
// CROutputLogger writes each message as one log line and one newline to standard output with a single write of
// the standard output stream, so lines of concurrent messages never interleave. CRRuntimeWarningLogger discards
// everything. Both keep no state and may be shared by any number of loggers and threads.
#pragma once

#include "CRKit/diagnostics/logging/CRLogger.h"

#include <string>

// The line "%@ [%@] [%@/%s:%d] %@": the current time of day from the shared device-time-zone formatter, the level
// name, the category, the file ("(null)" when absent), the line and the message. Each call reads the clock.
std::string CRLogLineForMessage(std::string_view message, const char* file, std::int32_t line, std::uint64_t logLevel,
                                std::string_view category);

class CROutputLogger : public CRLoggerTarget {
  CR_OBJECT_CLASS(CROutputLogger, CRLoggerTarget)

public:
  void outputString(std::string_view message, const char* file, std::int32_t line, std::uint64_t logLevel,
                    std::string_view category) override;
};

class CRRuntimeWarningLogger : public CRLoggerTarget {
  CR_OBJECT_CLASS(CRRuntimeWarningLogger, CRLoggerTarget)

public:
  void outputString(std::string_view, const char*, std::int32_t, std::uint64_t, std::string_view) override {}
};
