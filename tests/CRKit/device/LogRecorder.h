// Records what reaches the shared logger while it lives: registers a target for every level on construction and
// removes it on destruction.
#pragma once

#include "CRKit/diagnostics/logging/CRLogger.h"

#include <mutex>
#include <string>
#include <vector>

namespace testing_device {

struct LogRecord {
  std::string message;
  std::string file;
  std::int32_t line;
  std::uint64_t level;
  std::string category;
};

class RecordingTarget : public CRLoggerTarget {
public:
  void outputString(std::string_view message, const char* file, std::int32_t line, std::uint64_t logLevel,
                    std::string_view category) override {
    std::lock_guard guard(lock_);
    records_.push_back({std::string(message), file ? file : "", line, logLevel, std::string(category)});
  }
  std::vector<LogRecord> records() {
    std::lock_guard guard(lock_);
    return records_;
  }

private:
  std::mutex lock_;
  std::vector<LogRecord> records_;
};

class LogRecorder {
public:
  LogRecorder() { CRLogger::sharedLogger().registerTarget(target_, 0); }
  ~LogRecorder() { CRLogger::sharedLogger().unregisterTarget(target_); }
  std::vector<LogRecord> records() { return target_->records(); }
  // How many absent-value warnings arrived, each checked for its fixed form.
  int nullabilityWarnings() {
    int count = 0;
    for (const auto& r : records())
      if (r.message == "Nullable object can not be converted to nonnull because its value is nil" &&
          r.file == "CRNullability" && r.line == 17 && r.level == 3 && r.category == "CRKit")
        ++count;
    return count;
  }

private:
  Ref<RecordingTarget> target_ = std::make_shared<RecordingTarget>();
};

} // namespace testing_device
