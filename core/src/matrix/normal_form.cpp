#include "matrix/normal_form.hpp"

#include "base/panic.hpp"

namespace quenlith::matrix {

namespace {

RatUniPoly wrap(poly::QPoly p) { return RatUniPoly{std::move(p)}; }

}  // namespace

RatUniPoly RatUniPoly::constant(mpq_class c) {
    if (c == 0) return {};
    return wrap(poly::QPoly{std::move(c)});
}

RatUniPoly RatUniPoly::one() { return wrap(poly::qpoly_one()); }

RatUniPoly RatUniPoly::x() { return wrap(poly::QPoly{mpq_class(0), mpq_class(1)}); }

RatUniPoly RatUniPoly::trim(std::vector<mpq_class> coeffs) { return wrap(poly::qpoly_trim(std::move(coeffs))); }

mpq_class RatUniPoly::lc() const { return coeffs.empty() ? mpq_class(0) : coeffs.back(); }

RatUniPoly RatUniPoly::add(const RatUniPoly& a, const RatUniPoly& b) { return wrap(poly::qpoly_add(a.coeffs, b.coeffs)); }

RatUniPoly RatUniPoly::sub(const RatUniPoly& a, const RatUniPoly& b) { return wrap(poly::qpoly_sub(a.coeffs, b.coeffs)); }

RatUniPoly RatUniPoly::neg(const RatUniPoly& a) { return wrap(poly::qpoly_scale(a.coeffs, mpq_class(-1))); }

RatUniPoly RatUniPoly::mul(const RatUniPoly& a, const RatUniPoly& b) { return wrap(poly::qpoly_mul(a.coeffs, b.coeffs)); }

std::pair<RatUniPoly, RatUniPoly> RatUniPoly::div_rem(const RatUniPoly& a, const RatUniPoly& b) {
    if (b.is_zero()) throw Panic("RatUniPoly::div_rem: division by the zero polynomial");
    auto [q, r] = poly::qpoly_divrem(a.coeffs, b.coeffs);
    return {wrap(std::move(q)), wrap(std::move(r))};
}

RatUniPoly RatUniPoly::exquo(const RatUniPoly& a, const RatUniPoly& b) {
    auto [q, r] = div_rem(a, b);
    if (!r.is_zero()) throw Panic("RatUniPoly::exquo: not divisible");
    return std::move(q);
}

RatUniPoly RatUniPoly::gcd(const RatUniPoly& a, const RatUniPoly& b) { return wrap(poly::qpoly_gcd(a.coeffs, b.coeffs)); }

// The remainder sequence is run as a loop rather than by recursion on
// (b, a mod b): its length grows with the degree, which callers choose, and
// the cofactors of both forms are the same.
std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> RatUniPoly::xgcd(const RatUniPoly& a, const RatUniPoly& b) {
    if (a.is_zero() && b.is_zero()) return {RatUniPoly{}, one(), RatUniPoly{}};
    RatUniPoly r0 = a, r1 = b;
    RatUniPoly s0 = one(), s1{}, t0{}, t1 = one();
    while (!r1.is_zero()) {
        auto [q, r] = div_rem(r0, r1);
        RatUniPoly s2 = sub(s0, mul(q, s1));
        RatUniPoly t2 = sub(t0, mul(q, t1));
        r0 = std::move(r1);
        r1 = std::move(r);
        s0 = std::move(s1);
        s1 = std::move(s2);
        t0 = std::move(t1);
        t1 = std::move(t2);
    }
    const mpq_class u = 1 / r0.lc();
    return {wrap(poly::qpoly_scale(s0.coeffs, u)), wrap(poly::qpoly_scale(t0.coeffs, u)),
            wrap(poly::qpoly_scale(r0.coeffs, u))};
}

}  // namespace quenlith::matrix
