#pragma once

#include "base/hash_map.hpp"
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "poly/qpoly.hpp"
#include "kernel/pool.hpp"
#include "kernel/views.hpp"

namespace quenlith::poly {

// The largest degree a numerator or denominator may reach while an
// expression is read as a rational function: powers are formed by
// multiplication, so (x + 1)^(10^12) must be refused before any work.
inline constexpr std::int64_t kMaxRatfnDegree = 2000;

enum class RatfnFailure : std::uint8_t { NotRational, DegreeTooLarge, SizeTooLarge };

// (numerator, denominator), neither reduced nor normalised.
using RatfnPair = std::pair<QPoly, QPoly>;

// Reads e as a rational function of x; tells a shape that is not accepted
// apart from one whose degree passes kMaxRatfnDegree and one whose
// coefficients would pass kMaxRatfnConstantBits.
std::expected<RatfnPair, RatfnFailure> expr_to_ratfn_checked(kernel::ExprId e, kernel::ExprId x,
                                                              const kernel::ExprPool& pool);
std::optional<RatfnPair> expr_to_ratfn(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool);

// e read as a polynomial in x with rational coefficients: sums, products of
// rational constants and polynomial factors, and powers of polynomial factors
// with non-negative Integer exponents, multiplied out while the degree stays
// within kMaxRatfnDegree and the coefficients within kMaxRatfnConstantBits;
// none for any other shape.
std::optional<QPoly> expr_to_qpoly(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool);
// The exact value of a constant built from numbers, products and integer
// powers; none for any other shape and for a value past kMaxRatfnConstantBits.
std::optional<mpq_class> constant_to_rational(kernel::ExprId e, const kernel::ExprPool& pool);

// Whether x occurs anywhere under e, every child of every node kind looked
// into (conditions of a Piecewise, bound variables of quantifiers included).
bool is_free_of(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool);
// is_free_of with the answers for every node walked kept in `memo` (for this
// one x), so many questions about one DAG cost one walk.
using FreeMemo = kernel::FreeMemo;
bool is_free_of_memo(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool, FreeMemo& memo);
bool depends_on(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool);
// (constant, rest) with e = constant · rest and constant free of x.
std::pair<kernel::ExprId, kernel::ExprId> split_constant_factor(kernel::ExprId e, kernel::ExprId x,
                                                                const kernel::ExprPool& pool);
// e itself when c is the Integer 1, else the Mul of [c, e].
kernel::ExprId mul_by_coeff(kernel::ExprId c, kernel::ExprId e, const kernel::ExprPool& pool);

kernel::ExprId qpoly_to_expr(const QPoly& p, kernel::ExprId x, const kernel::ExprPool& pool);

}  // namespace quenlith::poly
