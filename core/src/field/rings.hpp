/*
 * Two adapters with the same member names and signatures forward ring operations to the free
 * functions of qpoly, kpoly, number_field and linear_system. An algorithm takes one of them as a
 * template argument, names its values through Elem and Poly, and reaches arithmetic only through
 * the ring object. QRing holds nothing, while KRing holds the number field and hands it to the
 * functions that need it. A polynomial stores the coefficient of degree i at index i, so its last
 * entry is the leading one.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "field/linear_system.hpp"
#include "field/number_field.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::field {

// Q[x] and K[z] behind one face, so an algorithm over a polynomial ring is
// written once for both coefficient fields. Steps that can fail over K (a gcd, an
// exact quotient, an inverse) are optional over both.
struct QRing {
    using Elem = mpq_class;
    using Poly = poly::QPoly;
    std::int64_t deg(const Poly& p) const { return poly::qpoly_degree(p); }
    Poly trim(Poly p) const { return poly::qpoly_trim(std::move(p)); }
    Elem coeff(const Poly& p, std::int64_t i) const { return poly::qpoly_coeff(p, i); }
    Elem from_int(std::int64_t n) const { return Rational{}.from_i64(n); }
    // The declared return type matters: gmpxx makes a + b an unevaluated expression that refers to
    // its operands, and returning Elem computes it before they can go away.
    Elem add(const Elem& a, const Elem& b) const { return a + b; }
    Elem sub(const Elem& a, const Elem& b) const { return a - b; }
    Elem mul(const Elem& a, const Elem& b) const { return a * b; }
    std::optional<Elem> inverse(const Elem& a) const { return Rational::rational_inverse(a); }
    Poly one() const { return poly::qpoly_one(); }
    // Shares its name with the product of two coefficients, and the argument types choose between
    // them. A polynomial times a coefficient goes through scale.
    Poly mul(const Poly& a, const Poly& b) const { return poly::qpoly_mul(a, b); }
    Poly add(const Poly& a, const Poly& b) const { return poly::qpoly_add(a, b); }
    Poly sub(const Poly& a, const Poly& b) const { return poly::qpoly_sub(a, b); }
    Poly scale(const Poly& a, const Elem& c) const { return poly::qpoly_scale(a, c); }
    Poly derivative(const Poly& p) const { return poly::qpoly_derivative(p); }
    bool eq(const Poly& a, const Poly& b) const { return poly::qpoly_eq(a, b); }
    Poly integrate(const Poly& p) const { return poly::qpoly_integrate(p); }
    std::optional<Poly> gcd(const Poly& a, const Poly& b) const { return poly::qpoly_gcd(a, b); }
    std::optional<Poly> exquo(const Poly& a, const Poly& b) const { return poly::qpoly_quo(a, b); }
    std::optional<Poly> monic(const Poly& p) const { return poly::qpoly_monic(p); }
    Poly neg(const Poly& a) const { return poly::qpoly_scale(a, mpq_class(-1)); }
    // Needs a non-empty, trimmed polynomial: back() on an empty one is undefined, and a trailing
    // zero would be taken for the leading coefficient. For 3x^2 + 1, stored as 1, 0, 3, it inverts
    // 3 and gives 1/3.
    std::optional<Elem> lc_inverse(const Poly& a) const { return inverse(a.back()); }
    std::optional<std::pair<Poly, Poly>> divrem(const Poly& a, const Poly& b) const { return poly::qpoly_divrem(a, b); }
    // The system is taken by value and moved on, so a caller that is done with its rows can move
    // them in and spare a copy.
    std::optional<std::vector<Elem>> solve(std::vector<std::vector<Elem>> rows, std::vector<Elem> rhs,
                                           std::size_t n) const {
        return solve_linear_system_q(std::move(rows), std::move(rhs), n);
    }
};

struct KRing {
    using Elem = NfElem;
    using Poly = KPoly;
    // Held by reference, so the field must outlive the ring and its copies; the reference also
    // makes the ring unassignable.
    const NumberField& k;
    std::int64_t deg(const Poly& p) const { return kpoly_degree(p); }
    Poly trim(Poly p) const { return kpoly_trim(std::move(p)); }
    Elem coeff(const Poly& p, std::int64_t i) const {
        // The negative test comes first, since the cast would turn -1 into a huge index. With
        // three coefficients, i = 2 reads the last one, while -1 and 3 both give a default
        // element.
        return i < 0 || i >= static_cast<std::int64_t>(p.size()) ? Elem{} : p[static_cast<std::size_t>(i)];
    }
    Elem from_int(std::int64_t n) const { return nf_from_int(k, n); }
    Elem add(const Elem& a, const Elem& b) const { return nf_add(k, a, b); }
    Elem sub(const Elem& a, const Elem& b) const { return nf_sub(k, a, b); }
    Elem mul(const Elem& a, const Elem& b) const { return nf_mul(k, a, b); }
    std::optional<Elem> inverse(const Elem& a) const { return nf_inverse(k, a); }
    Poly one() const { return {nf_from_int(k, 1)}; }
    Poly mul(const Poly& a, const Poly& b) const { return kpoly_mul(k, a, b); }
    Poly add(const Poly& a, const Poly& b) const { return kpoly_add(k, a, b); }
    Poly sub(const Poly& a, const Poly& b) const { return kpoly_sub(k, a, b); }
    Poly scale(const Poly& a, const Elem& c) const { return kpoly_scale(k, a, c); }
    Poly derivative(const Poly& p) const { return kpoly_derivative(k, p); }
    bool eq(const Poly& a, const Poly& b) const { return kpoly_eq(a, b); }
    Poly integrate(const Poly& p) const { return kpoly_integrate(k, p); }
    std::optional<Poly> gcd(const Poly& a, const Poly& b) const { return kpoly_gcd(k, a, b); }
    std::optional<Poly> exquo(const Poly& a, const Poly& b) const { return kpoly_exquo(k, a, b); }
    std::optional<Poly> monic(const Poly& p) const { return kpoly_monic(k, p); }
    // The factor -1 has to become an element of K first, as kpoly_scale multiplies by field
    // elements.
    Poly neg(const Poly& a) const { return kpoly_scale(k, a, nf_from_int(k, -1)); }
    // As over Q, the polynomial must be non-empty and trimmed before back() is read.
    std::optional<Elem> lc_inverse(const Poly& a) const { return nf_inverse(k, a.back()); }
    std::optional<std::pair<Poly, Poly>> divrem(const Poly& a, const Poly& b) const { return kpoly_divrem(k, a, b); }
    std::optional<std::vector<Elem>> solve(std::vector<std::vector<Elem>> rows, std::vector<Elem> rhs,
                                           std::size_t n) const {
        return solve_linear_system_k(k, std::move(rows), std::move(rhs), n);
    }
};

}  // namespace quenlith::field
