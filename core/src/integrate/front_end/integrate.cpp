#include "integrate/front_end/integrate.hpp"

#include "base/hash_map.hpp"
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "field/expr_fold.hpp"
#include "integrate/algebraic/integrate_algebraic.hpp"
#include "integrate/front_end/exp_cofactor.hpp"
#include "integrate/front_end/heuristic.hpp"
#include "integrate/front_end/integrand_summary.hpp"
#include "integrate/front_end/real_form.hpp"
#include "integrate/risch/derivative.hpp"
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
using kernel::Head;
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
    std::optional<ExprId> radicand = kernel::unary_func_arg(pool, b, Head::Sqrt);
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
        SafeHashMap<std::pair<ExprId, bool>, std::size_t> where;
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

// Numbers of a sum or product are combined only while the result stays this
// small: a product squared level by level would double its bits per level.
constexpr std::size_t kMaxFoldedNumberBits = 4096;

std::size_t number_bits(const mpq_class& q) {
    return mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
}

// The number nodes of a sum (product) combined into one, in place of their
// first occurrence: 1 + 2 is 3 and 1·(−1) is −1. An identity (0 of a sum, 1
// of a product) is dropped unless it is all there is; a product whose
// numbers multiply to 0 keeps its factors, since 0·f is no zero where f is
// undefined.
void fold_numbers(std::vector<ExprId>& xs, bool product, const ExprPool& pool) {
    std::optional<std::size_t> first;
    mpq_class acc = product ? 1 : 0;
    std::size_t count = 0, bits = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        auto q = kernel::as_rational(pool, xs[i]);
        if (!q) continue;
        bits += number_bits(*q);
        if (bits > kMaxFoldedNumberBits) return;
        if (product) acc *= *q;
        else acc += *q;
        if (!first) first = i;
        ++count;
    }
    if (!first || (count == 1 && acc != (product ? 1 : 0))) return;
    if (product && acc == 0) return;
    std::vector<ExprId> out;
    out.reserve(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i == *first) {
            if (acc != (product ? 1 : 0)) out.push_back(pool.number(acc));
        } else if (!kernel::as_rational(pool, xs[i])) {
            out.push_back(xs[i]);
        }
    }
    if (out.empty()) out.push_back(pool.number(acc));
    xs = std::move(out);
}

// The one spelling of a square root of a radicand holding var: u^(k/2) is
// sqrt(u)^k, reduced to u^(k div 2)·sqrt(u)^(±1), so u^(-1/2), 1/sqrt(u) and
// sqrt(u)^-1 are one generator for every route.
struct RadicalSpelling {
    ExprId var;
    poly::FreeMemo free;
};

std::optional<ExprId> square_root_power(ExprId base, ExprId exp, RadicalSpelling* roots, const ExprPool& pool) {
    if (roots == nullptr) return std::nullopt;
    const auto* r = std::get_if<kernel::Rational>(&pool.node(exp));
    if (r == nullptr || r->value.get_den() != 2 || poly::is_free_of_memo(base, roots->var, pool, roots->free))
        return std::nullopt;
    return integer_power(pool.func(Head::Sqrt, {base}), r->value.get_num(), pool);
}

// The integrand rebuilt bottom-up. A sum is kept nested while it is a term of
// another sum and flattened where something else uses it (a factor, a base,
// an argument, the root): flattening every level of a chain built by + would
// cost the square of its length.
class Normaliser {
public:
    Normaliser(RadicalSpelling* roots, const ExprPool& pool) : roots_(roots), pool_(pool) {}

    ExprId run(ExprId expr) {
        kernel::post_order(pool_, expr, done_, [&](ExprId e, const std::vector<ExprId>&) { return rebuild(e); });
        return flat(done_.at(expr));
    }

private:
    ExprId get(ExprId c) const { return done_.at(c); }

    // Equal terms counted: t + t = 2·t, so a shared doubling r + r stays one
    // product instead of doubling the term count per level.
    ExprId counted_term(ExprId g, const mpz_class& n) {
        if (n == 1) return g;
        if (auto q = kernel::as_rational(pool_, g)) return pool_.number(*q * n);
        std::vector<ExprId> fs{pool_.integer_big(n)};
        flatten_into(g, pool_, fs);
        if (!pool_.is_commutative(g)) return pool_.mul(std::move(fs));
        fold_numbers(fs, true, pool_);
        return collect_product(fs, pool_);
    }

    // The rebuilt sum e with every nested sum below it spliced in, each term
    // counted by how often it is reached: one pass over the sums of the DAG
    // below e, however often they are shared.
    ExprId flat(ExprId e) {
        if (!std::holds_alternative<kernel::Add>(pool_.node(e))) return e;
        if (auto it = flat_.find(e); it != flat_.end()) return it->second;
        // The sums below e in post-order, then their counts from the top.
        const std::vector<ExprId> order = kernel::post_order_list(e, pool_, [&](ExprId, const kernel::ExprData& d) {
            std::vector<ExprId> sums;
            for (ExprId t : std::get<kernel::Add>(d).terms)
                if (std::holds_alternative<kernel::Add>(pool_.node(t))) sums.push_back(t);
            return sums;
        });
        SafeHashMap<ExprId, mpz_class> reach;
        reach[e] = 1;
        std::vector<std::pair<ExprId, mpz_class>> leaves;
        SafeHashMap<ExprId, std::size_t> where;
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const mpz_class n = reach[*it];
            if (n == 0) continue;
            for (ExprId t : std::get<kernel::Add>(pool_.node(*it)).terms) {
                if (std::holds_alternative<kernel::Add>(pool_.node(t))) {
                    reach[t] += n;
                } else if (auto w = where.find(t); w != where.end()) {
                    leaves[w->second].second += n;
                } else {
                    where.emplace(t, leaves.size());
                    leaves.emplace_back(t, n);
                }
            }
        }
        std::vector<ExprId> ts;
        ts.reserve(leaves.size());
        for (const auto& [t, n] : leaves) ts.push_back(counted_term(t, n));
        fold_numbers(ts, false, pool_);
        const ExprId out = ts.size() == 1 ? ts[0] : pool_.add(std::move(ts));
        flat_.emplace(e, out);
        return out;
    }

    ExprId rebuild(ExprId e) {
        const auto& d = pool_.node(e);
        if (const auto* a = std::get_if<kernel::Add>(&d)) {
            std::vector<std::pair<ExprId, mpz_class>> counted;
            SafeHashMap<ExprId, std::size_t> where;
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
            for (const auto& [g, n] : counted) ts.push_back(n == 1 ? g : counted_term(flat(g), n));
            return ts.size() == 1 ? ts[0] : pool_.add(std::move(ts));
        }
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            std::vector<ExprId> fs;
            bool changed = false;
            for (ExprId f : m->factors) {
                const ExprId g = flat(get(f));
                changed |= g != f || std::holds_alternative<kernel::Mul>(pool_.node(g));
                flatten_into(g, pool_, fs);
            }
            if (pool_.is_commutative(e)) {
                merge_exponentials(fs);
                fold_numbers(fs, true, pool_);
                return collect_product(fs, pool_);
            }
            return changed ? pool_.mul(std::move(fs)) : e;
        }
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            const ExprId b = flat(get(p->base)), x = flat(get(p->exp));
            if (exponential_power(b, x)) {
                std::vector<ExprId> fs{pool_.pow(b, x)};
                merge_exponentials(fs);
                return fs[0];
            }
            if (const auto* n = std::get_if<kernel::Integer>(&pool_.node(x))) {
                if (const auto* m = std::get_if<kernel::Mul>(&pool_.node(b)); m != nullptr && pool_.is_commutative(b)) {
                    std::vector<ExprId> fs;
                    for (ExprId f : m->factors) flatten_into(integer_power(f, n->value, pool_), pool_, fs);
                    return collect_product(fs, pool_);
                }
                return integer_power(b, n->value, pool_);
            }
            if (auto r = square_root_power(b, x, roots_, pool_)) return *r;
            return (b == p->base && x == p->exp) ? e : pool_.pow(b, x);
        }
        if (const auto* f = std::get_if<kernel::Func>(&d)) {
            std::vector<ExprId> as;
            for (ExprId a : f->args) as.push_back(flat(get(a)));
            return as == f->args ? e : pool_.func(f->name, std::move(as));
        }
        // A Rational node of whole value is that Integer: (2x + 2)^(2/2) is
        // a square-free power, not a radical.
        if (const auto* r = std::get_if<kernel::Rational>(&d); r != nullptr && r->value.get_den() == 1)
            return pool_.integer_big(r->value.get_num());
        return e;
    }

    // exp(u)^v with u holding var, as its argument and a multiplier n: for
    // an Integer v, (u, v) (no exponent: exp(u) itself, n = 1); for any other
    // v, (u·v, 1) where u is real on the real line (its symbols, var among
    // them, of real domains): exp(u)^v is exp(v·log(exp(u))), and log(exp(u))
    // is u only there, or while Im u lies in (-π, π]. u·v is written term by
    // term, so that the merged argument's terms group by their part in var.
    struct ExpPower {
        ExprId arg;
        mpz_class n;
        bool powered;  // by an exponent other than 1
    };
    std::optional<ExpPower> exponential_power(ExprId b, std::optional<ExprId> x) {
        if (roots_ == nullptr) return std::nullopt;
        auto u = kernel::unary_func_arg(pool_, b, Head::Exp);
        if (!u || poly::is_free_of_memo(*u, roots_->var, pool_, roots_->free)) return std::nullopt;
        if (!x) return ExpPower{*u, 1, false};
        if (const auto* k = std::get_if<kernel::Integer>(&pool_.node(*x))) return ExpPower{*u, k->value, k->value != 1};
        if (!simplify::is_known_real(*u, pool_, real_)) return std::nullopt;
        const auto terms_of = [&](ExprId e) {
            const auto* a = std::get_if<kernel::Add>(&pool_.node(e));
            return a ? std::vector<ExprId>(a->terms) : std::vector<ExprId>{e};
        };
        const std::vector<ExprId> us = terms_of(*u);
        std::vector<ExprId> vs = terms_of(*x);
        if (us.size() * vs.size() > kMaxDistributedTerms) vs = {*x};
        std::vector<ExprId> terms;
        for (ExprId t : us) {
            for (ExprId w : vs) {
                std::vector<ExprId> fs;
                flatten_into(t, pool_, fs);
                flatten_into(w, pool_, fs);
                fold_numbers(fs, true, pool_);
                terms.push_back(collect_product(fs, pool_));
            }
        }
        return ExpPower{terms.size() == 1 ? terms[0] : pool_.add(std::move(terms)), 1, true};
    }
    // The terms of u·v written out for exp(u)^v past which v stays whole.
    static constexpr std::size_t kMaxDistributedTerms = 64;
    std::optional<ExpPower> exponential_factor(ExprId f) {
        if (const auto* p = std::get_if<kernel::Pow>(&pool_.node(f))) return exponential_power(p->base, p->exp);
        return exponential_power(f, std::nullopt);
    }

    // The exponentials of var among the factors read as one:
    // exp(a)^m·exp(b)^n is exp(m·a + n·b), its argument's terms collected by
    // their part that holds var (exp(2·t)·exp(-y·t) is exp((2 - y)·t), and
    // exp(t)·exp(-t) is 1), so that a product of exponentials takes the road
    // of the one exponential it is. The merged factor stands where the first
    // one stood.
    void merge_exponentials(std::vector<ExprId>& fs) {
        if (roots_ == nullptr) return;
        std::size_t count = 0, first = 0;
        bool powered = false;
        for (std::size_t i = 0; i < fs.size(); ++i) {
            if (auto ep = exponential_factor(fs[i])) {
                if (count++ == 0) first = i;
                powered |= ep->powered;
            }
        }
        if (count == 0 || (count == 1 && !powered)) return;
        // The terms n·k·r of the arguments, grouped by r.
        std::vector<std::pair<ExprId, std::vector<ExprId>>> groups;
        SafeHashMap<ExprId, std::size_t> where;
        for (ExprId f : fs) {
            auto ep = exponential_factor(f);
            if (!ep) continue;
            std::vector<ExprId> terms;
            if (const auto* a = std::get_if<kernel::Add>(&pool_.node(ep->arg))) terms = a->terms;
            else terms.push_back(ep->arg);
            for (ExprId t : terms) {
                auto [k, r] = poly::split_constant_factor(t, roots_->var, pool_);
                const ExprId nk = ep->n == 1 ? k : pool_.mul({pool_.integer_big(ep->n), k});
                auto [it, fresh] = where.try_emplace(r, groups.size());
                if (fresh) groups.push_back({r, {}});
                groups[it->second].second.push_back(nk);
            }
        }
        std::vector<ExprId> args;
        for (auto& [r, ks] : groups) {
            const ExprId c = simplify::simplify(ks.size() == 1 ? ks[0] : pool_.add(ks), pool_).value;
            if (zero::decide_zero(c, pool_) == zero::ZeroAnswer::Zero) continue;
            if (r == pool_.integer(1)) {
                args.push_back(c);
                continue;
            }
            std::vector<ExprId> parts{c};
            flatten_into(r, pool_, parts);
            fold_numbers(parts, true, pool_);
            args.push_back(collect_product(parts, pool_));
        }
        std::vector<ExprId> out;
        out.reserve(fs.size() - count + 1);
        for (std::size_t i = 0; i < fs.size(); ++i) {
            if (i == first && !args.empty())
                out.push_back(pool_.func(Head::Exp, {args.size() == 1 ? args[0] : flat(pool_.add(std::move(args)))}));
            else if (!exponential_factor(fs[i]))
                out.push_back(fs[i]);
        }
        if (out.empty()) out.push_back(pool_.integer(1));
        fs = std::move(out);
    }

    RadicalSpelling* roots_;
    const ExprPool& pool_;
    SafeHashMap<ExprId, ExprId> done_;
    SafeHashMap<ExprId, ExprId> flat_;
    SafeHashMap<ExprId, bool> real_;
};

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
    auto du = risch::derivative(u, var, pool);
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
        anti = pool.func(Head::Log, {theta});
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
            using H = kernel::Head;
            static constexpr kernel::HeadSet kHeads{H::Exp, H::Sin, H::Cos, H::Sinh, H::Cosh};
            auto ab = fn->args.size() == 1 && kHeads.contains(pool.head(g))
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
        if (!zero::has_value(r, pool)) continue;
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
            const kernel::Head h = pool.head(e);
            return (h == Head::Sqrt || h == Head::Cbrt) && f->args.size() == 1 ? number(out) : out;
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

namespace {

ExprId normal_form(ExprId expr, RadicalSpelling* roots, const ExprPool& pool) { return Normaliser(roots, pool).run(expr); }

}  // namespace

ExprId normalise_integrand(ExprId expr, const ExprPool& pool) { return normal_form(expr, nullptr, pool); }

ExprId normalise_integrand(ExprId expr, ExprId var, const ExprPool& pool) {
    RadicalSpelling roots{var, {}};
    return normal_form(expr, &roots, pool);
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
    auto arg = kernel::unary_func_arg(pool, p->base, Head::Log);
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

// cbrt is the real cube root (cbrt(-8) = -2), which the roads read as the
// radical y with y^3 = P and write as P^(1/3), the principal root: another
// function where P < 0. Both satisfy y^3 = P and y' = P'·y/(3P), so an
// answer in y holds for either once y is written back as cbrt(P) in it.
// Beside another root of a radicand that holds var the roads would merge
// the two readings of y (cbrt(x) - x^(1/3) read as 0), which is refused.
std::vector<ExprId> real_cube_root_radicands(ExprId f, ExprId var, const ExprPool& pool) {
    std::vector<ExprId> out;
    kernel::any_node(pool, f, [&](ExprId e) {
        if (auto a = kernel::unary_func_arg(pool, e, kernel::Head::Cbrt); a && !is_free_of_var(*a, var, pool))
            if (std::find(out.begin(), out.end(), *a) == out.end()) out.push_back(*a);
        return false;
    });
    return out;
}

// The radicand of a root other than cbrt: sqrt(u), or u^r with r a
// non-integer rational.
std::optional<ExprId> principal_root_radicand(ExprId e, const ExprPool& pool) {
    if (auto a = kernel::unary_func_arg(pool, e, kernel::Head::Sqrt)) return a;
    if (const auto* p = std::get_if<kernel::Pow>(&pool.node(e)))
        if (std::holds_alternative<kernel::Rational>(pool.node(p->exp))) return p->base;
    return std::nullopt;
}

bool holds_principal_root_of_var(ExprId e, ExprId var, const ExprPool& pool) {
    return kernel::any_node(pool, e, [&](ExprId u) {
        auto b = principal_root_radicand(u, pool);
        return b && !is_free_of_var(*b, var, pool);
    });
}

// The answer with each P^(k/3) of a radicand P of `radicands` as cbrt(P)^k;
// nothing when a root of var is left that is not one of them.
std::optional<ExprId> in_real_cube_roots(ExprId answer, const std::vector<ExprId>& radicands, ExprId var,
                                         const ExprPool& pool) {
    SafeHashMap<ExprId, ExprId> by_form;  // the simplified radicand → cbrt of it
    for (ExprId r : radicands) {
        const ExprId c = pool.func(kernel::Head::Cbrt, {r});
        by_form.emplace(r, c);
        by_form.emplace(simplify::simplify(r, pool).value, c);
    }
    kernel::SubsMap m;
    bool stray = false;
    kernel::any_node(pool, answer, [&](ExprId e) {
        const auto* p = std::get_if<kernel::Pow>(&pool.node(e));
        const auto* k = p == nullptr ? nullptr : std::get_if<kernel::Rational>(&pool.node(p->exp));
        if (k == nullptr || k->value.get_den() != 3 || is_free_of_var(p->base, var, pool)) return false;
        auto c = by_form.find(p->base);
        if (c == by_form.end()) c = by_form.find(simplify::simplify(p->base, pool).value);
        if (c == by_form.end()) return stray = true;
        m.emplace(e, pool.pow(c->second, pool.integer_big(k->value.get_num())));
        return false;
    });
    if (stray) return std::nullopt;
    const ExprId out = m.empty() ? answer : simplify::simplify(kernel::subs(answer, m, pool), pool).value;
    if (holds_principal_root_of_var(out, var, pool)) return std::nullopt;
    return out;
}

}  // namespace

Integral integrate(ExprId expr, ExprId var, const ExprPool& pool) {
    const IntegrandSummary given = summarise_integrand(expr, var, pool);
    if (given.depth > simplify::kMaxRewriteDepth)
        return not_implemented(fmt::format("the integrand is nested deeper than {} levels", simplify::kMaxRewriteDepth));
    if (given.nesting > kMaxFunctionNesting)
        return not_implemented(
            fmt::format("the integrand nests functions and radicals deeper than {} levels", kMaxFunctionNesting));
    const ExprId f =
        read_exponential_cofactors(normalise_integrand(fold_constant_arguments(expr, var, pool), var, pool), var, pool);
    if (divides_by_constant_zero(f, var, pool)) return std::unexpected(IntegrationError::division_by_zero());
    // ∞ or a constant without a value (log 0) would be carried through as a
    // symbol, and ∞ − ∞ kept in the answer. The integrand is asked as given
    // too: the normal form merges powers, which would give 1/(1/0) a value.
    if (!zero::has_value(expr, pool) || !zero::has_value(f, pool))
        return not_implemented("the integrand " + fmt_plain(pool, f) + " holds \u221e or a value that is not defined");
    for (const auto& e : in_progress)
        if (e.pool == &pool && e.integrand == f && e.var == var)
            return not_implemented("\u222b " + fmt_plain(pool, f) +
                                   " leads back to itself through the integrals it needs");
    if (in_progress.size() >= kMaxIntegrateNesting)
        return not_implemented(fmt::format("\u222b {} needs integrals nested deeper than {} levels", fmt_plain(pool, f),
                                           kMaxIntegrateNesting));
    const std::vector<ExprId> cube_roots = real_cube_root_radicands(f, var, pool);
    if (!cube_roots.empty() && holds_principal_root_of_var(f, var, pool))
        return not_implemented("\u222b " + fmt_plain(pool, f) +
                               " holds a real cube root (cbrt) beside another root of a radicand with the variable");
    InProgressEntry entry({&pool, f, var});
    auto r = integrate_routes(f, var, pool, f == expr ? given : summarise_integrand(f, var, pool));
    if (r && !cube_roots.empty()) {
        auto back = in_real_cube_roots(r->value, cube_roots, var, pool);
        if (!back)
            return not_implemented("\u222b " + fmt_plain(pool, f) +
                                   ": the answer holds a root that is not the real cube root of the integrand");
        if (*back != r->value) {
            kernel::push_step(r->steps, {"real_cube_root", r->value, *back, {}});
            r->value = *back;
        }
    }
    // The answer's constants that are real but written through i, roots and
    // logs of negative numbers (sqrt(-1)·sqrt(-4), log(-2) - log(-1)) in the
    // real form the evaluators take; the sub-integrals are left as the stages
    // read them.
    if (r && in_progress.size() == 1) {
        const ExprId real = real_constants(r->value, var, pool);
        if (real != r->value) {
            auto s = simplify::simplify(real, pool);
            kernel::push_step(r->steps, {"real_part", expr, s.value, {}});
            r->steps = kernel::concat_steps(std::move(r->steps), std::move(s.steps));
            r->value = s.value;
        }
    }
    return r;
}

namespace {

// k·∫r for f = k·r with k free of var and not a number (numbers the rule
// table and the rational integrator read themselves): a symbol, exp(1) or
// √2 as a factor is a constant. Nothing when ∫r has no answer, so the other
// roads are tried; a proof for r is one for f when k is proven nonzero.
// With `numbers`, k is a number instead: the road of a product whose roads
// gave no answer, since the rule table integrates the r of 2·(sin(3x) + x)
// by its own rules alone, where the whole integrator takes r term by term.
std::optional<Integral> constant_factor_route(ExprId f, ExprId var, const ExprPool& pool, bool numbers = false) {
    if (!std::holds_alternative<kernel::Mul>(pool.node(f))) return std::nullopt;
    auto [k, r] = poly::split_constant_factor(f, var, pool);
    if (r == f || poly::constant_to_rational(k, pool).has_value() != numbers || is_free_of_var(r, var, pool))
        return std::nullopt;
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
// elementary integral can sum to one that has. `refused` then holds the
// error of the term that had none.
std::optional<Integral> term_by_term(ExprId f, ExprId var, const ExprPool& pool,
                                     std::optional<IntegrationError>& refused) {
    const auto* a = std::get_if<kernel::Add>(&pool.node(f));
    if (a == nullptr || a->terms.size() < 2) return std::nullopt;
    // The largest terms first, the likeliest to have no answer: a sum whose
    // big term fails costs that one attempt, not one per small term before
    // it. The log keeps the order of the terms.
    const std::size_t n = a->terms.size();
    std::vector<std::pair<std::uint64_t, std::size_t>> by_size;
    by_size.reserve(n);
    SafeHashMap<ExprId, std::uint64_t> sizes;  // shared: the terms share their parts
    for (std::size_t i = 0; i < n; ++i) by_size.emplace_back(expr_size(a->terms[i], pool, sizes), i);
    std::stable_sort(by_size.begin(), by_size.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
    std::vector<std::optional<DerivedResult>> parts(n);
    for (const auto& [nodes, i] : by_size) {
        auto r = integrate(a->terms[i], var, pool);
        if (!r) {
            refused = std::move(r.error());
            return std::nullopt;
        }
        parts[i] = std::move(*r);
    }
    kernel::DerivationLog log;
    std::vector<ExprId> values;
    values.reserve(n);
    for (auto& r : parts) {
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
    std::optional<IntegrationError> refused;
    if (auto r = term_by_term(f, var, pool, refused)) return std::move(*r);
    if (auto r = constant_factor_route(f, var, pool, true); r && *r) return std::move(*r);
    // The whole road may have stopped at a term that the others integrate
    // (tan(x) in tan(x) + sinh(x)): the term that had no answer is named. A
    // proof that a term is not elementary proves nothing about the sum.
    if (refused && refused->kind == whole.error().kind) return std::unexpected(std::move(*refused));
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
