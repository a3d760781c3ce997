/*
 * Describes why an integer relation search failed: a kind, plus the values that kind's message
 * prints. A single X-macro table holds the code, remediation and message of every kind, and
 * PslqError passes it to both macros that build on it, so a new kind is one table row plus a
 * factory. The factories fill in just the payload their kind uses and leave the rest at its
 * defaults, which is what lets equality compare the counters without looking at the kind.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "base/error_table.hpp"
#include "lattice/errors.hpp"

namespace quenlith::numeric {

// Bound on the number of constants of one search: the lattice has n rows of
// n + 1 entries, and its exact reduction grows like n^4.
inline constexpr std::size_t kMaxRelationConstants = 128;

// A failed lattice reduction keeps the lattice error's code and remediation.
#define QUENLITH_PSLQ_ERRORS(X)                                                                                        \
    X(Lattice, nullptr, nullptr, "{}", lattice.display())                                                              \
    X(TooFewConstants, "E-PSLQ-001", "pass [x\u2080,\u2026,x_{n\u22121}] with n \u2265 2",                             \
      "guess_relation needs at least two constants")                                                                   \
    X(ScaledMagnitudesVanished, "E-PSLQ-002",                                                                          \
      "pass constants that are not all zero at precision_bits, as decimal strings with enough digits",                 \
      "scaled magnitudes vanished (check precision or literals)")                                                      \
    X(PrecisionTooLow, "E-PSLQ-003", "raise precision_bits \u2014 \u2248664 bits \u2248 200 decimal digits",           \
      "precision_bits ({}); require \u226564 MPFR bits", precision_bits)                                               \
    X(TooManyConstants, "E-PSLQ-004",                                                                                  \
      "search among fewer constants at a time, for instance those expected in one relation",                           \
      "guess_relation takes at most {} constants; got {}", kMaxRelationConstants, count)                               \
    /* new variants go above this line */

struct PslqError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_PSLQ_ERRORS);
    Kind kind;
    lattice::LatticeError lattice{};  // Lattice
    std::uint32_t precision_bits = 0;  // PrecisionTooLow: as given
    std::uint64_t count = 0;           // TooManyConstants: as given

    // The factories use positional aggregate initialisation, so the order kind, lattice,
    // precision_bits, count matters. For example precision_too_low(32) gives {PrecisionTooLow, {},
    // 32} with count left at 0; swapping the two integer fields would still compile but fill the
    // wrong one.
    static PslqError from_lattice(lattice::LatticeError e) { return {Kind::Lattice, std::move(e)}; }
    static PslqError too_few_constants() { return {Kind::TooFewConstants}; }
    static PslqError scaled_magnitudes_vanished() { return {Kind::ScaledMagnitudesVanished}; }
    static PslqError precision_too_low(std::uint32_t bits) { return {Kind::PrecisionTooLow, {}, bits}; }
    static PslqError too_many_constants(std::uint64_t n) { return {Kind::TooManyConstants, {}, 0, n}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_PSLQ_ERRORS)
    bool operator==(const PslqError& o) const {
        // The lattice error is compared only for kind Lattice, since elsewhere it is a default
        // value without meaning.
        return kind == o.kind && precision_bits == o.precision_bits && count == o.count &&
               (kind != Kind::Lattice || lattice == o.lattice);
    }
};

}  // namespace quenlith::numeric
