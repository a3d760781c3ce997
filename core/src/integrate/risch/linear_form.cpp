/*
 * Rewrites an expression as p + q·y with y² = c in one fold over its tree. The expand step settles
 * y itself and the parts free of y, and descends into sums, products and integer powers; the
 * combine step joins the children's forms with form_mul and form_pow. Any other shape around y, or
 * an inverse whose denominator is not proven nonzero, gives none for the whole expression.
 */
#include "integrate/risch/linear_form.hpp"

#include <variant>
#include <vector>

#include "field/expr_fold.hpp"
#include "integrate/expr_tests.hpp"
#include "zero/zero.hpp"

namespace quenlith::integrate::risch {

using namespace field;

using kernel::ExprId;
using kernel::ExprPool;

namespace {

ExprId add2(ExprId a, ExprId b, const ExprPool& pool) { return pool.add({a, b}); }

// An inverse is formed only over a denominator proven nonzero: a zero one
// would put 0^-1 into the form, and one that cannot be decided is refused
// as well.
bool not_proven_nonzero(ExprId e, const ExprPool& pool) {
    return zero::decide_zero(e, pool) != zero::ZeroAnswer::NonZero;
}

}  // namespace

LinearForm form_const(ExprId a, const ExprPool& pool) { return {a, pool.integer(0)}; }
LinearForm form_one(const ExprPool& pool) { return {pool.integer(1), pool.integer(0)}; }
LinearForm form_y_times(ExprId a, const ExprPool& pool) { return {pool.integer(0), a}; }

// (p₁ + q₁y)(p₂ + q₂y) = (p₁p₂ + q₁q₂c) + (p₁q₂ + q₁p₂)y: y² becomes c at once, so no higher power
// of y appears.
LinearForm form_mul(const LinearForm& a, const LinearForm& b, ExprId c, const ExprPool& pool) {
    return {add2(pool.mul({a.p, b.p}), pool.mul({a.q, b.q, c}), pool),
            add2(pool.mul({a.p, b.q}), pool.mul({a.q, b.p}), pool)};
}

std::optional<LinearForm> form_pow(const LinearForm& a, std::int64_t k, ExprId c, const ExprPool& pool) {
    if (k == 0) return form_one(pool);
    if (k == 1) return a;
    if (k > 1) {
        // Repeated squaring: k = 5 squares a² to a⁴ and multiplies by a once more.
        auto h = form_pow(a, k / 2, c, pool);
        if (!h) return std::nullopt;
        LinearForm r = form_mul(*h, *h, c, pool);
        if (k % 2 != 0) r = form_mul(r, a, c, pool);
        return r;
    }
    // −k below would overflow for this value.
    if (k == INT64_MIN) return std::nullopt;
    const ExprId minus_one = pool.integer(-1);
    LinearForm inv;
    // With p = 0 the inverse is 1/(q·y) = y/(q·c), which needs no square of q.
    if (is_numeric_zero(a.p, pool)) {
        const ExprId qc = pool.mul({a.q, c});
        if (not_proven_nonzero(qc, pool)) return std::nullopt;
        inv = {pool.integer(0), pool.pow(qc, minus_one)};
    } else {
        // Multiplies through by the conjugate: 1/(p + q·y) = (p − q·y)/(p² − q²·c). For 1 + √2 the
        // denominator is 1 − 2 = −1 and the inverse −1 + √2.
        const ExprId q2c = pool.mul({pool.pow(a.q, pool.integer(2)), c});
        const ExprId d = add2(pool.pow(a.p, pool.integer(2)), pool.mul({minus_one, q2c}), pool);
        if (not_proven_nonzero(d, pool)) return std::nullopt;
        const ExprId dinv = pool.pow(d, minus_one);
        inv = {pool.mul({a.p, dinv}), pool.mul({minus_one, a.q, dinv})};
    }
    return form_pow(inv, -k, c, pool);
}

std::optional<LinearForm> linear_form(ExprId e, ExprId y, ExprId c, const ExprPool& pool) {
    kernel::FreeMemo free;
    using Step = FoldStep<LinearForm>;
    auto expand = [&](ExprId id, const kernel::ExprData& d) -> Step {
        // Must come before the Pow branch: y can itself be a power such as c^(1/2), whose exponent
        // would be refused there.
        if (id == y) return Step::of(LinearForm{pool.integer(0), pool.integer(1)});
        if (kernel::free_of(pool, id, y, kernel::Through::Operators, kernel::Binders::Ignore, free))
            return Step::of(form_const(id, pool));
        if (const auto* a = std::get_if<kernel::Add>(&d)) return Step::over(a->terms);
        if (const auto* m = std::get_if<kernel::Mul>(&d)) return Step::over(m->factors);
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            auto k = int_node_as_i64(p->exp, pool);
            if (!k) return Step::of(std::nullopt);
            if (p->base != y) return Step::over({p->base});
            // Powers of y itself are written down directly: y⁴ = c² and y⁵ = c²·y. Negative ones
            // go through form_pow for its nonzero test on c.
            if (*k == 0) return Step::of(form_one(pool));
            if (*k > 0 && *k % 2 == 0) return Step::of(form_const(pool.pow(c, pool.integer_i64(*k / 2)), pool));
            if (*k > 0) return Step::of(form_y_times(pool.pow(c, pool.integer_i64((*k - 1) / 2)), pool));
            return Step::of(form_pow(LinearForm{pool.integer(0), pool.integer(1)}, *k, c, pool));
        }
        return Step::of(std::nullopt);
    };
    auto combine = [&](ExprId, const kernel::ExprData& d, std::span<const LinearForm> v) -> std::optional<LinearForm> {
        if (std::holds_alternative<kernel::Add>(d)) {
            LinearForm acc{pool.integer(0), pool.integer(0)};
            for (const auto& t : v) acc = {add2(acc.p, t.p, pool), add2(acc.q, t.q, pool)};
            return acc;
        }
        if (std::holds_alternative<kernel::Mul>(d)) {
            LinearForm acc = form_one(pool);
            for (const auto& t : v) acc = form_mul(acc, t, c, pool);
            return acc;
        }
        const auto& p = std::get<kernel::Pow>(d);
        // The remaining case is a power; expand has already refused exponents that are not
        // integers in range, so the exponent has a value here and v[0] is the form of the base.
        return form_pow(v[0], *int_node_as_i64(p.exp, pool), c, pool);
    };
    return fold_once<LinearForm>(e, pool, expand, combine);
}

}  // namespace quenlith::integrate::risch
