#pragma once

// Ideals generated in one variable: the reduced basis is the monic gcd of
// the generators, computed on dense polynomials. A generator of huge degree
// beside one of small degree is first reduced modulo it by powering, so
// x^(2^31) - 1 beside x^3 - 1 costs 31 squarings modulo a cubic.

#include <optional>
#include <vector>

#include "poly/groebner/gbpoly.hpp"

namespace quenlith::poly::groebner {

// Nothing unless every generator is nonzero and all their terms lie in one
// variable (constants included). Throws WorkBoundExceeded past the bounds of
// zpoly.hpp.
std::optional<std::vector<GbPoly>> univariate_basis(const std::vector<GbPoly>& generators);

}  // namespace quenlith::poly::groebner
