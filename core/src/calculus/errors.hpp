#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "diff/errors.hpp"

namespace quenlith::calculus {

// Error of the lazy formal power series.
struct FpsError {
    enum class Kind : std::uint8_t {
        DenominatorVanishes = 0,
        NotAnalytic = 1,
        NotRational = 2,
        RequiresZeroConstant = 3,
        RequiresUnitConstant = 4,
        RequiresNonzeroConstant = 5,
        SeriesFailed = 6,
        IndexTooLarge = 7,
        TooDeep = 8,
        CoefficientsTooLarge = 9,
    };
    Kind kind;
    std::string message;  // SeriesFailed: the inner text; IndexTooLarge, TooDeep: the whole text

    static FpsError denominator_vanishes() { return {Kind::DenominatorVanishes, {}}; }
    static FpsError not_analytic() { return {Kind::NotAnalytic, {}}; }
    static FpsError not_rational() { return {Kind::NotRational, {}}; }
    static FpsError requires_zero_constant() { return {Kind::RequiresZeroConstant, {}}; }
    static FpsError requires_unit_constant() { return {Kind::RequiresUnitConstant, {}}; }
    static FpsError requires_nonzero_constant() { return {Kind::RequiresNonzeroConstant, {}}; }
    static FpsError series_failed(std::string m) { return {Kind::SeriesFailed, std::move(m)}; }
    static FpsError index_too_large(std::uint64_t index, std::uint64_t limit) {
        return {Kind::IndexTooLarge,
                "coefficient index " + std::to_string(index) + " exceeds the limit " + std::to_string(limit)};
    }
    static FpsError too_deep(std::uint64_t limit) {
        return {Kind::TooDeep, "power series operations nested too deeply (at most " + std::to_string(limit) +
                                  " levels, fewer on a small thread stack)"};
    }

    static FpsError coefficients_too_large(std::uint64_t limit) {
        return {Kind::CoefficientsTooLarge,
                "power series coefficients would exceed the limit of " + std::to_string(limit) + " bits"};
    }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::DenominatorVanishes: return "rational-function denominator vanishes at x = 0";
            case Kind::NotAnalytic: return "expression is not analytic at x = 0";
            case Kind::NotRational: return "series coefficient is not a rational number";
            case Kind::RequiresZeroConstant: return "operation requires f(0) = 0";
            case Kind::RequiresUnitConstant: return "operation requires f(0) = 1";
            case Kind::RequiresNonzeroConstant: return "operation requires f(0) != 0";
            case Kind::SeriesFailed: return "series expansion failed: " + message;
            case Kind::IndexTooLarge: return message;
            case Kind::TooDeep: return message;
            case Kind::CoefficientsTooLarge: return message;
        }
        return {};
    }
    bool operator==(const FpsError&) const = default;
};

// The deepest expression the limit and expansion passes take: several of
// them recurse once per level, nested inside the driver's own recursion,
// and the derivatives of an expansion grow with the depth.
inline constexpr std::size_t kMaxCalculusDepth = 2000;

// The highest series order accepted: every order costs one derivative and
// its simplification, so an unbounded order is unbounded work.
inline constexpr std::uint32_t kMaxSeriesOrder = 256;

// Error of Taylor and Laurent expansion. Variant order is part of the error
// codes (E-SERIES-001 ... in this order); new variants go at the end.
struct SeriesError {
    enum class Kind : std::uint8_t {
        Diff = 0,
        InvalidOrder = 1,
        NotAnalytic = 2,
        OrderTooLarge = 3,
        TooDeep = 4,
        CoefficientsTooLarge = 5,
    };
    Kind kind;
    diff::DiffError diff{};  // Diff

    static SeriesError from_diff(diff::DiffError d) { return {Kind::Diff, std::move(d)}; }
    static SeriesError invalid_order() { return {Kind::InvalidOrder, {}}; }
    static SeriesError not_analytic() { return {Kind::NotAnalytic, {}}; }
    static SeriesError order_too_large() { return {Kind::OrderTooLarge, {}}; }
    static SeriesError too_deep() { return {Kind::TooDeep, {}}; }
    static SeriesError coefficients_too_large() { return {Kind::CoefficientsTooLarge, {}}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::Diff: return diff.display();
            case Kind::InvalidOrder: return "series order must be >= 1";
            case Kind::NotAnalytic: return "series expansion point is a singularity of the expression";
            case Kind::OrderTooLarge: return fmt::format("series order must be <= {}", kMaxSeriesOrder);
            case Kind::TooDeep:
                return fmt::format("expression nested deeper than {} levels cannot be expanded", kMaxCalculusDepth);
            case Kind::CoefficientsTooLarge: return "series coefficients would exceed the size limits of the expansion";
        }
        return {};
    }
    static std::string to_text(SeriesError e) { return e.display(); }
    bool operator==(const SeriesError&) const = default;
};

// Error of the limit driver; the tag is the variant's position and the code
// is position + 1.
struct LimitError {
    enum class Kind : std::uint8_t {
        Series = 0,
        Diff = 1,
        TwoSidedPole = 2,
        DepthExceeded = 3,
        NoRule = 4,
        SidesDiffer = 5,
    };
    Kind kind;
    std::optional<SeriesError> series;  // Series
    diff::DiffError diff{};             // Diff

    static LimitError from_series(SeriesError e) { return {Kind::Series, std::move(e), {}}; }
    static LimitError from_diff(diff::DiffError d) { return {Kind::Diff, std::nullopt, std::move(d)}; }
    static LimitError two_sided_pole() { return {Kind::TwoSidedPole, std::nullopt, {}}; }
    static LimitError depth_exceeded() { return {Kind::DepthExceeded, std::nullopt, {}}; }
    static LimitError no_rule() { return {Kind::NoRule, std::nullopt, {}}; }
    static LimitError sides_differ() { return {Kind::SidesDiffer, std::nullopt, {}}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::Series: return series ? series->display() : std::string{};
            case Kind::Diff: return diff.display();
            case Kind::TwoSidedPole: return "two-sided limit undefined at this pole; pass direction Plus or Minus";
            case Kind::DepthExceeded: return "limit refinement depth exceeded";
            case Kind::NoRule: return "limit could not be computed with current rules";
            case Kind::SidesDiffer:
                return "two-sided limit undefined: the limits from the two sides differ; pass direction Plus or Minus";
        }
        return {};
    }
    bool operator==(const LimitError&) const = default;
};

// Error of the asymptotic expansion at +infinity; reaches Python as a plain
// ValueError with this text.
struct AsymptoticError {
    enum class Kind : std::uint8_t {
        NTermsTooSmall = 0,
        SeriesFailed = 1,
        Diff = 2,
        GateRejected = 3,
        UnsupportedScale = 4,
        TooDeep = 5,
    };
    Kind kind;
    diff::DiffError diff{};  // Diff

    static AsymptoticError n_terms_too_small() { return {Kind::NTermsTooSmall, {}}; }
    static AsymptoticError series_failed() { return {Kind::SeriesFailed, {}}; }
    static AsymptoticError from_diff(diff::DiffError d) { return {Kind::Diff, std::move(d)}; }
    static AsymptoticError gate_rejected() { return {Kind::GateRejected, {}}; }
    static AsymptoticError unsupported_scale() { return {Kind::UnsupportedScale, {}}; }
    static AsymptoticError too_deep() { return {Kind::TooDeep, {}}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::NTermsTooSmall: return "n_terms must be >= 1";
            case Kind::SeriesFailed: return "could not form a series of f(1/t) at t -> 0";
            case Kind::Diff: return diff.display();
            case Kind::GateRejected: return "numeric o()-gate rejected the asymptotic expansion";
            case Kind::UnsupportedScale: return "asymptotic scale not supported by current rules";
            case Kind::TooDeep:
                return fmt::format("expression nested deeper than {} levels cannot be expanded", kMaxCalculusDepth);
        }
        return {};
    }
    bool operator==(const AsymptoticError&) const = default;
};

}  // namespace quenlith::calculus
