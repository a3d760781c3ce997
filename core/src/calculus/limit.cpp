#include "calculus/limit.hpp"

#include "calculus/gruntz.hpp"
#include "calculus/limit_predicates.hpp"
#include "calculus/series.hpp"
#include "diff/diff.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"

namespace quenlith::calculus {

namespace k = kernel;

namespace {

inline constexpr std::uint32_t kLimitSeriesOrder = 32;

ExprId substitute(ExprId expr, ExprId var, ExprId value, const ExprPool& pool) {
    k::SubsMap m;
    m.emplace(var, value);
    return k::subs(expr, m, pool);
}

bool is_zero_factor(ExprId f, const ExprPool& pool) {
    if (k::is_integer_zero(pool, f)) return true;
    for (const char* n : {"sin", "tan", "sinh"})
        if (auto a = k::unary_func_arg(pool, f, n); a && k::is_integer_zero(pool, *a)) return true;
    return false;
}

std::optional<ExprId> direct_substitution(ExprId expr, ExprId var, ExprId point, const ExprPool& pool) {
    ExprId v = substitute(expr, var, point, pool);
    bool zero = false, division = false;
    for (ExprId f : flatten_mul_factors(v, pool)) {
        zero = zero || is_zero_factor(f, pool);
        division = division || has_zero_division(f, pool);
    }
    if (zero && division) return std::nullopt;
    // A value holding 1/0, 0^(-1/2) or log(0) is an indeterminate form, not a
    // limit, whatever the simplifier or the clean-up make of it (1^(1/0)
    // would fold to 1).
    if (has_singular_value(v, pool)) return std::nullopt;
    ExprId y = fold_special_values(simp(v, pool), pool);
    if (!contains_var(y, var, pool) && !has_singular_value(y, pool)) return y;
    return std::nullopt;
}

}  // namespace

LimitResult limit(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool) {
    SimplifyMemoScope memo(pool);
    if (expr_depth(expr, pool, kMaxCalculusDepth) > kMaxCalculusDepth ||
        expr_depth(point, pool, kMaxCalculusDepth) > kMaxCalculusDepth)
        return std::unexpected(LimitError::depth_exceeded());
    auto r = limit_rec(expr, var, point, dir, 0, pool);
    if (!r) return r;
    return simp(fold_special_values(simp(*r, pool), pool), pool);
}

LimitResult limit_rec(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                      const ExprPool& pool) {
    if (depth > kMaxLimitRecursion) return std::unexpected(LimitError::depth_exceeded());
    if (!contains_var(expr, var, pool)) {
        if (has_zero_division(expr, pool)) return std::unexpected(LimitError::no_rule());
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
    for (int s = 0; s < 3; ++s) {
        StrategyResult r = s == 0   ? limit_x_log_x(expr, var, point, dir, depth, pool)
                           : s == 1 ? limit_lhopital(expr, var, point, dir, depth, pool)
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
    std::size_t i = 0;
    while (i < t->coeffs.size() && simplifies_to_zero(t->coeffs[i], pool)) ++i;
    if (i == t->coeffs.size()) return std::nullopt;
    std::int64_t kk = static_cast<std::int64_t>(t->valuation) + static_cast<std::int64_t>(i);
    if (kk > 0) return pool.integer(0);
    if (kk == 0) return t->coeffs[i];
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
