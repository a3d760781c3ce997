#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace quenlith::solver {

// Error of polynomial conversion and exact solving.
struct SolverError {
    enum class Kind : std::uint8_t {
        NotPolynomial = 0,
        UnsupportedDegree = 1,
        EquationCountMismatch = 2,
        NotTriangular = 3,
    };
    Kind kind;
    std::string message;      // NotPolynomial: the conversion's text; NotTriangular: the variable
    std::uint64_t degree = 0; // UnsupportedDegree

    static SolverError not_polynomial(std::string m) { return {Kind::NotPolynomial, std::move(m)}; }
    static SolverError unsupported_degree(std::uint64_t d) { return {Kind::UnsupportedDegree, {}, d}; }
    static SolverError equation_count_mismatch() { return {Kind::EquationCountMismatch}; }
    static SolverError not_triangular(std::string variable) { return {Kind::NotTriangular, std::move(variable)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::NotPolynomial: return "not a polynomial: " + message;
            case Kind::UnsupportedDegree:
                return fmt::format(
                    "back-substitution requires solving a degree-{} univariate polynomial (only degree \u2264 2 is "
                    "currently supported)",
                    degree);
            case Kind::EquationCountMismatch:
                return "number of equations must equal number of variables for zero-dimensional solving";
            case Kind::NotTriangular:
                return "triangular decomposition: several basis polynomials share main variable " + message;
        }
        return {};
    }
    std::string to_string() const { return display(); }
    bool operator==(const SolverError&) const = default;
};

struct HomotopyError {
    enum class Kind : std::uint8_t {
        Solver = 0,
        BezoutBudgetExceeded = 1,
        SingularJacobian = 2,
        TrackerFailed = 3,
        OutOfRange = 4,
    };
    Kind kind;
    std::optional<SolverError> solver;  // Solver
    std::uint64_t paths = 0;            // BezoutBudgetExceeded
    std::string reason;                 // TrackerFailed, OutOfRange

    static HomotopyError from_solver(SolverError e) { return {Kind::Solver, std::move(e)}; }
    static HomotopyError bezout_budget_exceeded(std::uint64_t n) { return {Kind::BezoutBudgetExceeded, std::nullopt, n}; }
    static HomotopyError singular_jacobian() { return {Kind::SingularJacobian}; }
    static HomotopyError tracker_failed(std::string r) { return {Kind::TrackerFailed, std::nullopt, 0, std::move(r)}; }
    static HomotopyError out_of_range(std::string r) { return {Kind::OutOfRange, std::nullopt, 0, std::move(r)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::Solver: return solver->display();
            case Kind::BezoutBudgetExceeded:
                return fmt::format(
                    "B\u00e9zout path budget {} exceeds HomotopyOpts::max_bezout_paths \u2014 use mixed-volume starts "
                    "for large sparse systems",
                    paths);
            case Kind::SingularJacobian: return "singular Jacobian";
            case Kind::TrackerFailed: return "path tracker failed: " + reason;
            case Kind::OutOfRange: return "solution magnitude out of range: " + reason;
        }
        return {};
    }
    bool operator==(const HomotopyError&) const = default;
};

}  // namespace quenlith::solver
