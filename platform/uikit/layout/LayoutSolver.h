// LayoutSolver: a linear constraint solver with priorities, the engine under the view layout (LayoutConstraint.h).
//
// Each constraint says `expression relation 0`, where the expression is a sum of weighted variables plus a constant,
// with a priority from 1 to 1000. Priorities are strictly ordered: no number of violated weaker constraints can buy
// the smallest improvement of a stronger one. Within one priority the solver minimises the sum of the absolute
// errors. Required constraints (1000) are solved the same way first; when they cannot all hold, the solve still
// succeeds with the least total violation and lists the broken required constraints in `conflicts`.
//
//   LayoutSolver solver;
//   auto x = solver.addVariable("x"), w = solver.addVariable("w");
//   solver.addConstraint({{{x, 1}}, -16}, LayoutSolver::Relation::Equal);          // x == 16
//   solver.addConstraint({{{w, 1}, {x, 1}}, -390}, LayoutSolver::Relation::Equal); // x + w == 390
//   auto result = solver.solve();  // result.values[w] == 374
//
// The solver is a plain value: not thread-safe, reusable (each `solve` starts from scratch).
#pragma once

#include <functional>
#include <string>
#include <vector>

class LayoutSolver {
public:
  using Variable = int;
  struct Term {
    Variable variable;
    double coefficient;
  };
  // sum(coefficient * variable) + constant
  struct Expression {
    std::vector<Term> terms;
    double constant = 0;

    Expression& operator+=(const Expression& other);
    Expression& operator-=(const Expression& other) { return *this += other * -1; }
    Expression operator*(double factor) const;
    Expression operator+(const Expression& other) const { return Expression(*this) += other; }
    Expression operator-(const Expression& other) const { return Expression(*this) -= other; }
    static Expression constantValue(double value) { return {{}, value}; }
    static Expression of(Variable variable) { return {{{variable, 1}}, 0}; }
  };
  enum class Relation { Equal, LessOrEqual, GreaterOrEqual };
  static constexpr double kRequired = 1000;

  struct Result {
    std::vector<double> values; // indexed by Variable
    // Labels of the required constraints that could not be satisfied (empty when all hold).
    std::vector<std::string> conflicts;
    double value(const Expression& e) const;
  };

  Variable addVariable(std::string name = {});
  std::size_t variableCount() const { return names_.size(); }
  // Adds `expression relation 0`. Priorities above 1000 count as 1000; below 1 as 1.
  void addConstraint(Expression expression, Relation relation, double priority = kRequired, std::string label = {});
  // The same with a label made only if the constraint is listed in `conflicts`: describing every constraint of
  // every solve costs more than some solves.
  void addConstraint(Expression expression, Relation relation, double priority, std::function<std::string()> label);
  Result solve() const;

private:
  struct Constraint {
    Expression expression;
    Relation relation;
    double priority;
    std::string label;
    std::function<std::string()> describe; // makes the label, when set
  };
  std::vector<std::string> names_;
  std::vector<Constraint> constraints_;
};
