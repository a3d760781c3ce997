/*
 * Defines the three error types of the ODE code: system building, scalar solving and series
 * solving. Each type is driven by an X-macro list, which one macro reads to declare Kind and
 * another reads at the end of the struct. Static factories pair a kind with the fields its row
 * names as arguments, so a new error needs a row and, by the pattern here, a factory. Callers
 * return these values through std::expected.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/error_table.hpp"

namespace quenlith::ode {

// Error of building and lowering ODE systems.
#define QUENLITH_ODE_ERRORS(X)                                                                                         \
    X(CountMismatch, "E-ODE-001", "the number of state variables must equal the number of right-hand-side expressions", \
      "variable and RHS count mismatch")                                                                               \
    X(NotFirstOrder, "E-ODE-002", "use lower_to_first_order() to reduce higher-order ODEs to first-order form",        \
      "ODE is not first-order")                                                                                        \
    X(Diff, "E-ODE-003", "check that all functions in the ODE are differentiable; unknown functions block lowering",   \
      "differentiation error: {}", message)                                                                            \
    X(BadParameter, "E-ODE-004", "give each sensitivity parameter once, as a symbol",                                  \
      "invalid sensitivity parameter: {}", message)                                                                    \
    X(GradientLength, "E-ODE-005", "give one objective gradient entry per state variable, or none",                    \
      "objective gradient length mismatch: {}", message)                                                               \
    /* new variants go above this line */

struct OdeError {
    // The list given here and the one given to the closing macro must be the same, or the kinds
    // and their texts would come from different rows.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_ODE_ERRORS);
    Kind kind;
    std::string message;  // Diff: the differentiation error's text; BadParameter, GradientLength: what is wrong

    // The row has no placeholder, so message stays empty; the same holds for NotFirstOrder.
    static OdeError count_mismatch() { return {Kind::CountMismatch, {}}; }
    static OdeError not_first_order() { return {Kind::NotFirstOrder, {}}; }
    // Both sensitivity_system and adjoint_system return this when a Jacobian fails, with that
    // error's display text as m.
    static OdeError diff(std::string m) { return {Kind::Diff, std::move(m)}; }
    // sensitivity_system uses this for a parameter that is not a symbol and for a repeated name,
    // with text such as 'k' is given twice.
    static OdeError bad_parameter(std::string m) { return {Kind::BadParameter, std::move(m)}; }
    // With 2 entries for 3 states the text reads "objective gradient length mismatch: 2 entries
    // for 3 state variables".
    static OdeError gradient_length(std::string m) { return {Kind::GradientLength, std::move(m)}; }

    // Rows of this list carry a code and a hint before the message format, so they go with the
    // coded macro. The other two lists lack those columns and use the plain one.
    QUENLITH_CODED_ERROR(Kind, QUENLITH_ODE_ERRORS)
    bool operator==(const OdeError&) const = default;
};

// Error of every scalar-ODE operation.
#define QUENLITH_DSOLVE_ERRORS(X)                                                                                      \
    X(Unsupported, "dsolve: unsupported ODE: {}", message)                                                             \
    X(VerificationFailed, "dsolve: candidate failed verification: {}", message)                                        \
    X(Diff, "dsolve: differentiation error: {}", message)                                                              \
    X(TooLarge, "dsolve: equation too large to classify: {}", message)                                                 \
    /* new variants go above this line */

struct DsolveError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_DSOLVE_ERRORS);
    Kind kind;
    // Each row of the list has a placeholder filled from this field, so a kind built with an empty
    // message would print a sentence that stops at the colon.
    std::string message;

    static DsolveError unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }
    // verify_ode_solution passes the residual that did not vanish, cut to the quoting limit.
    static DsolveError verification_failed(std::string m) { return {Kind::VerificationFailed, std::move(m)}; }
    static DsolveError diff(std::string m) { return {Kind::Diff, std::move(m)}; }
    // The simplifier stopped at one of its bounds on the way; the text is
    // its own.
    static DsolveError too_large(std::string m) { return {Kind::TooLarge, std::move(m)}; }

    QUENLITH_PLAIN_ERROR(Kind, QUENLITH_DSOLVE_ERRORS)
    bool operator==(const DsolveError&) const = default;
};

// Error of the power-series and Frobenius solutions.
#define QUENLITH_SERIES_SOLVE_ERRORS(X)                                                                                \
    X(NotAnalytic, "series_solve: not analytic at x\u2080: {}", message)                                               \
    X(IrregularSingular, "series_solve: irregular singular point (no Frobenius series)")                               \
    X(IrrationalIndicialRoots, "series_solve: irrational indicial roots are not handled")                              \
    X(LeadingCoefficientZero, "series_solve: leading coefficient p(x) is identically zero")                            \
    X(ResidualCheckFailed, "series_solve: candidate failed exact-residual check: {}", message)                         \
    X(SecondSolutionDeclined, "series_solve: second solution declined: {}", message)                                   \
    X(OrderTooLarge, "series_solve: order must be <= {}", limit)                                                       \
    /* new variants go above this line */

struct SeriesSolveError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_SERIES_SOLVE_ERRORS);
    Kind kind;
    std::string message;     // NotAnalytic, ResidualCheckFailed, SecondSolutionDeclined
    std::uint64_t limit = 0; // OrderTooLarge

    // Covers failures of the series arithmetic, through not_analytic_error, and an expansion point
    // that has no value.
    static SeriesSolveError not_analytic(std::string m) { return {Kind::NotAnalytic, std::move(m)}; }
    // Comes from series_quotient when the numerator starts at a lower power than the denominator,
    // so that a pole is left after cancelling.
    static SeriesSolveError irregular_singular() { return {Kind::IrregularSingular, {}}; }
    // Complex roots end here as well: series_solve returns this for a negative discriminant and
    // for one without a rational square root.
    static SeriesSolveError irrational_indicial_roots() { return {Kind::IrrationalIndicialRoots, {}}; }
    static SeriesSolveError leading_coefficient_zero() { return {Kind::LeadingCoefficientZero, {}}; }
    static SeriesSolveError residual_check_failed(std::string m) { return {Kind::ResidualCheckFailed, std::move(m)}; }
    // series_solve does not pass this on to its caller; it drops the second solution and returns
    // the first alone.
    static SeriesSolveError second_solution_declined(std::string m) {
        return {Kind::SecondSolutionDeclined, std::move(m)};
    }
    // The argument is the largest order allowed, not the one asked for. The empty braces hold the
    // place of message, so that limit lands in its own field.
    static SeriesSolveError order_too_large(std::uint64_t limit) { return {Kind::OrderTooLarge, {}, limit}; }

    QUENLITH_PLAIN_ERROR(Kind, QUENLITH_SERIES_SOLVE_ERRORS)
    bool operator==(const SeriesSolveError&) const = default;
};

}  // namespace quenlith::ode
