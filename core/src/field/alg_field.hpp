#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::field {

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
// The larger of the numerator's and the denominator's degree in x.
std::int64_t ratfn_x_degree(const RatFn& r);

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

// --- Q(x)[y]/(q) ---------------------------------------------------------------

// y^n − a has n coefficients per element and n·(d + 1) unknowns in the
// differential-equation ansatz; past this index a radical field is not built
// (x**(1/10**9) would ask for 10^9 coefficients).
inline constexpr std::uint64_t kMaxAlgRadicalIndex = 16;

struct AlgField;

// c_0 + c_1·y + … + c_{m−1}·y^{m−1}, trimmed; zero is empty. An element does not
// know its field: every operation takes the field.
struct AlgElem {
    std::vector<RatFn> coeffs;

    static AlgElem from_ratfn(const AlgField& field, RatFn r);
    // [0, 1], not reduced.
    static AlgElem y();
    // none for a negative k of a non-invertible element, for k = INT64_MIN and
    // for |k| past kMaxAlgExtPowExponent.
    static std::optional<AlgElem> pow(const AlgField& field, const AlgElem& e, std::int64_t k);

    // e read in the field of y^n − P (y = P^(1/n)): rational functions of var,
    // sums, products, Integer powers, and the powers P^(p/q), sqrt(P) and
    // cbrt(P) whose root index q divides n. None for anything else (another
    // symbol or radicand, a Float, other functions), for a power that cannot
    // be inverted, and for one whose coefficients would pass
    // poly::kMaxRatfnDegree.
    static std::optional<AlgElem> from_expr(kernel::ExprId e, std::int64_t n, const QPoly& P, const AlgField& field,
                                            kernel::ExprId var, const kernel::ExprPool& pool);
    // The same in a field holding √P1 and √P2 as the elements E1 and E2 (P1
    // taken first when both match); only square roots are read.
    static std::optional<AlgElem> from_expr_sqrt_pair(kernel::ExprId e, const QPoly& P1, const QPoly& P2,
                                                      const AlgElem& E1, const AlgElem& E2, const AlgField& field,
                                                      kernel::ExprId var, const kernel::ExprPool& pool);

    bool operator==(const AlgElem&) const = default;
};

// K = Q(x)[y]/(q) with q separable over Q(x) and of y-degree at least 1; q is
// kept as given (not monic), and y' = −q_x/q_y is computed once.
struct AlgField {
    std::vector<RatFn> modulus;
    AlgElem y_prime;

    // none when q, trimmed, has y-degree below 1 or is not separable (q_y has
    // no inverse modulo q): such a q defines no field, and callers take it as
    // "does not apply".
    static std::optional<AlgField> create(std::span<const QPoly> coeffs);
    // y^n − a; none for n = 0, n past kMaxAlgRadicalIndex, and a = 0 with n ≥ 2.
    static std::optional<AlgField> radical(std::uint64_t n, const QPoly& a);

    // deg_y q (−1 for a record with no nonzero coefficient).
    std::int64_t degree() const;
    AlgElem derivative(const AlgElem& a) const;

    AlgElem add(const AlgElem& a, const AlgElem& b) const;
    AlgElem sub(const AlgElem& a, const AlgElem& b) const;
    AlgElem mul(const AlgElem& a, const AlgElem& b) const;
    AlgElem neg(const AlgElem& a) const;
    AlgElem from_int(std::int64_t n) const;
    // none for zero and for the zero divisors of a reducible q.
    std::optional<AlgElem> inverse(const AlgElem& a) const;
    bool eq(const AlgElem& a, const AlgElem& b) const;
};

}  // namespace quenlith::field
