#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/error_table.hpp"
#include "solver/errors.hpp"

namespace quenlith::diffalg {

// Error of the differential elimination.
#define QUENLITH_DIFFALG_ERRORS(X)                                                                                     \
    X(Diff, "differentiation error: {}", message)                                                                      \
    X(NotPolynomial, "not a polynomial: {}", message)                                                                  \
    X(EmptySystem, "empty equation system")                                                                            \
    X(LengthMismatch, "variables and derivatives must have the same length")                                           \
    X(WorkBound,                                                                                                       \
      "differential elimination: work bound exceeded ({} {} in its Gr\u00f6bner bases); lower max_prolong_rounds",     \
      limit, message)                                                                                                  \
    /* new variants go above this line */

struct DiffAlgError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_DIFFALG_ERRORS);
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

    QUENLITH_PLAIN_ERROR(Kind, QUENLITH_DIFFALG_ERRORS)
    std::string fmt() const { return display(); }
    bool operator==(const DiffAlgError&) const = default;
};

}  // namespace quenlith::diffalg
