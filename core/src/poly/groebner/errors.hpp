/*
 * Describes failures of ideal and basis computations as plain values: a kind plus the details its
 * message needs. One macro list names each kind, its message and the fields that fill the
 * placeholders, and the struct expands that list both for the kinds and for the error plumbing.
 * Callers build values through the static factories, which set just the fields their kind uses.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/error_table.hpp"

namespace quenlith::poly::groebner {

// Error of the ideal operations and of the basis entry points.
#define QUENLITH_IDEAL_ERRORS(X)                                                                                       \
    X(EmptyGenerators, "ideal generators must be non-empty")                                                           \
    X(InconsistentNVars, "inconsistent n_vars across generators")                                                      \
    X(RecursionDepthExceeded, "primary decomposition exceeded recursion depth")                                        \
    X(FactorizationFailed, "univariate factorization failed: {}", text)                                                \
    X(ExponentOverflow, "exponent overflow in polynomial arithmetic")                                                  \
    X(NotSupported, "radical: positive-dimensional ideals are not supported")                                          \
    X(Incomplete, "primary decomposition incomplete: a component could not be certified primary")                      \
    X(QuotientTooLarge, "ideal decomposition: the quotient ring has dimension above {}", limit)                        \
    X(WorkBound, "Gr\u00f6bner basis: the computation exceeds its bound of {} {}", limit, text)                        \
    /* new variants go above this line */

struct IdealError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_IDEAL_ERRORS);
    // Declaration order matters from here on: the factories initialise by position, as kind, text,
    // limit.
    Kind kind;
    std::string text;         // FactorizationFailed; WorkBound: what the limit counts
    // Stays 0 for the other kinds, whose factories stop before this field.
    std::uint64_t limit = 0;  // QuotientTooLarge, WorkBound

    static IdealError empty_generators() { return {Kind::EmptyGenerators, {}}; }
    static IdealError inconsistent_n_vars() { return {Kind::InconsistentNVars, {}}; }
    static IdealError recursion_depth_exceeded() { return {Kind::RecursionDepthExceeded, {}}; }
    static IdealError factorization_failed(std::string t) { return {Kind::FactorizationFailed, std::move(t)}; }
    static IdealError exponent_overflow() { return {Kind::ExponentOverflow, {}}; }
    static IdealError not_supported() { return {Kind::NotSupported, {}}; }
    static IdealError incomplete() { return {Kind::Incomplete, {}}; }
    // The empty braces fill text, so that the number lands in limit.
    static IdealError quotient_too_large(std::uint64_t limit) { return {Kind::QuotientTooLarge, {}, limit}; }
    // Takes its arguments in message order, the reverse of the fields: work_bound(500, "steps")
    // stores text "steps" and limit 500, and reads "exceeds its bound of 500 steps".
    static IdealError work_bound(std::uint64_t limit, std::string what) {
        return {Kind::WorkBound, std::move(what), limit};
    }

    QUENLITH_PLAIN_ERROR(Kind, QUENLITH_IDEAL_ERRORS)
    std::string fmt() const { return display(); }
    // Compares text and limit as well as kind, so two WorkBound errors with different limits are
    // unequal.
    bool operator==(const IdealError&) const = default;
};

}  // namespace quenlith::poly::groebner
