/*
 * Reads an expression into an element of Q(x)[y]/(q) by one fold over its nodes. On the way down,
 * leaves and radicals become elements at once, while sums, products and Integer powers ask for
 * their children; on the way up, those children are combined with the field's arithmetic. What a
 * radical means is left to a callback, so the reader for one root and the reader for two square
 * roots share the walk and differ in how they match a radicand. Sizes are tested after each sum or
 * product step and before a power is computed, and a refusal anywhere makes the result none.
 */
#include "field/alg_field_expr.hpp"

#include <algorithm>
#include <functional>
#include <variant>

#include "field/expr_fold.hpp"
#include "field/size_caps.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::field {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

// Starts at 0, so a modulus free of x gives 0 rather than −1. For y^2 − (x^3 + 1) the result is 3.
std::int64_t modulus_x_degree(const AlgField& field) {
    std::int64_t d = 0;
    for (const RatFn& c : field.modulus) d = std::max(d, ratfn_x_degree(c));
    return d;
}

bool too_large(const AlgElem& e) {
    SizeMeter m;
    for (const RatFn& c : e.coeffs) {
        m.add(c.num);
        m.add(c.den);
    }
    return m.exceeds();
}

// The fit test has to come first: get_si silently keeps only the low bits of a value that does not
// fit.
std::optional<std::int64_t> fitting_i64(const mpz_class& v) {
    if (!mpz_fits_slong_p(v.get_mpz_t())) return std::nullopt;
    return static_cast<std::int64_t>(v.get_si());
}

}  // namespace

std::optional<AlgElem> alg_elem_from_expr_with(ExprId e, const AlgField& field, ExprId var, const ExprPool& pool,
                                     const RadicalPower& radical, bool cbrt) {
    using Step = FoldStep<AlgElem>;
    auto expand = [&](ExprId id, const kernel::ExprData& d) -> Step {
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Symbol:
            case kernel::Tag::Integer:
            case kernel::Tag::Rational: {
                auto r = poly::expr_to_ratfn(id, var, pool);
                // RatFn::create panics on a zero denominator, so one is turned into a refusal
                // here.
                if (!r || poly::qpoly_trim(r->second).empty()) return Step::of(std::nullopt);
                return Step::of(AlgElem::from_ratfn(field, RatFn::create(r->first, r->second)));
            }
            case kernel::Tag::Add:
            // The dereference is sound because arithmetic_step returns a step for every Add and
            // Mul.
            case kernel::Tag::Mul: return *arithmetic_step<AlgElem>(d, pool);
            case kernel::Tag::Pow: {
                // Integer exponents are settled first. One too large for 64 bits also comes back
                // as a step, a failing one, and so does not reach the Rational case below.
                if (auto s = arithmetic_step<AlgElem>(d, pool)) return std::move(*s);
                const auto& p = std::get<kernel::Pow>(d);
                if (const auto* q = std::get_if<kernel::Rational>(&pool.node(p.exp))) {
                    auto num = fitting_i64(q->value.get_num()), den = fitting_i64(q->value.get_den());
                    if (!num || !den) return Step::of(std::nullopt);
                    // The base goes over as an unread expression, since the callback must compare
                    // it with a radicand: (x^2 + 1)^(3/2) becomes radical(x^2 + 1, 3, 2).
                    return Step::of(radical(p.base, *num, *den));
                }
                return Step::of(std::nullopt);
            }
            case kernel::Tag::Func: {
                const auto& f = std::get<kernel::Func>(d);
                if (f.args.size() == 1 && pool.head(id) == kernel::Head::Sqrt) return Step::of(radical(f.args[0], 1, 2));
                if (cbrt && f.args.size() == 1 && pool.head(id) == kernel::Head::Cbrt)
                    return Step::of(radical(f.args[0], 1, 3));
                return Step::of(std::nullopt);
            }
            default: return Step::of(std::nullopt);
        }
    };
    auto combine = [&](ExprId, const kernel::ExprData& d, std::span<const AlgElem> v) -> std::optional<AlgElem> {
        switch (kernel::tag_of(d)) {
            // One sum or product at most doubles the degrees, so a check
            // after each keeps shared squarings ((d·d)·(d·d)…) in bounds.
            case kernel::Tag::Add: {
                AlgElem acc = field.from_int(0);
                for (const AlgElem& t : v)
                    if (acc = field.add(acc, t); too_large(acc)) return std::nullopt;
                return acc;
            }
            case kernel::Tag::Mul: {
                AlgElem acc = field.from_int(1);
                for (const AlgElem& t : v)
                    if (acc = field.mul(acc, t); too_large(acc)) return std::nullopt;
                return acc;
            }
            // v holds just the base, because arithmetic_step did not ask for the exponent as a
            // child; it is read again from the node.
            case kernel::Tag::Pow: return alg_elem_pow_capped(field, v[0], expanded_power_exponent(d, pool));
            default: return std::nullopt;
        }
    };
    return fold_once<AlgElem>(e, pool, expand, combine);
}

std::int64_t alg_elem_x_degree(const AlgElem& e) {
    std::int64_t d = -1;
    for (const RatFn& c : e.coeffs) d = std::max(d, ratfn_x_degree(c));
    return d;
}

// Works out a bound on the result before computing anything. A negative power is turned into a
// positive power of the inverse first, so that the bound is taken from the inverse's coefficients,
// which may be larger than those of e.
std::optional<AlgElem> alg_elem_pow_capped(const AlgField& field, const AlgElem& e, std::int64_t k) {
    // Answered before any inverse is sought, so the zeroth power of zero is 1.
    if (k == 0) return field.from_int(1);
    // Negating this value below would overflow.
    if (k == INT64_MIN) return std::nullopt;
    AlgElem base = e;
    if (k < 0) {
        auto inv = field.inverse(e);
        if (!inv) return std::nullopt;
        base = std::move(*inv);
        k = -k;
    }
    // The degree each factor may add. For y in the field of y^2 − (x^3 + 1) it is 0 + 3 = 3, so k
    // may reach a third of the cap. The max turns the −1 of a zero element into 0.
    const std::int64_t step = std::max<std::int64_t>(alg_elem_x_degree(base), 0) + modulus_x_degree(field);
    // Dividing the cap avoids the overflow that k * step could cause. A step of 0 means constants
    // throughout, whose degree cannot grow, and the bit test below still limits them.
    if (step > 0 && k > poly::kMaxRatfnDegree / step) return std::nullopt;
    // Bits grow with the exponent as degrees do.
    SizeMeter m;
    for (const RatFn& c : base.coeffs) {
        m.add(c.num);
        m.add(c.den);
    }
    if (m.bits > 0 && static_cast<std::uint64_t>(k) > poly::kMaxRatfnConstantBits / m.bits) return std::nullopt;
    return AlgElem::pow(field, base, k);
}

// With y = P^(1/n), P^(1/q) is y^(n/q). For n = 6, P^(2/3) gives k = (6/3)·2 = 4, that is y^4.
std::optional<AlgElem> radical_power_to_elem(std::int64_t n, ExprId var, const ExprPool& pool, const QPoly& P,
                                             const AlgField& field, ExprId B, std::int64_t p, std::int64_t q) {
    if (q <= 1 || n <= 0 || n % q != 0) return std::nullopt;
    auto b = poly::expr_to_qpoly(B, var, pool);
    // The base must equal P itself after trimming; for a nonzero P, a multiple such as 4·P is
    // refused rather than rewritten.
    if (!b || !poly::qpoly_eq(poly::qpoly_trim(*b), poly::qpoly_trim(P))) return std::nullopt;
    std::int64_t k = 0;
    if (__builtin_mul_overflow(n / q, p, &k)) return std::nullopt;
    return alg_elem_pow_capped(field, AlgElem::y(), k);
}

// Here k is the numerator of an exponent over 2, so P2^(3/2) arrives with k = 3 and gives E2^3.
// The caller must supply E1 and E2 as square roots of P1 and P2 in this field, as only the
// radicands are compared.
std::optional<AlgElem> sqrt_pair_radical_power(const QPoly& P1, const QPoly& P2, const AlgElem& E1,
                                               const AlgElem& E2, const AlgField& field, ExprId var,
                                               const ExprPool& pool, ExprId B, std::int64_t k) {
    auto b = poly::expr_to_qpoly(B, var, pool);
    if (!b) return std::nullopt;
    const QPoly t = poly::qpoly_trim(*b);
    if (poly::qpoly_eq(t, poly::qpoly_trim(P1))) return alg_elem_pow_capped(field, E1, k);
    if (poly::qpoly_eq(t, poly::qpoly_trim(P2))) return alg_elem_pow_capped(field, E2, k);
    return std::nullopt;
}

std::optional<AlgElem> AlgElem::from_expr(ExprId e, std::int64_t n, const QPoly& P, const AlgField& field,
                                          ExprId var, const ExprPool& pool) {
    // The lambda captures by reference, which holds because the callback is used only during the
    // call below.
    const RadicalPower radical = [&](ExprId B, std::int64_t p, std::int64_t q) {
        return radical_power_to_elem(n, var, pool, P, field, B, p, q);
    };
    return alg_elem_from_expr_with(e, field, var, pool, radical, true);
}

std::optional<AlgElem> AlgElem::from_expr_sqrt_pair(ExprId e, const QPoly& P1, const QPoly& P2, const AlgElem& E1,
                                                    const AlgElem& E2, const AlgField& field, ExprId var,
                                                    const ExprPool& pool) {
    const RadicalPower radical = [&](ExprId B, std::int64_t p, std::int64_t q) -> std::optional<AlgElem> {
        // Only halves can be expressed through E1 and E2, so an exponent such as 1/3 or 1/4 ends
        // the read.
        if (q != 2) return std::nullopt;
        return sqrt_pair_radical_power(P1, P2, E1, E2, field, var, pool, B, p);
    };
    return alg_elem_from_expr_with(e, field, var, pool, radical, false);
}

}  // namespace quenlith::field
