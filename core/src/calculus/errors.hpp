#pragma once

#include <cstdint>
#include <string>
#include <utility>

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
        }
        return {};
    }
    bool operator==(const FpsError&) const = default;
};

}  // namespace quenlith::calculus
