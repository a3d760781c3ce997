#include "integrate/front_end/integrate.hpp"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "diff/diff.hpp"
#include "field/expr_fold.hpp"
#include "integrate/algebraic/integrate_algebraic.hpp"
#include "integrate/front_end/heuristic.hpp"
#include "integrate/front_end/integrand_summary.hpp"
#include "integrate/risch/log_case.hpp"
#include "integrate/risch/risch_dispatch.hpp"
#include "integrate/risch/tower.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/fold.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"
#include "simplify/rules.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"

namespace quenlith::integrate::front_end {

using namespace field;
using namespace risch;

using kernel::DerivedResult;
using kernel::ExprId;
using kernel::ExprPool;
using poly::QPoly;
using namespace poly;

namespace {

Integral not_implemented(std::string m) { return std::unexpected(IntegrationError::not_implemented(std::move(m))); }

// b^n for an Integer n; (c^m)^n with an Integer m becomes c^(m·n), which
// holds for all integers m and n. Distributing over a product makes such
// towers (1/(x·log(x)^2) gives (log(x)^2)^(-1)), and the rules read flat
// powers. A square root to an Integer power n with |n| ≥ 2 keeps at most one
// square root: sqrt(u)^n = u^(n div 2)·sqrt(u)^(n mod 2), since sqrt(u)^2 = u
// on every branch.
ExprId integer_power(ExprId b, const mpz_class& n, const ExprPool& pool) {
    if (n == 1) return b;
    std::optional<ExprId> radicand = kernel::unary_func_arg(pool, b, "sqrt");
    if (const auto* p = std::get_if<kernel::Pow>(&pool.node(b))) {
        if (const auto* m = std::get_if<kernel::Integer>(&pool.node(p->exp)))
            return integer_power(p->base, m->value * n, pool);
        if (const auto* r = std::get_if<kernel::Rational>(&pool.node(p->exp)); r != nullptr && r->value == mpq_class(1, 2))
            radicand = p->base;
    }
    if (radicand && (n > 1 || n < -1)) {
        const mpz_class half = n / 2, rest = n - 2 * half;  // rest is n's sign or 0
        const ExprId whole = integer_power(*radicand, half, pool);
        if (rest == 0) return whole;
        return pool.mul({whole, rest > 0 ? b : pool.pow(b, pool.integer(-1))});
    }
    return pool.pow(b, pool.integer_big(n));
}

// The factors of a product with nested products spliced in.
void flatten_into(ExprId g, const ExprPool& pool, std::vector<ExprId>& out) {
    if (const auto* inner = std::get_if<kernel::Mul>(&pool.node(g)))
        out.insert(out.end(), inner->factors.begin(), inner->factors.end());
    else
        out.push_back(g);
}

// The factors of a product with equal bases collected: f·f = f^2 and
// f^a·f^b = f^(a+b) for Integer a and b of one sign (exponents of opposite
// signs are left apart, so no cancellation hides a zero factor). A shared
// square r·r then stays one power instead of doubling the factor count at
// every level. Numbers are never multiplied out: a power of a number stays
// a power.
ExprId collect_product(std::vector<ExprId> flat, const ExprPool& pool) {
    struct Group {
        ExprId base;
        mpz_class exponent;
    };
    // A square root's power becomes u^k·sqrt(u), and u^k may meet another
    // power of u: passes repeat until no square root is reduced, each pass
    // taking one level off a nest of square roots.
    for (;;) {
        std::vector<Group> groups;
        absl::flat_hash_map<std::pair<ExprId, bool>, std::size_t> where;
        for (ExprId g : flat) {
            ExprId base = g;
            mpz_class k = 1;
            if (const auto* p = std::get_if<kernel::Pow>(&pool.node(g)))
                if (const auto* i = std::get_if<kernel::Integer>(&pool.node(p->exp))) {
                    base = p->base;
                    k = i->value;
                }
            const auto key = std::pair{base, k < 0};
            if (auto it = where.find(key); it != where.end()) {
                groups[it->second].exponent += k;
            } else {
                where.emplace(key, groups.size());
                groups.push_back({base, std::move(k)});
            }
        }
        std::vector<ExprId> fs;
        fs.reserve(groups.size());
        bool reduced = false;
        for (const auto& gr : groups) {
            const ExprId f = gr.exponent == 1 ? gr.base : integer_power(gr.base, gr.exponent, pool);
            const auto* p = std::get_if<kernel::Pow>(&pool.node(f));
            reduced |= f != gr.base && (p == nullptr || p->base != gr.base);
            flatten_into(f, pool, fs);
        }
        if (!reduced) return fs.size() == 1 ? fs[0] : pool.mul(std::move(fs));
        flat = std::move(fs);
    }
}

ExprId rebuild(ExprId e, const ExprPool& pool, const absl::flat_hash_map<ExprId, ExprId>& done) {
    const auto& d = pool.node(e);
    auto get = [&](ExprId c) { return done.at(c); };
    if (const auto* a = std::get_if<kernel::Add>(&d)) {
        // Equal terms are counted: t + t = 2·t, so a shared doubling r + r
        // stays one product instead of doubling the term count per level.
        std::vector<std::pair<ExprId, mpz_class>> counted;
        absl::flat_hash_map<ExprId, std::size_t> where;
        bool changed = false;
        for (ExprId t : a->terms) {
            const ExprId g = get(t);
            changed |= g != t;
            if (auto it = where.find(g); it != where.end()) {
                ++counted[it->second].second;
                changed = true;
            } else {
                where.emplace(g, counted.size());
                counted.emplace_back(g, 1);
            }
        }
        if (!changed) return e;
        std::vector<ExprId> ts;
        for (const auto& [g, n] : counted) {
            if (n == 1) {
                ts.push_back(g);
            } else if (auto q = kernel::as_rational(pool, g)) {
                ts.push_back(pool.number(*q * n));
            } else {
                std::vector<ExprId> fs{pool.integer_big(n)};
                flatten_into(g, pool, fs);
                ts.push_back(pool.is_commutative(g) ? collect_product(fs, pool) : pool.mul(std::move(fs)));
            }
        }
        return ts.size() == 1 ? ts[0] : pool.add(std::move(ts));
    }
    if (const auto* m = std::get_if<kernel::Mul>(&d)) {
        std::vector<ExprId> fs;
        bool changed = false;
        for (ExprId f : m->factors) {
            const ExprId g = get(f);
            changed |= g != f || std::holds_alternative<kernel::Mul>(pool.node(g));
            flatten_into(g, pool, fs);
        }
        if (pool.is_commutative(e)) {
            return collect_product(fs, pool);
        }
        return changed ? pool.mul(std::move(fs)) : e;
    }
    if (const auto* p = std::get_if<kernel::Pow>(&d)) {
        const ExprId b = get(p->base), x = get(p->exp);
        if (const auto* n = std::get_if<kernel::Integer>(&pool.node(x))) {
            if (const auto* m = std::get_if<kernel::Mul>(&pool.node(b)); m != nullptr && pool.is_commutative(b)) {
                std::vector<ExprId> fs;
                for (ExprId f : m->factors) flatten_into(integer_power(f, n->value, pool), pool, fs);
                return collect_product(fs, pool);
            }
            return integer_power(b, n->value, pool);
        }
        return (b == p->base && x == p->exp) ? e : pool.pow(b, x);
    }
    if (const auto* f = std::get_if<kernel::Func>(&d)) {
        std::vector<ExprId> as;
        for (ExprId a : f->args) as.push_back(get(a));
        return as == f->args ? e : pool.func(f->name, std::move(as));
    }
    return e;
}

// --- logarithmic-derivative rule ---

std::optional<DerivedResult> log_derivative_rule(ExprId f, ExprId var, const ExprPool& pool) {
    auto gens = collect_exp_log_generators(f, var, pool);
    if (gens.size() != 1 || gens[0].kind != TowerGenerator::Log) return std::nullopt;
    const ExprId theta = gens[0].node, u = gens[0].argument;
    mpz_class n = 0;
    std::vector<ExprId> rest;
    // Exponents are read whole, past 64 bits too: the entry collects
    // log(x)^a·log(x)^b into one power whose exponent may not fit.
    auto power_of_theta = [&](ExprId e) -> std::optional<mpz_class> {
        if (e == theta) return mpz_class(1);
        if (const auto* p = std::get_if<kernel::Pow>(&pool.node(e)); p != nullptr && p->base == theta)
            if (const auto* k = std::get_if<kernel::Integer>(&pool.node(p->exp))) return k->value;
        return std::nullopt;
    };
    if (const auto* m = std::get_if<kernel::Mul>(&pool.node(f))) {
        for (ExprId g : m->factors) {
            if (auto k = power_of_theta(g))
                n += *k;
            else
                rest.push_back(g);
        }
    } else if (auto k = power_of_theta(f)) {
        n = *k;
    } else {
        return std::nullopt;
    }
    if (n == 0) return std::nullopt;
    const ExprId r = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(rest);
    auto du = diff::diff(u, var, pool);
    if (!du) return std::nullopt;
    auto rr = poly::expr_to_ratfn(r, var, pool);
    auto dr = poly::expr_to_ratfn(du->value, var, pool);
    auto ur = poly::expr_to_ratfn(u, var, pool);
    if (!rr || !dr || !ur) return std::nullopt;
    // rest = c·u'/u for a nonzero rational c, checked as a·d·e = c·(c'·f·b).
    auto ratio = qpoly_constant_ratio(qpoly_mul(qpoly_mul(rr->first, dr->second), ur->first),
                                      qpoly_mul(qpoly_mul(dr->first, ur->second), rr->second));
    if (!ratio) return std::nullopt;
    const mpq_class c = *ratio;
    ExprId anti;
    if (n == -1) {
        anti = pool.func("log", {theta});
        if (c != 1) anti = pool.mul({pool.number(c), anti});
    } else {
        const mpz_class n1 = n + 1;
        anti = pool.pow(theta, pool.integer_big(n1));
        const mpq_class coef = c / mpq_class(n1);
        if (coef != 1) anti = pool.mul({pool.number(coef), anti});
    }
    auto s = simplify::simplify(anti, pool);
    DerivedResult out{s.value, {}};
    kernel::push_step(out.steps, {"log_derivative_rule", f, s.value, {}});
    out.steps = kernel::concat_steps(std::move(out.steps), std::move(s.steps));
    return out;
}

std::optional<std::string> special_function_reason(ExprId f, ExprId var, const ExprPool& pool) {
    const auto* m = std::get_if<kernel::Mul>(&pool.node(f));
    if (m == nullptr || m->factors.empty()) return std::nullopt;
    std::optional<std::string> special, li;
    bool poly_den = false;
    for (ExprId g : m->factors) {
        if (is_free_of_var(g, var, pool)) continue;
        const auto& d = pool.node(g);
        if (const auto* fn = std::get_if<kernel::Func>(&d)) {
            static constexpr std::string_view kNames[] = {"exp", "sin", "cos", "sinh", "cosh"};
            auto ab = fn->args.size() == 1 && std::find(std::begin(kNames), std::end(kNames), fn->name) != std::end(kNames)
                          ? linear_coefficients(fn->args[0], var, pool)
                          : std::nullopt;
            // A proof needs the slope proven nonzero: exp(0·x)/x is log(x).
            if (ab && zero::decide_zero(ab->first, pool) == zero::ZeroAnswer::NonZero) {
                if (special) return std::nullopt;
                special = fmt_plain(pool, g);
                continue;
            }
            return std::nullopt;
        }
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            auto k = kernel::as_i64(pool, p->exp);
            if (std::holds_alternative<kernel::Integer>(pool.node(p->exp)) && k && *k < 0) {
                if (auto reason = check_logarithmic_integral(g, var, pool)) {
                    if (li) return std::nullopt;
                    li = std::move(reason);
                    continue;
                }
                if (!is_free_of_var(p->base, var, pool) && is_polynomial_in_var(p->base, var, pool)) {
                    poly_den = true;
                    continue;
                }
            }
            return std::nullopt;
        }
        return std::nullopt;
    }
    // Neither reason is a proof beside a factor the other shape ignores: an
    // li power with other var-dependent factors, or an exp/sin factor beside
    // an li power.
    if (special && poly_den && !li)
        return *special +
               " divided by a polynomial gives a special-function integral (Ei/Si/Ci/Shi/Chi), which is not elementary "
               "(Liouville's theorem)";
    if (li && !special && !poly_den) return li;
    return std::nullopt;
}

// An argument that mentions var but is a constant: its value at the first
// of 0, 1, 2 where it is defined, when the zero decision shows the two
// equal; nothing otherwise (Unknown is never taken for equal).
std::optional<ExprId> constant_value(ExprId a, ExprId var, const ExprPool& pool, zero::ZeroDecider& decider) {
    if (a == var) return std::nullopt;
    for (int x0 : {0, 1, 2}) {
        const ExprId r = simplify::simplify(subs_var(a, var, pool.integer(x0), pool), pool).value;
        if (zero::known_undefined(r, pool)) continue;
        if (!is_free_of_var(r, var, pool)) return std::nullopt;
        if (decider.decide_equal(a, r) == zero::ZeroAnswer::Zero) return r;
        return std::nullopt;
    }
    return std::nullopt;
}

// Whether a constant raised to a negative power is decided zero: such an
// integrand (1/sqrt(0) + x) is undefined everywhere, and an answer would
// carry the 0^-1 along.
bool divides_by_constant_zero(ExprId f, ExprId var, const ExprPool& pool) {
    zero::ZeroDecider decider(pool);
    poly::FreeMemo memo;
    return kernel::any_node(pool, f, [&](ExprId e) {
        const auto* p = std::get_if<kernel::Pow>(&pool.node(e));
        if (p == nullptr) return false;
        auto k = kernel::as_rational(pool, p->exp);
        return k && *k < 0 && poly::is_free_of_memo(p->base, var, pool, memo) &&
               decider.decide(p->base) == zero::ZeroAnswer::Zero;
    });
}

}  // namespace

ExprId fold_constant_arguments(ExprId expr, ExprId var, const ExprPool& pool) {
    zero::ZeroDecider decider(pool);
    poly::FreeMemo free_memo;
    auto constant = [&](ExprId a) {
        if (poly::is_free_of_memo(a, var, pool, free_memo)) return a;
        return constant_value(a, var, pool, decider).value_or(a);
    };
    // Children of sums, products, powers and functions, rebuilt when one of
    // them changed; other nodes are kept whole.
    auto expand = [&](ExprId, const kernel::ExprData& d) {
        if (const auto* f = std::get_if<kernel::Func>(&d)) return FoldStep<ExprId>::over(f->args);
        if (const auto* p = std::get_if<kernel::Pow>(&d)) return FoldStep<ExprId>::over({p->base, p->exp});
        if (const auto* a = std::get_if<kernel::Add>(&d)) return FoldStep<ExprId>::over(a->terms);
        if (const auto* m = std::get_if<kernel::Mul>(&d)) return FoldStep<ExprId>::over(m->factors);
        return FoldStep<ExprId>::over({});
    };
    // A radical of a constant that is a rational number is that number:
    // sqrt(4/9) is 2/3, sqrt(0) is 0.
    auto number = [&](ExprId r) {
        if (!poly::is_free_of_memo(r, var, pool, free_memo)) return r;
        if (auto v = decider.exact_rational(r)) return pool.number(*v);
        return r;
    };
    auto combine = [&](ExprId e, const kernel::ExprData& d, std::span<const ExprId> kids) -> std::optional<ExprId> {
        std::vector<ExprId> ks(kids.begin(), kids.end());
        if (const auto* f = std::get_if<kernel::Func>(&d)) {
            for (ExprId& a : ks) a = constant(a);
            const ExprId out = ks == f->args ? e : pool.func(f->name, std::move(ks));
            return (f->name == "sqrt" || f->name == "cbrt") && f->args.size() == 1 ? number(out) : out;
        }
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            const ExprId x = constant(ks[1]);
            const ExprId b = std::holds_alternative<kernel::Integer>(pool.node(x)) ? ks[0] : constant(ks[0]);
            const ExprId out = b == p->base && x == p->exp ? e : pool.pow(b, x);
            return std::holds_alternative<kernel::Rational>(pool.node(x)) ? number(out) : out;
        }
        if (const auto* a = std::get_if<kernel::Add>(&d)) return ks == a->terms ? e : pool.add(std::move(ks));
        if (const auto* m = std::get_if<kernel::Mul>(&d)) return ks == m->factors ? e : pool.mul(std::move(ks));
        return e;
    };
    return *fold_once<ExprId>(expr, pool, expand, combine);
}

ExprId normalise_integrand(ExprId expr, const ExprPool& pool) {
    absl::flat_hash_map<ExprId, ExprId> done;
    kernel::post_order(pool, expr, done, [&](ExprId e, const std::vector<ExprId>&) { return rebuild(e, pool, done); });
    return done.at(expr);
}

bool is_polynomial_in_var(ExprId expr, ExprId var, const ExprPool& pool) {
    if (expr == var || is_free_of_var(expr, var, pool)) return true;
    const auto& d = pool.node(expr);
    if (const auto* a = std::get_if<kernel::Add>(&d))
        return std::all_of(a->terms.begin(), a->terms.end(), [&](ExprId t) { return is_polynomial_in_var(t, var, pool); });
    if (const auto* m = std::get_if<kernel::Mul>(&d))
        return std::all_of(m->factors.begin(), m->factors.end(),
                           [&](ExprId t) { return is_polynomial_in_var(t, var, pool); });
    if (const auto* p = std::get_if<kernel::Pow>(&d)) {
        auto k = kernel::as_i64(pool, p->exp);
        return std::holds_alternative<kernel::Integer>(pool.node(p->exp)) && k && *k >= 0 &&
               is_polynomial_in_var(p->base, var, pool);
    }
    return false;
}

std::optional<std::string> check_logarithmic_integral(ExprId expr, ExprId var, const ExprPool& pool) {
    const auto* p = std::get_if<kernel::Pow>(&pool.node(expr));
    if (p == nullptr || !std::holds_alternative<kernel::Integer>(pool.node(p->exp))) return std::nullopt;
    auto k = kernel::as_i64(pool, p->exp);
    if (!k || *k >= 0) return std::nullopt;
    auto arg = kernel::unary_func_arg(pool, p->base, "log");
    if (!arg) return std::nullopt;
    // A proof needs the slope proven nonzero: 1/log(0·x + 2) is a constant.
    auto ab = linear_coefficients(*arg, var, pool);
    if (!ab || zero::decide_zero(ab->first, pool) != zero::ZeroAnswer::NonZero) return std::nullopt;
    return "1/" + fmt_plain(pool, p->base) + " is the logarithmic integral li, which is not elementary (Liouville's theorem)";
}

ExprId subs_var(ExprId expr, ExprId var, ExprId value, const ExprPool& pool) {
    return kernel::subs(expr, {{var, value}}, pool);
}

namespace {

// The integrands in progress on this thread's call chain, innermost last.
struct InProgress {
    const ExprPool* pool;
    ExprId integrand;
    ExprId var;
};
thread_local std::vector<InProgress> in_progress;

struct InProgressEntry {
    explicit InProgressEntry(InProgress e) { in_progress.push_back(e); }
    ~InProgressEntry() { in_progress.pop_back(); }
    InProgressEntry(const InProgressEntry&) = delete;
    InProgressEntry& operator=(const InProgressEntry&) = delete;
};

Integral integrate_routes(ExprId f, ExprId var, const ExprPool& pool, const IntegrandSummary& summary);

}  // namespace

Integral integrate(ExprId expr, ExprId var, const ExprPool& pool) {
    const IntegrandSummary given = summarise_integrand(expr, var, pool);
    if (given.depth > simplify::kMaxRewriteDepth)
        return not_implemented(fmt::format("the integrand is nested deeper than {} levels", simplify::kMaxRewriteDepth));
    if (given.nesting > kMaxFunctionNesting)
        return not_implemented(
            fmt::format("the integrand nests functions and radicals deeper than {} levels", kMaxFunctionNesting));
    const ExprId f = normalise_integrand(fold_constant_arguments(expr, var, pool), pool);
    if (divides_by_constant_zero(f, var, pool)) return std::unexpected(IntegrationError::division_by_zero());
    // ∞ or a constant without a value (log 0) would be carried through as a
    // symbol, and ∞ − ∞ kept in the answer.
    if (zero::known_undefined(f, pool))
        return not_implemented("the integrand " + fmt_plain(pool, f) + " holds \u221e or a value that is not defined");
    for (const auto& e : in_progress)
        if (e.pool == &pool && e.integrand == f && e.var == var)
            return not_implemented("\u222b " + fmt_plain(pool, f) +
                                   " leads back to itself through the integrals it needs");
    if (in_progress.size() >= kMaxIntegrateNesting)
        return not_implemented(fmt::format("\u222b {} needs integrals nested deeper than {} levels", fmt_plain(pool, f),
                                           kMaxIntegrateNesting));
    InProgressEntry entry({&pool, f, var});
    return integrate_routes(f, var, pool, f == expr ? given : summarise_integrand(f, var, pool));
}

namespace {

// k·∫r for f = k·r with k free of var and not a number (numbers the rule
// table and the rational integrator read themselves): a symbol, exp(1) or
// √2 as a factor is a constant. Nothing when ∫r has no answer, so the other
// roads are tried; a proof for r is one for f when k is proven nonzero.
std::optional<Integral> constant_factor_route(ExprId f, ExprId var, const ExprPool& pool) {
    if (!std::holds_alternative<kernel::Mul>(pool.node(f))) return std::nullopt;
    auto [k, r] = poly::split_constant_factor(f, var, pool);
    if (r == f || poly::constant_to_rational(k, pool) || is_free_of_var(r, var, pool)) return std::nullopt;
    auto inner = integrate(r, var, pool);
    if (!inner) {
        if (inner.error().kind == IntegrationError::Kind::NonElementary &&
            zero::decide_zero(k, pool) == zero::ZeroAnswer::NonZero)
            return Integral(std::unexpected(inner.error()));
        return std::nullopt;
    }
    auto s = simplify::simplify(poly::mul_by_coeff(k, inner->value, pool), pool);
    DerivedResult out{s.value, std::move(inner->steps)};
    kernel::push_step(out.steps, {"constant_multiple_rule", f, s.value, {}});
    out.steps = kernel::concat_steps(std::move(out.steps), std::move(s.steps));
    return Integral(std::move(out));
}

// Radicals of constants only: the rule table, then rational integration over
// the number field they span (1/(x + √2)); nothing when neither answers.
std::optional<Integral> constant_field_route(ExprId f, ExprId var, const ExprPool& pool) {
    {
        kernel::DerivationLog steps;
        if (auto r = integrate_by_rules(f, var, pool, steps)) {
            auto s = simplify::simplify(*r, pool);
            return Integral(DerivedResult{s.value, kernel::concat_steps(std::move(steps), std::move(s.steps))});
        }
    }
    for (auto route : {&kratfn_rde_integral, &kratfn_log_integral})
        if (auto v = route(f, var, pool)) {
            auto s = simplify::simplify(*v, pool);
            DerivedResult out{s.value, {}};
            kernel::push_step(out.steps, {"rothstein_trager", f, s.value, {}});
            out.steps = kernel::concat_steps(std::move(out.steps), std::move(s.steps));
            return Integral(std::move(out));
        }
    return std::nullopt;
}

// ∫ of a sum as the sum of the terms' integrals, each term through the whole
// integrator; nothing when a term has no answer, since terms without an
// elementary integral can sum to one that has.
std::optional<Integral> term_by_term(ExprId f, ExprId var, const ExprPool& pool) {
    const auto* a = std::get_if<kernel::Add>(&pool.node(f));
    if (a == nullptr || a->terms.size() < 2) return std::nullopt;
    kernel::DerivationLog log;
    std::vector<ExprId> values;
    values.reserve(a->terms.size());
    for (ExprId t : a->terms) {
        auto r = integrate(t, var, pool);
        if (!r) return std::nullopt;
        log = kernel::concat_steps(std::move(log), std::move(r->steps));
        values.push_back(r->value);
    }
    auto s = simplify::simplify(pool.add(std::move(values)), pool);
    kernel::push_step(log, {"sum_rule", f, s.value, {}});
    return Integral(DerivedResult{s.value, kernel::concat_steps(std::move(log), std::move(s.steps))});
}

Integral integrate_road(ExprId f, ExprId var, const ExprPool& pool, const IntegrandSummary& summary);

// The road the whole integrand takes; a sum it does not answer is taken
// term by term, every term on its own road.
Integral integrate_routes(ExprId f, ExprId var, const ExprPool& pool, const IntegrandSummary& summary) {
    auto whole = integrate_road(f, var, pool, summary);
    if (whole || (whole.error().kind != IntegrationError::Kind::NotImplemented &&
                  whole.error().kind != IntegrationError::Kind::UnsupportedExtensionDegree))
        return whole;
    if (auto r = term_by_term(f, var, pool)) return std::move(*r);
    return whole;
}

Integral integrate_road(ExprId f, ExprId var, const ExprPool& pool, const IntegrandSummary& summary) {
    if (auto r = constant_factor_route(f, var, pool)) return std::move(*r);
    const bool risch = summary.needs_risch();
    if (summary.radical) {
        if (!risch && !summary.var_radical)
            if (auto r = constant_field_route(f, var, pool)) return std::move(*r);
        if (!risch) return algebraic::integrate_algebraic(f, var, pool, &integrate);
        return risch_integrate(f, var, pool, &integrate);
    }
    if (summary.var_cbrt)
        return risch ? risch_integrate(f, var, pool, &integrate)
                     : algebraic::integrate_algebraic(f, var, pool, &integrate);
    if (risch) return risch_integrate(f, var, pool, &integrate);
    if (auto r = log_derivative_rule(f, var, pool)) return std::move(*r);
    if (auto reason = check_logarithmic_integral(f, var, pool))
        return std::unexpected(IntegrationError::non_elementary(std::move(*reason)));
    if (auto reason = special_function_reason(f, var, pool))
        return std::unexpected(IntegrationError::non_elementary(std::move(*reason)));
    return integrate_heuristic(f, var, pool, 0);
}

}  // namespace

}  // namespace quenlith::integrate::front_end
