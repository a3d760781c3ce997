/*
 * Integrates Σ c_k·θ^k for a logarithm θ = log(u), working down from the highest power.
 * integrate_log_tower splits the integrand into its coefficients, looks for a proof that no
 * elementary integral exists, and otherwise hands them to risch_log_polynomial_part. That function
 * puts the top term in closed form or integrates it by parts, which changes the coefficient below,
 * and calls itself on the shorter list. Coefficients are integrated by a cascade of routes ending
 * in the full integrator, passed in as `whole`. One DerivationLog is handed down through the calls
 * and collects steps on the way.
 */
#include "integrate/risch/log_case.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "integrate/risch/derivative.hpp"
#include "integrate/risch/exp_case_field.hpp"
#include "integrate/risch/k_rational_integrate.hpp"
#include "integrate/risch/rational_integrate.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "integrate/risch/walk.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/unipoly.hpp"
#include "simplify/engine.hpp"
#include "simplify/rules.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"

namespace quenlith::integrate::risch {

using namespace field;

using kernel::DerivationLog;
using kernel::ExprId;
using kernel::ExprPool;

namespace {

LogAnswer not_implemented(std::string m) { return std::unexpected(IntegrationError::not_implemented(std::move(m))); }

using simplify::simplified;

ExprId pow_int(ExprId b, std::int64_t n, const ExprPool& pool) { return pool.pow(b, pool.integer_i64(n)); }

bool is_int(ExprId e, const ExprPool& pool, int v) {
    const auto* i = std::get_if<kernel::Integer>(&pool.node(e));
    return i != nullptr && i->value == v;
}

// A failed limited integration proves nothing over a ring with zero
// divisors: its gcds and inverses fail there without a proof.
bool modulus_irreducible(const std::vector<mpq_class>& m, ExprId var, const ExprPool& pool) {
    // The modulus is written as a polynomial in var just to be factored; it is irreducible when a
    // single factor of multiplicity 1 comes back. A failed conversion or factorisation counts as
    // not shown.
    auto up = poly::UniPoly::from_symbolic(poly::qpoly_to_expr(m, var, pool), var, pool);
    if (!up) return false;
    auto f = up->factor_z();
    return f && f->factors.size() == 1 && f->factors[0].second == 1;
}

// The radicals found in an expression, the field K built on their minimal polynomial, and their
// images in K, which expr_to_kpoly needs to read coefficients. The three belong together and come
// from one classification.
struct KData {
    ConstantRadicals radicals;
    NumberField field;
    std::vector<RadicalImage> images;
};

std::optional<KData> constant_field(ExprId e, const ExprPool& pool) {
    ConstantRadicals r = classify_constant_radicals(e, pool);
    if (r.tag == ConstantRadicals::Tag::Unsupported) return std::nullopt;
    auto [m, images] = r.minimal_polynomial();
    return KData{r, NumberField(Rational{}, std::move(m)), std::move(images)};
}

// ∫ Σ c_k·θ^k is non-elementary when the top coefficient, over K, has no
// y, c with y' + (n+1)·c·u'/u = c_n; nothing when the test does not decide.
std::optional<IntegrationError> top_coefficient_test(std::span<const ExprId> cs, ExprId u, ExprId x,
                                                     const ExprPool& pool) {
    // Needs at least one coefficient, since n = size − 1 is unsigned. A constant factor of the top
    // coefficient is dropped first: it scales y and c alike and does not change whether they
    // exist.
    const std::size_t n = cs.size() - 1;
    const ExprId lc_var = poly::split_constant_factor(simplified(cs[n], pool), x, pool).second;
    // K is built from the constants of the top coefficient alone; the lower coefficients and u'/u
    // are then read over this same K, and one that does not convert leaves the test undecided.
    auto kd = constant_field(lc_var, pool);
    if (!kd) return std::nullopt;
    auto a = expr_to_kpoly(lc_var, x, kd->images, kd->field, pool);
    if (!a) return std::nullopt;
    // The argument holds for coefficients in K(x), so the lower ones are checked too, though their
    // values are not used further.
    for (std::size_t k = 0; k < n; ++k) {
        const ExprId s = simplified(cs[k], pool);
        if (is_int(s, pool, 0)) continue;
        if (!expr_to_kpoly(poly::split_constant_factor(s, x, pool).second, x, kd->images, kd->field, pool))
            return std::nullopt;
    }
    auto du = risch::derivative(u, x, pool);
    if (!du) return std::nullopt;
    const ExprId dus = simplified(du->value, pool);
    // The proof needs log(u) transcendental: u' proven nonzero.
    if (zero::decide_zero(dus, pool) != zero::ZeroAnswer::NonZero) return std::nullopt;
    const ExprId w = simplified(pool.mul({dus, pow_int(u, -1, pool)}), pool);
    auto wk = expr_to_kpoly(w, x, kd->images, kd->field, pool);
    if (!wk) return std::nullopt;
    auto li = limited_integrate_over_k(kd->field, a->first, a->second, wk->first, wk->second,
                                       static_cast<std::int64_t>(n));
    // Only a definite Failure can count as a proof; a missing answer or any other outcome lets the
    // integration go on.
    if (!li || li->outcome != LimitedOutcome::Failure) return std::nullopt;
    if (!modulus_irreducible(kd->field.modulus(), x, pool)) return std::nullopt;
    return IntegrationError::non_elementary(fmt::format(
        "\u222b \u03a3 c_k\u00b7log({})^k dx: the top coefficient has a K-irrational pole whose residue is not a "
        "constant multiple of the tower generator's logarithmic derivative \u2014 Bronstein eq (18) (primitive "
        "case) has no solution, so the integral is non-elementary (dilogarithm-type) (Bronstein 2005, Symbolic "
        "Integration I, \u00a75.10)",
        fmt_plain(pool, u)));
}

struct ByParts {
    ExprId product;                // w·θ^n, with c·θ^(n+1)/(n+1) when ∫r holds c·θ
    std::vector<ExprId> lowered;  // c_0 … c_{n−1} with −n·w·θ' added to the last
};

// ∫ k·r·θ^n = w·θ^n − ∫ n·w·θ'·θ^(n−1) with w = k·∫r. When ∫r = w₀ + c·θ
// with c constant, the part c·θ·θ^n − ∫ n·c·θ'·θ^n is c·θ^(n+1)/(n+1) in
// closed form, so w = k·w₀ goes on down and k·c/(n+1) joins θ^(n+1).
std::expected<ByParts, IntegrationError> by_parts(std::span<const ExprId> cs, std::size_t n, ExprId k, ExprId r,
                                                  ExprId theta, ExprId u, ExprId x, const ExprPool& pool,
                                                  DerivationLog& log, Integrator whole) {
    // Needs n ≥ 1, because the new integral goes into c_{n−1}. For ∫ log(x) with cs = {0, 1}: ∫1 =
    // x, so w = x and the product is x·θ; u'/u = 1/x adds −1·x·(1/x) = −1 to c₀, and the rest
    // integrates to −x.
    auto big_w = integrate_base_linear(r, x, theta, u, pool, log, whole);
    if (!big_w) return std::unexpected(big_w.error());
    const ExprId w = simplified(poly::mul_by_coeff(k, big_w->w0, pool), pool);
    const ExprId tp = theta_power(theta, static_cast<std::int64_t>(n), pool);
    ExprId p = is_int(w, pool, 1) ? tp : pool.mul({w, tp});
    // Example with u = x, n = 1 and r = 1 + 1/x: ∫r = x + θ, so w₀ = x, c = 1 and the product is
    // x·θ + θ²/2. c₀ then gets −1, with no θ·θ' term left to integrate.
    if (!is_int(big_w->c, pool, 0)) {
        const ExprId up = simplified(
            pool.mul({k, big_w->c, pow_int(pool.integer_i64(static_cast<std::int64_t>(n) + 1), -1, pool)}), pool);
        const ExprId top = pool.mul({up, theta_power(theta, static_cast<std::int64_t>(n) + 1, pool)});
        // With w₀ = 0 the first product is 0·θ^n and is left out of the sum.
        p = is_int(w, pool, 0) ? top : pool.add({p, top});
    }
    auto du = diff_value(u, x, pool);
    if (!du) return std::unexpected(du.error());
    const ExprId l = is_int(u, pool, 1) ? pool.integer(0)
                                          : simplified(pool.mul({simplified(*du, pool), pow_int(u, -1, pool)}), pool);
    // θ' = u'/u, so this is −n·w·θ', the coefficient the remaining integral has at θ^(n−1).
    const ExprId j = simplified(pool.mul({pool.integer_i64(-static_cast<std::int64_t>(n)), w, l}), pool);
    // The copy stops before c_n, so the result has exactly n entries; this shortening is what
    // makes the recursion end.
    std::vector<ExprId> s(cs.begin(), cs.begin() + static_cast<std::ptrdiff_t>(n));
    s[n - 1] = simplified(pool.add({s[n - 1], j}), pool);
    return ByParts{p, std::move(s)};
}

// Simplifies a finished sum and appends the simplifier's steps to the log after those already
// there.
ExprId finish(ExprId v, const ExprPool& pool, DerivationLog& log) {
    auto s = simplify::simplify(v, pool);
    log = kernel::concat_steps(std::move(log), std::move(s.steps));
    return s.value;
}

}  // namespace

// The index of the last coefficient that is not the literal integer 0. An empty or all-zero list
// also gives 0, so degree 0 does not say that c₀ is nonzero, and a zero in another form still
// counts.
std::size_t coeff_degree(std::span<const ExprId> coeffs, const ExprPool& pool) {
    for (std::size_t i = coeffs.size(); i > 0; --i)
        if (!is_integer_zero(coeffs[i - 1], pool)) return i - 1;
    return 0;
}

bool is_integer_zero(ExprId e, const ExprPool& pool) { return is_int(e, pool, 0); }
bool is_integer_one(ExprId e, const ExprPool& pool) { return is_int(e, pool, 1); }

// θ^1 is returned as θ itself, so that no power node with exponent 1 is formed.
ExprId theta_power(ExprId theta, std::int64_t n, const ExprPool& pool) {
    return n == 1 ? theta : pow_int(theta, n, pool);
}

// The value of the derivative alone; a failure is turned into NotImplemented with the expression
// named in the text.
LogAnswer diff_value(ExprId e, ExprId var, const ExprPool& pool) {
    auto d = risch::derivative(e, var, pool);
    if (!d) return not_implemented(fmt::format("could not differentiate {}: {}", fmt_plain(pool, e), d.error().display()));
    return d->value;
}

// The c with a = c·b: guessed from the leading coefficients, then checked on the whole polynomial.
// 2x + 2 over x + 1 gives 2; 2x + 3 over x + 1 also suggests 2 but fails the check. A zero
// polynomial on either side gives none, so c is never 0.
std::optional<mpq_class> qpoly_constant_ratio(const QPoly& a, const QPoly& b) {
    const poly::QPoly n = poly::qpoly_trim(a), d = poly::qpoly_trim(b);
    if (n.empty() || d.empty() || n.size() != d.size()) return std::nullopt;
    const mpq_class c = n.back() / d.back();
    if (!poly::qpoly_eq(n, poly::qpoly_scale(d, c))) return std::nullopt;
    return c;
}

std::optional<mpq_class> constant_ratio(ExprId w, ExprId u, ExprId var, const ExprPool& pool) {
    auto a = poly::expr_to_ratfn(w, var, pool), b = poly::expr_to_ratfn(u, var, pool);
    if (!a || !b) return std::nullopt;
    // w/u is compared by cross products, (w_n·u_d) against (w_d·u_n), so neither fraction has to
    // be in lowest terms.
    return qpoly_constant_ratio(poly::qpoly_mul(a->first, b->second), poly::qpoly_mul(a->second, b->first));
}

// The constant q with a = q·u'/u, which makes a·θ^n = q·θ'·θ^n integrable in closed form. For a =
// 1/(2x) and u = x, q is 1/2. A constant u has u' = 0 and gives none, as the quotient would divide
// by zero.
std::optional<ExprId> log_derivative_multiple(ExprId a, ExprId u, ExprId var, const ExprPool& pool) {
    auto du = risch::derivative(u, var, pool);
    if (!du) return std::nullopt;
    const ExprId d = simplified(du->value, pool);
    if (is_int(d, pool, 0)) return std::nullopt;
    // Over Q(x) the quotient a·u/u' is decided exactly; the simplifier need
    // not cancel (x + 3/2)/(2·x + 3).
    auto ar = poly::expr_to_ratfn(a, var, pool), ur = poly::expr_to_ratfn(u, var, pool),
         dr = poly::expr_to_ratfn(d, var, pool);
    // When the three are rational functions this answer is final, a refusal included; the
    // simplifier is asked only for the others.
    if (ar && ur && dr) {
        auto c = qpoly_constant_ratio(poly::qpoly_mul(poly::qpoly_mul(ar->first, ur->first), dr->second),
                                      poly::qpoly_mul(poly::qpoly_mul(ar->second, ur->second), dr->first));
        if (!c) return std::nullopt;
        return pool.number(*c);
    }
    // Outside Q(x) the quotient is simplified and must lose var; a constant that the simplifier
    // cannot show as one is missed and gives none.
    const ExprId q = simplified(pool.mul({a, u, pow_int(d, -1, pool)}), pool);
    if (!poly::is_free_of(q, var, pool)) return std::nullopt;
    return q;
}

std::optional<ExprId> kratfn_rde_integral(ExprId f, ExprId var, const ExprPool& pool) {
    auto kd = constant_field(f, pool);
    if (!kd) return std::nullopt;
    auto g = expr_to_kpoly(f, var, kd->images, kd->field, pool);
    if (!g) return std::nullopt;
    // With the zero polynomial as the coefficient of y the equation y' + 0·y = f asks for a y in
    // K(x) with y' = f. Both an empty answer and an answer holding no solution give none here.
    auto y = solve_rde_over_k(kd->field, KPoly{}, g->first, g->second);
    if (!y || !*y) return std::nullopt;
    return kratfn_to_expr((*y)->first, (*y)->second, var, kd->radicals, pool);
}

std::optional<ExprId> kratfn_log_integral(ExprId f, ExprId var, const ExprPool& pool) {
    auto kd = constant_field(f, pool);
    if (!kd) return std::nullopt;
    auto g = expr_to_kpoly(f, var, kd->images, kd->field, pool);
    if (!g) return std::nullopt;
    auto r = integrate_rational_over_k(kd->field, kd->radicals, g->first, g->second);
    if (!r) return std::nullopt;
    std::vector<ExprId> parts;
    // A zero rational part is left out, so the sum below holds no 0 term; if there are no logs
    // either, the integral is the integer 0.
    if (kpoly_degree(r->numerator) >= 0)
        parts.push_back(kratfn_to_expr(r->numerator, r->denominator, var, kd->radicals, pool));
    for (const auto& t : r->log_terms) {
        const ExprId c = nf_elem_to_expr(t.coefficient, kd->radicals, pool);
        const ExprId a = nf_elem_to_expr(t.root, kd->radicals, pool);
        // The log of x − a, written as log(x) when a = 0.
        const ExprId arg = is_int(a, pool, 0) ? var : pool.add({var, pool.mul({pool.integer(-1), a})});
        parts.push_back(pool.mul({c, pool.func(kernel::Head::Log, {arg})}));
    }
    if (parts.empty()) return pool.integer(0);
    if (parts.size() == 1) return parts[0];
    return pool.add(std::move(parts));
}

namespace {

// The one-argument logs of e other than θ whose argument is a nonzero
// rational multiple c of u, with c.
std::vector<std::pair<ExprId, mpq_class>> proportional_logs(ExprId e, ExprId theta, ExprId u, ExprId var,
                                                            const ExprPool& pool) {
    std::vector<std::pair<ExprId, mpq_class>> out;
    walk_once(e, pool, [&](ExprId id, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        // Exponents are walked as well as bases, so a log inside an exponent is found too.
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            stack.push_back(p->exp);
            stack.push_back(p->base);
        } else if (const auto* f = std::get_if<kernel::Func>(&d)) {
            // θ itself is passed over, as are logs of constants; the ratio test then keeps those
            // whose argument is a rational multiple of u over Q(x), such as log(2x) for u = x with
            // c = 2.
            if (pool.head(id) == kernel::Head::Log && f->args.size() == 1 && id != theta && !poly::is_free_of(f->args[0], var, pool))
                if (auto c = constant_ratio(f->args[0], u, var, pool)) out.emplace_back(id, *c);
            stack.insert(stack.end(), f->args.begin(), f->args.end());
        }
        return false;
    });
    return out;
}

}  // namespace

// Rewrites log(c·u) as θ + log(c), for example log(2x) as log(x) + log(2) with θ = log(x). Logs
// with c < 0 are left as they are: log(−x) and log(x) differ by iπ or −iπ depending on the branch,
// so no single constant would do. The replacements are collected first and made in one
// substitution.
ExprId merge_proportional_logs(ExprId e, ExprId theta, ExprId u, ExprId var, const ExprPool& pool) {
    kernel::SubsMap exact;
    for (const auto& [node, c] : proportional_logs(e, theta, u, var, pool))
        if (c > 0)
            exact.emplace(node, c == 1 ? theta : pool.add({theta, pool.func(kernel::Head::Log, {pool.number(c)})}));
    return exact.empty() ? e : kernel::subs(e, exact, pool);
}

namespace {

// v = w0 + c·L with c free of var and of L, and w0 free of L: L is put for a
// fresh symbol t, and dv/dt must simplify to an expression free of t and
// var, which makes v affine in t; w0 is then v at t = 0, refused if that
// divides by zero. Nothing when the simplifier does not show it.
std::optional<ThetaLinear> affine_in(ExprId v, ExprId node, ExprId var, const ExprPool& pool) {
    const ExprId t = pool.internal_symbol("log_case_t", kernel::Domain::Complex);
    const ExprId vt = kernel::subs(v, {{node, t}}, pool);
    auto d = risch::derivative(vt, t, pool);
    if (!d) return std::nullopt;
    // For v = x + 3·L this gives x + 3·t, so c = 3 and w₀ = x. A square L² gives 2·t, which still
    // holds t and is refused; x·L gives x, which holds var and is refused as well.
    const ExprId c = simplified(d->value, pool);
    if (!poly::is_free_of(c, t, pool) || !poly::is_free_of(c, var, pool)) return std::nullopt;
    const ExprId w0 = simplified(kernel::subs(vt, {{t, pool.integer(0)}}, pool), pool);
    if (!zero::has_value(w0, pool)) return std::nullopt;
    return ThetaLinear{w0, c};
}

// An antiderivative written in θ where it holds a log of c·u. Where that
// log has a constant coefficient a, it is replaced by θ: the two differ by
// a locally constant function, so a·log(c·u) and a·θ have one derivative.
// Elsewhere log(c·u) = θ + log(c) for c > 0 (exact on the principal
// branch); a log of a negative multiple with a varying coefficient stays.
ExprId express_in_theta(ExprId v, ExprId theta, ExprId u, ExprId var, const ExprPool& pool) {
    bool changed = false;
    // The list is taken from v as it came in, while v is rewritten inside the loop. A log that an
    // earlier merge already replaced no longer occurs in v, so its coefficient is 0 and it adds
    // nothing but 0·θ, left to the final simplification.
    for (const auto& [node, c] : proportional_logs(v, theta, u, var, pool)) {
        if (auto a = affine_in(v, node, var, pool)) {
            v = pool.add({a->w0, pool.mul({a->c, theta})});
            changed = true;
        } else if (c > 0) {
            v = merge_proportional_logs(v, theta, u, var, pool);
            changed = true;
        }
    }
    return changed ? simplified(v, pool) : v;
}

// The cascade of base-field routes. `accept` reads a simplified answer and
// gives the value to return, or nothing to try the next route; `refusal` is
// the text when the last route's answer is not accepted either.
template <class T, class Accept>
std::expected<T, IntegrationError> base_routes(ExprId e, ExprId x, const ExprPool& pool, DerivationLog& log,
                                               Accept&& accept, const char* refusal, Integrator whole) {
    const ExprId t = simplified(e, pool);
    // The result of accept is used unchecked here, so an accept function must take the integer 0;
    // both callers' versions do.
    if (is_int(t, pool, 0)) return *accept(pool.integer(0));
    {
        // The rules write to a log of their own, which joins the caller's log once their answer is
        // accepted; a rejected answer leaves no steps behind.
        DerivationLog fresh;
        auto r = integrate_by_rules(t, x, pool, fresh);
        if (r) {
            if (auto v = accept(simplified(*r, pool))) {
                log = kernel::concat_steps(std::move(log), std::move(fresh));
                return std::move(*v);
            }
        } else if (r.error().kind != IntegrationError::Kind::NotImplemented) {
            // An error of another kind than NotImplemented ends the cascade, while NotImplemented
            // moves on to the next route.
            return std::unexpected(r.error());
        }
    }
    // Tried in this order: the rational integrator, then a purely rational antiderivative over K,
    // then one with logs over K. An answer that accept turns down does not stop the search.
    for (auto route : {&integrate_rational, &kratfn_rde_integral, &kratfn_log_integral})
        if (auto v = route(t, x, pool))
            if (auto a = accept(simplified(*v, pool))) return std::move(*a);
    // The full integrator comes last because it may lead back into this case; its answer has no
    // further route behind it, so a rejected one ends in the refusal text.
    auto full = whole(t, x, pool);
    if (full) {
        if (auto v = accept(simplified(full->value, pool))) return std::move(*v);
        return std::unexpected(IntegrationError::not_implemented(fmt::format(fmt::runtime(refusal), fmt_plain(pool, t))));
    }
    // A proof of non-elementarity is passed on as it is; other failures are reported as not
    // integrable in the base field.
    if (full.error().kind == IntegrationError::Kind::NonElementary) return std::unexpected(full.error());
    return std::unexpected(IntegrationError::not_implemented(
        fmt::format("integrate_base: {} is not integrable in the base field", fmt_plain(pool, t))));
}

constexpr const char* kIntroducesTheta = "integrate_base: integral of {} introduces the current log generator";

}  // namespace

// With a guard set, an answer that contains it is turned down and the next route tried. With none,
// the first simplified answer is taken, even if θ occurs in it.
LogAnswer integrate_base(ExprId e, ExprId x, std::optional<ExprId> guard, const ExprPool& pool, DerivationLog& log,
                         Integrator whole) {
    auto accept = [&](ExprId v) -> std::optional<ExprId> {
        if (guard && poly::depends_on(v, *guard, pool)) return std::nullopt;
        return v;
    };
    return base_routes<ExprId>(e, x, pool, log, accept, kIntroducesTheta, whole);
}

// The answer is first written in θ, then taken as w₀ + c·θ with a constant c. An answer such as θ²
// or x·θ does not have that shape and is turned down, since by_parts can absorb a linear θ term
// only.
std::expected<ThetaLinear, IntegrationError> integrate_base_linear(ExprId e, ExprId x, ExprId theta, ExprId u,
                                                                   const ExprPool& pool, DerivationLog& log,
                                                                   Integrator whole) {
    auto accept = [&](ExprId v) -> std::optional<ThetaLinear> {
        v = express_in_theta(v, theta, u, x, pool);
        if (!poly::depends_on(v, theta, pool)) return ThetaLinear{v, pool.integer(0)};
        return affine_in(v, theta, x, pool);
    };
    return base_routes<ThetaLinear>(e, x, pool, log, accept, kIntroducesTheta, whole);
}

// cs holds the coefficients from c₀ upward. The top term is integrated first because by parts it
// feeds c_{n−1}; the recursive calls get n coefficients or fewer, so the calls end at degree 0 or
// at an empty list.
LogAnswer risch_log_polynomial_part(std::span<const ExprId> cs, ExprId theta, ExprId u, ExprId x, const ExprPool& pool,
                                    DerivationLog& log, Integrator whole) {
    const ExprId zero = pool.integer(0);
    if (cs.empty()) return zero;
    const std::size_t n = coeff_degree(cs, pool);
    // With no power of θ left, ∫c₀ may still produce a log of a multiple of u; writing it in θ
    // keeps one generator in the answer.
    if (n == 0) {
        auto [k, r] = poly::split_constant_factor(simplified(cs[0], pool), x, pool);
        auto big_r = integrate_base(r, x, std::nullopt, pool, log, whole);
        if (!big_r) return big_r;
        return poly::mul_by_coeff(k, express_in_theta(*big_r, theta, u, x, pool), pool);
    }
    const ExprId lc = simplified(cs[n], pool);
    const auto lower = cs.first(n);
    // coeff_degree looks for literal zeros, so a coefficient that becomes 0 only by simplifying is
    // dropped here.
    if (is_int(lc, pool, 0)) return risch_log_polynomial_part(lower, theta, u, x, pool, log, whole);
    auto [k, r] = poly::split_constant_factor(lc, x, pool);
    const ExprId top = theta_power(theta, static_cast<std::int64_t>(n) + 1, pool);
    const ExprId inv_n1 = pow_int(pool.integer_i64(static_cast<std::int64_t>(n) + 1), -1, pool);
    // The closed form for q·θ'·θ^n: k·q·θ^(n+1)/(n+1). For log(x)/x with k = 1, n = 1 and q = 1
    // this is θ²/2.
    auto derivative_part = [&](ExprId q) {
        const ExprId d = simplified(pool.mul({k, q, inv_n1}), pool);
        return is_int(d, pool, 1) ? pow_int(theta, static_cast<std::int64_t>(n) + 1, pool) : pool.mul({d, top});
    };

    // The whole top coefficient is a multiple of u'/u, so the term is finished and the lower
    // coefficients stay as they were.
    if (auto q = log_derivative_multiple(r, u, x, pool)) {
        const ExprId p = derivative_part(*q);
        auto big_r = risch_log_polynomial_part(lower, theta, u, x, pool, log, whole);
        if (!big_r) return big_r;
        const ExprId v = finish(is_int(*big_r, pool, 0) ? p : pool.add({p, *big_r}), pool, log);
        kernel::push_step(log, {"risch_log_deriv_poly", lc, v, {}});
        return v;
    }

    // A sum may hold such multiples in some of its terms. For (1/x + 1)·log(x) with u = x, 1/x
    // gives θ²/2 at once and 1 goes by parts. The split is used when both groups have terms;
    // otherwise the whole coefficient goes by parts below.
    if (const auto* a = std::get_if<kernel::Add>(&pool.node(r))) {
        std::vector<ExprId> qs, others;
        for (ExprId t : a->terms) {
            if (auto q = log_derivative_multiple(t, u, x, pool))
                qs.push_back(*q);
            else
                others.push_back(t);
        }
        if (!qs.empty() && !others.empty()) {
            const ExprId q_sum = qs.size() == 1 ? qs[0] : pool.add(qs);
            const ExprId o_sum = others.size() == 1 ? others[0] : pool.add(others);
            const ExprId dp = derivative_part(q_sum);
            ExprId p = zero;
            std::vector<ExprId> s(lower.begin(), lower.end());
            if (!is_int(o_sum, pool, 0)) {
                // Only the other terms go through by_parts; the lowered list it returns replaces
                // the plain lower coefficients, since c_{n−1} has gained the new integral.
                auto bp = by_parts(cs, n, k, o_sum, theta, u, x, pool, log, whole);
                if (!bp) return std::unexpected(bp.error());
                p = bp->product;
                s = std::move(bp->lowered);
            }
            auto big_r = risch_log_polynomial_part(s, theta, u, x, pool, log, whole);
            if (!big_r) return big_r;
            std::vector<ExprId> sum;
            for (ExprId part : {dp, p, *big_r})
                if (!is_int(part, pool, 0)) sum.push_back(part);
            const ExprId v = sum.empty() ? zero : sum.size() == 1 ? sum[0] : pool.add(sum);
            return finish(v, pool, log);
        }
    }

    // The general case: the product is part of the answer, and the lowered list, one shorter than
    // the active one, holds what remains to integrate.
    auto bp = by_parts(cs, n, k, r, theta, u, x, pool, log, whole);
    if (!bp) return std::unexpected(bp.error());
    auto big_r = risch_log_polynomial_part(bp->lowered, theta, u, x, pool, log, whole);
    if (!big_r) return big_r;
    const ExprId v = finish(is_int(*big_r, pool, 0) ? bp->product : pool.add({bp->product, *big_r}), pool, log);
    kernel::push_step(log, {"risch_log_ibp", lc, v, {}});
    return v;
}

LogAnswer integrate_log_tower(ExprId f, const TowerGenerator& g, ExprId x, const ExprPool& pool, DerivationLog& log,
                              Integrator whole) {
    if (g.kind != TowerGenerator::Log) return not_implemented("integrate_log_tower called with non-Log level");
    const ExprId u = g.argument, theta = g.node;
    auto refuse = [&] {
        return not_implemented(fmt::format("could not decompose {} as a polynomial in log({})", fmt_plain(pool, f),
                                           fmt_plain(pool, u)));
    };
    // f must be a polynomial in θ; one that cannot be split into coefficients is refused with f
    // and u named.
    auto split = split_linear_in(f, theta, pool);
    if (!split) return refuse();
    std::vector<ExprId> cs = std::move(*split);
    while (!cs.empty() && is_int(cs.back(), pool, 0)) cs.pop_back();
    if (cs.empty()) cs.push_back(pool.integer(0));
    // Trailing zeros are gone by now, so this bounds the true degree in θ, and with it the depth
    // of the recursion.
    if (static_cast<std::int64_t>(cs.size()) - 1 > kMaxLogCaseDegree) return refuse();
    // θ does not occur, so the base routes are enough and the proof below, which needs degree 1 or
    // more, is not tried.
    if (cs.size() == 1) return integrate_base(cs[0], x, std::nullopt, pool, log, whole);
    // Runs before the cascade because it can settle the question as non-elementary, where a
    // failing route might report no more than NotImplemented.
    if (auto proof = top_coefficient_test(cs, u, x, pool)) return std::unexpected(std::move(*proof));
    return risch_log_polynomial_part(cs, theta, u, x, pool, log, whole);
}

}  // namespace quenlith::integrate::risch
