#pragma once

#include <gmpxx.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "field/alg_field.hpp"

namespace quenlith::field {

// An exact coefficient field, chosen at compile time: the context names the
// field and carries what it needs; elements are held canonically, so is_zero
// and eq are structural, and inverse is none exactly for zero.
template <class F>
concept Field = requires(const F& f, const typename F::Elem& a, std::int64_t n) {
    { f.zero() } -> std::same_as<typename F::Elem>;
    { f.one() } -> std::same_as<typename F::Elem>;
    { f.from_i64(n) } -> std::same_as<typename F::Elem>;
    { f.add(a, a) } -> std::same_as<typename F::Elem>;
    { f.sub(a, a) } -> std::same_as<typename F::Elem>;
    { f.mul(a, a) } -> std::same_as<typename F::Elem>;
    { f.neg(a) } -> std::same_as<typename F::Elem>;
    { f.inverse(a) } -> std::same_as<std::optional<typename F::Elem>>;
    { f.is_zero(a) } -> std::same_as<bool>;
    { f.eq(a, a) } -> std::same_as<bool>;
};

// The rational field; its elements are canonical GMP rationals.
struct Rational {
    using Elem = mpq_class;
    Elem zero() const { return 0; }
    Elem one() const { return 1; }
    Elem from_i64(std::int64_t n) const { return mpq_class(mpz_class(static_cast<long>(n))); }
    Elem add(const Elem& a, const Elem& b) const { return a + b; }
    Elem sub(const Elem& a, const Elem& b) const { return a - b; }
    Elem mul(const Elem& a, const Elem& b) const { return a * b; }
    Elem neg(const Elem& a) const { return -a; }
    std::optional<Elem> inverse(const Elem& a) const { return rational_inverse(a); }
    bool is_zero(const Elem& a) const { return sgn(a) == 0; }
    bool eq(const Elem& a, const Elem& b) const { return a == b; }
    static std::optional<Elem> rational_inverse(const Elem& a) {
        if (sgn(a) == 0) return std::nullopt;
        return Elem(1) / a;
    }
};

static_assert(Field<Rational>);
static_assert(Field<RatFnField>);

// Dense polynomial over F, lowest degree first; routines return it trimmed.
template <Field F>
using FieldPoly = std::vector<typename F::Elem>;

template <Field F>
FieldPoly<F> fpoly_trim(const F& f, FieldPoly<F> p) {
    while (!p.empty() && f.is_zero(p.back())) p.pop_back();
    return p;
}

namespace detail {
template <Field F, class Op>
FieldPoly<F> fpoly_combine(const F& f, const FieldPoly<F>& a, const FieldPoly<F>& b, Op op) {
    FieldPoly<F> r(std::max(a.size(), b.size()), f.zero());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = f.add(r[i], a[i]);
    for (std::size_t i = 0; i < b.size(); ++i) r[i] = op(r[i], b[i]);
    return fpoly_trim(f, std::move(r));
}
}  // namespace detail

template <Field F>
FieldPoly<F> fpoly_add(const F& f, const FieldPoly<F>& a, const FieldPoly<F>& b) {
    return detail::fpoly_combine(f, a, b, [&](const auto& x, const auto& y) { return f.add(x, y); });
}

template <Field F>
FieldPoly<F> fpoly_sub(const F& f, const FieldPoly<F>& a, const FieldPoly<F>& b) {
    return detail::fpoly_combine(f, a, b, [&](const auto& x, const auto& y) { return f.sub(x, y); });
}

template <Field F>
FieldPoly<F> fpoly_mul(const F& f, const FieldPoly<F>& a, const FieldPoly<F>& b) {
    if (a.empty() || b.empty()) return {};
    FieldPoly<F> r(a.size() + b.size() - 1, f.zero());
    for (std::size_t i = 0; i < a.size(); ++i) {
        poll_cancel();
        if (f.is_zero(a[i])) continue;
        for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = f.add(r[i + j], f.mul(a[i], b[j]));
    }
    return fpoly_trim(f, std::move(r));
}

template <Field F>
FieldPoly<F> fpoly_scale(const F& f, const FieldPoly<F>& a, const typename F::Elem& c) {
    if (a.empty() || f.is_zero(c)) return {};
    FieldPoly<F> r;
    r.reserve(a.size());
    for (const auto& x : a) r.push_back(f.mul(x, c));
    return fpoly_trim(f, std::move(r));
}

// b must be nonzero: a zero divisor is a caller bug and panics.
template <Field F>
std::pair<FieldPoly<F>, FieldPoly<F>> fpoly_divrem(const F& f, const FieldPoly<F>& a, const FieldPoly<F>& b) {
    FieldPoly<F> d = fpoly_trim(f, b);
    if (d.empty()) panic("fpoly_divrem: division by the zero polynomial");
    const std::size_t db = d.size() - 1;
    auto inv = f.inverse(d.back());
    if (!inv) panic("leading coefficient of a field element is invertible");
    FieldPoly<F> r = fpoly_trim(f, a);
    if (r.empty() || r.size() - 1 < db) return {FieldPoly<F>{}, std::move(r)};
    FieldPoly<F> q(r.size() - db, f.zero());
    while (!r.empty() && r.size() - 1 >= db) {
        poll_cancel();
        const std::size_t s = r.size() - 1 - db;
        auto c = f.mul(r.back(), *inv);
        for (std::size_t i = 0; i <= db; ++i) r[s + i] = f.sub(r[s + i], f.mul(c, d[i]));
        q[s] = f.add(q[s], c);
        r = fpoly_trim(f, std::move(r));
    }
    return {fpoly_trim(f, std::move(q)), std::move(r)};
}

// (g, s, t) with s·a + t·b = g and g the monic gcd; (0, 1, 0) for a = b = 0.
template <Field F>
std::tuple<FieldPoly<F>, FieldPoly<F>, FieldPoly<F>> fpoly_xgcd(const F& f, const FieldPoly<F>& a,
                                                                 const FieldPoly<F>& b) {
    FieldPoly<F> r0 = fpoly_trim(f, a), r1 = fpoly_trim(f, b);
    FieldPoly<F> s0{f.one()}, s1, t0, t1{f.one()};
    while (!r1.empty()) {
        auto [q, rem] = fpoly_divrem(f, r0, r1);
        r0 = std::exchange(r1, std::move(rem));
        FieldPoly<F> ns = fpoly_sub(f, s0, fpoly_mul(f, q, s1));
        s0 = std::exchange(s1, std::move(ns));
        FieldPoly<F> nt = fpoly_sub(f, t0, fpoly_mul(f, q, t1));
        t0 = std::exchange(t1, std::move(nt));
    }
    if (r0.empty()) return {FieldPoly<F>{}, FieldPoly<F>{f.one()}, FieldPoly<F>{}};
    auto inv = f.inverse(r0.back());
    if (!inv) panic("nonzero leading coefficient of a field element is invertible");
    return {fpoly_scale(f, r0, *inv), fpoly_scale(f, s0, *inv), fpoly_scale(f, t0, *inv)};
}

template <Field F>
bool fpoly_eq(const F& f, const FieldPoly<F>& a, const FieldPoly<F>& b) {
    FieldPoly<F> x = fpoly_trim(f, a), y = fpoly_trim(f, b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!f.eq(x[i], y[i])) return false;
    return true;
}

// A power is carried out by squaring, but its size still grows with the
// exponent (over Q(x) the degrees do), so the exponent is bounded.
inline constexpr std::uint64_t kMaxAlgExtPowExponent = std::uint64_t{1} << 12;

// F[y]/(m) for a nonzero modulus of degree at least 1, monic or not,
// irreducible or not: elements are FieldPoly values reduced modulo m, and
// inverse reports the zero divisors of a reducible modulus.
template <Field F>
class AlgExt {
public:
    using Elem = FieldPoly<F>;

    AlgExt(F base, FieldPoly<F> modulus) : base_(std::move(base)), m_(fpoly_trim(base_, std::move(modulus))) {
        if (m_.size() < 2) panic("AlgExt: the modulus must have degree at least 1");
    }

    const F& base() const { return base_; }
    const FieldPoly<F>& modulus() const { return m_; }
    std::int64_t degree() const { return static_cast<std::int64_t>(m_.size()) - 1; }

    Elem reduce(const FieldPoly<F>& p) const { return fpoly_divrem(base_, p, m_).second; }
    Elem add(const Elem& a, const Elem& b) const { return reduce(fpoly_add(base_, a, b)); }
    Elem sub(const Elem& a, const Elem& b) const { return reduce(fpoly_sub(base_, a, b)); }
    Elem mul(const Elem& a, const Elem& b) const { return reduce(fpoly_mul(base_, a, b)); }
    Elem neg(const Elem& a) const { return reduce(fpoly_scale(base_, a, base_.neg(base_.one()))); }
    Elem from_int(std::int64_t n) const { return reduce(Elem{base_.from_i64(n)}); }
    Elem from_base(const typename F::Elem& c) const { return reduce(Elem{c}); }

    std::optional<Elem> inverse(const Elem& a) const {
        auto [g, s, t] = fpoly_xgcd(base_, a, m_);
        if (g.size() != 1) return std::nullopt;
        return reduce(s);
    }

    // a^k; none when a negative power meets a non-invertible a, and for
    // |k| past kMaxAlgExtPowExponent (INT64_MIN included).
    std::optional<Elem> pow(const Elem& a, std::int64_t k) const {
        if (k == 0) return from_int(1);
        if (k == INT64_MIN) return std::nullopt;
        const std::uint64_t mag = static_cast<std::uint64_t>(k < 0 ? -k : k);
        if (mag > kMaxAlgExtPowExponent) return std::nullopt;
        Elem b;
        if (k < 0) {
            auto inv = inverse(a);
            if (!inv) return std::nullopt;
            b = std::move(*inv);
        } else {
            b = reduce(a);
        }
        Elem acc = from_int(1);
        for (std::uint64_t e = mag; e > 0; e >>= 1) {
            if (e & 1) acc = mul(acc, b);
            if (e > 1) b = mul(b, b);
        }
        return acc;
    }

private:
    F base_;
    FieldPoly<F> m_;
};

extern template class AlgExt<Rational>;
extern template class AlgExt<RatFnField>;

// K = Q[y]/(m). The modulus is meant to be irreducible; nothing checks it,
// and only nf_inverse notices a zero divisor.
using NumberField = AlgExt<Rational>;
using NfElem = std::vector<mpq_class>;

NfElem nf_from_int(const NumberField& k, std::int64_t c);
NfElem nf_add(const NumberField& k, const NfElem& a, const NfElem& b);
NfElem nf_sub(const NumberField& k, const NfElem& a, const NfElem& b);
NfElem nf_neg(const NumberField& k, const NfElem& a);
NfElem nf_mul(const NumberField& k, const NfElem& a, const NfElem& b);
std::optional<NfElem> nf_inverse(const NumberField& k, const NfElem& a);
// Reads the coefficients only; no reduction modulo m.
bool q_slice_is_zero(std::span<const mpq_class> s);
bool nf_is_zero(const NfElem& a);
// Row k, column j: the coefficient of y^k in alpha·y^j.
std::vector<std::vector<mpq_class>> nf_mul_matrix(const NumberField& k, const NfElem& alpha);
mpq_class nf_trace(const NumberField& k, const NfElem& alpha);
// The characteristic polynomial of alpha, monic of the field's degree: the
// product of (x − alpha(t)) over the roots t of the modulus, each taken as
// often as its multiplicity.
std::vector<mpq_class> nf_char_poly(const NumberField& k, const NfElem& alpha);

// K[z], coefficient of z^i at index i; the zero polynomial is empty.
using KPoly = std::vector<NfElem>;

KPoly kpoly_trim(KPoly p);
inline KPoly kpoly_trim_zeros(KPoly p) { return kpoly_trim(std::move(p)); }
std::int64_t kpoly_degree(const KPoly& p);
bool kpoly_eq(const KPoly& p, const KPoly& q);
KPoly kpoly_add(const NumberField& k, const KPoly& p, const KPoly& q);
KPoly kpoly_sub(const NumberField& k, const KPoly& p, const KPoly& q);
KPoly kpoly_mul(const NumberField& k, const KPoly& p, const KPoly& q);
KPoly kpoly_scale(const NumberField& k, const KPoly& p, const NfElem& c);
KPoly kpoly_pow(const NumberField& k, const KPoly& p, std::uint32_t n);
KPoly kpoly_derivative(const NumberField& k, const KPoly& p);
KPoly kpoly_integrate(const NumberField& k, const KPoly& p);
std::optional<KPoly> kpoly_monic(const NumberField& k, const KPoly& p);
std::optional<std::pair<KPoly, KPoly>> kpoly_divrem(const NumberField& k, const KPoly& a, const KPoly& b);
std::optional<KPoly> kpoly_rem(const NumberField& k, const KPoly& a, const KPoly& b);
std::optional<KPoly> kpoly_exquo(const NumberField& k, const KPoly& a, const KPoly& b);
std::optional<KPoly> kpoly_gcd(const NumberField& k, const KPoly& a, const KPoly& b);
std::optional<std::tuple<KPoly, KPoly, KPoly>> kpoly_xgcd(const NumberField& k, const KPoly& a, const KPoly& b);
std::optional<KPoly> kpoly_invert_mod(const NumberField& k, const KPoly& a, const KPoly& b);

}  // namespace quenlith::field
