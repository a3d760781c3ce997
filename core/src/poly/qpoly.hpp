#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace quenlith::poly {

// Dense univariate polynomial over Q, coefficient of x^i at index i. The
// normal form has no trailing zero; the zero polynomial is empty.
using QPoly = std::vector<mpq_class>;

QPoly qpoly_trim(QPoly p);
std::int64_t qpoly_degree(const QPoly& p);
QPoly qpoly_one();
// c as a polynomial: empty when c is 0.
QPoly qpoly_constant(mpq_class c);
// 0 for the zero polynomial.
mpq_class qpoly_lc(const QPoly& p);
mpq_class qpoly_coeff(const QPoly& p, std::int64_t i);
// p(x), by Horner's rule.
mpq_class qpoly_eval(const QPoly& p, const mpq_class& x);
QPoly qpoly_add(const QPoly& a, const QPoly& b);
QPoly qpoly_sub(const QPoly& a, const QPoly& b);
QPoly qpoly_scale(const QPoly& a, const mpq_class& c);
QPoly qpoly_mul(const QPoly& a, const QPoly& b);
QPoly qpoly_pow(const QPoly& p, std::uint32_t n);
QPoly qpoly_derivative(const QPoly& p);
QPoly qpoly_integrate(const QPoly& p);
// b must be nonzero; a zero divisor panics.
std::pair<QPoly, QPoly> qpoly_divrem(const QPoly& a, const QPoly& b);
QPoly qpoly_quo(const QPoly& a, const QPoly& b);
// b must divide a; otherwise panics.
QPoly qpoly_exquo(const QPoly& a, const QPoly& b);
QPoly qpoly_monic(const QPoly& p);
QPoly qpoly_gcd(const QPoly& a, const QPoly& b);
QPoly qpoly_lcm(const QPoly& a, const QPoly& b);
// (g, s, t) with s·a + t·b = g and g the monic gcd: the cofactors of the
// remainder sequence, not reduced further. (0, 0, 1) for a = b = 0.
std::tuple<QPoly, QPoly, QPoly> qpoly_xgcd(const QPoly& a, const QPoly& b);
bool qpoly_eq(const QPoly& a, const QPoly& b);
// The coefficients of p times the lcm of their denominators: an integer
// polynomial with the roots of p.
std::vector<mpz_class> qpoly_integer_multiple(const QPoly& p);

}  // namespace quenlith::poly
