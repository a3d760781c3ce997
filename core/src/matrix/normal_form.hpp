#pragma once

// Dense polynomials over Q in one unnamed variable, the entries of the
// polynomial matrices of the Smith and Hermite forms over Q[x] and the
// polynomials of the summation code; and the Hermite normal form of an
// integer matrix.

#include <gmpxx.h>

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "poly/qpoly.hpp"

namespace quenlith::matrix {

// The coefficients share QPoly's representation and invariant (lowest degree
// first, no trailing zero, the zero polynomial empty), so the arithmetic is
// the qpoly_* functions' and values move between the two without copying.
struct RatUniPoly {
    poly::QPoly coeffs;

    static RatUniPoly constant(mpq_class c);
    static RatUniPoly one();
    static RatUniPoly x();
    static RatUniPoly trim(std::vector<mpq_class> coeffs);

    bool is_zero() const { return coeffs.empty(); }
    // −1 for the zero polynomial.
    std::int32_t degree() const { return static_cast<std::int32_t>(coeffs.size()) - 1; }
    // 0 for the zero polynomial.
    mpq_class lc() const;

    static bool eq(const RatUniPoly& a, const RatUniPoly& b) { return a.coeffs == b.coeffs; }
    static RatUniPoly add(const RatUniPoly& a, const RatUniPoly& b);
    static RatUniPoly sub(const RatUniPoly& a, const RatUniPoly& b);
    static RatUniPoly neg(const RatUniPoly& a);
    static RatUniPoly mul(const RatUniPoly& a, const RatUniPoly& b);
    // b must not be zero (a zero divisor panics); a = q·b + r, deg r < deg b.
    static std::pair<RatUniPoly, RatUniPoly> div_rem(const RatUniPoly& a, const RatUniPoly& b);
    // b must divide a; otherwise panics.
    static RatUniPoly exquo(const RatUniPoly& a, const RatUniPoly& b);
    // Monic, or zero when both are zero.
    static RatUniPoly gcd(const RatUniPoly& a, const RatUniPoly& b);
    // (s, t, g) with s·a + t·b = g, g the monic gcd (zero when a = b = 0);
    // the cofactors of the remainder sequence, not reduced further.
    static std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd(const RatUniPoly& a, const RatUniPoly& b);

    bool operator==(const RatUniPoly&) const = default;
};

}  // namespace quenlith::matrix
