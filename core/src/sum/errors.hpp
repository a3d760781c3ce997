/*
 * Defines the errors that summation, products, rsolve and linear recurrences report, each as a
 * small value with a kind and the details of that kind. A table per family ties a kind to its
 * code, remediation and message text, and the struct below it hands that table to two macros: one
 * at the top for the kinds, one at the end for the coded error. The static functions fill the
 * fields by position, with zeros or empty strings where a kind has no use for one. Callers pass
 * just the detail; the table adds the prefix and quotes free text when the message is built.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/error_table.hpp"
#include "kernel/display.hpp"

namespace quenlith::sum {

// The remediations of sum, product and rsolve failures: one for every
// failure of a kind, except where a failure calls for its own.
inline constexpr const char* kSumRemediation =
    "sums take hypergeometric terms built from polynomials in k with rational coefficients, factors free of k, "
    "integer powers and gamma(a*k + b)";
// Claims a proof, so it belongs to a search that ended with no larger shift left to try. The
// definite sum searches for the same antidifference, which is why trying it instead does not help.
inline constexpr const char* kSumNoAntidifferenceRemediation =
    "Gosper's algorithm proves that the term has no hypergeometric antidifference; sum_definite, which telescopes "
    "one, gives no closed form either";
// Kept apart from the text above because a search cut short leaves the question open.
inline constexpr const char* kSumSearchRemediation =
    "the search for an antidifference stopped at its degree bound, which proves nothing about the term";
inline constexpr const char* kSumBoundRemediation =
    "the term has a pole in the range, its antidifference a pole at a bound, or the limit at an infinite bound is not "
    "decided; sum_indefinite gives the antidifference to examine";
// The escapes read ∏, ∈, ℚ and ℤ. Every product kind shares this text, so it has to suit a bad
// bound as well as a bad factor.
inline constexpr const char* kProductRemediation =
    "supported: \u220f q(k) for q \u2208 \u211a(k) factoring into \u2124-linear terms; no irreducible quadratics in k";
inline constexpr const char* kRsolveRemediation =
    "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in n";
// The plain text says "nonlinear" for every coefficient the solver does not
// take; the remediation says which those are.
inline constexpr const char* kRsolveCoefficientRemediation =
    "rsolve takes linear recurrences with constant rational coefficients: each sequence term is f(n + k) times a "
    "rational number, so a coefficient holding n or another symbol (n*f(n), c*f(n)), a float (0.5*f(n)) or another "
    "sequence term (f(n)*f(n + 1)) is refused here";
// A root 1 raises the degree of the particular solution by its multiplicity, hence the sum of the
// two. By these limits f(n + 1) - f(n) = n^39 is at the edge of order 1, since 39 + 1 = 40, and
// n^40 is past it.
inline constexpr const char* kRsolveUnsupportedRemediation =
    "rsolve takes orders up to 1000 whose characteristic roots are rational or, at order 2, quadratic irrationals "
    "(no complex roots), and a polynomial right-hand side whose degree plus the multiplicity of the root 1 is at "
    "most 40 at order 1 and at most 42 at other orders";
inline constexpr const char* kRsolveInitialRemediation =
    "give one initial value per order, at indices that determine the constants";
// The limit of order 2 is also written out in the E-REC-001 message, so the two must change
// together.
inline constexpr const char* kRecurrenceRemediation =
    "use order 1 or 2 with rational coefficients; initials must match order";

// Each row holds the kind, code, remediation, format text and then one argument per {}. The
// arguments are bare field names of the struct below, so renaming message, degree or limit means
// editing the rows too. Rows are joined by the trailing backslash: a new one needs it, and a //
// comment inside would swallow the rows after it.
#define QUENLITH_SUM_ERRORS(X)                                                                                         \
    X(NotHypergeometric, "E-SUM-001", kSumRemediation, "sum: not hypergeometric: {}", kernel::quote_text(message))     \
    X(NotGosperSummable, "E-SUM-002", kSumNoAntidifferenceRemediation, "sum: term is not Gosper-summable")             \
    X(BoundSubstitution, "E-SUM-003", kSumBoundRemediation, "sum: bound substitution: {}",                             \
      kernel::quote_text(message))                                                                                     \
    X(DegreeBound, "E-SUM-004", kSumSearchRemediation, "sum: Gosper search limit exceeded: degree {} above {}",        \
      degree, limit)                                                                                                   \
    /* new variants go above this line */

struct SumError {
    // Must come before the field below, which uses the Kind it introduces.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_SUM_ERRORS);
    // Has no default value, so an error should be made through the static functions, which set it.
    Kind kind;
    std::string message;  // NotHypergeometric, BoundSubstitution
    // In gosper.cpp degree may be the degree of the ratio, the bound on the unknown polynomial or
    // a shift between factors; a shift too large for an unsigned long is given as the largest
    // 64-bit value.
    std::uint64_t degree = 0, limit = 0;  // DegreeBound

    // The unused numbers are set to 0 because the defaulted comparison looks at every field: two
    // errors of one kind and message must not differ in them.
    static SumError not_hypergeometric(std::string m) { return {Kind::NotHypergeometric, std::move(m), 0, 0}; }
    // Returned when gosper succeeds with an empty optional, which is a proven negative and not a
    // failure of the search.
    static SumError not_gosper_summable() { return {Kind::NotGosperSummable, {}, 0, 0}; }
    // Poles are looked for before any antidifference, and in reversed ranges too: from 1 to -3 the
    // terms from -2 to 0 are searched, where 1/k has its pole.
    static SumError bound_substitution(std::string m) { return {Kind::BoundSubstitution, std::move(m), 0, 0}; }
    // The search gave up at its limit: nothing is proved about the term.
    static SumError degree_bound(std::uint64_t d, std::uint64_t lim) { return {Kind::DegreeBound, {}, d, lim}; }

    // Takes the same table as the kinds above, so that each kind keeps its own code and text.
    QUENLITH_CODED_ERROR(Kind, QUENLITH_SUM_ERRORS)
    bool operator==(const SumError&) const = default;
};

#define QUENLITH_PRODUCT_ERRORS(X)                                                                                     \
    X(UnsupportedShape, "E-PROD-001", kProductRemediation, "product: unsupported term shape: {}",                      \
      kernel::quote_text(message))                                                                                     \
    X(FactorisationFailed, "E-PROD-002", kProductRemediation, "product: polynomial factorisation failed")              \
    X(NonLinearFactor, "E-PROD-003", kProductRemediation,                                                              \
      "product: term has a non-linear irreducible factor over \u2124")                                                 \
    X(BoundSubstitution, "E-PROD-004", kProductRemediation, "product: bound substitution: {}",                         \
      kernel::quote_text(message))                                                                                     \
    /* new variants go above this line */

struct ProductError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_PRODUCT_ERRORS);
    Kind kind;
    std::string message;  // UnsupportedShape, BoundSubstitution

    static ProductError unsupported_shape(std::string m) { return {Kind::UnsupportedShape, std::move(m)}; }
    static ProductError factorisation_failed() { return {Kind::FactorisationFailed, {}}; }
    static ProductError non_linear_factor() { return {Kind::NonLinearFactor, {}}; }
    static ProductError bound_substitution(std::string m) { return {Kind::BoundSubstitution, std::move(m)}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_PRODUCT_ERRORS)
    bool operator==(const ProductError&) const = default;
};

// NonlinearTerm has no argument and so cannot say which coefficient was refused; its remediation
// lists the cases instead.
#define QUENLITH_RSOLVE_ERRORS(X)                                                                                      \
    X(Other, "E-RSOLVE-001", kRsolveRemediation, "rsolve: {}", kernel::quote_text(message))                            \
    X(NonlinearTerm, "E-RSOLVE-002", kRsolveCoefficientRemediation,                                                    \
      "rsolve: nonlinear term in sequence variable")                                                                   \
    X(NonPolynomialRhs, "E-RSOLVE-003", kRsolveRemediation, "rsolve: non-polynomial rhs: {}",                          \
      kernel::quote_text(message))                                                                                     \
    X(Unsupported, "E-RSOLVE-004", kRsolveUnsupportedRemediation, "rsolve: unsupported: {}",                           \
      kernel::quote_text(message))                                                                                     \
    X(InitialValues, "E-RSOLVE-005", kRsolveInitialRemediation, "rsolve: initial values: {}",                          \
      kernel::quote_text(message))                                                                                     \
    /* new variants go above this line */

struct RsolveError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_RSOLVE_ERRORS);
    Kind kind;
    std::string message;  // all but NonlinearTerm

    static RsolveError other(std::string m) { return {Kind::Other, std::move(m)}; }
    static RsolveError nonlinear_term() { return {Kind::NonlinearTerm, {}}; }
    static RsolveError non_polynomial_rhs(std::string m) { return {Kind::NonPolynomialRhs, std::move(m)}; }
    static RsolveError unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }
    static RsolveError initial_values(std::string m) { return {Kind::InitialValues, std::move(m)}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_RSOLVE_ERRORS)
    bool operator==(const RsolveError&) const = default;
};

// The numeric kinds print their fields directly: order 3 gives "recurrence order 3 is not
// supported (max 2)".
#define QUENLITH_LINEAR_RECURRENCE_ERRORS(X)                                                                           \
    X(UnsupportedOrder, "E-REC-001", kRecurrenceRemediation, "recurrence order {} is not supported (max 2)", order)    \
    X(InitialValueCount, "E-REC-002", kRecurrenceRemediation, "expected {} initial value(s), got {}", expected, got)   \
    X(InitialValue, "E-REC-003", kRecurrenceRemediation, "initial values: {}", kernel::quote_text(message))            \
    /* new variants go above this line */

struct LinearRecurrenceError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_LINEAR_RECURRENCE_ERRORS);
    Kind kind;
    // The static functions initialise by position, so reordering these fields means reordering
    // every braced list below; swapped integers would still compile.
    std::uint64_t order = 0;              // UnsupportedOrder
    std::uint64_t expected = 0, got = 0;  // InitialValueCount
    std::string message;                  // InitialValue

    static LinearRecurrenceError unsupported_order(std::uint64_t o) { return {Kind::UnsupportedOrder, o, 0, 0, {}}; }
    // Expected count first, then the count given: (2, 1) reads "expected 2 initial value(s), got
    // 1".
    static LinearRecurrenceError initial_value_count(std::uint64_t e, std::uint64_t g) {
        return {Kind::InitialValueCount, 0, e, g, {}};
    }
    static LinearRecurrenceError initial_value(std::string m) { return {Kind::InitialValue, 0, 0, 0, std::move(m)}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_LINEAR_RECURRENCE_ERRORS)
    bool operator==(const LinearRecurrenceError&) const = default;
};

}  // namespace quenlith::sum
