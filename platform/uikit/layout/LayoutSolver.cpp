#include "platform/uikit/layout/LayoutSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

LayoutSolver::Expression& LayoutSolver::Expression::operator+=(const Expression& other) {
  for (const Term& t : other.terms) {
    auto same = std::find_if(terms.begin(), terms.end(), [&](const Term& o) { return o.variable == t.variable; });
    if (same != terms.end())
      same->coefficient += t.coefficient;
    else
      terms.push_back(t);
  }
  constant += other.constant;
  return *this;
}

LayoutSolver::Expression LayoutSolver::Expression::operator*(double factor) const {
  Expression out = *this;
  for (Term& t : out.terms)
    t.coefficient *= factor;
  out.constant *= factor;
  return out;
}

double LayoutSolver::Result::value(const Expression& e) const {
  double sum = e.constant;
  for (const Term& t : e.terms)
    sum += t.coefficient * values.at(static_cast<std::size_t>(t.variable));
  return sum;
}

LayoutSolver::Variable LayoutSolver::addVariable(std::string name) {
  names_.push_back(std::move(name));
  return static_cast<Variable>(names_.size() - 1);
}

void LayoutSolver::addConstraint(Expression expression, Relation relation, double priority, std::string label) {
  priority = std::clamp(priority, 1.0, kRequired);
  constraints_.push_back({std::move(expression), relation, priority, std::move(label), {}});
}

void LayoutSolver::addConstraint(Expression expression, Relation relation, double priority,
                                 std::function<std::string()> label) {
  priority = std::clamp(priority, 1.0, kRequired);
  constraints_.push_back({std::move(expression), relation, priority, {}, std::move(label)});
}

namespace {

constexpr double kEpsilon = 1e-9;

// A dense simplex tableau over non-negative columns, `rows x columns` plus the right-hand side, always kept in a
// feasible basis. Every row owns one column with coefficient +1 and a non-negative right-hand side to start from,
// so no artificial phase is needed.
class Tableau {
public:
  Tableau(std::size_t rows, std::size_t columns)
      : rows_(rows), columns_(columns), cells_(rows * (columns + 1), 0.0), basis_(rows, 0), banned_(columns, false) {}

  double& at(std::size_t row, std::size_t column) { return cells_[row * (columns_ + 1) + column]; }
  double& rhs(std::size_t row) { return at(row, columns_); }
  void setBasic(std::size_t row, std::size_t column) { basis_[row] = column; }

  // Minimises cost·z over the current feasible set, then bans every column whose reduced cost shows that it must
  // stay zero for the optimum to hold, which confines later objectives to this objective's optimal face. Returns
  // the optimal cost.
  double minimiseAndFix(const std::vector<double>& cost) {
    std::vector<double> reduced(cost);
    for (std::size_t r = 0; r < rows_; ++r) {
      double cb = cost[basis_[r]];
      if (cb == 0)
        continue;
      for (std::size_t c = 0; c < columns_; ++c)
        reduced[c] -= cb * at(r, c);
    }
    std::size_t iterations = 0;
    const std::size_t blandAfter = 20 * (rows_ + columns_);
    const std::size_t giveUpAfter = 200 * (rows_ + columns_);
    while (iterations++ < giveUpAfter) {
      // Dantzig's rule is fast; Bland's rule after many steps guarantees termination on degenerate problems.
      bool bland = iterations > blandAfter;
      std::size_t entering = columns_;
      double best = -kEpsilon;
      for (std::size_t c = 0; c < columns_; ++c) {
        if (banned_[c] || reduced[c] >= best)
          continue;
        entering = c;
        if (bland)
          break;
        best = reduced[c];
      }
      if (entering == columns_)
        break;
      std::size_t leaving = rows_;
      double bestRatio = std::numeric_limits<double>::infinity();
      for (std::size_t r = 0; r < rows_; ++r) {
        double a = at(r, entering);
        if (a <= kEpsilon)
          continue;
        double ratio = rhs(r) / a;
        bool better = ratio < bestRatio - kEpsilon;
        bool tieWithLowerColumn = !better && ratio <= bestRatio + kEpsilon && basis_[r] < basis_[leaving];
        if (better || tieWithLowerColumn) {
          bestRatio = std::min(ratio, bestRatio);
          leaving = r;
        }
      }
      // Objectives here are sums of non-negative columns, so an unbounded ray cannot lower them; stop.
      if (leaving == rows_)
        break;
      pivot(leaving, entering, reduced);
    }
    double total = 0;
    for (std::size_t r = 0; r < rows_; ++r)
      total += cost[basis_[r]] * rhs(r);
    std::vector<bool> basic(columns_, false);
    for (std::size_t r = 0; r < rows_; ++r)
      basic[basis_[r]] = true;
    for (std::size_t c = 0; c < columns_; ++c)
      if (!basic[c] && reduced[c] > kEpsilon)
        banned_[c] = true;
    return total;
  }

  std::vector<double> columnValues() {
    std::vector<double> values(columns_, 0.0);
    for (std::size_t r = 0; r < rows_; ++r)
      values[basis_[r]] = rhs(r);
    return values;
  }

private:
  void pivot(std::size_t row, std::size_t column, std::vector<double>& reduced) {
    double p = at(row, column);
    // A layout's rows name a handful of columns each: only the pivot row's non-zero cells change the others.
    nonZero_.clear();
    for (std::size_t c = 0; c <= columns_; ++c) {
      double& cell = at(row, c);
      if (cell == 0)
        continue;
      cell /= p;
      nonZero_.push_back(c);
    }
    const double* pivotRow = &at(row, 0);
    for (std::size_t r = 0; r < rows_; ++r) {
      if (r == row)
        continue;
      double f = at(r, column);
      if (f == 0)
        continue;
      double* cells = &at(r, 0);
      for (std::size_t c : nonZero_)
        cells[c] -= f * pivotRow[c];
      cells[column] = 0;
      if (rhs(r) < 0 && rhs(r) > -kEpsilon)
        rhs(r) = 0;
    }
    double f = reduced[column];
    if (f != 0) {
      for (std::size_t c : nonZero_)
        if (c < columns_)
          reduced[c] -= f * pivotRow[c];
      reduced[column] = 0;
    }
    basis_[row] = column;
  }

  std::size_t rows_, columns_;
  std::vector<double> cells_;
  std::vector<std::size_t> basis_;
  std::vector<bool> banned_;
  std::vector<std::size_t> nonZero_; // the pivot row's non-zero columns, kept to save reallocating per pivot
};

} // namespace

LayoutSolver::Result LayoutSolver::solve() const {
  // Columns: each free variable as the difference of two non-negative ones, then per constraint its error
  // column(s) and, for an inequality, its slack.
  const std::size_t variableColumns = 2 * names_.size();
  struct RowColumns {
    std::size_t plus = 0, minus = 0; // error columns (minus unused for inequalities)
    std::size_t slack = 0;
  };
  std::vector<RowColumns> layout(constraints_.size());
  std::size_t columns = variableColumns;
  for (std::size_t i = 0; i < constraints_.size(); ++i) {
    layout[i].plus = columns++;
    if (constraints_[i].relation == Relation::Equal)
      layout[i].minus = columns++;
    else
      layout[i].slack = columns++;
  }

  Tableau tableau(constraints_.size(), columns);
  for (std::size_t i = 0; i < constraints_.size(); ++i) {
    const Constraint& c = constraints_[i];
    const RowColumns& cols = layout[i];
    double b = -c.expression.constant;
    double sign = b < 0 ? -1 : 1;
    for (const Term& t : c.expression.terms) {
      tableau.at(i, 2 * t.variable) += sign * t.coefficient;
      tableau.at(i, 2 * t.variable + 1) -= sign * t.coefficient;
    }
    tableau.rhs(i) = sign * b;
    // The error column measures how far the expression misses; the slack absorbs the allowed side.
    switch (c.relation) {
    case Relation::Equal: // expr + minus - plus = 0
      tableau.at(i, cols.minus) = sign;
      tableau.at(i, cols.plus) = -sign;
      tableau.setBasic(i, sign > 0 ? cols.minus : cols.plus);
      break;
    case Relation::LessOrEqual: // expr - plus + slack = 0
      tableau.at(i, cols.plus) = -sign;
      tableau.at(i, cols.slack) = sign;
      tableau.setBasic(i, sign > 0 ? cols.slack : cols.plus);
      break;
    case Relation::GreaterOrEqual: // expr + plus - slack = 0
      tableau.at(i, cols.plus) = sign;
      tableau.at(i, cols.slack) = -sign;
      tableau.setBasic(i, sign > 0 ? cols.plus : cols.slack);
      break;
    }
  }

  std::map<double, std::vector<std::size_t>, std::greater<>> levels;
  for (std::size_t i = 0; i < constraints_.size(); ++i)
    levels[constraints_[i].priority].push_back(i);

  Result result;
  for (const auto& [priority, members] : levels) {
    std::vector<double> cost(columns, 0.0);
    for (std::size_t i : members) {
      cost[layout[i].plus] = 1;
      if (constraints_[i].relation == Relation::Equal)
        cost[layout[i].minus] = 1;
    }
    double violation = tableau.minimiseAndFix(cost);
    if (priority >= kRequired && violation > 1e-7) {
      std::vector<double> values = tableau.columnValues();
      for (std::size_t i : members) {
        double error = values[layout[i].plus];
        if (constraints_[i].relation == Relation::Equal)
          error += values[layout[i].minus];
        if (error > 1e-7)
          result.conflicts.push_back(constraints_[i].describe ? constraints_[i].describe() : constraints_[i].label);
      }
    }
  }
  std::vector<double> values = tableau.columnValues();
  result.values.resize(names_.size());
  for (std::size_t v = 0; v < names_.size(); ++v) {
    double x = values[2 * v] - values[2 * v + 1];
    result.values[v] = std::fabs(x) < 1e-9 ? 0 : x;
  }
  return result;
}
