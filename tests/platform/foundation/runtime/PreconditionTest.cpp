#include "platform/foundation/runtime/Precondition.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

// The quit detector reads SIGABRT as a quit by the user: a broken precondition must die by a trap instead.
bool diedByTrap(int status) {
  return WIFSIGNALED(status) && (WTERMSIG(status) == SIGTRAP || WTERMSIG(status) == SIGILL);
}

TEST(PreconditionDeathTest, ABrokenPreconditionTrapsWithItsMessageInsteadOfAborting) {
  EXPECT_EXIT(preconditionFailure("Key must not be empty"), diedByTrap, "^Key must not be empty\n$");
  EXPECT_EXIT(crPrecondition(1 + 1 == 3, "arithmetic is broken"), diedByTrap, "arithmetic is broken");
}

TEST(PreconditionTest, AKeptPreconditionLetsTheCallerGoOn) {
  int reached = 0;
  crPrecondition(true, "never printed");
  ++reached;
  EXPECT_EQ(reached, 1);
}

} // namespace
