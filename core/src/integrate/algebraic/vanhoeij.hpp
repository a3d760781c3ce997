#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "integrate/algebraic/integral_basis.hpp"

namespace quenlith::integrate::algebraic {

// Past this y-degree the trace matrices and the linear systems of the places
// are not formed.
inline constexpr std::uint64_t kMaxIntegralBasisDegree = 16;

// An integral basis of Q(x)[y]/(q), b_d = y·b_(d−1) divided as often as the
// singular places allow. None for y-degree 0 or past kMaxIntegralBasisDegree,
// when a singular place cannot be fully expanded (a branch needing a larger
// field, a root not followed, a rational place whose places found do not
// account for all n series, a branch known to too low an order, rational
// roots past the factorisation bounds), and when an element is not integral:
// an answer is a basis proved integral and maximal at every singular place.
std::optional<std::vector<AlgElem>> vanhoeij_integral_basis(std::span<const QPoly> q);
// The distinct rational a with (x − a)² | D, in the order of the divisor
// search over gcd(D, D′); none past the factorisation bounds.
std::optional<std::vector<mpq_class>> rational_multiple_roots(const QPoly& d);
std::optional<std::vector<mpq_class>> vanhoeij_linear_solve_q(std::vector<std::vector<mpq_class>> rows,
                                                              std::vector<mpq_class> rhs, std::uint64_t unknowns);

}  // namespace quenlith::integrate::algebraic
