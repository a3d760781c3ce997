#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "solver/errors.hpp"

namespace quenlith::diffalg {

// Error of the differential elimination.
struct DiffAlgError {
    enum class Kind : std::uint8_t { Diff = 0, NotPolynomial = 1, EmptySystem = 2, LengthMismatch = 3, WorkBound = 4 };
    Kind kind;
    std::string message;  // Diff, NotPolynomial: the wrapped error's text; WorkBound: what the limit counts
    std::uint64_t limit = 0;  // WorkBound

    static DiffAlgError diff(std::string m) { return {Kind::Diff, std::move(m), 0}; }
    static DiffAlgError not_polynomial(std::string m) { return {Kind::NotPolynomial, std::move(m), 0}; }
    static DiffAlgError empty_system() { return {Kind::EmptySystem, {}, 0}; }
    static DiffAlgError length_mismatch() { return {Kind::LengthMismatch, {}, 0}; }
    // A Gröbner basis of the prolonged system passed one of the Gröbner
    // layer's work bounds: nothing is decided about the system.
    static DiffAlgError work_bound(std::uint64_t limit, std::string what) {
        return {Kind::WorkBound, std::move(what), limit};
    }
    // The whole text of the solver error, its own prefix included.
    static DiffAlgError from_solver_error(const solver::SolverError& e) { return not_polynomial(e.display()); }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::Diff: return "differentiation error: " + message;
            case Kind::NotPolynomial: return "not a polynomial: " + message;
            case Kind::EmptySystem: return "empty equation system";
            case Kind::LengthMismatch: return "variables and derivatives must have the same length";
            case Kind::WorkBound:
                return "differential elimination: work bound exceeded (" + std::to_string(limit) + " " + message +
                       " in its Gr\u00f6bner bases); lower max_prolong_rounds";
        }
        return {};
    }
    std::string fmt() const { return display(); }
    bool operator==(const DiffAlgError&) const = default;
};

}  // namespace quenlith::diffalg
