#pragma once

// Lenstra–Lenstra–Lovász reduction of integer row bases, exact throughout.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "lattice/errors.hpp"

namespace quenlith::lattice {

using LatticeRow = std::vector<mpz_class>;
using Basis = std::vector<LatticeRow>;

// Lovász steps one reduction may take; past it the call gives SwapLimit
// carrying the budget plus one.
inline constexpr std::uint64_t kMaxLllSteps = 2'000'000;
// Precision of the float through which a Gram–Schmidt coefficient is
// rounded to the integer multiple that size reduction subtracts.
inline constexpr long kLllRoundingBits = 4096;

// Classical Gram–Schmidt data of a basis, in exact rationals: mu[i][j]
// for j < i (the rest zero), the orthogonal rows bstar and their squared
// norms B.
struct GramSchmidt {
    std::vector<std::vector<mpq_class>> mu;
    std::vector<std::vector<mpq_class>> bstar;
    std::vector<mpq_class> B;
};

// δ = 3/4.
std::expected<Basis, LatticeError> lll_reduce_rows(const Basis& rows);
std::expected<Basis, LatticeError> lll_reduce_rows_with_delta(const Basis& rows, mpq_class delta);
// The reduced copy of rows for the Lovász factor delta. Rows that are
// linearly dependent give DependentRows; a single row comes back as it is.
std::expected<Basis, LatticeError> lll_reduce(const Basis& rows, const mpq_class& delta);

// Nothing when 1/4 < delta < 1, else BadDelta carrying a copy of delta.
std::expected<void, LatticeError> validate_lll_delta(const mpq_class& delta);

// Needs at least one row, all of one length.
GramSchmidt gram_schmidt(const Basis& rows);
bool lovasz_condition(const std::vector<mpq_class>& B, const std::vector<std::vector<mpq_class>>& mu,
                      const mpq_class& delta, std::size_t k);

// Nothing when rows are an LLL-reduced basis for delta, else the first
// failing condition: "shape", "delta", "size" or "lovasz".
std::optional<std::string> lll_violation(const Basis& rows, const mpq_class& delta);

}  // namespace quenlith::lattice
