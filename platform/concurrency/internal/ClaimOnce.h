// ClaimOnce: settles once how a suspended task ends, when several parties race to end it (the timer firing, the
// task's cancel, a value arriving, the stream finishing). The first to claim sets the outcome and resumes the task;
// every later claim does nothing, so the task is resumed exactly once and never with two outcomes.
//
//   enum class SleepEnd { pending, elapsed, cancelled };
//   detail::ClaimOnce<SleepEnd> end;  // in the state that the timer's and the cancel's callbacks share
//   end.claim(SleepEnd::elapsed, [&] { core->scheduleTimed(handle); });  // the timer fired
//   end.claim(SleepEnd::cancelled, [&] { core->schedule(handle); });     // the task was cancelled
//   if (end.outcome() == SleepEnd::cancelled) throw CancellationError();  // in the resumed task
//
// `Outcome` is an enumeration whose zero value means "not settled yet"; claiming with it is a programming error.
// Thread safety: `claim`, `outcome` and `isSettled` may be called from any threads at once, without a lock (one
// atomic compare-and-exchange). The winner's writes before its claim happen before whatever a thread does after it
// has read the settled outcome; the resume action runs on the winner's thread, after the outcome is visible.
#pragma once

#include "platform/foundation/runtime/Precondition.h"

#include <atomic>
#include <type_traits>
#include <utility>

namespace detail {

template <typename Outcome>
requires std::is_enum_v<Outcome>
class ClaimOnce {
public:
  static constexpr Outcome kPending{};

  ClaimOnce() = default;
  ClaimOnce(const ClaimOnce&) = delete;
  ClaimOnce& operator=(const ClaimOnce&) = delete;

  // True for the first claim only, which settles the outcome; a later claim returns false and changes nothing.
  bool claim(Outcome outcome) {
    crPrecondition(outcome != kPending, "ClaimOnce: an outcome must not be the pending value");
    Outcome expected = kPending;
    return outcome_.compare_exchange_strong(expected, outcome, std::memory_order_acq_rel, std::memory_order_acquire);
  }

  // Settles the outcome and runs `resume` when this is the first claim; otherwise runs nothing.
  template <typename Resume> bool claim(Outcome outcome, Resume&& resume) {
    if (!claim(outcome))
      return false;
    std::forward<Resume>(resume)();
    return true;
  }

  // kPending until the first claim, the winner's outcome from then on.
  Outcome outcome() const { return outcome_.load(std::memory_order_acquire); }
  bool isSettled() const { return outcome() != kPending; }

private:
  std::atomic<Outcome> outcome_{kPending};
};

} // namespace detail
