/*
 * Computes exactly with rational functions in x and with elements of Q(x)[y]/(q), stored as
 * coefficients of powers of y, lowest first. Rational functions pass through RatFn::create, which
 * brings them to one normal form. The algebraic operations build an extension from the field's
 * modulus and work on coefficient vectors. AlgField::create also computes the derivative of y
 * once, and AlgField::derivative relies on it afterwards.
 */
#include "field/alg_field.hpp"

#include <algorithm>
#include <utility>

#include "base/panic.hpp"
#include "field/number_field.hpp"

namespace quenlith::field {

std::int64_t ratfn_x_degree(const RatFn& r) { return std::max(poly::qpoly_degree(r.num), poly::qpoly_degree(r.den)); }

using namespace poly;

// The result is in lowest terms with a monic denominator, and zero is 0/1, so equal functions have
// equal coefficients. For example (2x+2)/(2x^2-2) loses the factor x+1 and becomes 1/(x-1).
RatFn RatFn::create(QPoly num, QPoly den) {
    // Trimming comes first: below, empty means zero and back() must be the leading coefficient.
    num = qpoly_trim(std::move(num));
    den = qpoly_trim(std::move(den));
    if (den.empty()) panic("RatFn: zero denominator");
    if (num.empty()) return {QPoly{}, qpoly_one()};
    QPoly g = qpoly_gcd(num, den);
    if (qpoly_degree(g) > 0) {
        num = qpoly_quo(num, g);
        den = qpoly_quo(den, g);
    }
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

// Quotient rule; create then cancels what the squared denominator shares with the numerator.
RatFn RatFn::derivative(const RatFn& a) {
    return create(qpoly_sub(qpoly_mul(qpoly_derivative(a.num), a.den), qpoly_mul(a.num, qpoly_derivative(a.den))),
                  qpoly_mul(a.den, a.den));
}

RatFn RatFnField::mul(const RatFn& a, const RatFn& b) const {
    return RatFn::create(qpoly_mul(a.num, b.num), qpoly_mul(a.den, b.den));
}

// Swapping the parts can leave a denominator that is not monic, so create normalises again: 2x
// gives (1/2)/x.
std::optional<RatFn> RatFnField::inverse(const RatFn& a) const {
    if (a.num.empty()) return std::nullopt;
    return RatFn::create(a.den, a.num);
}

// --- Q(x)[y]/(q) ---------------------------------------------------------------

namespace {

using Ext = AlgExt<RatFnField>;

Ext ext_of(const AlgField& field) { return Ext(RatFnField{}, field.modulus); }

// The formal y-derivative Σ (i + 1)·c_{i+1}·y^i.
std::vector<RatFn> y_derivative(std::span<const RatFn> c) {
    const RatFnField k;
    std::vector<RatFn> out;
    for (std::size_t i = 1; i < c.size(); ++i) out.push_back(k.mul(k.from_i64(static_cast<std::int64_t>(i)), c[i]));
    return fpoly_trim(k, std::move(out));
}

// Differentiates the coefficients with y held fixed: y^2 - x gives -1.
std::vector<RatFn> x_derivative(std::span<const RatFn> c) {
    std::vector<RatFn> out;
    out.reserve(c.size());
    for (const RatFn& r : c) out.push_back(RatFn::derivative(r));
    return fpoly_trim(RatFnField{}, std::move(out));
}

}  // namespace

AlgElem AlgElem::from_ratfn(const AlgField& field, RatFn r) { return {ext_of(field).from_base(std::move(r))}; }

AlgElem AlgElem::y() { return {{RatFn::from_i64(0), RatFn::from_i64(1)}}; }

std::optional<AlgElem> AlgElem::pow(const AlgField& field, const AlgElem& e, std::int64_t k) {
    auto p = ext_of(field).pow(e.coeffs, k);
    if (!p) return std::nullopt;
    return AlgElem{std::move(*p)};
}

// Differentiating q(x, y) = 0 gives q_x + q_y·y' = 0, hence y' = -q_x/q_y. For y^2 - x this is
// 1/(2y), which reduces to y/(2x).
std::optional<AlgField> AlgField::create(std::span<const QPoly> coeffs) {
    const RatFnField k;
    std::vector<RatFn> q;
    q.reserve(coeffs.size());
    for (const QPoly& c : coeffs) q.push_back(RatFn::from_poly(c));
    q = fpoly_trim(k, std::move(q));
    if (q.size() < 2) return std::nullopt;
    const Ext ext(k, q);
    // The inverse is absent when q_y shares a factor with q, as for (y - x)^2, and then no field
    // is returned.
    auto inv = ext.inverse(ext.reduce(y_derivative(q)));
    if (!inv) return std::nullopt;
    AlgElem yp{ext.mul(ext.neg(ext.reduce(x_derivative(q))), *inv)};
    return AlgField{std::move(q), std::move(yp)};
}

// Builds y^n - a: n = 3 and a = x give the coefficients -x, 0, 0, 1. The range of n is checked
// before n + 1 polynomials are allocated.
std::optional<AlgField> AlgField::radical(std::uint64_t n, const QPoly& a) {
    if (n == 0 || n > kMaxAlgRadicalIndex) return std::nullopt;
    std::vector<QPoly> c(static_cast<std::size_t>(n) + 1);
    c.front() = qpoly_scale(a, mpq_class(-1));
    c.back() = qpoly_one();
    return create(c);
}

std::int64_t AlgField::degree() const {
    return static_cast<std::int64_t>(fpoly_trim(RatFnField{}, modulus).size()) - 1;
}

// Chain rule: a' = a_x + a_y·y'. With y^2 = x, the element x·y gives y + x·y/(2x) = (3/2)·y.
AlgElem AlgField::derivative(const AlgElem& a) const {
    const Ext ext = ext_of(*this);
    return {ext.add(x_derivative(a.coeffs), ext.mul(y_derivative(a.coeffs), y_prime.coeffs))};
}

AlgElem AlgField::add(const AlgElem& a, const AlgElem& b) const { return {ext_of(*this).add(a.coeffs, b.coeffs)}; }
AlgElem AlgField::sub(const AlgElem& a, const AlgElem& b) const { return {ext_of(*this).sub(a.coeffs, b.coeffs)}; }
AlgElem AlgField::mul(const AlgElem& a, const AlgElem& b) const { return {ext_of(*this).mul(a.coeffs, b.coeffs)}; }
AlgElem AlgField::neg(const AlgElem& a) const { return {ext_of(*this).neg(a.coeffs)}; }
AlgElem AlgField::from_int(std::int64_t n) const { return {ext_of(*this).from_int(n)}; }

std::optional<AlgElem> AlgField::inverse(const AlgElem& a) const {
    auto r = ext_of(*this).inverse(a.coeffs);
    if (!r) return std::nullopt;
    return AlgElem{std::move(*r)};
}

// Compares coefficients without the modulus, so both sides must already be reduced: under y^2 = x,
// an unreduced y^2 does not match x.
bool AlgField::eq(const AlgElem& a, const AlgElem& b) const { return fpoly_eq(RatFnField{}, a.coeffs, b.coeffs); }

}  // namespace quenlith::field
