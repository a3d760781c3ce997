/*
 * Defines the error values the solver code returns, each a kind plus the few fields its text
 * needs. One table per type gives every kind a row with its code, its hint, its message format and
 * the format's arguments. Each struct expands its table twice, for the kinds and for the reporting
 * members, so an error is added by adding a row and a factory. Callers build errors through the
 * static factories; a SolverError met on the homotopy road travels inside a HomotopyError.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/error_table.hpp"

namespace quenlith::solver {

// Error of polynomial conversion and exact solving.
#define QUENLITH_SOLVER_ERRORS(X)                                                                                      \
    X(NotPolynomial, "E-SOLVE-001",                                                                                    \
      "ensure all equations are polynomial in the declared variables; transcendental functions are not supported",     \
      "not a polynomial: {}", message)                                                                                 \
    X(UnsupportedDegree, "E-SOLVE-002",                                                                                \
      "solve reads each value off a polynomial of degree at most 2; GroebnerBasis.compute gives the basis to "         \
      "inspect, and solve_numerical the real solutions",                                                               \
      "back-substitution requires solving a degree-{} univariate polynomial (only degree \u2264 2 is currently "       \
      "supported)", degree)                                                                                            \
    X(EquationCountMismatch, "E-SOLVE-003", "provide one equation per variable for zero-dimensional system solving",   \
      "number of equations must equal number of variables for zero-dimensional solving")                               \
    X(NotTriangular, "E-SOLVE-004", nullptr,                                                                           \
      "triangular decomposition: several basis polynomials share main variable {}", message)                           \
    X(GroebnerLimit, "E-SOLVE-005",                                                                                    \
      "the system exceeds the bounds of the exact Gr\u00f6bner computation; lower its degrees or number of variables, " \
      "or solve it numerically with solve_numerical",                                                                  \
      "{}", message)                                                                                                   \
    X(FreeSymbol, "E-SOLVE-006",                                                                                       \
      "the solvers take no parameters: every symbol of the equations is an unknown, so add the symbol to the "        \
      "variables (solve([x*y - 1], [x, y]))",                                                                          \
      "the equations hold the symbol {}, which is not among the variables", message)                                  \
    /* new variants go above this line */

struct SolverError {
    // The enumerators come from the first column of the table, so a kind cannot exist without a
    // row for its code and text.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_SOLVER_ERRORS);
    // Decides which of the fields below carry meaning; the others keep their empty or zero
    // defaults.
    Kind kind;
    std::string message;      // NotPolynomial: the conversion's text; NotTriangular: the variable;
                              // GroebnerLimit: the basis computation's text; FreeSymbol: the name
    std::uint64_t degree = 0; // UnsupportedDegree

    // The factories fill the struct by position (kind, message, degree), so reordering the fields
    // would break them or silently change what they set.
    static SolverError not_polynomial(std::string m) { return {Kind::NotPolynomial, std::move(m)}; }
    // The empty braces skip `message` to reach `degree`: for d = 3 the value is
    // {UnsupportedDegree, "", 3}, and the text speaks of a degree-3 univariate polynomial.
    static SolverError unsupported_degree(std::uint64_t d) { return {Kind::UnsupportedDegree, {}, d}; }
    static SolverError equation_count_mismatch() { return {Kind::EquationCountMismatch}; }
    // Pass the bare variable name: the table row supplies the sentence around it. groebner_limit
    // differs, since its row is just "{}" and its argument must be the whole text.
    static SolverError not_triangular(std::string variable) { return {Kind::NotTriangular, std::move(variable)}; }
    static SolverError groebner_limit(std::string m) { return {Kind::GroebnerLimit, std::move(m)}; }
    static SolverError free_symbol(std::string name) { return {Kind::FreeSymbol, std::move(name)}; }

    // The last column of a row is an expression over this struct's members, such as `message` or
    // `degree`, so renaming a member means changing the rows that use it.
    QUENLITH_CODED_ERROR(Kind, QUENLITH_SOLVER_ERRORS)
    std::string to_string() const { return display(); }
    // Compares all three fields, so two errors of one kind with different texts are unequal.
    bool operator==(const SolverError&) const = default;
};

// The wrapped solver error is raised as that error, with its code; E-HOMOTOPY-001
// is not used.
#define QUENLITH_HOMOTOPY_ERRORS(X)                                                                                    \
    X(Solver, nullptr, nullptr, "{}", solver->display())                                                               \
    X(BezoutBudgetExceeded, "E-HOMOTOPY-002",                                                                          \
      "pass a larger max_bezout_paths to solve_numerical (it tracks at most 1000000 paths), "                          \
      "or solve exactly with solve()",                                                                                 \
      "B\u00e9zout path budget {} exceeds max_bezout_paths", paths)                                                    \
    X(SingularJacobian, "E-HOMOTOPY-003", "rescale the equations, or solve exactly with solve()",                      \
      "singular Jacobian")                                                                                             \
    X(TrackerFailed, "E-HOMOTOPY-004", "rescale the equations or the variables, or solve exactly with solve()",        \
      "path tracker failed: {}", reason)                                                                               \
    X(OutOfRange, "E-HOMOTOPY-005",                                                                                    \
      "rescale the variables so that coefficients and solutions lie within double range, or solve exactly with "       \
      "solve()",                                                                                                       \
      "solution magnitude out of range: {}", reason)                                                                   \
    X(NotIsolated, "E-HOMOTOPY-006",                                                                                   \
      "solve() gives the Gr\u00f6bner basis of a system whose solutions form curves or surfaces",                      \
      "the solutions are not isolated: the system's ideal has positive dimension")                                    \
    /* new variants go above this line */

struct HomotopyError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_HOMOTOPY_ERRORS);
    Kind kind;
    // Must hold a value when the kind is Solver: that row's text is read through
    // `solver->display()`. from_solver is the factory that sets it.
    std::optional<SolverError> solver;  // Solver
    // The number of paths the system asks for, not the limit it broke. The largest 64-bit value
    // stands for a product of degrees that does not fit in 64 bits.
    std::uint64_t paths = 0;            // BezoutBudgetExceeded
    std::string reason;                 // TrackerFailed, OutOfRange

    static HomotopyError from_solver(SolverError e) { return {Kind::Solver, std::move(e)}; }
    static HomotopyError bezout_budget_exceeded(std::uint64_t n) { return {Kind::BezoutBudgetExceeded, std::nullopt, n}; }
    static HomotopyError singular_jacobian() { return {Kind::SingularJacobian}; }
    // The nullopt and the 0 are placeholders for `solver` and `paths`, which come before `reason`.
    // The solver's unaccounted() answers this kind and OutOfRange from the exact basis where it
    // can, and hands other kinds back unchanged, so the choice of kind affects control flow as
    // well as the text.
    static HomotopyError tracker_failed(std::string r) { return {Kind::TrackerFailed, std::nullopt, 0, std::move(r)}; }
    static HomotopyError out_of_range(std::string r) { return {Kind::OutOfRange, std::nullopt, 0, std::move(r)}; }
    // Means that the solutions form a set of positive dimension, which is an answer about the
    // system; it is returned without trying further values of gamma.
    static HomotopyError not_isolated() { return {Kind::NotIsolated}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_HOMOTOPY_ERRORS)
    bool operator==(const HomotopyError&) const = default;
};

}  // namespace quenlith::solver
