/*
 * Arithmetic of rational functions over Q. Each operation forms a plain numerator and denominator
 * by the textbook fraction rule and hands them to create, which alone cancels common factors and
 * scales the denominator, so equality of the stored polynomials stays valid.
 */
#include "integrate/risch/alg_field.hpp"

#include <utility>

#include "base/panic.hpp"

namespace quenlith::integrate::risch {

using namespace poly;

RatFn RatFn::create(QPoly num, QPoly den) {
    num = qpoly_trim(std::move(num));
    den = qpoly_trim(std::move(den));
    if (den.empty()) panic("RatFn: zero denominator");
    if (num.empty()) return {QPoly{}, qpoly_one()};
    QPoly g = qpoly_gcd(num, den);
    if (qpoly_degree(g) > 0) {
        num = qpoly_quo(num, g);
        den = qpoly_quo(den, g);
    }
    // A trimmed den ends in its leading coefficient. Dividing both parts by it turns 3x/(4x + 2)
    // into (3/4·x)/(x + 1/2).
    if (den.back() != 1) {
        mpq_class inv = 1 / den.back();
        num = qpoly_scale(num, inv);
        den = qpoly_scale(den, inv);
    }
    return {std::move(num), std::move(den)};
}

RatFn RatFn::from_i64(std::int64_t n) { return create(QPoly{mpq_class(mpz_class(n))}, qpoly_one()); }

RatFn RatFn::from_poly(const QPoly& p) { return create(p, qpoly_one()); }

RatFn RatFn::add(const RatFn& a, const RatFn& b) {
    return create(qpoly_add(qpoly_mul(a.num, b.den), qpoly_mul(b.num, a.den)), qpoly_mul(a.den, b.den));
}

RatFn RatFn::neg(const RatFn& a) { return create(qpoly_scale(a.num, mpq_class(-1)), a.den); }

RatFn RatFn::derivative(const RatFn& a) {
    return create(qpoly_sub(qpoly_mul(qpoly_derivative(a.num), a.den), qpoly_mul(a.num, qpoly_derivative(a.den))),
                  qpoly_mul(a.den, a.den));
}

RatFn RatFnField::mul(const RatFn& a, const RatFn& b) const {
    return RatFn::create(qpoly_mul(a.num, b.num), qpoly_mul(a.den, b.den));
}

std::optional<RatFn> RatFnField::inverse(const RatFn& a) const {
    // Zero has no inverse, and swapping its parts would reach the panic in create.
    if (a.num.empty()) return std::nullopt;
    return RatFn::create(a.den, a.num);
}

}  // namespace quenlith::integrate::risch
