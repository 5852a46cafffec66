#include "platform/concurrency/internal/ClaimOnce.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace {

enum class End { pending, first, second, third, fourth };

TEST(ClaimOnceTest, TheFirstClaimSettlesAndResumesAndLaterOnesDoNothing) {
  detail::ClaimOnce<End> end;
  EXPECT_FALSE(end.isSettled());
  EXPECT_EQ(end.outcome(), End::pending);
  int resumed = 0;
  EXPECT_TRUE(end.claim(End::second, [&] { ++resumed; }));
  EXPECT_EQ(resumed, 1);
  EXPECT_TRUE(end.isSettled());
  EXPECT_EQ(end.outcome(), End::second);
  EXPECT_FALSE(end.claim(End::first, [&] { ++resumed; }));
  EXPECT_FALSE(end.claim(End::second));
  EXPECT_EQ(resumed, 1) << "a losing claim runs nothing";
  EXPECT_EQ(end.outcome(), End::second) << "a losing claim changes nothing";
}

TEST(ClaimOnceDeathTest, ClaimingWithThePendingValueIsAProgrammingError) {
  auto diedByTrap = [](int status) {
    return WIFSIGNALED(status) && (WTERMSIG(status) == SIGTRAP || WTERMSIG(status) == SIGILL);
  };
  detail::ClaimOnce<End> end;
  EXPECT_EXIT(end.claim(End::pending), diedByTrap, "pending value");
}

// Threads claim at once, round after round, while a watcher waits for the outcome: exactly one resume runs per
// round, the outcome is the winner's, and what the winner wrote before its claim is what the watcher reads once it
// sees the outcome. ThreadSanitizer checks the last part: without the ordering the watcher's read is a data race.
TEST(ClaimOnceTest, RacingClaimsResumeExactlyOnceWithTheWinnersOutcome) {
  constexpr int kClaimers = 4;
  constexpr int kRounds = 300;
  const std::array<End, kClaimers> outcomes{End::first, End::second, End::third, End::fourth};
  for (int round = 0; round < kRounds; ++round) {
    detail::ClaimOnce<End> end;
    std::array<int, kClaimers + 1> written{}; // by each claimer before its claim, indexed by its outcome
    std::atomic<int> resumes{0};
    std::atomic<int> resumedWith{0};
    std::barrier start(kClaimers + 1);
    int seen = -1;
    std::thread watcher([&] {
      start.arrive_and_wait();
      while (!end.isSettled())
        std::this_thread::yield();
      seen = written[static_cast<int>(end.outcome())];
    });
    std::vector<std::thread> claimers;
    for (int i = 0; i < kClaimers; ++i)
      claimers.emplace_back([&, i] {
        const End mine = outcomes[i];
        start.arrive_and_wait();
        written[static_cast<int>(mine)] = round * 10 + i;
        end.claim(mine, [&] {
          resumes.fetch_add(1);
          resumedWith.store(static_cast<int>(mine));
        });
      });
    for (auto& claimer : claimers)
      claimer.join();
    watcher.join();
    ASSERT_EQ(resumes.load(), 1) << "round " << round;
    ASSERT_EQ(resumedWith.load(), static_cast<int>(end.outcome()));
    const int winner = static_cast<int>(end.outcome()) - 1;
    ASSERT_EQ(seen, round * 10 + winner) << "the watcher saw the winner's write";
  }
}

} // namespace
