#include "calculus/limit.hpp"

#include "calculus/gruntz.hpp"
#include "calculus/limit_predicates.hpp"
#include "calculus/series.hpp"
#include "diff/diff.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "zero/zero.hpp"

namespace quenlith::calculus {

namespace k = kernel;

namespace {

inline constexpr std::uint32_t kLimitSeriesOrder = 32;

std::optional<ExprId> direct_substitution(ExprId expr, ExprId var, ExprId point, const ExprPool& pool);
StrategyResult limit_at_step(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                             const ExprPool& pool);

ExprId substitute(ExprId expr, ExprId var, ExprId value, const ExprPool& pool) {
    k::SubsMap m;
    m.emplace(var, value);
    return k::subs(expr, m, pool);
}

std::optional<ExprId> direct_substitution(ExprId expr, ExprId var, ExprId point, const ExprPool& pool) {
    // A step function at its jump has a value there but no limit.
    if (step_jump(expr, var, point, pool)) return std::nullopt;
    ExprId v = substitute(expr, var, point, pool);
    // A value holding 1/0, 0^(-1/2), log(0) or a pole of gamma is an
    // indeterminate form or a pole, not a limit, whatever the simplifier or
    // the clean-up make of it (1^(1/0) would fold to 1, 0*tanh(0)^-1 to 0).
    if (!proven_defined(v, pool)) return std::nullopt;
    ExprId y = fold_special_values(simp(v, pool), pool);
    if (!contains_var(y, var, pool) && proven_defined(y, pool)) return y;
    return std::nullopt;
}

// The side from which u approaches its value c at the point: the sign of
// u - c there, read off the leading term of its expansion.
std::optional<int> approach_side(ExprId u, const mpq_class& c, ExprId var, ExprId point, LimitDirection dir,
                                 const ExprPool& pool) {
    ExprId c_node = c.get_den() == 1 ? pool.integer_big(c.get_num()) : pool.rational_big(c.get_num(), c.get_den());
    ExprId d = pool.add({u, pool.mul({pool.integer(-1), c_node})});
    auto t = taylor_coefficients(d, var, point, kLimitSeriesOrder, pool);
    if (!t) return std::nullopt;
    zero::ZeroDecider z(pool);
    for (std::size_t i = 0; i < t->coeffs.size(); ++i) {
        switch (z.decide(t->coeffs[i])) {
            case zero::ZeroAnswer::Zero: continue;
            case zero::ZeroAnswer::Unknown: return std::nullopt;
            case zero::ZeroAnswer::NonZero: break;
        }
        auto s = decided_sign(t->coeffs[i], pool);
        if (!s) return std::nullopt;
        std::int64_t k = static_cast<std::int64_t>(t->valuation) + static_cast<std::int64_t>(i);
        if (k % 2 != 0) {
            // The two sides differ: only a one-sided limit has a value.
            if (dir == LimitDirection::TwoSided) return std::nullopt;
            if (dir == LimitDirection::Minus) return -*s;
        }
        return *s;
    }
    return std::nullopt;
}

// A step function at its jump is constant on each side of it: replace it
// by its value on the side its argument comes from.
StrategyResult limit_at_step(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                             const ExprPool& pool) {
    auto j = step_jump(expr, var, point, pool, true);
    if (!j) return std::nullopt;
    auto side = approach_side(j->arg, j->value, var, point, dir, pool);
    if (!side) return std::nullopt;
    const auto& f = std::get<k::Func>(pool.node(j->node));
    mpz_class c = j->value.get_num();  // an integer at every jump handled here
    k::SubsMap m;
    if (f.name == "abs") {
        m.emplace(j->node, *side > 0 ? j->arg : pool.mul({pool.integer(-1), j->arg}));
    } else {
        mpz_class v;
        if (f.name == "ceil") v = *side > 0 ? c + 1 : c;
        else if (f.name == "floor") v = *side > 0 ? c : c - 1;
        else if (f.name == "sign") v = *side;
        else v = *side > 0 ? 1 : 0;  // heaviside
        m.emplace(j->node, pool.integer_big(v));
    }
    auto r = limit_rec(simp(k::subs(expr, m, pool), pool), var, point, dir, depth + 1, pool);
    if (!r) return std::unexpected(r.error());
    return *r;
}

}  // namespace

LimitResult limit(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool) {
    SimplifyMemoScope memo(pool);
    if (expr_depth(expr, pool, kMaxCalculusDepth) > kMaxCalculusDepth ||
        expr_depth(point, pool, kMaxCalculusDepth) > kMaxCalculusDepth)
        return std::unexpected(LimitError::depth_exceeded());
    auto r = limit_rec(expr, var, point, dir, 0, pool);
    if (!r) return r;
    ExprId v = simp(fold_special_values(simp(*r, pool), pool), pool);
    if (auto q = zero::exact_rational(v, pool))
        v = q->get_den() == 1 ? pool.integer_big(q->get_num()) : pool.rational_big(q->get_num(), q->get_den());
    // An answer holding a division by zero or a pole is no answer.
    if (!is_infinity(v, pool) && !is_neg_infinity(v, pool) && !proven_defined(v, pool))
        return std::unexpected(LimitError::no_rule());
    return v;
}

LimitResult limit_rec(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                      const ExprPool& pool) {
    if (depth > kMaxLimitRecursion) return std::unexpected(LimitError::depth_exceeded());
    if (!contains_var(expr, var, pool)) {
        if (has_zero_division(expr, pool) || !proven_defined(expr, pool)) return std::unexpected(LimitError::no_rule());
        return fold_special_values(simp(expr, pool), pool);
    }
    bool at_inf = is_infinity(point, pool), at_ninf = is_neg_infinity(point, pool);
    if (auto a = k::unary_func_arg(pool, expr, "exp"); a && *a == var) {
        if (at_inf) return pool.pos_infinity();
        if (at_ninf) return pool.integer(0);
        if (k::is_integer_zero(pool, point)) return pool.integer(1);
    }
    if (is_log_of(expr, var, pool)) {
        if (at_inf) return pool.pos_infinity();
        if (k::is_integer_zero(pool, point)) {
            if (dir == LimitDirection::Plus) return neg_infinity(pool);
            return std::unexpected(LimitError::two_sided_pole());
        }
    }
    if (at_inf) {
        auto g = gruntz_step(expr, var, pool);
        if (!g) return std::unexpected(g.error());
        if (*g) return **g;
    }
    if (at_inf || at_ninf) {
        ExprId t = pool.symbol(at_inf ? "__lt_inf" : "__lt_ninf", k::Domain::Real);
        ExprId inv = pool.pow(t, pool.integer(-1));
        ExprId image = at_inf ? inv : pool.mul({pool.integer(-1), inv});
        ExprId e = simp(rationalise_in(merge_nested_powers(substitute(expr, var, image, pool), pool), t, pool), pool);
        return limit_rec(e, t, pool.integer(0), LimitDirection::Plus, depth + 1, pool);
    }
    auto [num, den] = split_num_den(expr, pool);
    if (den == pool.integer(1) || !simplifies_to_zero(eval_at_point(num, var, point, pool), pool) ||
        !simplifies_to_zero(eval_at_point(den, var, point, pool), pool)) {
        if (auto y = direct_substitution(expr, var, point, pool)) return *y;
    }
    for (int s = 0; s < 4; ++s) {
        StrategyResult r = s == 0   ? limit_at_step(expr, var, point, dir, depth, pool)
                           : s == 1 ? limit_x_log_x(expr, var, point, dir, depth, pool)
                           : s == 2 ? limit_lhopital(expr, var, point, dir, depth, pool)
                                    : limit_by_series(expr, var, point, dir, pool);
        if (!r) return std::unexpected(r.error());
        if (*r) return **r;
    }
    return std::unexpected(LimitError::no_rule());
}

StrategyResult limit_x_log_x(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                             const ExprPool& pool) {
    if (dir == LimitDirection::Minus || !k::is_integer_zero(pool, point)) return std::nullopt;
    auto* m = std::get_if<k::Mul>(&pool.node(expr));
    if (m == nullptr || m->factors.size() != 2) return std::nullopt;
    ExprId a = m->factors[0], b = m->factors[1];
    if (!((a == var && is_log_of(b, var, pool)) || (b == var && is_log_of(a, var, pool)))) return std::nullopt;
    ExprId l = pool.func("log", {var});
    ExprId r = pool.pow(var, pool.integer(-1));
    auto dl = diff::diff(l, var, pool);
    if (!dl) return std::unexpected(LimitError::from_diff(dl.error()));
    auto dr = diff::diff(r, var, pool);
    if (!dr) return std::unexpected(LimitError::from_diff(dr.error()));
    auto v = limit_rec(simplified_quotient(dl->value, dr->value, pool), var, point, LimitDirection::Plus, depth + 1,
                       pool);
    if (!v) return std::unexpected(v.error());
    return *v;
}

StrategyResult limit_lhopital(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                              const ExprPool& pool) {
    auto [num, den] = split_num_den(expr, pool);
    if (simp(num, pool) == simp(den, pool)) return std::nullopt;
    if (!simplifies_to_zero(eval_at_point(num, var, point, pool), pool) ||
        !simplifies_to_zero(eval_at_point(den, var, point, pool), pool))
        return std::nullopt;
    auto dn = diff::diff(num, var, pool);
    if (!dn) return std::unexpected(LimitError::from_diff(dn.error()));
    auto dd = diff::diff(den, var, pool);
    if (!dd) return std::unexpected(LimitError::from_diff(dd.error()));
    if (dn->value == num && dd->value == den) return std::nullopt;
    auto v = limit_rec(simplified_quotient(dn->value, dd->value, pool), var, point, dir, depth + 1, pool);
    if (!v) return std::unexpected(v.error());
    return *v;
}

StrategyResult limit_by_series(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool) {
    auto t = taylor_coefficients(expr, var, point, kLimitSeriesOrder, pool);
    if (!t) return std::nullopt;
    // The leading term is the first coefficient shown nonzero; one that
    // cannot be told from zero leaves the leading power unknown.
    zero::ZeroDecider z(pool);
    std::size_t i = 0;
    for (; i < t->coeffs.size(); ++i) {
        zero::ZeroAnswer a = z.decide(t->coeffs[i]);
        if (a == zero::ZeroAnswer::NonZero) break;
        if (a == zero::ZeroAnswer::Unknown) return std::nullopt;
    }
    if (i == t->coeffs.size()) return std::nullopt;
    std::int64_t kk = static_cast<std::int64_t>(t->valuation) + static_cast<std::int64_t>(i);
    if (kk > 0) return pool.integer(0);
    if (kk == 0) {
        if (!proven_defined(t->coeffs[i], pool)) return std::nullopt;
        return t->coeffs[i];
    }
    // The sign of a pole's coefficient decides the sign of the infinity; an
    // undecided one must not be guessed.
    auto s = decided_sign(t->coeffs[i], pool);
    if (!s) return std::unexpected(LimitError::no_rule());
    int sign = *s;
    if (kk % 2 != 0) {
        if (dir == LimitDirection::TwoSided) return std::unexpected(LimitError::two_sided_pole());
        if (dir == LimitDirection::Minus) sign = -sign;
    }
    return sign < 0 ? neg_infinity(pool) : pool.pos_infinity();
}

}  // namespace quenlith::calculus
