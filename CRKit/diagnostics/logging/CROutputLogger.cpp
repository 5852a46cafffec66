#include "CRKit/diagnostics/logging/CROutputLogger.h"

#include "CRKit/device/NSDate+CRKit.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/time/Clock.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/time/NSDateFormatter.h"

#include <charconv>
#include <cstdio>
#include <cstring>

CR_DEFINE_CLASS(CROutputLogger, CRLoggerTarget)
CR_DEFINE_CLASS(CRRuntimeWarningLogger, CRLoggerTarget)

namespace {
// Copies `text` to `p` and returns the end of the copy.
char* copyPiece(char* p, std::string_view text) {
  if (!text.empty())
    std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// Appends the log line to `out`, followed by `end`.
void appendLogLine(std::string& out, std::string_view message, const char* file, std::int32_t line,
                   std::uint64_t logLevel, std::string_view category, std::string_view end) {
  // Built by hand rather than through Format(): this runs for every message of every formatting target. The time
  // is appended in place, and the rest is sized once and copied piece by piece.
  cr_sharedDeviceTimezoneDateFormatter()->appendStringFromDate(out, NSDate(PlatformClock::now()));
  const std::string_view level = CRLogLevelNameView(logLevel);
  const std::string_view fileText = file ? std::string_view(file) : std::string_view("(null)");
  char number[16];
  const auto converted = std::to_chars(number, number + sizeof number, line);
  const std::string_view lineText(number, static_cast<std::size_t>(converted.ptr - number));

  const std::size_t start = out.size();
  const std::size_t length =
      level.size() + category.size() + fileText.size() + lineText.size() + message.size() + end.size() + 9;
  out.resize(start + length);
  char* p = out.data() + start;
  *p++ = ' ';
  *p++ = '[';
  p = copyPiece(p, level);
  *p++ = ']';
  *p++ = ' ';
  *p++ = '[';
  p = copyPiece(p, category);
  *p++ = '/';
  p = copyPiece(p, fileText);
  *p++ = ':';
  p = copyPiece(p, lineText);
  *p++ = ']';
  *p++ = ' ';
  p = copyPiece(p, message);
  copyPiece(p, end);
}
} // namespace

std::string CRLogLineForMessage(std::string_view message, const char* file, std::int32_t line, std::uint64_t logLevel,
                                std::string_view category) {
  std::string out;
  appendLogLine(out, message, file, line, logLevel, category, {});
  return out;
}

void CROutputLogger::outputString(std::string_view message, const char* file, std::int32_t line, std::uint64_t logLevel,
                                  std::string_view category) {
  // One buffer per thread keeps its capacity from line to line.
  thread_local std::string text;
  text.clear();
  appendLogLine(text, message, file, line, logLevel, category, "\n");
  std::fwrite(text.data(), 1, text.size(), stdout);
  // A message may be huge once; do not keep its buffer for the life of the thread.
  if (text.capacity() > 64 * 1024)
    std::string().swap(text);
}
