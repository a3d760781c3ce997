#pragma once

// Factorisation over Z that first splits off the factors a general
// factoriser finds hardest: cyclotomic factors (those of x^n ± 1) and
// binomials a·x^m + b. Modulo every prime they break into many small
// factors, and recombining those is where FLINT spends its time.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "flint/poly.hpp"

namespace quenlith::poly {

// Below this degree FLINT factors x^n - 1 as fast as the split would, and
// the factor order stays FLINT's own.
inline constexpr std::int64_t kBinomialSplitMinDegree = 16;

using FlintFactorization = std::pair<flint::FlintInteger, std::vector<std::pair<flint::FlintPoly, std::uint32_t>>>;

// The answer of FlintPoly::factor (content with the sign of the leading
// coefficient, irreducible primitive factors with positive leading
// coefficients and their multiplicities); nothing for zero. When a
// cyclotomic or binomial factor is split off, the list starts with x (when
// it divides p) and then runs by multiplicity and, within one multiplicity,
// by degree, as FLINT's own lists for x^n ± 1 do; otherwise it is FLINT's.
std::optional<FlintFactorization> factor_splitting_binomials(const flint::FlintPoly& p);

// Puts the order of the split's lists on a list of factors: x first, then
// by multiplicity and, within one multiplicity, by degree, each run in the
// order it had.
void order_like_split(std::vector<std::pair<flint::FlintPoly, std::uint32_t>>& factors);

}  // namespace quenlith::poly
