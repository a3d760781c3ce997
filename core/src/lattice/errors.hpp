/*
 * Describes the failures of lattice basis reduction as one comparable value. A single macro table
 * pairs each kind with its code, hint and message, and the struct built from it carries the
 * numbers those messages quote. The factories fill the fields their kind uses and leave the others
 * at their defaults, so equality can compare every field whatever the kind.
 */
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "base/error_table.hpp"

namespace quenlith::lattice {

// The trailing names are struct fields that fill the placeholders in order, which for RowLength is
// not declaration order: row_length(2, 3, 5) reads "row 2 has length 5; expected ambient dimension
// 3".
#define QUENLITH_LATTICE_ERRORS(X)                                                                                     \
    X(EmptyBasis, "E-LAT-001", "pass a non-empty list of equally long integer coefficient rows",                       \
      "LLL expects at least one basis row")                                                                            \
    X(RowLength, "E-LAT-002", "pad or trim rows so every basis vector lies in \u2124^m for fixed m",                   \
      "row {} has length {}; expected ambient dimension {}", row, len, expected)                                       \
    X(BadDelta, "E-LAT-003", "use the default \u03b4 = \u00be, or choose another rational strictly between \u00bc and 1", \
      "LLL Lov\u00e1sz factor \u03b4 must lie strictly between \u00bc and 1")                                          \
    X(SwapLimit, "E-LAT-004", "check for rank-deficient rows, reduce dimension, or report a bug with a minimal basis", \
      "LLL reduction aborted after {} swaps (degenerate span or oversized basis)", swaps)                              \
    X(DependentRows, "E-LAT-005",                                                                                      \
      "drop rows that are integer combinations of the others so the rows form a basis of their span",                  \
      "LLL basis rows are linearly dependent")                                                                         \
    /* new variants go above this line */

struct LatticeError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_LATTICE_ERRORS);
    Kind kind;
    // Zero-based; lll_reduce measures against row 0, so it reports 1 or higher.
    std::uint64_t row = 0;       // RowLength
    std::uint64_t expected = 0;  // RowLength: the ambient dimension
    std::uint64_t len = 0;       // RowLength
    mpq_class delta;             // BadDelta: the rejected factor (not shown)
    // The reducers pass kMaxLllSteps + 1, not a tally of exchanges; steps that merely advance k
    // use up the budget too.
    std::uint64_t swaps = 0;     // SwapLimit

    static LatticeError empty_basis() { return {Kind::EmptyBasis}; }
    static LatticeError row_length(std::uint64_t row, std::uint64_t expected, std::uint64_t len) {
        // Positional initialisation: reordering the three same-typed fields would still compile
        // but mix up the values.
        return {Kind::RowLength, row, expected, len};
    }
    static LatticeError bad_delta(mpq_class d) { return {Kind::BadDelta, 0, 0, 0, std::move(d)}; }
    static LatticeError swap_limit(std::uint64_t n) { return {Kind::SwapLimit, 0, 0, 0, mpq_class(0), n}; }
    static LatticeError dependent_rows() { return {Kind::DependentRows}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_LATTICE_ERRORS)
    bool operator==(const LatticeError& o) const {
        // GMP compares rationals correctly only in canonical form, so delta must be canonicalised
        // beforehand.
        return kind == o.kind && row == o.row && expected == o.expected && len == o.len && delta == o.delta &&
               swaps == o.swaps;
    }
};

}  // namespace quenlith::lattice
