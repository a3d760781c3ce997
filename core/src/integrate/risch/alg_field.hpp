#pragma once

#include <cstdint>
#include <optional>

#include "poly/qpoly.hpp"

namespace quenlith::integrate::risch {

using poly::QPoly;

// An element of Q(x). Every value is in one normal form — trimmed, coprime,
// monic nonzero denominator, zero as [] over [1] — so equality is plain
// comparison of the stored polynomials.
struct RatFn {
    QPoly num;
    QPoly den;

    // Panics "RatFn: zero denominator" for a zero denominator.
    static RatFn create(QPoly num, QPoly den);
    static RatFn from_i64(std::int64_t n);
    static RatFn from_poly(const QPoly& p);
    static RatFn add(const RatFn& a, const RatFn& b);
    static RatFn neg(const RatFn& a);
    static RatFn derivative(const RatFn& a);

    bool operator==(const RatFn&) const = default;
};

// The field Q(x) as a coefficient field of the generic polynomial code; the
// context carries nothing.
struct RatFnField {
    using Elem = RatFn;
    Elem zero() const { return RatFn::from_i64(0); }
    Elem one() const { return RatFn::from_i64(1); }
    Elem from_i64(std::int64_t n) const { return RatFn::from_i64(n); }
    Elem add(const Elem& a, const Elem& b) const { return RatFn::add(a, b); }
    Elem sub(const Elem& a, const Elem& b) const { return RatFn::add(a, RatFn::neg(b)); }
    Elem mul(const Elem& a, const Elem& b) const;
    Elem neg(const Elem& a) const { return RatFn::neg(a); }
    std::optional<Elem> inverse(const Elem& a) const;
    bool is_zero(const Elem& a) const { return a.num.empty(); }
    bool eq(const Elem& a, const Elem& b) const { return a == b; }
};

}  // namespace quenlith::integrate::risch
