#include "CRKit/diagnostics/logging/CRLogger.h"

#include "CRKit/errors/CRNullability.h"
#include "platform/foundation/collections/NSSet.h"
#include "platform/foundation/runtime/ClassRegistry.h"

#include <algorithm>

CR_DEFINE_CLASS(CRLoggerTarget, Object)
CR_DEFINE_CLASS(CRLogger, Object)

CRLogger::CRLogger() {
  for (auto& level : levels_)
    level = std::make_shared<const TargetList>();
}

CRLogger& CRLogger::sharedLogger() {
  // Leaked on purpose: targets may log from other static destructors until the process ends.
  static CRLogger* const shared = new CRLogger();
  return *shared;
}

void CRLogger::registerTarget(const Ref<CRLoggerTarget>& target, std::uint64_t minimalLogLevel) {
  if (!target)
    return;
  std::lock_guard guard(lock_);
  for (std::uint64_t level = minimalLogLevel; level < kLevelCount; ++level) {
    const TargetList& current = *levels_[level];
    if (std::find(current.begin(), current.end(), target) != current.end())
      continue;
    auto updated = std::make_shared<TargetList>(current);
    updated->push_back(target);
    replaceLevel(level, std::move(updated));
    nonEmpty_[level].store(true, std::memory_order_release);
  }
}

void CRLogger::unregisterTarget(const Ref<CRLoggerTarget>& target) {
  if (!target)
    return;
  std::lock_guard guard(lock_);
  for (std::size_t level = 0; level < kLevelCount; ++level) {
    const TargetList& current = *levels_[level];
    auto found = std::find(current.begin(), current.end(), target);
    if (found == current.end())
      continue;
    auto updated = std::make_shared<TargetList>(current);
    updated->erase(updated->begin() + (found - current.begin()));
    nonEmpty_[level].store(!updated->empty(), std::memory_order_release);
    replaceLevel(level, std::move(updated));
  }
}

void CRLogger::replaceLevel(std::size_t level, std::shared_ptr<const TargetList> list) {
  if (activeLogCalls_ > 0)
    retired_.push_back(std::move(levels_[level]));
  levels_[level] = std::move(list);
}

bool CRLogger::hasTargets(std::uint64_t logLevel) const {
  return logLevel < kLevelCount && nonEmpty_[logLevel].load(std::memory_order_acquire);
}

std::shared_ptr<const CRLogger::TargetList> CRLogger::snapshot(std::uint64_t logLevel) const {
  std::lock_guard guard(lock_);
  return levels_[logLevel];
}

void CRLogger::logWithString(std::string_view message, std::uint64_t logLevel, const char* file, std::int32_t line,
                             std::string_view category) {
  if (logLevel >= kLevelCount)
    return;
  // Lists retired during this call die after the lock is released: a target's destructor may log again.
  std::vector<std::shared_ptr<const TargetList>> retired;
  std::lock_guard guard(lock_);
  // The list is borrowed, not owned (no reference count to touch per message): a target that unregisters itself
  // (or another) during the call leaves the list in `retired_`, alive until the outermost call is done with it.
  struct CallScope {
    CRLogger& logger;
    std::vector<std::shared_ptr<const TargetList>>& retired;
    ~CallScope() {
      if (--logger.activeLogCalls_ == 0 && !logger.retired_.empty())
        retired.swap(logger.retired_);
    }
  } scope{*this, retired};
  ++activeLogCalls_;
  for (const auto& target : *levels_[logLevel])
    target->outputString(message, file, line, logLevel, category);
}

void CRLogger::logWithArguments(std::string_view format, std::span<const FormatArg> args, std::uint64_t logLevel,
                                const char* file, std::int32_t line, std::string_view category) {
  // Each thread formats into one buffer that keeps its capacity, so a message costs no allocation. A target that
  // logs from inside its own output finds the buffer busy and formats into a fresh text instead.
  thread_local std::string buffer;
  thread_local bool busy = false;
  if (busy) {
    logWithString(formatWithArguments(format, args), logLevel, file, line, category);
    return;
  }
  struct Release {
    ~Release() {
      busy = false;
      // One huge message must not pin its buffer for the life of the thread.
      if (buffer.capacity() > 64 * 1024)
        std::string().swap(buffer);
    }
  } release;
  busy = true;
  buffer.clear();
  appendFormatWithArguments(buffer, format, args);
  logWithString(buffer, logLevel, file, line, category);
}

Ref<NSArray> CRLogger::targets() const {
  std::vector<Id> sets;
  for (std::size_t level = 0; level < kLevelCount; ++level) {
    auto list = snapshot(level);
    sets.push_back(std::make_shared<NSSet>(std::vector<Id>(list->begin(), list->end())));
  }
  return NSArray::arrayWithVector(std::move(sets));
}

std::vector<Ref<CRLoggerTarget>> CRLogger::targetsForLevel(std::uint64_t logLevel) const {
  if (logLevel >= kLevelCount)
    return {};
  return *snapshot(logLevel);
}

namespace {
void logThroughFrontEnd(std::string_view message, std::string_view file, std::int32_t line, CRLogLevel level) {
  // The non-empty pieces between slashes: only whether there are exactly two, and which, matters.
  std::string_view pieces[2];
  std::size_t count = 0;
  for (std::size_t start = 0; start <= file.size() && count <= 2;) {
    std::size_t slash = file.find('/', start);
    if (slash == std::string_view::npos)
      slash = file.size();
    if (slash > start) {
      if (count < 2)
        pieces[count] = file.substr(start, slash - start);
      ++count;
    }
    start = slash + 1;
  }
  std::string_view category;
  std::string_view fileName = file;
  if (count == 2) {
    category = pieces[0];
    fileName = pieces[1];
  }
  // The targets take NUL-terminated text; usual file names are copied on the stack, not into a new text.
  char local[256];
  std::string longName;
  const char* fileText = local;
  if (fileName.size() < sizeof local) {
    fileName.copy(local, fileName.size());
    local[fileName.size()] = '\0';
  } else {
    longName.assign(fileName);
    fileText = longName.c_str();
  }
  CRLogger::sharedLogger().logWithString(message, level, fileText, line, category);
}
} // namespace

namespace Log {
void debug(std::string_view message, std::string_view file, std::int32_t line) {
  logThroughFrontEnd(message, file, line, CRLogLevelDebug);
}
void info(std::string_view message, std::string_view file, std::int32_t line) {
  logThroughFrontEnd(message, file, line, CRLogLevelInfo);
}
void warning(std::string_view message, std::string_view file, std::int32_t line) {
  logThroughFrontEnd(message, file, line, CRLogLevelWarning);
}
void error(std::string_view message, std::string_view file, std::int32_t line) {
  logThroughFrontEnd(message, file, line, CRLogLevelError);
}
} // namespace Log

namespace {
void logNullabilityWarning() {
  CRLogger::sharedLogger().logWithString(CRNullabilityWarningMessage, CRLogLevelError, CRNullabilityWarningFile,
                                         CRNullabilityWarningLine, CRNullabilityWarningCategory);
}
// The absent-value warning of the layers below reaches the logger from the moment the kit is loaded.
[[maybe_unused]] const bool nullabilityReporterInstalled =
    (detail::setNullabilityReporter(logNullabilityWarning), true);
} // namespace
