#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quenlith::ode {

// Error of building and lowering ODE systems.
struct OdeError {
    enum class Kind : std::uint8_t { CountMismatch = 0, NotFirstOrder = 1, Diff = 2 };
    Kind kind;
    std::string message;  // Diff: the differentiation error's text

    static OdeError count_mismatch() { return {Kind::CountMismatch, {}}; }
    static OdeError not_first_order() { return {Kind::NotFirstOrder, {}}; }
    static OdeError diff(std::string m) { return {Kind::Diff, std::move(m)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::CountMismatch: return "variable and RHS count mismatch";
            case Kind::NotFirstOrder: return "ODE is not first-order";
            case Kind::Diff: return "differentiation error: " + message;
        }
        return {};
    }
    bool operator==(const OdeError&) const = default;
};

// Error of every scalar-ODE operation.
struct DsolveError {
    enum class Kind : std::uint8_t { Unsupported = 0, VerificationFailed = 1, Diff = 2, TooLarge = 3 };
    Kind kind;
    std::string message;

    static DsolveError unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }
    static DsolveError verification_failed(std::string m) { return {Kind::VerificationFailed, std::move(m)}; }
    static DsolveError diff(std::string m) { return {Kind::Diff, std::move(m)}; }
    // The simplifier stopped at one of its bounds on the way; the text is
    // its own.
    static DsolveError too_large(std::string m) { return {Kind::TooLarge, std::move(m)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::Unsupported: return "dsolve: unsupported ODE: " + message;
            case Kind::VerificationFailed: return "dsolve: candidate failed verification: " + message;
            case Kind::Diff: return "dsolve: differentiation error: " + message;
            case Kind::TooLarge: return "dsolve: equation too large to classify: " + message;
        }
        return {};
    }
    bool operator==(const DsolveError&) const = default;
};

// Error of the power-series and Frobenius solutions.
struct SeriesSolveError {
    enum class Kind : std::uint8_t {
        NotAnalytic = 0,
        IrregularSingular = 1,
        IrrationalIndicialRoots = 2,
        LeadingCoefficientZero = 3,
        ResidualCheckFailed = 4,
        SecondSolutionDeclined = 5,
        OrderTooLarge = 6,
    };
    Kind kind;
    std::string message;     // NotAnalytic, ResidualCheckFailed, SecondSolutionDeclined
    std::uint64_t limit = 0; // OrderTooLarge

    static SeriesSolveError not_analytic(std::string m) { return {Kind::NotAnalytic, std::move(m)}; }
    static SeriesSolveError irregular_singular() { return {Kind::IrregularSingular, {}}; }
    static SeriesSolveError irrational_indicial_roots() { return {Kind::IrrationalIndicialRoots, {}}; }
    static SeriesSolveError leading_coefficient_zero() { return {Kind::LeadingCoefficientZero, {}}; }
    static SeriesSolveError residual_check_failed(std::string m) { return {Kind::ResidualCheckFailed, std::move(m)}; }
    static SeriesSolveError second_solution_declined(std::string m) {
        return {Kind::SecondSolutionDeclined, std::move(m)};
    }
    static SeriesSolveError order_too_large(std::uint64_t limit) { return {Kind::OrderTooLarge, {}, limit}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::NotAnalytic: return "series_solve: not analytic at x\u2080: " + message;
            case Kind::IrregularSingular: return "series_solve: irregular singular point (no Frobenius series)";
            case Kind::IrrationalIndicialRoots: return "series_solve: irrational indicial roots are not handled";
            case Kind::LeadingCoefficientZero: return "series_solve: leading coefficient p(x) is identically zero";
            case Kind::ResidualCheckFailed: return "series_solve: candidate failed exact-residual check: " + message;
            case Kind::SecondSolutionDeclined: return "series_solve: second solution declined: " + message;
            case Kind::OrderTooLarge: return "series_solve: order must be <= " + std::to_string(limit);
        }
        return {};
    }
    bool operator==(const SeriesSolveError&) const = default;
};

}  // namespace quenlith::ode
