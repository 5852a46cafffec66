// CRLogLevel: the four log levels of the kit, ordered by value.
//
//   CRLogLevelName(CRLogLevelWarning);  // "WARNING"
//   CRLogLevelName(9);                  // "DEBUG": every value other than 1, 2 and 3 reads as DEBUG
//   CRLogLevelInfo < CRLogLevelError;   // levels order by value
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

enum CRLogLevel : std::uint64_t {
  CRLogLevelDebug = 0,
  CRLogLevelInfo = 1,
  CRLogLevelWarning = 2,
  CRLogLevelError = 3,
};

// The level name in log lines.
const char* CRLogLevelName(std::uint64_t level);
// The same name with its length, for code that copies it into a line.
std::string_view CRLogLevelNameView(std::uint64_t level);
// The textual description of a level: its level name.
inline std::string CRLogLevelDescription(std::uint64_t level) {
  return CRLogLevelName(level);
}

// All cases in value order.
inline constexpr std::array<CRLogLevel, 4> CRLogLevelAllCases = {CRLogLevelDebug, CRLogLevelInfo, CRLogLevelWarning,
                                                                 CRLogLevelError};
