/*
 * Tests for the constraint solver, each one building a fresh solver. Each constraint is an
 * expression held against zero: equal to, at least or at most zero. A constraint carries an
 * optional priority and label, and no priority makes it required. The tests then read the solved
 * values, the expression values and the labels of any required constraints that could not all
 * hold.
 */
#include "platform/uikit/layout/LayoutSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Expr = LayoutSolver::Expression;
using Rel = LayoutSolver::Relation;

// Builds an expression with one term, k times v, and a constant of 0.
Expr var(LayoutSolver::Variable v, double k = 1) {
  return {{{v, k}}, 0};
}
// Builds an expression with no variable terms, only the constant c.
Expr num(double c) {
  return Expr::constantValue(c);
}

TEST(LayoutSolver, SolvesChainsWithMultipliersAndOffsets) {
  // left = 16; width = 0.5 * total - 1; right edge = left + width; next = right + 2; total = 390
  LayoutSolver s;
  auto total = s.addVariable("total"), left = s.addVariable("left"), width = s.addVariable("width"),
       next = s.addVariable("next");
  // A constraint reads "expression = 0", so "total - 390 = 0" pins total at 390.
  s.addConstraint(var(total) - num(390), Rel::Equal);
  s.addConstraint(var(left) - num(16), Rel::Equal);
  // The width works out to 0.5 × 390 − 1 = 194, and next to 16 + 194 + 2 = 212.
  s.addConstraint(var(width) - (var(total, 0.5) - num(1)), Rel::Equal);
  s.addConstraint(var(next) - (var(left) + var(width) + num(2)), Rel::Equal);
  auto r = s.solve();
  EXPECT_TRUE(r.conflicts.empty());
  EXPECT_NEAR(r.values[width], 194, 1e-9);
  EXPECT_NEAR(r.values[next], 16 + 194 + 2, 1e-9);
  // value() evaluates any expression on the solved values, so left + width gives 16 + 194 = 210.
  EXPECT_NEAR(r.value(var(left) + var(width)), 210, 1e-9);
}

TEST(LayoutSolver, NegativeResultsAreFree) {
  LayoutSolver s;
  auto x = s.addVariable(), y = s.addVariable();
  // x + 40 = 0 gives −40, which shows the solver does not clamp variables at zero.
  s.addConstraint(var(x) + num(40), Rel::Equal);            // x = -40
  // y − 3x − 5 = 0 with x = −40 gives −120 + 5 = −115.
  s.addConstraint(var(y) - var(x, 3) - num(5), Rel::Equal); // y = 3x + 5 = -115
  auto r = s.solve();
  EXPECT_NEAR(r.values[x], -40, 1e-9);
  EXPECT_NEAR(r.values[y], -115, 1e-9);
}

struct PriorityCase {
  const char* name;
  double strongPriority, weakPriority;
  int weakCount;   // how many weaker constraints pull the other way
  double expected; // the strong one wants 100, the weak ones 200
};

// Runs the same test once per PriorityCase.
class LayoutSolverPriority : public testing::TestWithParam<PriorityCase> {};

TEST_P(LayoutSolverPriority, StrongerPriorityWinsWhateverTheNumberOfWeakerOnes) {
  const PriorityCase& c = GetParam();
  LayoutSolver s;
  auto x = s.addVariable("x");
  // The strong constraint is always added first, and then weakCount copies pulling towards 200.
  s.addConstraint(var(x) - num(100), Rel::Equal, c.strongPriority, "strong");
  for (int i = 0; i < c.weakCount; ++i)
    s.addConstraint(var(x) - num(200), Rel::Equal, c.weakPriority, "weak");
  auto r = s.solve();
  EXPECT_NEAR(r.values[x], c.expected, 1e-9);
  // Optional constraints that lose are not listed as conflicts.
  EXPECT_TRUE(r.conflicts.empty()) << "only required constraints are reported";
}

// The fourth case has priorities 750 and 750 and expects 200, because two constraints pulling to
// 200 outweigh one pulling to 100. The last argument names each case after PriorityCase::name.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutSolverPriority,
                         testing::Values(PriorityCase{"RequiredOverHigh", 1000, 750, 1, 100},
                                         PriorityCase{"HighOverManyLow", 750, 250, 7, 100},
                                         PriorityCase{"WeakerFirstDeclaredStillLoses", 751, 750, 3, 100},
                                         PriorityCase{"EqualPrioritiesMajorityWins", 750, 750, 2, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutSolver, RequiredInequalityBoundsAPreferredValue) {
  // A label that wants 300 points but must stay within 374.
  LayoutSolver s;
  auto width = s.addVariable();
  // Two optional bounds (750 and 250) both pull towards 500, but the required "width ≤ 374" caps
  // the result at 374.
  s.addConstraint(var(width) - num(500), Rel::GreaterOrEqual, 750);
  s.addConstraint(var(width) - num(500), Rel::LessOrEqual, 250);
  s.addConstraint(var(width) - num(374), Rel::LessOrEqual);
  auto r = s.solve();
  EXPECT_NEAR(r.values[width], 374, 1e-9);

  LayoutSolver fits;
  auto w = fits.addVariable();
  // Here the preferred 300 already lies under the cap, so it is kept as it is.
  fits.addConstraint(var(w) - num(300), Rel::GreaterOrEqual, 750);
  fits.addConstraint(var(w) - num(300), Rel::LessOrEqual, 250);
  fits.addConstraint(var(w) - num(374), Rel::LessOrEqual);
  EXPECT_NEAR(fits.solve().values[w], 300, 1e-9);
}

TEST(LayoutSolver, LabelsMadeOnDemandAreMadeOnlyForBrokenConstraints) {
  LayoutSolver s;
  auto x = s.addVariable(), y = s.addVariable();
  std::vector<std::string> made;
  // Each label is a callable that records its text in `made` when called, so the test can see
  // which descriptions the solver asked for.
  auto label = [&made](std::string text) {
    return std::function<std::string()>([&made, text] {
      made.push_back(text);
      return text;
    });
  };
  s.addConstraint(var(x) - num(10), Rel::Equal, LayoutSolver::kRequired, label("x == 10"));
  s.addConstraint(var(y) - var(x) - num(5), Rel::Equal, LayoutSolver::kRequired, label("y == x + 5"));
  s.addConstraint(var(y) - num(40), Rel::Equal, 500, label("y == 40 (optional)"));
  auto r = s.solve();
  EXPECT_TRUE(r.conflicts.empty());
  EXPECT_TRUE(made.empty()) << "nothing broken, nothing described";

  // Constraints stay in the solver between solves, so this one joins the three already there and
  // clashes with "x == 10".
  s.addConstraint(var(x) - num(20), Rel::Equal, LayoutSolver::kRequired, label("x == 20"));
  r = s.solve();
  ASSERT_EQ(r.conflicts.size(), 1u);
  EXPECT_TRUE(r.conflicts[0] == "x == 10" || r.conflicts[0] == "x == 20") << r.conflicts[0];
  // Exactly one label was produced, the reported one, so labels are only built when needed.
  EXPECT_EQ(made, r.conflicts) << "only the broken constraint is described";
}

TEST(LayoutSolver, ConflictingRequiredConstraintsAreReportedNotFatal) {
  LayoutSolver s;
  auto x = s.addVariable(), y = s.addVariable();
  s.addConstraint(var(x) - num(10), Rel::Equal, LayoutSolver::kRequired, "x == 10");
  s.addConstraint(var(x) - num(20), Rel::Equal, LayoutSolver::kRequired, "x == 20");
  s.addConstraint(var(y) - var(x) - num(5), Rel::Equal, LayoutSolver::kRequired, "y == x + 5");
  auto r = s.solve();
  ASSERT_EQ(r.conflicts.size(), 1u);
  EXPECT_TRUE(r.conflicts[0] == "x == 10" || r.conflicts[0] == "x == 20");
  // Any x from the clash is accepted: 10, 20, or anything strictly between 5 and 25.
  EXPECT_TRUE(r.values[x] == 10 || r.values[x] == 20 || std::fabs(r.values[x] - 15) < 10);
  // The satisfiable rest still holds.
  EXPECT_NEAR(r.values[y], r.values[x] + 5, 1e-9);
}

TEST(LayoutSolver, FittingHeightIsTheSmallestTheChainAllows) {
  // A vertical chain: top gap 20 (750), a 40-point item, a gap of 10, a 110-point strip pinned to the bottom.
  // The container's height is pulled towards 0 at the fitting priority.
  LayoutSolver s;
  auto height = s.addVariable("height"), itemTop = s.addVariable(), stripTop = s.addVariable();
  s.addConstraint(var(itemTop) - num(20), Rel::Equal, 750);
  s.addConstraint(var(stripTop) - var(itemTop) - num(40 + 10), Rel::Equal);
  s.addConstraint(var(height) - var(stripTop) - num(110), Rel::Equal);
  // The pull of height towards 0 (priority 50) is weaker than itemTop = 20 (priority 750). Height
  // therefore stays at 20 + 50 + 110 = 180.
  s.addConstraint(var(height), Rel::Equal, 50);
  auto r = s.solve();
  EXPECT_NEAR(r.values[height], 20 + 40 + 10 + 110, 1e-9);
}

TEST(LayoutSolver, UnconstrainedVariablesStayAtZeroAndAWeakStayKeepsAValue) {
  LayoutSolver s;
  auto free = s.addVariable(), kept = s.addVariable();
  // Priority 1 is enough to reach 42 here, because nothing pulls against it.
  s.addConstraint(var(kept) - num(42), Rel::Equal, 1);
  auto r = s.solve();
  EXPECT_EQ(r.values[free], 0);
  EXPECT_NEAR(r.values[kept], 42, 1e-9);
}

TEST(LayoutSolver, LargerSystemStaysConsistent) {
  // Forty boxes in a row, each 10 wide, 2 apart, the first at 5; the last must end where the chain says.
  LayoutSolver s;
  std::vector<LayoutSolver::Variable> left, width;
  for (int i = 0; i < 40; ++i) {
    left.push_back(s.addVariable());
    width.push_back(s.addVariable());
    s.addConstraint(var(width[i]) - num(10), Rel::Equal);
    // These priority-1 pulls towards 0 lose to the required chain below.
    s.addConstraint(var(left[i]) - num(0), Rel::Equal, 1); // a weak stay that the chain overrides
    if (i == 0)
      s.addConstraint(var(left[0]) - num(5), Rel::Equal);
    else
      s.addConstraint(var(left[i]) - var(left[i - 1]) - var(width[i - 1]) - num(2), Rel::Equal);
  }
  auto r = s.solve();
  EXPECT_TRUE(r.conflicts.empty());
  // Each step adds a width of 10 plus a gap of 2, so the last box sits at 5 + 39 × 12 = 473. The
  // tolerance is looser here because the system is larger.
  EXPECT_NEAR(r.values[left[39]], 5 + 39 * 12, 1e-6);
}

} // namespace
