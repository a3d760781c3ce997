#include "integrate/algebraic/parametrize.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "diff/diff.hpp"
#include "integrate/algebraic/complex_eval.hpp"
#include "integrate/expr_tests.hpp"
#include "integrate/algebraic/walk.hpp"
#include "integrate/risch/exp_algebraic.hpp"
#include "integrate/risch/linear_form.hpp"
#include "integrate/risch/walk.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/real_roots.hpp"
#include "simplify/engine.hpp"

namespace quenlith::integrate::algebraic {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

std::optional<std::int64_t> mpz_to_i64(const mpz_class& z) {
    if (!z.fits_slong_p()) return std::nullopt;
    return static_cast<std::int64_t>(z.get_si());
}

// p·scale/den in signed 64 bits; none on overflow or when den does not
// divide. The exponents come from the input, so the product is checked.
std::optional<std::int64_t> radical_exponent(std::int64_t p, std::int64_t scale, std::int64_t den) {
    std::int64_t prod = 0;
    if (__builtin_mul_overflow(p, scale, &prod)) return std::nullopt;
    if (den == 0 || (den == -1 && prod == std::numeric_limits<std::int64_t>::min())) return std::nullopt;
    if (prod % den != 0) return std::nullopt;
    return prod / den;
}

QPoly coeffs_trimmed(QPoly p) { return poly::qpoly_trim(std::move(p)); }

}  // namespace

void collect_radical_pairs(ExprId e, ExprId x, const ExprPool& pool, std::vector<RadicalPair>& pairs) {
    FreeOf free(x, pool);
    risch::walk_once(e, pool, [&](ExprId, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (const auto* r = std::get_if<kernel::Rational>(&pool.node(p->exp))) {
                auto den = mpz_to_i64(r->value.get_den());
                if (den && *den > 1 && !free(p->base)) {
                    pairs.push_back({*den, p->base});
                    return false;
                }
            }
            stack.push_back(p->base);
        } else if (const auto* f = std::get_if<kernel::Func>(&d)) {
            if (f->args.size() == 1 && !free(f->args[0])) {
                if (f->name == "sqrt") pairs.push_back({2, f->args[0]});
                if (f->name == "cbrt") pairs.push_back({3, f->args[0]});
            }
        }
        return false;
    });
}

std::optional<RadicalPair> unique_radical(ExprId e, ExprId x, const ExprPool& pool) {
    std::vector<RadicalPair> pairs;
    collect_radical_pairs(e, x, pool, pairs);
    std::optional<RadicalPair> one;
    for (const auto& p : pairs) {
        if (!one) {
            one = p;
        } else if (!(*one == p)) {
            return std::nullopt;
        }
    }
    return one;
}

std::optional<CommonRadical> common_radical(ExprId e, ExprId x, const ExprPool& pool) {
    std::vector<RadicalPair> pairs;
    collect_radical_pairs(e, x, pool, pairs);
    if (pairs.empty()) return std::nullopt;
    CommonRadical out{pairs[0].index, pairs[0].radicand, true};
    for (const auto& p : pairs) {
        out.same_node &= p.radicand == out.radicand;
        const std::int64_t g = std::gcd(out.index, p.index);
        std::int64_t l = 0;
        if (__builtin_mul_overflow(out.index / g, p.index, &l)) return std::nullopt;
        out.index = l;
    }
    return out;
}

bool same_ratfn_as(ExprId e, const QPoly& n, const QPoly& d, ExprId x, const ExprPool& pool) {
    auto r = poly::expr_to_ratfn(e, x, pool);
    if (!r) return false;
    const QPoly en = coeffs_trimmed(r->first), ed = coeffs_trimmed(r->second);
    if (poly::qpoly_degree(en) <= 0 && poly::qpoly_degree(ed) <= 0) return false;
    return poly::qpoly_eq(coeffs_trimmed(poly::qpoly_mul(en, d)), coeffs_trimmed(poly::qpoly_mul(n, ed)));
}

namespace {

// The check samples on every side of this many real critical points at most;
// an integrand with more is not checked and the route does not apply.
inline constexpr std::size_t kMaxCheckCriticalPoints = 48;
// A denominator or radicand of higher degree is not searched for real roots.
inline constexpr std::int64_t kMaxCheckRootDegree = 64;

// The real roots of p, each to about 2^-30; false when p is past the bounds.
bool append_real_roots(const QPoly& p0, std::vector<double>& out) {
    const QPoly p = poly::qpoly_trim(p0);
    if (poly::qpoly_degree(p) < 1) return true;
    if (poly::qpoly_degree(p) > kMaxCheckRootDegree) return false;
    const flint::FlintPoly f = flint::FlintPoly::from_integers(integer_multiple(p));
    auto roots = poly::isolate_real_roots(f);
    if (!roots) return false;
    for (const auto& iv : *roots) {
        auto fine = poly::refine_root_interval(f, iv, 30);
        const poly::RootInterval& r = fine ? *fine : iv;
        out.push_back((r.lo_f64() + r.hi_f64()) / 2);
    }
    return true;
}

// The real roots of the numerator and denominator of e as a rational
// function: none when e is not one, false inside when a part is too large.
std::optional<bool> append_ratfn_roots(ExprId e, ExprId x, const ExprPool& pool, std::vector<double>& out) {
    auto nd = poly::expr_to_ratfn(e, x, pool);
    if (!nd) return std::nullopt;
    return append_real_roots(nd->first, out) && append_real_roots(nd->second, out);
}

// Where the integrand may change its formula: the real roots of the
// radicand's numerator and denominator (branch points) and of every
// denominator of the integrand (poles); a denominator holding √R
// contributes the roots of its norm p² − q²·R. A denominator of another
// shape contributes nothing; none when a polynomial is past the bounds.
std::optional<std::vector<double>> critical_points(ExprId integrand, ExprId radicand, ExprId x,
                                                   const ExprPool& pool) {
    std::vector<double> out;
    if (append_ratfn_roots(radicand, x, pool, out) != std::optional<bool>(true)) return std::nullopt;
    const ExprId root = pool.func("sqrt", {radicand});
    bool ok = true;
    risch::walk_once(integrand, pool, [&](ExprId id, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        for (ExprId k : kernel::children(pool, id)) stack.push_back(k);
        const auto* pw = std::get_if<kernel::Pow>(&d);
        if (pw == nullptr) return false;
        auto k = int_node_as_i64(pw->exp, pool);
        if (!k || *k >= 0) return false;
        auto found = append_ratfn_roots(pw->base, x, pool, out);
        if (!found) {
            if (auto f = risch::linear_form(pw->base, root, radicand, pool); f && !is_numeric_zero(f->q, pool)) {
                const ExprId q2r = pool.mul({pool.pow(f->q, pool.integer(2)), radicand});
                const ExprId norm = pool.add({pool.pow(f->p, pool.integer(2)), pool.mul({pool.integer(-1), q2r})});
                found = append_ratfn_roots(norm, x, pool, out);
            }
        }
        ok = found.value_or(true);
        return !ok;
    });
    if (!ok) return std::nullopt;
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end(), [](double a, double b) { return std::fabs(a - b) < 1e-9; }),
              out.end());
    if (out.size() > kMaxCheckCriticalPoints) return std::nullopt;
    return out;
}

// Points inside every interval between consecutive critical points and on
// both sides of the outermost ones, with the fixed points the route has
// always used (and their mirror images when there is no critical point).
std::vector<double> check_points(const std::vector<double>& c) {
    std::vector<double> out = {0.3, 0.8, 1.6, 2.7, 3.9, 5.1};
    if (c.empty()) {
        out.insert(out.end(), {-0.45, -1.3, -2.9, -5.2});
        return out;
    }
    for (double off : {0.3, 1.3, 3.7}) {
        out.push_back(c.front() - off);
        out.push_back(c.back() + off);
    }
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
        const double w = c[i + 1] - c[i];
        if (!(w > 1e-6)) continue;
        // Off the middle: a substitution back often has a removable 0/0
        // at a point of symmetry.
        for (double f : {0.23, 0.51, 0.77}) out.push_back(c[i] + f * w);
    }
    // A fixed point next to a critical point says nothing reliable.
    std::erase_if(out, [&](double t) {
        return std::any_of(c.begin(), c.end(), [&](double r) { return std::fabs(t - r) < 1e-4; });
    });
    return out;
}

}  // namespace

bool check_antiderivative(ExprId big_f, ExprId integrand, ExprId radicand, ExprId x, const ExprPool& pool) {
    auto d = diff::diff(big_f, x, pool);
    if (!d) return false;
    const ExprId fp = simplify::simplify(d->value, pool).value;
    auto crit = critical_points(integrand, radicand, x, pool);
    if (!crit) return false;
    int agreed = 0;
    for (double t : check_points(*crit)) {
        auto r = risch::eval_f64_at(radicand, x, t, pool);
        if (!r || !(*r > 1e-6) || std::isinf(*r)) continue;
        auto want = risch::eval_f64_at(integrand, x, t, pool);
        if (!want || !std::isfinite(*want)) continue;  // the integrand is not defined there
        // A RootSum has no real evaluation; its derivative is real here.
        std::optional<std::complex<double>> got;
        if (auto g = risch::eval_f64_at(fp, x, t, pool)) got = *g;
        else got = eval_c64_at(fp, x, t, pool);
        if (!got || !std::isfinite(got->real()) || !std::isfinite(got->imag())) return false;
        if (std::abs(*got - *want) > (std::fabs(*want) + 1) * 1e-6) return false;
        ++agreed;
    }
    return agreed > 1;
}

ExprId affine_expr(const ExprPool& pool, ExprId t, const mpq_class& a, const mpq_class& b) {
    const ExprId at = pool.mul({pool.number(a), t});
    const ExprId bt = pool.number(b);
    return pool.add({std::min(at, bt), std::max(at, bt)});
}

std::optional<ExprId> pullback(ExprId e, const PullbackContext& ctx, const ExprPool& pool) {
    FreeOf free(ctx.x, pool);
    auto radical = [&](ExprId base, std::int64_t p, std::int64_t den) -> Visit<ExprId> {
        if (!same_ratfn_as(base, ctx.n, ctx.d, ctx.x, pool)) return Visit<ExprId>::none();
        auto k = radical_exponent(p, ctx.scale, den);
        if (!k) return Visit<ExprId>::none();
        return Visit<ExprId>::leaf(pool.pow(ctx.radical_image, pool.integer_i64(*k)));
    };
    auto pre = [&](ExprId id) -> Visit<ExprId> {
        if (id == ctx.x) return Visit<ExprId>::leaf(ctx.x_sub);
        if (free(id)) return Visit<ExprId>::leaf(id);
        const auto& d = pool.node(id);
        if (const auto* a = std::get_if<kernel::Add>(&d)) return Visit<ExprId>::children(a->terms);
        if (const auto* m = std::get_if<kernel::Mul>(&d)) return Visit<ExprId>::children(m->factors);
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            const auto& en = pool.node(p->exp);
            if (const auto* n = std::get_if<kernel::Integer>(&en)) {
                if (!mpz_to_i64(n->value)) return Visit<ExprId>::none();
                return Visit<ExprId>::children({p->base});
            }
            if (const auto* r = std::get_if<kernel::Rational>(&en)) {
                auto num = mpz_to_i64(r->value.get_num()), den = mpz_to_i64(r->value.get_den());
                if (!num || !den) return Visit<ExprId>::none();
                return radical(p->base, *num, *den);
            }
            return Visit<ExprId>::none();
        }
        if (const auto* f = std::get_if<kernel::Func>(&d); f != nullptr && f->args.size() == 1) {
            if (f->name == "sqrt") return radical(f->args[0], 1, 2);
            if (f->name == "cbrt" && ctx.allow_cbrt) return radical(f->args[0], 1, 3);
        }
        return Visit<ExprId>::none();
    };
    auto post = [&](ExprId id, const std::vector<ExprId>& kids) -> std::optional<ExprId> {
        const auto& d = pool.node(id);
        if (std::holds_alternative<kernel::Add>(d)) {
            std::vector<ExprId> ts = kids;
            std::sort(ts.begin(), ts.end());
            return pool.add(std::move(ts));
        }
        if (std::holds_alternative<kernel::Mul>(d)) return pool.mul(kids);
        return pool.pow(kids[0], std::get<kernel::Pow>(d).exp);
    };
    return rewrite_bottom_up<ExprId>(e, pre, post);
}

namespace {

// Integrates g(t)·x′(t) in the parameter, substitutes back and checks.
std::optional<Integral> finish_substitution(ExprId integrand, ExprId x, ExprId t, ExprId radicand, ExprId g,
                                            ExprId x_of_t, ExprId t_of_x, const char* step, const ExprPool& pool,
                                            Integrator whole) {
    auto dx = diff::diff(x_of_t, t, pool);
    if (!dx) return std::nullopt;
    const ExprId dxdt = simplify::simplify(dx->value, pool).value;
    const ExprId h = simplify::simplify(pool.mul({g, dxdt}), pool).value;
    auto inner = whole(h, t, pool);
    if (!inner) return std::nullopt;
    const ExprId big_f = simplify::simplify(kernel::subs(inner->value, {{t, t_of_x}}, pool), pool).value;
    if (!check_antiderivative(big_f, integrand, radicand, x, pool)) return std::nullopt;
    return Integral(kernel::DerivedResult::from_step(big_f, {step, integrand, big_f, {}}));
}

}  // namespace

std::optional<Integral> algebraic_genus0_parametrize(ExprId integrand, ExprId x, const ExprPool& pool,
                                                     Integrator whole) {
    auto rad = common_radical(integrand, x, pool);
    if (!rad) return std::nullopt;
    auto nd = poly::expr_to_ratfn(rad->radicand, x, pool);
    if (!nd) return std::nullopt;
    const QPoly n = coeffs_trimmed(nd->first), d = coeffs_trimmed(nd->second);
    if (n.size() > 2 || d.size() > 2) return std::nullopt;
    if (!rad->same_node) {
        std::vector<RadicalPair> pairs;
        collect_radical_pairs(integrand, x, pool, pairs);
        for (const auto& pr : pairs)
            if (pr.radicand != rad->radicand && !same_ratfn_as(pr.radicand, n, d, x, pool)) return std::nullopt;
    }
    const mpq_class a0 = poly::qpoly_coeff(n, 0), a1 = poly::qpoly_coeff(n, 1), b0 = poly::qpoly_coeff(d, 0),
                    b1 = poly::qpoly_coeff(d, 1);
    if (a1 == 0 && b1 == 0) return std::nullopt;
    const ExprId s = pool.symbol("$param_s$", kernel::Domain::Real);
    const ExprId sq = pool.pow(s, pool.integer_i64(rad->index));
    const ExprId num = affine_expr(pool, sq, -b0, a0);
    const ExprId den = affine_expr(pool, sq, b1, -a1);
    const ExprId x_of_s = pool.mul({num, pool.pow(den, pool.integer(-1))});
    auto g = pullback(integrand, PullbackContext{n, d, x, rad->index, s, x_of_s, true}, pool);
    if (!g) return std::nullopt;
    const ExprId back = pool.pow(rad->radicand, pool.rational_i64(1, rad->index));
    return finish_substitution(integrand, x, s, rad->radicand, *g, x_of_s, back, "algebraic_genus0_parametrize", pool,
                               whole);
}

std::optional<Integral> algebraic_genus0_euler(ExprId integrand, ExprId x, const ExprPool& pool, Integrator whole) {
    auto rad = unique_radical(integrand, x, pool);
    if (!rad || rad->index != 2) return std::nullopt;
    auto nd = poly::expr_to_ratfn(rad->radicand, x, pool);
    if (!nd) return std::nullopt;
    const QPoly n = coeffs_trimmed(nd->first), d = coeffs_trimmed(nd->second);
    if (d.size() != 1 || n.size() != 3) return std::nullopt;
    const mpq_class &ca = n[0], &cb = n[1], &cc = n[2];
    const ExprId t = pool.symbol("$euler_t$", kernel::Domain::Real);
    const ExprId root = pool.func("sqrt", {rad->radicand});
    auto q = [&](const mpq_class& v) { return pool.number(v); };
    const ExprId t2 = pool.pow(t, pool.integer(2));
    ExprId x_of_t = 0, y_of_t = 0, t_of_x = 0;
    if (auto c = exact_rational_sqrt(cc)) {
        x_of_t = pool.mul({pool.add({t2, q(-ca)}), pool.pow(pool.add({pool.mul({q(2 * *c), t}), q(cb)}), pool.integer(-1))});
        y_of_t = simplify::simplify(pool.add({t, pool.mul({q(-*c), x_of_t})}), pool).value;
        t_of_x = pool.add({root, pool.mul({q(*c), x})});
    } else if (auto a = exact_rational_sqrt(ca)) {
        x_of_t = pool.mul({pool.add({pool.mul({q(2 * *a), t}), q(-cb)}),
                           pool.pow(pool.add({q(cc), pool.mul({pool.integer(-1), t2})}), pool.integer(-1))});
        y_of_t = simplify::simplify(pool.add({pool.mul({x_of_t, t}), q(*a)}), pool).value;
        t_of_x = pool.mul({pool.add({root, q(-*a)}), pool.pow(x, pool.integer(-1))});
    } else {
        return std::nullopt;
    }
    auto g = pullback(integrand, PullbackContext{n, poly::qpoly_one(), x, 2, y_of_t, x_of_t, false}, pool);
    if (!g) return std::nullopt;
    return finish_substitution(integrand, x, t, rad->radicand, *g, x_of_t, t_of_x, "algebraic_genus0_euler", pool, whole);
}

}  // namespace quenlith::integrate::algebraic
