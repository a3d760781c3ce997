#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "integrate/algebraic/integral_basis.hpp"

namespace quenlith::integrate::algebraic {

// f = D(Σ alg_i·y^i) + Σ rem_i·y^i on y^n = P with every rem_i of square-free
// denominator, one coordinate of the integral basis at a time; none when no
// such split is found (n < 2, no basis, a missing inverse, a repeated factor
// left, or the identity failing against the whole of f).
std::optional<std::pair<std::vector<RatFn>, std::vector<RatFn>>> hermite_reduce_on_curve(std::uint64_t n,
                                                                                         const QPoly& p,
                                                                                         std::span<const RatFn> f);

// The remainder of p by q; p trimmed when q is zero.
QPoly hermite_poly_rem(const QPoly& p, const QPoly& q);
QPoly hermite_poly_pow(const QPoly& p, std::uint32_t k);

// A factor meeting the discriminant is removed by one dense system of
// (y-degree)·deg V unknowns over Q; past this many the step is not taken and
// the final checks decide.
inline constexpr std::uint64_t kMaxHermiteSystemUnknowns = 256;

// f = D(G) + R on Q(x)[y]/(q) for a q squarefree in y, with the van Hoeij
// integral basis: every repeated denominator factor of R's basis
// coordinates divides the discriminant. None as for the radical case, and
// for a q that defines no field.
std::optional<std::pair<std::vector<RatFn>, std::vector<RatFn>>> hermite_curve_core(std::span<const QPoly> q,
                                                                                    std::span<const RatFn> f);

// The coordinates of h on the basis, by elimination over Q(x); none when the
// basis matrix is singular.
std::optional<std::vector<RatFn>> basis_coordinates(std::span<const AlgElem> basis, std::span<const RatFn> h,
                                                    std::size_t n);
AlgElem basis_combination(std::span<const AlgElem> basis, std::span<const RatFn> coords, const AlgField& field,
                          std::size_t count);
// Σ of the positive denominator degrees of h's coordinates; 0 without them.
std::uint64_t basis_denominator_degree(std::span<const AlgElem> basis, std::size_t n, std::span<const RatFn> h);

}  // namespace quenlith::integrate::algebraic
