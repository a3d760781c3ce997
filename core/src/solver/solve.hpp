#pragma once

// Exact solutions of a polynomial system read off its lexicographic Gröbner
// basis one variable at a time, each value a closed form in radicals; the
// basis itself when the solutions are not finitely many or cannot be read
// off that way.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/groebner/basis.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "solver/errors.hpp"

namespace quenlith::solver {

// Each quadratic step doubles the partial solutions; past this many the
// basis is the answer rather than an exponential list of closed forms.
inline constexpr std::size_t kMaxSolveBranches = 4096;

enum class ZeroTest : std::uint8_t { Zero, Nonzero, Undecided };

// The exact zero decision (zero::decide_zero) in the solver's terms.
ZeroTest zero_test(kernel::ExprId e, const kernel::ExprPool& pool);

using Assignment = std::vector<std::optional<kernel::ExprId>>;
using Solution = std::vector<kernel::ExprId>;

struct BackSubstitution {
    struct Solutions {
        std::vector<Solution> solutions;
    };
    struct NotTriangular {};
    struct Inconsistent {};
    // A leading coefficient vanished, or could not be told from zero, at
    // values already assigned: the closed form would divide by zero there.
    struct Degenerate {};
    std::variant<Solutions, NotTriangular, Inconsistent, Degenerate> value;
};

struct SolveOutcome {
    struct Solutions {
        std::vector<Solution> solutions;
    };
    struct Basis {
        poly::groebner::GroebnerBasis basis;
    };
    struct Inconsistent {};
    std::variant<Solutions, Basis, Inconsistent> value;
};

std::expected<SolveOutcome, SolverError> solve(std::vector<kernel::ExprId> equations,
                                               std::vector<kernel::ExprId> vars, const kernel::ExprPool& pool);

// Every point it returns satisfies every polynomial of `polys`, and when the
// answer is Solutions they are all the points, each once: a quadratic step
// whose discriminant is decided zero gives its double root one branch.
std::expected<BackSubstitution, SolverError> back_substitute(std::span<const poly::groebner::GbPoly> polys,
                                                             std::span<const kernel::ExprId> vars,
                                                             const kernel::ExprPool& pool);

// The coefficient of x_v^k in p with the assigned values put in for the
// other variables (their own expressions where unassigned). Unsimplified.
kernel::ExprId coefficient_expr(const poly::groebner::GbPoly& p, std::size_t v, std::uint32_t k,
                                std::span<const kernel::ExprId> vars, const Assignment& a,
                                const kernel::ExprPool& pool);

kernel::ExprId expr_neg(kernel::ExprId a, const kernel::ExprPool& pool);
kernel::ExprId expr_div(kernel::ExprId a, kernel::ExprId b, const kernel::ExprPool& pool);

std::vector<Solution> finalize_assignments(std::vector<Assignment> assignments);

}  // namespace quenlith::solver
