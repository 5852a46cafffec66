// CRLogger: the kit's process-wide logger. It routes each message, by level, to the output targets registered for
// that level; it decides nothing about where output goes. A new logger has no targets, and nothing registers one
// by itself, so until some component registers a target every message is dropped.
//
//   auto console = std::make_shared<CROutputLogger>();
//   CRLogger::sharedLogger().registerTarget(console, CRLogLevelWarning);
//   CRLogger::sharedLogger().logWithFormat("timeout after %d s", CRLogLevelWarning, "Fetch", __LINE__, "Net", 30);
//   Log::error("disk full", "Storage/Writer", __LINE__);  // category "Storage", file "Writer"
//
// Contract:
// - `sharedLogger` is created on first use, exactly once even when first uses race, and never destroyed.
//   `init` makes independent loggers.
// - The logger owns its targets strongly from registration until they are unregistered.
// - Any thread may log. Register, unregister and each whole log call (all target calls included) run under one
//   re-entrant lock per logger, so a target may log, register or unregister from inside its own output on the
//   same thread; a log call delivers to the targets registered when it started. Log calls from different threads
//   run one after the other, so a slow target delays every logging thread.
// - `logWithFormat` builds the message with Format() before taking the lock.
// - Levels are 0 to 3; a message of a higher level reaches no target. Nothing is reported back to the caller.
#pragma once

#include "CRKit/diagnostics/logging/CRLogLevel.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/locks/RecursiveMutex.h"
#include "platform/foundation/runtime/Format.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

// The interface of an output target. Note the order: file and line come before the level here, after it in the
// logger's operations. Targets are called on the logging thread, under the logger's lock.
class CRLoggerTarget : public Object {
  CR_OBJECT_CLASS(CRLoggerTarget, Object)

public:
  virtual void outputString(std::string_view message, const char* file, std::int32_t line, std::uint64_t logLevel,
                            std::string_view category) = 0;
};

class CRLogger : public Object {
  CR_OBJECT_CLASS(CRLogger, Object)

public:
  static constexpr std::size_t kLevelCount = 4;

  CRLogger();
  static Ref<CRLogger> init() { return std::make_shared<CRLogger>(); }
  static CRLogger& sharedLogger();

  // The target receives from now on every message whose level is at least `minimalLogLevel`; a minimal level
  // above 3 registers it for nothing. Registering again only adds it to the levels that lack it.
  void registerTarget(const Ref<CRLoggerTarget>& target, std::uint64_t minimalLogLevel);
  // The target receives nothing any more; a target that was never registered changes nothing.
  void unregisterTarget(const Ref<CRLoggerTarget>& target);

  template <class... Args>
  void logWithFormat(std::string_view format, std::uint64_t logLevel, const char* file, std::int32_t line,
                     std::string_view category, const Args&... args) {
    // Nobody listens at this level: skip building a message that would be dropped.
    if (!hasTargets(logLevel))
      return;
    if constexpr (sizeof...(Args) == 0) {
      logWithArguments(format, {}, logLevel, file, line, category);
    } else {
      const FormatArg list[] = {FormatArg(args)...};
      logWithArguments(format, list, logLevel, file, line, category);
    }
  }
  void logWithString(std::string_view message, std::uint64_t logLevel, const char* file, std::int32_t line,
                     std::string_view category);

  // A snapshot for inspection: four sets (NSSet of the targets), set i holding the targets of level i.
  Ref<NSArray> targets() const;
  // The targets of one level, in no defined order; empty for a level above 3.
  std::vector<Ref<CRLoggerTarget>> targetsForLevel(std::uint64_t logLevel) const;

private:
  void logWithArguments(std::string_view format, std::span<const FormatArg> args, std::uint64_t logLevel,
                        const char* file, std::int32_t line, std::string_view category);

  using TargetList = std::vector<Ref<CRLoggerTarget>>;
  bool hasTargets(std::uint64_t logLevel) const;
  std::shared_ptr<const TargetList> snapshot(std::uint64_t logLevel) const;

  mutable RecursiveMutex lock_;
  // Replaces a level's list under the lock. While log calls run (they hold the lock, so only on this thread), the
  // old list is kept in `retired_` until the outermost call ends, so that the calls need not own the lists.
  void replaceLevel(std::size_t level, std::shared_ptr<const TargetList> list);

  // Each level's list is replaced, never changed in place, so a log call iterates the list it started with while
  // its own targets register or unregister.
  std::array<std::shared_ptr<const TargetList>, kLevelCount> levels_;
  unsigned activeLogCalls_ = 0;
  std::vector<std::shared_ptr<const TargetList>> retired_;
  std::array<std::atomic<bool>, kLevelCount> nonEmpty_{};
};

// The level-per-operation front end of the shared logger. The file text "Module/File" gives category "Module" and
// file "File"; any other shape (no "/", more than two pieces) gives the empty category and the whole text as file.
namespace Log {
void debug(std::string_view message, std::string_view file, std::int32_t line);
void info(std::string_view message, std::string_view file, std::int32_t line);
void warning(std::string_view message, std::string_view file, std::int32_t line);
void error(std::string_view message, std::string_view file, std::int32_t line);
} // namespace Log
