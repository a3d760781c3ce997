#pragma once

// Factorisation over Z of one-variable polynomials that first looks for the
// shapes under which a general factoriser has to recombine many modular
// factors: a binomial after a shift of the variable, (x + c)^n·a + b.

#include <cstdint>
#include <optional>

#include "poly/binomial_split.hpp"

namespace quenlith::poly {

// The answer of FlintPoly::factor (content with the sign of the leading
// coefficient, irreducible primitive factors with positive leading
// coefficients and their multiplicities); nothing for zero. Found through a
// shift, the list is in the split's order (order_like_split);
// otherwise it is factor_splitting_binomials's.
std::optional<FlintFactorization> factor_univariate_z(const flint::FlintPoly& p);

}  // namespace quenlith::poly
