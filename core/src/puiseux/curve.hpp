#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "puiseux/types.hpp"

namespace quenlith::puiseux {

// Newton recursions expand at most this many levels below their first call
// (depths 0 to kMaxPuiseuxDepth); a branch that reaches it ends not exact.
inline constexpr std::uint32_t kMaxPuiseuxDepth = 64;

// Divisor lists come from a factorisation of the integer; past this many bits
// the factorisation may run for minutes, and past kMaxDivisorCount divisors
// the list itself is too long to walk, so no list is given.
inline constexpr std::uint64_t kMaxDivisorBits = 128;
inline constexpr std::uint64_t kMaxDivisorCount = std::uint64_t{1} << 20;

// Translating a curve to x = c expands every x^i binomially, quadratic in
// the degree with growing coefficients; past this x- or y-degree the
// expansion is refused and no branch is reported.
inline constexpr std::uint64_t kMaxCurveDegree = 1024;

std::vector<RationalBranch> curve_translate(std::span<const CurveTerm> curve, const mpq_class& c,
                                            std::uint32_t precision);
std::vector<RationalBranch> rational_branches_at_origin(std::span<const CurveTerm> curve, std::uint32_t precision);
std::vector<QPartialBranch> rational_newton_branches(const QCurve& curve, const mpq_class& bound,
                                                     std::uint32_t depth);

QCurve qcurve_from_terms(std::span<const CurveTerm> curve);
void qcurve_drop_x_power(QCurve& curve);
QCurve qcurve_shift_y(const QCurve& curve, const mpq_class& r);
QCurve qcurve_substitute_branch(const QCurve& curve, const mpq_class& gamma, const mpq_class& c);
QPoly qdegree_map_to_qpoly(const QDegreeMap& map);

// The distinct rational roots, 0 first, then in the order in which trying
// ±p/q over the divisors p of the lowest and q of the highest integer
// coefficient first meets them. None when the polynomial is past the
// factorisation bounds of poly/limits.hpp: an empty list is a proof that
// there is no root.
std::optional<std::vector<mpq_class>> qpoly_rational_roots(std::span<const mpq_class> coefficients);
// The monic irreducible factors of p / x^k over Q, each once, in FLINT's
// order; none past the factorisation bounds.
std::optional<std::vector<QFactor>> qpoly_factor(std::span<const mpq_class> coefficients);

mpz_class binomial_integer(std::uint32_t n, std::uint32_t k);
// Divisors of |n| ordered 1, |n|, 2, |n|/2, … (by the smaller of d and |n|/d,
// the small one first); [1] for 0. None past kMaxDivisorBits or
// kMaxDivisorCount.
std::optional<std::vector<mpz_class>> integer_divisors(const mpz_class& n);

// The branch record of a list of terms: sorted, the ramification the lcm of
// the exponent denominators. A term whose denominator would carry that lcm
// past 64 bits, or whose exponent times the lcm does not fit in 64 bits, ends
// the branch there, not exact, at that exponent.
RationalBranch make_rational_branch(std::vector<QSeriesTerm> terms, std::optional<mpq_class> precision);

}  // namespace quenlith::puiseux
