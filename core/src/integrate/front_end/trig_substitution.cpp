#include "integrate/front_end/trig_substitution.hpp"

#include <gmpxx.h>

#include <variant>
#include <vector>

#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "zero/linear_reading.hpp"

namespace quenlith::integrate::front_end {

using kernel::ExprId;
using kernel::Head;
using kernel::ExprPool;
using Kind = TrigSubstitution::Kind;

namespace {

struct Monomial {
    std::vector<ExprId> constants;
    ExprId theta = 0;
    bool has_theta = false;
    std::int64_t m = 0, n = 0;  // of sin and cos

    // Adds k to the exponents of the function g of θ; false for any other g.
    bool add(ExprId g, std::int64_t k, const ExprPool& pool) {
        std::optional<ExprId> arg;
        std::int64_t dm = 0, dn = 0;
        if ((arg = kernel::unary_func_arg(pool, g, Head::Sin))) dm = k;
        else if ((arg = kernel::unary_func_arg(pool, g, Head::Cos))) dn = k;
        else if ((arg = kernel::unary_func_arg(pool, g, Head::Tan))) dm = k, dn = -k;
        else return false;
        if (has_theta && *arg != theta) return false;
        theta = *arg;
        has_theta = true;
        m += dm;
        n += dn;
        return true;
    }
};

// Exponents past this read no further: the substituted integrand would pass
// the degree bound of rational integration anyway.
constexpr std::int64_t kMaxExponent = poly::kMaxRatfnDegree;

bool read_factor(ExprId g, ExprId var, const ExprPool& pool, poly::FreeMemo& free, Monomial& out) {
    if (poly::is_free_of_memo(g, var, pool, free)) {
        out.constants.push_back(g);
        return true;
    }
    if (const auto* p = std::get_if<kernel::Pow>(&pool.node(g))) {
        auto k = kernel::as_i64(pool, p->exp);
        if (!k || !std::holds_alternative<kernel::Integer>(pool.node(p->exp)) || *k > kMaxExponent ||
            *k < -kMaxExponent)
            return false;
        return out.add(p->base, *k, pool);
    }
    return out.add(g, 1, pool);
}

ExprId power(ExprId b, std::int64_t k, const ExprPool& pool) {
    if (k == 0) return pool.integer(1);
    if (k == 1) return b;
    return pool.pow(b, pool.integer_i64(k));
}

bool odd(std::int64_t k) { return k % 2 != 0; }

// p(u) ≤ 0 for every u in [−1, 1], for p of degree one or two (not constant).
bool nowhere_positive_on_unit_interval(const poly::QPoly& p) {
    const std::int64_t d = poly::qpoly_degree(p);
    if (d < 1 || d > 2) return false;
    if (poly::qpoly_eval(p, mpq_class(-1)) > 0 || poly::qpoly_eval(p, mpq_class(1)) > 0) return false;
    // A line, or a parabola open upwards, is largest at an end.
    if (d == 1 || poly::qpoly_lc(p) > 0) return true;
    const mpq_class vertex = -poly::qpoly_coeff(p, 1) / (2 * poly::qpoly_lc(p));
    return vertex <= -1 || vertex >= 1 || poly::qpoly_eval(p, vertex) <= 0;
}

}  // namespace

std::optional<TrigSubstitution> read_trig_substitution(ExprId f, ExprId var, ExprId usym, const ExprPool& pool) {
    Monomial mono;
    poly::FreeMemo free;
    if (const auto* mul = std::get_if<kernel::Mul>(&pool.node(f))) {
        if (!pool.is_commutative(f)) return std::nullopt;
        for (ExprId g : mul->factors)
            if (!read_factor(g, var, pool, free, mono)) return std::nullopt;
    } else if (!read_factor(f, var, pool, free, mono)) {
        return std::nullopt;
    }
    if (!mono.has_theta || (mono.m == 0 && mono.n == 0)) return std::nullopt;
    if (mono.m > kMaxExponent || mono.m < -kMaxExponent || mono.n > kMaxExponent || mono.n < -kMaxExponent)
        return std::nullopt;
    zero::CoefficientDecider decider(pool);
    auto ab = zero::read_linear(mono.theta, var, pool, decider);
    if (!ab || ab->slope != zero::ZeroAnswer::NonZero) return std::nullopt;
    const std::int64_t m = mono.m, n = mono.n;
    // The odd power to take one factor from: of the two odd and positive
    // ones the smaller, so the other stays a power of u; sin(x)·cos(x) takes
    // its cosine, sin(x)^2/2.
    Kind kind;
    if (odd(m) && m > 0 && !(odd(n) && n > 0 && n <= m)) kind = Kind::Cos;
    else if (odd(n) && n > 0) kind = Kind::Sin;
    else if (odd(m)) kind = Kind::Cos;
    else if (odd(n)) kind = Kind::Sin;
    else if (n < 0) kind = Kind::Tan;
    else if (m < 0) kind = Kind::Cot;
    else return std::nullopt;
    const ExprId one = pool.integer(1), minus = pool.integer(-1);
    const ExprId u2 = pool.pow(usym, pool.integer(2));
    const ExprId sin = pool.func(Head::Sin, {mono.theta}), cos = pool.func(Head::Cos, {mono.theta});
    ExprId u = 0, integrand = 0;
    bool negate = false;
    switch (kind) {
        // sin^m·cos^n dθ = −(1 − u²)^((m−1)/2)·u^n du for u = cos θ; the
        // sine's case with the roles swapped.
        case Kind::Cos:
            u = cos;
            negate = true;
            integrand = pool.mul({power(pool.add({one, pool.mul({minus, u2})}), (m - 1) / 2, pool), power(usym, n, pool)});
            break;
        case Kind::Sin:
            u = sin;
            integrand = pool.mul({power(usym, m, pool), power(pool.add({one, pool.mul({minus, u2})}), (n - 1) / 2, pool)});
            break;
        // sin^m·cos^n dθ = u^m·(1 + u²)^(−(m+n)/2 − 1) du for u = tan θ, and
        // −u^n·(1 + u²)^(−(m+n)/2 − 1) du for u = cot θ.
        case Kind::Tan:
        case Kind::Cot: {
            const bool tan = kind == Kind::Tan;
            u = tan ? pool.func(Head::Tan, {mono.theta}) : pool.mul({cos, pool.pow(sin, minus)});
            negate = !tan;
            integrand = pool.mul({power(usym, tan ? m : n, pool), power(pool.add({one, u2}), -(m + n) / 2 - 1, pool)});
            break;
        }
    }
    std::vector<ExprId> fs = std::move(mono.constants);
    if (negate) fs.push_back(minus);
    if (ab->a != one) fs.push_back(pool.pow(ab->a, minus));
    const ExprId factor = fs.empty() ? one : fs.size() == 1 ? fs[0] : pool.mul(std::move(fs));
    return TrigSubstitution{u, integrand, factor, mono.theta, kind};
}

ExprId read_back(const TrigSubstitution& s, ExprId antiderivative, ExprId usym, const ExprPool& pool) {
    kernel::SubsMap tidy;
    if (s.kind == Kind::Tan || s.kind == Kind::Cot) {
        tidy.emplace(pool.func(Head::Atan, {usym}),
                     s.kind == Kind::Tan ? s.theta : pool.mul({pool.integer(-1), s.theta}));
    } else {
        kernel::any_node(pool, antiderivative, [&](ExprId e) {
            auto arg = kernel::unary_func_arg(pool, e, Head::Log);
            if (!arg) return false;
            auto p = poly::expr_to_qpoly(*arg, usym, pool);
            if (p && nowhere_positive_on_unit_interval(*p))
                tidy.emplace(e, pool.func(Head::Log, {poly::qpoly_to_expr(poly::qpoly_scale(*p, -1), usym, pool)}));
            return false;
        });
    }
    ExprId g = tidy.empty() ? antiderivative : kernel::subs(antiderivative, tidy, pool);
    g = kernel::subs(g, {{usym, s.u}}, pool);
    if (s.factor == pool.integer(1)) return g;
    // The factor taken into each term: the simplifier keeps −(a + b) whole.
    const auto* sum = std::get_if<kernel::Add>(&pool.node(g));
    if (sum == nullptr) return pool.mul({s.factor, g});
    std::vector<ExprId> terms;
    for (ExprId t : sum->terms) terms.push_back(pool.mul({s.factor, t}));
    return pool.add(std::move(terms));
}

}  // namespace quenlith::integrate::front_end
