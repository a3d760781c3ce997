/*
 * Gives the power series, expansion, limit and asymptotic code one value type each for its
 * failures: a Kind plus the data its text needs. One X-macro table per type lists the kinds with
 * their texts, and the struct expands that table both to declare Kind and to render the error, so
 * a kind and its wording are edited in one row. Failing code builds an error through a named
 * factory. Lower errors are wrapped whole, a diff error in a SeriesError and a SeriesError in a
 * LimitError, and the outer text is the inner display(). Some rows quote the size constants, so
 * changing a limit changes its message too.
 */
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/error_table.hpp"
#include "diff/errors.hpp"

namespace quenlith::calculus {

// Error of the lazy formal power series.
#define QUENLITH_FPS_ERRORS(X)                                                                                         \
    X(DenominatorVanishes, "rational-function denominator vanishes at x = 0")                                          \
    X(NotAnalytic, "expression is not analytic at x = 0")                                                              \
    X(NotRational, "series coefficient is not a rational number")                                                      \
    X(RequiresZeroConstant, "operation requires f(0) = 0")                                                             \
    X(RequiresUnitConstant, "operation requires f(0) = 1")                                                             \
    X(RequiresNonzeroConstant, "operation requires f(0) != 0")                                                         \
    X(SeriesFailed, "series expansion failed: {}", message)                                                            \
    X(IndexTooLarge, "{}", message)                                                                                    \
    X(TooDeep, "{}", message)                                                                                          \
    X(CoefficientsTooLarge, "{}", message)                                                                             \
    /* new variants go above this line */

struct FpsError {
    // Kind gets one enumerator per row of the table. The factories below fill the struct by
    // position, so kind has to stay the first member and message the second.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_FPS_ERRORS);
    Kind kind;
    // CoefficientsTooLarge stores its whole text here as well. The kinds whose row has a fixed
    // text leave this empty.
    std::string message;  // SeriesFailed: the inner text; IndexTooLarge, TooDeep: the whole text

    // The fixed-text kinds carry no data: their wording stays in the table, and two errors of one
    // such kind compare equal.
    static FpsError denominator_vanishes() { return {Kind::DenominatorVanishes, {}}; }
    static FpsError not_analytic() { return {Kind::NotAnalytic, {}}; }
    static FpsError not_rational() { return {Kind::NotRational, {}}; }
    static FpsError requires_zero_constant() { return {Kind::RequiresZeroConstant, {}}; }
    static FpsError requires_unit_constant() { return {Kind::RequiresUnitConstant, {}}; }
    static FpsError requires_nonzero_constant() { return {Kind::RequiresNonzeroConstant, {}}; }
    // The argument is only the inner reason, because the row adds the prefix: "x" is shown as
    // "series expansion failed: x". Passing an already prefixed text would show the prefix twice.
    static FpsError series_failed(std::string m) { return {Kind::SeriesFailed, std::move(m)}; }
    // The text is built here because the row has a single "{}" and the struct keeps no numbers.
    // Index 10001 against limit 10000 gives "coefficient index 10001 exceeds the limit 10000".
    // Fps::coeffs and Fps::to_expr pass a count or an order through the same factory, and the text
    // still calls it an index.
    static FpsError index_too_large(std::uint64_t index, std::uint64_t limit) {
        return {Kind::IndexTooLarge,
                "coefficient index " + std::to_string(index) + " exceeds the limit " + std::to_string(limit)};
    }
    // The limit is the nominal one. Fps::at reports this error also when the thread's stack runs
    // short before that many levels are reached, which is why the text says that a small stack
    // allows fewer.
    static FpsError too_deep(std::uint64_t limit) {
        return {Kind::TooDeep, "power series operations nested too deeply (at most " + std::to_string(limit) +
                                  " levels, fewer on a small thread stack)"};
    }

    // Serves two different bounds, told apart only by the number: Fps::at passes the limit for one
    // coefficient, 2^27 = 134217728 bits, or the limit for a whole cache, 2^30 = 1073741824 bits.
    static FpsError coefficients_too_large(std::uint64_t limit) {
        return {Kind::CoefficientsTooLarge,
                "power series coefficients would exceed the limit of " + std::to_string(limit) + " bits"};
    }

    // The plain form takes rows of a kind, a format text and its arguments, with neither a code
    // nor a remediation. The arguments name members of this struct, so renaming message means
    // editing the table too.
    QUENLITH_PLAIN_ERROR(Kind, QUENLITH_FPS_ERRORS)
    bool operator==(const FpsError&) const = default;
};

// The deepest expression the limit and expansion passes take: several of
// them recurse once per level, nested inside the driver's own recursion,
// and the derivatives of an expansion grow with the depth.
inline constexpr std::size_t kMaxCalculusDepth = 2000;
// Distinct nodes of one derivative taken for a Taylor coefficient: repeated
// derivatives of nested functions can double in size with each order.
inline constexpr std::size_t kMaxDerivativeNodes = std::size_t{1} << 14;

// The highest series order accepted: every order costs one derivative and
// its simplification, so an unbounded order is unbounded work.
inline constexpr std::uint32_t kMaxSeriesOrder = 256;

// The remediation of a series or limit that needed a derivative diff
// refuses, and of a two-sided limit that has none.
inline constexpr const char* kByDerivativesRemediation =
    "series and limit work through derivatives of the expression, and the message names what diff refuses; write a "
    "power b^e whose exponent is not a rational number as exp(e*log(b)), which diff takes";
// Shared by the TwoSidedPole and SidesDiffer rows: in both cases the two-sided question has no
// answer, while a question about one side may have one.
inline constexpr const char* kOneSidedRemediation =
    "pass dir=\"+\" or dir=\"-\" for the limit from the right or from the left";

// Error of Taylor and Laurent expansion.
#define QUENLITH_SERIES_ERRORS(X)                                                                                      \
    X(Diff, "E-SERIES-001", kByDerivativesRemediation, "{}", diff.display())                                        \
    X(InvalidOrder, "E-SERIES-002",                                                                                    \
      "pass order >= 1: the expansion stops before (x - point)^order, or before (x - point)^(order - m) at a pole of " \
      "order m",                                                                                                       \
      "series order must be >= 1")                                                                                     \
    X(NotAnalytic, "E-SERIES-003",                                                                                     \
      "expand about a regular point, or take the limit with dir '+' or '-' to see the behaviour at the singularity",   \
      "series expansion point is a singularity of the expression")                                                     \
    X(OrderTooLarge, "E-SERIES-004", "pass a smaller order; every order costs one derivative of the expression",       \
      "series order must be <= {}", kMaxSeriesOrder)                                                                   \
    X(TooDeep, "E-SERIES-005", nullptr, "expression nested deeper than {} levels cannot be expanded",                  \
      kMaxCalculusDepth)                                                                                               \
    X(CoefficientsTooLarge, "E-SERIES-006", "pass a smaller order, or give the symbols of the expression values",      \
      "series coefficients would exceed the size limits of the expansion")                                            \
    X(PointHoldsVariable, "E-SERIES-007", "expand about a point free of the expansion variable",                       \
      "series expansion point depends on the expansion variable")                                                      \
    /* new variants go above this line */

struct SeriesError {
    // Rows of this table have a code and a remediation between the kind and the format text; a
    // nullptr remediation, as in TooDeep, means there is no advice to give.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_SERIES_ERRORS);
    Kind kind;
    // Read by the Diff row alone. The other factories leave it default-constructed, so its content
    // means nothing unless kind is Diff.
    diff::DiffError diff{};  // Diff

    // Keeps the diff error whole instead of its text, so a caller can still inspect it and
    // equality compares the cause as well.
    static SeriesError from_diff(diff::DiffError d) { return {Kind::Diff, std::move(d)}; }
    // Together with order_too_large this bounds the order to 1 through kMaxSeriesOrder: by the two
    // texts 0 and 257 are refused, while 1 and 256 are accepted.
    static SeriesError invalid_order() { return {Kind::InvalidOrder, {}}; }
    static SeriesError not_analytic() { return {Kind::NotAnalytic, {}}; }
    static SeriesError order_too_large() { return {Kind::OrderTooLarge, {}}; }
    static SeriesError too_deep() { return {Kind::TooDeep, {}}; }
    // Carries no number, unlike its FpsError namesake, as the text speaks of the size limits in
    // general.
    static SeriesError coefficients_too_large() { return {Kind::CoefficientsTooLarge, {}}; }
    static SeriesError point_holds_variable() { return {Kind::PointHoldsVariable, {}}; }

    // Supplies the display() that to_text below calls and that the Series row of LimitError uses
    // for its own text.
    QUENLITH_CODED_ERROR(Kind, QUENLITH_SERIES_ERRORS)
    static std::string to_text(SeriesError e) { return e.display(); }
    // Memberwise, so two Diff errors are equal only if their wrapped diff errors are equal too.
    bool operator==(const SeriesError&) const = default;
};

// Error of the limit driver. A wrapped series or differentiation error keeps
// this type's code.
#define QUENLITH_LIMIT_ERRORS(X)                                                                                       \
    X(Series, "E-LIMIT-001",                                                                                           \
      "increase truncation order indirectly by simplifying the expression, or rewrite using standard limits", "{}",    \
      series ? series->display() : std::string{})                                                                      \
    X(Diff, "E-LIMIT-002", kByDerivativesRemediation, "{}", diff.display())                                         \
    X(TwoSidedPole, "E-LIMIT-003", kOneSidedRemediation,                                                            \
      "two-sided limit undefined at this pole; pass dir \"+\" or \"-\"")                                               \
    X(DepthExceeded, "E-LIMIT-004",                                                                                    \
      "try manual algebra (quotient form, cancellations) or split into simpler sub-expressions",                       \
      "limit refinement depth exceeded")                                                                               \
    X(NoRule, "E-LIMIT-005",                                                                                           \
      "limit could not be computed \u2014 try manual algebra, or the expression may involve oscillation or "           \
      "non-comparable growth not yet handled",                                                                         \
      "limit could not be computed with current rules")                                                                \
    X(SidesDiffer, "E-LIMIT-006", kOneSidedRemediation,                                                             \
      "two-sided limit undefined: the limits from the two sides differ; pass dir \"+\" or \"-\"")                      \
    X(PointHoldsVariable, "E-LIMIT-007", "take the limit at a point free of the limit variable",                       \
      "limit point depends on the limit variable")                                                                     \
    X(PointNotANumber, "E-LIMIT-008", "take the limit at a number, or at pos_infinity() or its negation",              \
      "limit point is not a number, \u221e or -\u221e")                                                                \
    /* new variants go above this line */

struct LimitError {
    // The factories fill kind, series and diff in this order. A member added between them would
    // shift each initializer list that names all three.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_LIMIT_ERRORS);
    Kind kind;
    // Optional because only one kind has it. The table's argument tests it before calling
    // display(), so an error of kind Series built without a value would show an empty text instead
    // of reading an empty optional.
    std::optional<SeriesError> series;  // Series
    // Holds a differentiation error met by the limit code directly. One met inside an expansion
    // arrives within series instead.
    diff::DiffError diff{};             // Diff

    // The text passes through unchanged while the code becomes this type's own. A diff failure
    // wrapped by SeriesError::from_diff and then here shows the diff text under E-LIMIT-001, not
    // under E-SERIES-001 or E-LIMIT-002.
    static LimitError from_series(SeriesError e) { return {Kind::Series, std::move(e), {}}; }
    static LimitError from_diff(diff::DiffError d) { return {Kind::Diff, std::nullopt, std::move(d)}; }
    // Separate from sides_differ although the advice is the same: this one names a pole, the other
    // says that the limits from the two sides differ.
    static LimitError two_sided_pole() { return {Kind::TwoSidedPole, std::nullopt, {}}; }
    static LimitError depth_exceeded() { return {Kind::DepthExceeded, std::nullopt, {}}; }
    static LimitError no_rule() { return {Kind::NoRule, std::nullopt, {}}; }
    static LimitError sides_differ() { return {Kind::SidesDiffer, std::nullopt, {}}; }
    static LimitError point_holds_variable() { return {Kind::PointHoldsVariable, std::nullopt, {}}; }
    // An infinite point is not refused under this kind: the text admits a number, ∞ and -∞.
    static LimitError point_not_a_number() { return {Kind::PointNotANumber, std::nullopt, {}}; }

    // Expands rows whose arguments read series and diff, so both members must keep their names and
    // be declared in this struct.
    QUENLITH_CODED_ERROR(Kind, QUENLITH_LIMIT_ERRORS)
    bool operator==(const LimitError&) const = default;
};

// Error of the asymptotic expansion at +infinity; reaches Python as a plain
// ValueError with this text.
#define QUENLITH_ASYMPTOTIC_ERRORS(X)                                                                                  \
    X(NTermsTooSmall, "n_terms must be >= 1")                                                                          \
    X(SeriesFailed, "could not form a series of f(1/t) at t -> 0")                                                     \
    X(Diff, "{}", diff.display())                                                                                      \
    X(GateRejected, "numeric o()-gate rejected the asymptotic expansion")                                              \
    X(UnsupportedScale, "asymptotic scale not supported by current rules")                                             \
    X(TooDeep, "expression nested deeper than {} levels cannot be expanded", kMaxCalculusDepth)                        \
    X(TermsUnconfirmed, "only {} of the {} terms asked could be confirmed; ask for at most {}", confirmed, asked,       \
      confirmed)                                                                                                       \
    X(IdenticallyZero, "f is identically zero for large values of the variable: it has no asymptotic terms")           \
    /* new variants go above this line */

struct AsymptoticError {
    // Only from_diff and terms_unconfirmed store anything beyond the kind. The other factories
    // stop after the diff initializer and rely on the zero defaults of the two counts.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_ASYMPTOTIC_ERRORS);
    Kind kind;
    diff::DiffError diff{};        // Diff
    // Printed twice by its row, as the number reached and as the number to ask for: confirmed 3 of
    // asked 5 reads "only 3 of the 5 terms asked could be confirmed; ask for at most 3".
    std::uint64_t confirmed = 0;   // TermsUnconfirmed
    std::uint64_t asked = 0;       // TermsUnconfirmed

    static AsymptoticError n_terms_too_small() { return {Kind::NTermsTooSmall, {}}; }
    static AsymptoticError series_failed() { return {Kind::SeriesFailed, {}}; }
    static AsymptoticError from_diff(diff::DiffError d) { return {Kind::Diff, std::move(d)}; }
    static AsymptoticError gate_rejected() { return {Kind::GateRejected, {}}; }
    static AsymptoticError unsupported_scale() { return {Kind::UnsupportedScale, {}}; }
    static AsymptoticError too_deep() { return {Kind::TooDeep, {}}; }
    static AsymptoticError identically_zero() { return {Kind::IdenticallyZero, {}}; }
    // Both counts have the same type, so swapped arguments would compile and give a wrong
    // sentence: the confirmed count comes first. The empty braces skip diff, which sits between
    // kind and the counts.
    static AsymptoticError terms_unconfirmed(std::uint64_t confirmed, std::uint64_t asked) {
        return {Kind::TermsUnconfirmed, {}, confirmed, asked};
    }

    // As in FpsError, the rows have no code or remediation column; a row copied from the series or
    // limit table would put its code where the format text belongs.
    QUENLITH_PLAIN_ERROR(Kind, QUENLITH_ASYMPTOTIC_ERRORS)
    bool operator==(const AsymptoticError&) const = default;
};

}  // namespace quenlith::calculus
