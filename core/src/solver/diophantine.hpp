#pragma once

// Polynomial equations in two integer unknowns: linear equations, sums of
// two squares and Pell-type equations. Every number of an answer is an
// Integer node of the caller's pool; every pair lists the values in the
// order of the unknowns as given.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error_table.hpp"
#include "kernel/pool.hpp"

namespace quenlith::solver {

// The continued-fraction scan of √D tests at most this many convergents.
inline constexpr std::uint64_t kMaxPellConvergents = 500000;
// The bounded search for a particular solution tries y = 0 … this.
inline constexpr std::uint64_t kMaxPellSearchY = 2000000;
// A Pell-type equation whose search gave out is tested for solvability
// modulo every m from 2 to this before it is refused.
inline constexpr std::uint32_t kMaxPellObstructionModulus = 64;
// A convergent is only built when its estimated size stays within this.
inline constexpr std::uint64_t kMaxPellSolutionBits = 1u << 22;
// Sums of two squares: n is factored only up to this size, …
inline constexpr std::uint64_t kMaxTwoSquaresBits = 4000;
// … and never more representations than this.
inline constexpr std::uint64_t kMaxTwoSquaresPairs = 1u << 16;
// Steps of Pollard's rho method over all attempts of one factorisation of
// an n up to 256 bits (fewer for larger n).
inline constexpr std::uint64_t kMaxRhoSteps = 1u << 18;

#define QUENLITH_DIOPHANTINE_ERRORS(X)                                                                                 \
    X(Message, "E-DIOPH-001",                                                                                          \
      "pass a single polynomial equation in the listed symbols with integer/rational coefficients",                    \
      "diophantine: {}", text)                                                                                         \
    X(NonIntegerCoefficients, "E-DIOPH-002", "rewrite so all coefficients are integers (no fractional parameters)",    \
      "diophantine: coefficients must be rational integers")                                                           \
    X(Unsupported, "E-DIOPH-003",                                                                                      \
      "supported: linear two-variable, x\u00b2+y\u00b2=n, x\u00b2\u2212D\u00b7y\u00b2=N (no xy term); huge integers "  \
      "may need a smaller instance",                                                                                   \
      "diophantine: unsupported: {}", text)                                                                            \
    X(NoIntegerSolution, "E-DIOPH-004",                                                                                \
      "check divisibility for linear equations; for quadratics verify solvability over \u2124",                        \
      "diophantine: no integer solution")                                                                              \
    /* new variants go above this line */

struct DiophantineError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_DIOPHANTINE_ERRORS);
    Kind kind;
    std::string text;  // Message, Unsupported

    static DiophantineError message(std::string t) { return {Kind::Message, std::move(t)}; }
    static DiophantineError non_integer_coefficients() { return {Kind::NonIntegerCoefficients, {}}; }
    static DiophantineError unsupported(std::string t) { return {Kind::Unsupported, std::move(t)}; }
    static DiophantineError no_integer_solution() { return {Kind::NoIntegerSolution, {}}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_DIOPHANTINE_ERRORS)
    bool operator==(const DiophantineError&) const = default;
};

using ExprPair = std::pair<kernel::ExprId, kernel::ExprId>;

struct DiophantineSolution {
    enum class Kind : std::uint8_t {
        ParametricLinear = 0, Finite = 1, PellFundamental = 2, PellGeneralized = 3, NoSolution = 4
    };
    Kind kind = Kind::NoSolution;
    // ParametricLinear: one (x(t), y(t)) pair per family, families one after
    // the other; an equation x² = r²·y² has the two families x = ±r·y.
    std::vector<kernel::ExprId> parametric;
    kernel::ExprId parameter = 0;
    std::vector<std::vector<kernel::ExprId>> points;  // Finite
    kernel::ExprId pell_d = 0;                        // both Pell kinds
    ExprPair fundamental{};                           // PellFundamental
    kernel::ExprId pell_n = 0;                        // PellGeneralized
    ExprPair pell_particular{};
    ExprPair pell_unit{};

    const char* kind_name() const;
};

using DiophantineResult = std::expected<DiophantineSolution, DiophantineError>;
using IntPair = std::pair<mpz_class, mpz_class>;

DiophantineResult diophantine(const kernel::ExprPool& pool, kernel::ExprId equation,
                              std::span<const kernel::ExprId> vars);

// a·X² − D·Y² = N with a > 0 and D > 0, answered in (X, Y) order.
DiophantineResult solve_pell(const kernel::ExprPool& pool, const mpz_class& a, const mpz_class& D,
                             const mpz_class& N);
// The first convergent p/q of √D with p² − D·q² = N; for N ≠ 1 the scan ends
// after two periods of the expansion, past which no new value of p² − D·q²
// occurs.
std::optional<IntPair> pell_continued_fraction(const mpz_class& D, const mpz_class& N);
// With the fundamental unit of x² − D·y² = 1 the search ends at Nagell's
// bound when that is smaller; the answer is the same.
std::optional<IntPair> pell_bounded_search(std::optional<IntPair> prior, const mpz_class& D, const mpz_class& N,
                                           const std::optional<IntPair>& unit = std::nullopt);

// x² + y² = n: every representation in non-negative integers, read off the
// complete factorisation of n, or NoSolution; an n that cannot be factored
// within the work limit is refused rather than answered in part.
DiophantineResult two_squares(const kernel::ExprPool& pool, const mpz_class& n);
std::vector<IntPair> gaussian_pairs(const mpz_class& u, const mpz_class& v);

}  // namespace quenlith::solver
