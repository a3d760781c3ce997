#pragma once

// Factorisation over Z of one-variable polynomials that first looks for the
// shapes under which a general factoriser has to recombine many modular
// factors: a binomial after a shift of the variable, (x + c)^n·a + b, and a
// composition g(h(x)) with h of small degree, whose outer polynomial g
// splits (x^n - 1 composed with a quadratic) or whose pieces are proved
// irreducible (the Swinnerton-Dyer polynomials, in x^2).

#include <cstdint>
#include <optional>

#include "poly/binomial_split.hpp"

namespace quenlith::poly {

// A piece g_i(h) of a composition with h quadratic is first looked at for a
// proof of irreducibility over kProofFewTries primes, and over sixteen per
// factor of g_i of degree 1 or 2 modulo a prime when g_i has at least
// kProofMinLowDegreeFactors of them: then the piece has as many factors
// modulo that prime or more, and FLINT's recombination of them is slow.
inline constexpr std::int64_t kProofFewTries = 8;
inline constexpr std::int64_t kProofMinLowDegreeFactors = 8;

// The answer of FlintPoly::factor (content with the sign of the leading
// coefficient, irreducible primitive factors with positive leading
// coefficients and their multiplicities); nothing for zero. Found through a
// shift or a composition, the list is in the split's order (order_like_split);
// otherwise it is factor_splitting_binomials's.
std::optional<FlintFactorization> factor_univariate_z(const flint::FlintPoly& p);

}  // namespace quenlith::poly
