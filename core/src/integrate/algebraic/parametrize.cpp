#include "integrate/algebraic/parametrize.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "integrate/algebraic/complex_eval.hpp"
#include "integrate/expr_tests.hpp"
#include "integrate/algebraic/integrate_algebraic.hpp"
#include "integrate/algebraic/walk.hpp"
#include "integrate/risch/derivative.hpp"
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
using kernel::Head;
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
    risch::walk_once(e, pool, [&](ExprId id, const kernel::ExprData& d, std::vector<ExprId>& stack) {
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
                if (pool.head(id) == Head::Sqrt) pairs.push_back({2, f->args[0]});
                if (pool.head(id) == Head::Cbrt) pairs.push_back({3, f->args[0]});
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
    const flint::FlintPoly f = flint::FlintPoly::from_integers(poly::qpoly_integer_multiple(p));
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
    const ExprId root = pool.func(Head::Sqrt, {radicand});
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
    auto d = risch::derivative(big_f, x, pool);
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

bool check_antiderivative_complex(ExprId big_f, ExprId integrand, ExprId radicand, ExprId x, const ExprPool& pool) {
    auto d = risch::derivative(big_f, x, pool);
    if (!d) return false;
    const ExprId fp = simplify::simplify(d->value, pool).value;
    auto crit = critical_points(integrand, radicand, x, pool);
    if (!crit) return false;
    int agreed = 0;
    for (double t : check_points(*crit)) {
        auto want = eval_c64_at(integrand, x, t, pool);
        if (!want || !std::isfinite(want->real()) || !std::isfinite(want->imag())) continue;
        auto got = eval_c64_at(fp, x, t, pool);
        if (!got || !std::isfinite(got->real()) || !std::isfinite(got->imag())) return false;
        if (std::abs(*got - *want) > (std::abs(*want) + 1) * 1e-6) return false;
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
            if (pool.head(id) == Head::Sqrt) return radical(f->args[0], 1, 2);
            if (pool.head(id) == Head::Cbrt && ctx.allow_cbrt) return radical(f->args[0], 1, 3);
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
    auto dx = risch::derivative(x_of_t, t, pool);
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
    const ExprId s = pool.bound_symbol(kernel::Domain::Real, {integrand, x});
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

namespace {

// q = kappa·root² with kappa an Integer freed of the squares of the primes
// below this bound and root > 0: the root of the scale is taken out as far
// as trial division finds it, which only keeps the constants small.
constexpr unsigned kSquareSearchPrimes = 1000;

struct ScaledSquare {
    mpz_class kappa;
    mpq_class root;
};

ScaledSquare split_square(const mpq_class& q) {
    // q = (num·den)/den².
    mpz_class k = q.get_num() * q.get_den();
    mpq_class root(mpz_class(1), q.get_den());
    const int sign = k < 0 ? -1 : 1;
    k = abs(k);
    for (unsigned p = 2; p < kSquareSearchPrimes && p * p <= k; ++p) {
        const mpz_class p2 = mpz_class(p) * p;
        while (mpz_divisible_p(k.get_mpz_t(), p2.get_mpz_t())) {
            k /= p2;
            root *= p;
        }
    }
    root.canonicalize();
    return {sign * k, root};
}

// Euler's substitutions for √P with P = C·x² + B·x + A whatever its signs:
// √P = √κ·Y with Y² = P/κ of rational coefficients chosen so that Y has a
// rational substitution, so the integrand in the parameter stays rational
// over Q and only the constant √κ is irrational:
// - C > 0: C = κ·c², Y = t − c·x (the first substitution);
// - C < 0 and P positive somewhere: at the vertex x₀ = −B/(2C) P takes its
//   largest value K = κ·k² > 0, and in s = x − x₀, Y = s·t + k (the second);
// - P < 0 everywhere: C = κ·c² with κ < 0, and the first substitution for
//   P/κ > 0; the answer is complex on the whole line, as the integrand is.
// The parameter is read back rationalised, t = c₂·s/(Y + k) for the second
// substitution, defined on the whole interval where P ≥ 0 (Y + k > 0
// there), instead of (Y − k)/s with its 0/0 at the vertex.
std::optional<Integral> euler_scaled(ExprId integrand, ExprId x, ExprId y, ExprId radicand, const QPoly& p,
                                     const ExprPool& pool, Integrator whole) {
    const mpq_class &ca = p[0], &cb = p[1], &cc = p[2];
    const mpq_class disc = cb * cb - 4 * ca * cc;
    const ExprId t = pool.bound_symbol(kernel::Domain::Real, {integrand, x});
    const ExprId t2 = pool.pow(t, pool.integer(2));
    auto q = [&](const mpq_class& v) { return pool.number(v); };
    auto inv = [&](ExprId e) { return pool.pow(e, pool.integer(-1)); };
    ScaledSquare scale;
    bool first = true;
    mpq_class x0 = 0;
    if (cc > 0 || disc < 0) {
        scale = split_square(cc);
    } else if (disc > 0) {
        first = false;
        x0 = -cb / (2 * cc);
        scale = split_square(-disc / (4 * cc));
    } else {
        return std::nullopt;
    }
    const mpq_class kappa(scale.kappa);
    const mpq_class &r = scale.root;
    const ExprId root_kappa = kappa == 1 ? pool.integer(1) : pool.func(Head::Sqrt, {pool.integer_big(scale.kappa)});
    const ExprId y_over = kappa == 1 ? y : pool.mul({y, inv(root_kappa)});
    ExprId x_of_t = 0, y_of_t = 0, t_of_x = 0;
    if (first) {
        // Y² = r²·x² + b′·x + a′.
        const mpq_class a1 = ca / kappa, b1 = cb / kappa;
        x_of_t = pool.mul({pool.add({t2, q(-a1)}), inv(pool.add({pool.mul({q(2 * r), t}), q(b1)}))});
        y_of_t = simplify::simplify(pool.add({t, pool.mul({q(-r), x_of_t})}), pool).value;
        t_of_x = pool.add({y_over, pool.mul({q(r), x})});
    } else {
        // Y² = c₂·s² + r² in s = x − x₀, c₂ < 0.
        const mpq_class c2 = cc / kappa;
        const ExprId s_of_t = pool.mul({q(2 * r), t, inv(pool.add({q(c2), pool.mul({pool.integer(-1), t2})}))});
        x_of_t = x0 == 0 ? s_of_t : pool.add({q(x0), s_of_t});
        y_of_t = simplify::simplify(pool.add({pool.mul({s_of_t, t}), q(r)}), pool).value;
        const ExprId s_of_x = x0 == 0 ? x : pool.add({x, q(-x0)});
        t_of_x = pool.mul({q(c2), s_of_x, inv(pool.add({y_over, q(r)}))});
    }
    auto form = risch::linear_form(integrand, y, radicand, pool);
    if (!form) return std::nullopt;
    const ExprId a = simplify::simplify(form->p, pool).value;
    const ExprId b = simplify::simplify(form->q, pool).value;
    if (is_numeric_zero(b, pool)) return std::nullopt;
    std::vector<ExprId> parts;
    if (!is_numeric_zero(a, pool)) {
        auto ia = whole(a, x, pool);
        if (!ia) return std::nullopt;
        parts.push_back(ia->value);
    }
    // ∫ B·y = √κ·∫ B(x(t))·Y(t)·x′(t) dt.
    const ExprId bt = kernel::subs(b, {{x, x_of_t}}, pool);
    if (!poly::is_free_of(bt, x, pool)) return std::nullopt;
    auto dx = risch::derivative(x_of_t, t, pool);
    if (!dx) return std::nullopt;
    const ExprId h = simplify::simplify(pool.mul({bt, y_of_t, dx->value}), pool).value;
    auto inner = whole(h, t, pool);
    if (!inner) return std::nullopt;
    const ExprId back = kernel::subs(inner->value, {{t, t_of_x}}, pool);
    parts.push_back(kappa == 1 ? back : pool.mul({root_kappa, back}));
    const ExprId big_f = simplify::simplify(parts.size() == 1 ? parts[0] : pool.add(std::move(parts)), pool).value;
    const bool checked = kappa > 0 ? check_antiderivative(big_f, integrand, radicand, x, pool)
                                   : check_antiderivative_complex(big_f, integrand, radicand, x, pool);
    if (!checked) return std::nullopt;
    return Integral(kernel::DerivedResult::from_step(big_f, {"algebraic_genus0_euler", integrand, big_f, {}}));
}

// The one square-root node of the integrand, and its radicand.
std::optional<std::pair<ExprId, ExprId>> square_root_node(ExprId integrand, const ExprPool& pool) {
    std::vector<ExprId> nodes;
    collect_radical_nodes(integrand, pool, nodes);
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    if (nodes.size() != 1) return std::nullopt;
    if (auto u = kernel::unary_func_arg(pool, nodes[0], Head::Sqrt)) return std::pair{nodes[0], *u};
    const auto& pw = std::get<kernel::Pow>(pool.node(nodes[0]));
    if (kernel::as_rational(pool, pw.exp) != mpq_class(1, 2)) return std::nullopt;
    return std::pair{nodes[0], pw.base};
}

}  // namespace

std::optional<Integral> algebraic_genus0_euler(ExprId integrand, ExprId x, const ExprPool& pool, Integrator whole) {
    auto rad = unique_radical(integrand, x, pool);
    if (!rad || rad->index != 2) return std::nullopt;
    auto nd = poly::expr_to_ratfn(rad->radicand, x, pool);
    if (!nd) return std::nullopt;
    const QPoly n = coeffs_trimmed(nd->first), d = coeffs_trimmed(nd->second);
    if (d.size() != 1 || n.size() != 3) return std::nullopt;
    const mpq_class &ca = n[0], &cb = n[1], &cc = n[2];
    const ExprId t = pool.bound_symbol(kernel::Domain::Real, {integrand, x});
    const ExprId root = pool.func(Head::Sqrt, {rad->radicand});
    auto q = [&](const mpq_class& v) { return pool.number(v); };
    const ExprId t2 = pool.pow(t, pool.integer(2));
    ExprId x_of_t = 0, y_of_t = 0, t_of_x = 0;
    const auto c = d[0] == 1 ? exact_rational_sqrt(cc) : std::nullopt;
    const auto a = d[0] == 1 && !c ? exact_rational_sqrt(ca) : std::nullopt;
    if (c) {
        x_of_t = pool.mul({pool.add({t2, q(-ca)}), pool.pow(pool.add({pool.mul({q(2 * *c), t}), q(cb)}), pool.integer(-1))});
        y_of_t = simplify::simplify(pool.add({t, pool.mul({q(-*c), x_of_t})}), pool).value;
        t_of_x = pool.add({root, pool.mul({q(*c), x})});
    } else if (a) {
        x_of_t = pool.mul({pool.add({pool.mul({q(2 * *a), t}), q(-cb)}),
                           pool.pow(pool.add({q(cc), pool.mul({pool.integer(-1), t2})}), pool.integer(-1))});
        y_of_t = simplify::simplify(pool.add({pool.mul({x_of_t, t}), q(*a)}), pool).value;
        // (√R − a)/x read without its 0/0 at x = 0, where R = a² > 0:
        // (C·x + B)/(√R + a). With a = 0 both forms are singular only where
        // R vanishes.
        if (*a == 0)
            t_of_x = pool.mul({root, pool.pow(x, pool.integer(-1))});
        else
            t_of_x = pool.mul({cb == 0 ? pool.mul({q(cc), x}) : affine_expr(pool, x, cc, cb),
                               pool.pow(pool.add({root, q(*a)}), pool.integer(-1))});
    } else {
        auto node = square_root_node(integrand, pool);
        if (!node) return std::nullopt;
        QPoly pq = n;
        for (auto& v : pq) v /= d[0];
        return euler_scaled(integrand, x, node->first, node->second, pq, pool, whole);
    }
    auto g = pullback(integrand, PullbackContext{n, poly::qpoly_one(), x, 2, y_of_t, x_of_t, false}, pool);
    if (!g) return std::nullopt;
    return finish_substitution(integrand, x, t, rad->radicand, *g, x_of_t, t_of_x, "algebraic_genus0_euler", pool, whole);
}

}  // namespace quenlith::integrate::algebraic
