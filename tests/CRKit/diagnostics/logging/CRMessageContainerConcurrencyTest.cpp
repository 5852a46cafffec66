// Logging into a container logger from several threads while others read it. Meant to run under ThreadSanitizer as
// well: the assertions catch torn or lost lines, the sanitizer catches unguarded access.
#include "CRKit/diagnostics/logging/CRMessageContainerLogger.h"
#include "CRKit/diagnostics/logging/CRVolatileMessageContainer.h"
#include "platform/foundation/text/NSString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWriters = 4;
constexpr int kReaders = 2;
constexpr int kLinesPerWriter = 2000;
// Far below the 8000 lines written in total, so the ring wraps many times while readers are taking
// their snapshots.
constexpr std::uint64_t kCapacity = 64;

struct ParsedLine {
  int writer;
  int sequence;
};

// "<time> [INFO] [Worker/Thread<w>:<w>] line <n>", or nothing when the line is not whole.
std::optional<ParsedLine> parse(const std::string& line) {
  // Each writer passes its index both as the "Thread" suffix and as the line number, so both
  // groups must hold the same single digit; the static regex is built once, and that setup is
  // thread-safe for the concurrent readers.
  static const std::regex shape(R"(^\d\d:\d\d:\d\d\.\d\d\d \[INFO\] \[Worker/Thread(\d):(\d)\] line (\d+)$)");
  std::smatch match;
  // A line whose file suffix and line number differ cannot come from one writer call, so it counts
  // as torn.
  if (!std::regex_match(line, match, shape) || match[1] != match[2])
    return std::nullopt;
  return ParsedLine{std::stoi(match[1]), std::stoi(match[3])};
}

// Whole lines only, each writer's lines in the order it logged them.
::testing::AssertionResult isConsistent(const std::vector<std::string>& lines) {
  std::map<int, int> lastOfWriter;
  for (const std::string& line : lines) {
    auto parsed = parse(line);
    if (!parsed)
      return ::testing::AssertionFailure() << "malformed line \"" << line << "\"";
    // try_emplace records a writer's first sequence; after that, an equal or smaller sequence
    // fails, e.g. 10 then 9, or a duplicate 10. Gaps are allowed because the ring drops lines.
    auto [previous, first] = lastOfWriter.try_emplace(parsed->writer, parsed->sequence);
    if (!first && previous->second >= parsed->sequence)
      return ::testing::AssertionFailure()
             << "line " << parsed->sequence << " of writer " << parsed->writer << " after line " << previous->second;
    previous->second = parsed->sequence;
  }
  return ::testing::AssertionSuccess();
}

// An empty log gives no lines rather than one empty line, and n newlines give n+1 pieces, e.g.
// "a\nb" gives "a" and "b".
std::vector<std::string> split(const std::string& log) {
  std::vector<std::string> lines;
  if (log.empty())
    return lines;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(log.substr(start, end - start));
  lines.push_back(log.substr(start));
  return lines;
}

std::vector<std::string> textsOf(const Ref<NSArray>& list) {
  std::vector<std::string> texts;
  // Every element is taken to be an NSString.
  for (const Id& item : *list)
    texts.push_back(as<NSString>(item)->string());
  return texts;
}

TEST(CRMessageContainerLoggerConcurrency, ThreadsLogWhileOthersRead) {
  auto target = CRMessageContainerLogger::initWithCapacity(kCapacity);
  auto logger = CRLogger::init();
  logger->registerTarget(target, CRLogLevelDebug);

  // All writers and readers wait here so that reading overlaps with writing from the start.
  std::latch start(kWriters + kReaders);
  std::atomic<int> writersLeft{kWriters};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      const std::string file = "Thread" + std::to_string(w);
      start.arrive_and_wait();
      for (int n = 0; n < kLinesPerWriter; ++n)
        logger->logWithFormat("line %d", CRLogLevelInfo, file.c_str(), w, "Worker", n);
      writersLeft.fetch_sub(1);
    });
  // Each reader writes only its own slot, and the main thread reads the slots only after the
  // joins.
  std::vector<int> snapshotsTaken(kReaders, 0);
  std::vector<std::string> readerFailures(kReaders);
  for (int r = 0; r < kReaders; ++r)
    threads.emplace_back([&, r] {
      start.arrive_and_wait();
      // The do-while makes every reader take at least one snapshot, even if the writers are
      // already done, which the check of snapshotsTaken relies on.
      do {
        // The three reads are taken separately and may see different states, so each one is
        // checked on its own.
        const std::vector<std::string> fromList = textsOf(target->messages());
        const std::vector<std::string> fromLog = split(target->messageLog());
        std::optional<std::string> content;
        // If the completion has not run by the time the call returns, content stays empty and the
        // reader reports a failure.
        target->contentWithCompletion([&](const std::optional<std::string>& c, const Ref<Error>&) { content = c; });
        for (const auto* snapshot : {&fromList, &fromLog}) {
          auto consistent = isConsistent(*snapshot);
          if (snapshot->size() > kCapacity || !consistent) {
            readerFailures[r] = consistent ? "more lines than the capacity" : consistent.message();
            // Returning ends only this reader; the writers go on, and the failure is reported
            // after the joins.
            return;
          }
        }
        if (!content || !isConsistent(split(*content))) {
          readerFailures[r] = "inconsistent content";
          return;
        }
        ++snapshotsTaken[r];
      } while (writersLeft.load() > 0);
    });
  for (auto& thread : threads)
    thread.join();

  for (int r = 0; r < kReaders; ++r) {
    EXPECT_EQ(readerFailures[r], "") << "reader " << r;
    EXPECT_GT(snapshotsTaken[r], 0) << "reader " << r;
  }
  const std::vector<std::string> kept = textsOf(target->messages());
  // All 8000 lines have passed through, so exactly the capacity must remain.
  ASSERT_EQ(kept.size(), kCapacity);
  EXPECT_TRUE(isConsistent(kept));
  // Every writer's last line is among the newest, since the lines of one writer arrive in order.
  std::map<int, int> last;
  for (const std::string& line : kept) {
    auto parsed = parse(line);
    last[parsed->writer] = parsed->sequence;
  }
  // Only writers that appear among the kept lines are checked, and each must end at sequence 1999.
  for (const auto& [writer, sequence] : last)
    EXPECT_EQ(sequence, kLinesPerWriter - 1) << "writer " << writer;
}

TEST(CRVolatileMessageContainerConcurrency, NoLineIsLostOrDuplicatedBelowTheCapacity) {
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  // A capacity equal to all 2000 lines means none is evicted, so every line must remain.
  auto container = CRVolatileMessageContainer::initWithMaxNumberOfEntries(kThreads * kLines);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int n = 0; n < kLines; ++n)
        container->addMessage(std::to_string(t) + ":" + std::to_string(n));
    });
  for (auto& thread : threads)
    thread.join();

  const std::vector<std::string> kept = textsOf(container->messages());
  ASSERT_EQ(kept.size(), static_cast<std::size_t>(kThreads * kLines));
  // Comparing with a running counter for each thread catches lost, duplicated and reordered lines,
  // e.g. "2:5" must follow "2:4".
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : kept) {
    const int thread = std::stoi(line.substr(0, line.find(':')));
    EXPECT_EQ(std::stoi(line.substr(line.find(':') + 1)), next[thread]++) << line;
  }
}

} // namespace
