#pragma once

// Expressions into algebraic function fields over Q(x). AlgElem::from_expr
// and AlgElem::from_expr_sqrt_pair (declared with AlgElem) are built here.

#include <cstdint>
#include <functional>
#include <optional>

#include "field/alg_field.hpp"
#include "kernel/pool.hpp"

namespace quenlith::field {

// The largest x-degree among the numerators and denominators of e's
// coefficients (−1 for zero).
std::int64_t alg_elem_x_degree(const AlgElem& e);

// e^k, refused (none) when the coefficients could pass poly::kMaxRatfnDegree:
// each factor of a power adds at most the element's degree plus the
// modulus's to the coefficient degrees. None also where AlgElem::pow is.
std::optional<AlgElem> alg_elem_pow_capped(const AlgField& field, const AlgElem& e, std::int64_t k);

// B^(p/q) for q ≥ 2 (Rational exponents, sqrt as 1/2, cbrt as 1/3) in the
// roots a field knows.
using RadicalPower = std::function<std::optional<AlgElem>(kernel::ExprId, std::int64_t, std::int64_t)>;

// e read with the field's arithmetic: rational functions of var, sums,
// products and Integer powers (capped as alg_elem_pow_capped), radicals
// through `radical`; "cbrt" is read only when `cbrt` is set. Each node once.
std::optional<AlgElem> alg_elem_from_expr_with(kernel::ExprId e, const AlgField& field, kernel::ExprId var,
                                               const kernel::ExprPool& pool, const RadicalPower& radical, bool cbrt);

// B^(p/q) as y^((n/q)·p) when q > 1 divides n and B is the polynomial P.
std::optional<AlgElem> radical_power_to_elem(std::int64_t n, kernel::ExprId var, const kernel::ExprPool& pool,
                                             const QPoly& P, const AlgField& field, kernel::ExprId B, std::int64_t p,
                                             std::int64_t q);

// B^(k/2) as E1^k when B is P1, else E2^k when B is P2.
std::optional<AlgElem> sqrt_pair_radical_power(const QPoly& P1, const QPoly& P2, const AlgElem& E1,
                                               const AlgElem& E2, const AlgField& field, kernel::ExprId var,
                                               const kernel::ExprPool& pool, kernel::ExprId B, std::int64_t k);

}  // namespace quenlith::field
