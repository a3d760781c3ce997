#include "calculus/gruntz.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "calculus/asymptotic.hpp"
#include "calculus/limit_predicates.hpp"
#include "calculus/series.hpp"
#include "kernel/views.hpp"
#include "simplify/engine.hpp"
#include "simplify/rulesets.hpp"
#include "zero/zero.hpp"

namespace quenlith::calculus {

namespace k = kernel;

namespace {

thread_local std::uint32_t t_gruntz_depth = 0;

// Raises the nesting on entry and puts the entry value back on every exit,
// an exception's included.
class NestingGuard {
public:
    NestingGuard() : saved_(t_gruntz_depth) { t_gruntz_depth = saved_ + 1; }
    ~NestingGuard() { t_gruntz_depth = saved_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    std::uint32_t saved_;
};

bool is_infinity_symbol(ExprId e, const ExprPool& pool) {
    auto n = k::symbol_name_opt(pool, e);
    return n && *n == "\u221e";
}

bool is_neg_infinity_product(ExprId e, const ExprPool& pool) {
    auto* m = std::get_if<k::Mul>(&pool.node(e));
    if (m == nullptr || m->factors.size() != 2) return false;
    ExprId minus_one = pool.integer(-1);
    return (m->factors[0] == minus_one && is_infinity_symbol(m->factors[1], pool)) ||
           (m->factors[1] == minus_one && is_infinity_symbol(m->factors[0], pool));
}

bool is_literal_zero(ExprId e, const ExprPool& pool) {
    auto q = k::as_rational(pool, e);
    return q && *q == 0 && (k::tag_of(pool.node(e)) == k::Tag::Integer || k::tag_of(pool.node(e)) == k::Tag::Rational);
}

ExprId signed_infinity(int sign, const ExprPool& pool) {
    return sign < 0 ? pool.mul({pool.integer(-1), pool.pos_infinity()}) : pool.pos_infinity();
}

LimitResult lim(ExprId h, ExprId var, const ExprPool& pool) {
    return limit(h, var, pool.pos_infinity(), LimitDirection::TwoSided, pool);
}

// The sign of X for all large var, read off its shape: var itself is
// eventually positive, and so are exp of anything and powers of positive
// bases.
std::optional<int> sign_for_large(ExprId x, ExprId var, const ExprPool& pool) {
    if (x == var) return 1;
    if (auto s = decided_sign(x, pool)) return s;
    const k::ExprData& d = pool.node(x);
    if (auto* m = std::get_if<k::Mul>(&d)) {
        int s = 1;
        for (ExprId f : m->factors) {
            auto fs = sign_for_large(f, var, pool);
            if (!fs) return std::nullopt;
            s *= *fs;
        }
        return s;
    }
    if (auto* p = std::get_if<k::Pow>(&d)) {
        auto bs = sign_for_large(p->base, var, pool);
        if (bs && *bs > 0) return 1;
        return std::nullopt;
    }
    if (k::unary_func_arg(pool, x, "exp")) return 1;
    return std::nullopt;
}

// The sign of X as var grows; nothing when it cannot be decided.
std::optional<int> sign_at_infinity(ExprId x, ExprId var, const ExprPool& pool) {
    if (auto l = lim(x, var, pool)) {
        if (is_infinity_symbol(*l, pool)) return 1;
        if (is_neg_infinity_product(*l, pool)) return -1;
        if (auto s = decided_sign(*l, pool)) return s;
    }
    return sign_for_large(x, var, pool);
}

struct ExpTerm {
    ExprId node;
    ExprId arg;
};

void collect_exp_terms(ExprId root, ExprId var, const ExprPool& pool, std::vector<ExpTerm>& out) {
    // Pre-order with the children pushed in reverse, so discovery order is
    // that of a recursive walk.
    std::vector<ExprId> stack{root};
    absl::flat_hash_set<ExprId> seen;
    while (!stack.empty()) {
        ExprId e = stack.back();
        stack.pop_back();
        const k::ExprData& d = pool.node(e);
        if (auto* f = std::get_if<k::Func>(&d)) {
            if (f->name == "exp" && f->args.size() == 1) {
                ExprId g = f->args[0];
                if (seen.insert(e).second && occurs_in(g, var, pool)) {
                    auto l = lim(g, var, pool);
                    if (l && (is_infinity_symbol(*l, pool) || is_neg_infinity_product(*l, pool)))
                        out.push_back({e, g});
                }
                stack.push_back(g);
            } else {
                stack.insert(stack.end(), f->args.rbegin(), f->args.rend());
            }
        } else if (auto* a = std::get_if<k::Add>(&d)) {
            stack.insert(stack.end(), a->terms.rbegin(), a->terms.rend());
        } else if (auto* m = std::get_if<k::Mul>(&d)) {
            stack.insert(stack.end(), m->factors.rbegin(), m->factors.rend());
        } else if (auto* p = std::get_if<k::Pow>(&d)) {
            stack.push_back(p->exp);
            stack.push_back(p->base);
        }
    }
}

using RewriteMap = absl::flat_hash_map<ExprId, ExprId>;

ExprId rewrite_with_map(ExprId e, const RewriteMap& map, const ExprPool& pool,
                        absl::flat_hash_map<ExprId, ExprId>& memo) {
    if (auto it = map.find(e); it != map.end()) return it->second;
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    const k::ExprData& d = pool.node(e);
    ExprId out = e;
    if (auto* a = std::get_if<k::Add>(&d)) {
        std::vector<ExprId> ts;
        for (ExprId t : a->terms) ts.push_back(rewrite_with_map(t, map, pool, memo));
        out = simp(pool.add(std::move(ts)), pool);
    } else if (auto* m = std::get_if<k::Mul>(&d)) {
        std::vector<ExprId> fs;
        for (ExprId f : m->factors) fs.push_back(rewrite_with_map(f, map, pool, memo));
        out = simp(pool.mul(std::move(fs)), pool);
    } else if (auto* f = std::get_if<k::Func>(&d)) {
        std::vector<ExprId> as;
        for (ExprId x : f->args) as.push_back(rewrite_with_map(x, map, pool, memo));
        out = simp(pool.func(f->name, std::move(as)), pool);
    } else if (auto* p = std::get_if<k::Pow>(&d)) {
        ExprId b = rewrite_with_map(p->base, map, pool, memo);
        ExprId x = rewrite_with_map(p->exp, map, pool, memo);
        if (auto* bp = std::get_if<k::Pow>(&pool.node(b))) {
            ExprId z = simp(pool.mul({bp->exp, x}), pool);
            out = simp(pool.pow(bp->base, z), pool);
        } else {
            out = simp(pool.pow(b, x), pool);
        }
    }
    memo.emplace(e, out);
    return out;
}

struct OmegaPower {
    ExprId coeff;
    mpq_class q;
};

std::optional<OmegaPower> omega_power(ExprId e, ExprId omega, const ExprPool& pool) {
    if (e == omega) return OmegaPower{pool.integer(1), 1};
    const k::ExprData& d = pool.node(e);
    if (auto* m = std::get_if<k::Mul>(&d)) {
        mpq_class q = 0;
        std::vector<ExprId> others;
        bool any = false;
        for (ExprId f : m->factors) {
            if (auto fp = omega_power(f, omega, pool)) {
                any = true;
                q += fp->q;
                if (!k::is_integer_one(pool, fp->coeff)) others.push_back(fp->coeff);
            } else if (contains_var(f, omega, pool)) {
                // A factor that holds omega but is no power of it (a sum of
                // powers) is no coefficient: its growth is not omega-free.
                return std::nullopt;
            } else {
                others.push_back(f);
            }
        }
        if (!any) return std::nullopt;
        ExprId c = others.empty()       ? pool.integer(1)
                   : others.size() == 1 ? others[0]
                                        : simp(pool.mul(std::move(others)), pool);
        return OmegaPower{c, q};
    }
    if (auto* p = std::get_if<k::Pow>(&d)) {
        auto r = k::as_rational(pool, p->exp);
        if (!r) return std::nullopt;
        if (p->base == omega) return OmegaPower{pool.integer(1), *r};
        if (auto bp = omega_power(p->base, omega, pool))
            return OmegaPower{simp(pool.pow(bp->coeff, p->exp), pool), bp->q * *r};
    }
    return std::nullopt;
}

// sinh, cosh and tanh of arguments in var written through exp, so their
// growth is compared with the other exponentials.
ExprId hyperbolic_as_exp(ExprId root, ExprId var, const ExprPool& pool) {
    ExprId half = pool.rational(1, 2), minus_one = pool.integer(-1);
    auto pre = [](ExprId) -> std::optional<ExprId> { return std::nullopt; };
    auto post = [&](ExprId e, const std::vector<ExprId>& nk) -> std::optional<ExprId> {
        const auto* f = std::get_if<k::Func>(&pool.node(e));
        if (f == nullptr || f->args.size() != 1 || !occurs_in(nk[0], var, pool) ||
            (f->name != "sinh" && f->name != "cosh" && f->name != "tanh"))
            return std::nullopt;
        ExprId u = nk[0];
        ExprId ep = pool.func("exp", {u});
        ExprId em = pool.func("exp", {pool.mul({minus_one, u})});
        ExprId sum = pool.add({ep, em}), dif = pool.add({ep, pool.mul({minus_one, em})});
        if (f->name == "sinh") return pool.mul({half, dif});
        if (f->name == "cosh") return pool.mul({half, sum});
        return pool.mul({dif, pool.pow(sum, minus_one)});
    };
    return rewrite_bottom_up(root, pool, pre, post);
}

StrategyResult step_body(ExprId expr, ExprId var, const ExprPool& pool) {
    simplify::SimplifyConfig config;
    ExprId g = simplify::simplify_with(hyperbolic_as_exp(expr, var, pool), pool, simplify::exp_growth_rules(), config)
                   .value;
    std::vector<ExpTerm> found;
    collect_exp_terms(g, var, pool, found);
    if (found.empty()) {
        if (g == expr) return std::nullopt;
        auto l = lim(g, var, pool);
        if (!l) return std::unexpected(l.error());
        return *l;
    }
    // collect_exp_terms already keeps one pair per node.
    std::vector<ExpTerm>& pairs = found;
    if (pairs.size() > 1) {
        std::vector<bool> removed(pairs.size(), false);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            for (std::size_t j = 0; j < pairs.size() && !removed[i]; ++j) {
                if (j == i || pairs[i].arg == pairs[j].arg) continue;
                ExprId ratio = simp(pool.mul({pairs[i].arg, pool.pow(pairs[j].arg, pool.integer(-1))}), pool);
                auto l = lim(ratio, var, pool);
                if (l && is_literal_zero(*l, pool)) removed[i] = true;
            }
        }
        std::vector<ExpTerm> kept;
        for (std::size_t i = 0; i < pairs.size(); ++i)
            if (!removed[i]) kept.push_back(pairs[i]);
        if (kept.empty()) return std::nullopt;
        pairs = std::move(kept);
    }
    std::optional<ExprId> omega, t;
    for (const auto& p : pairs) {
        auto l = lim(p.arg, var, pool);
        if (!l) return std::unexpected(l.error());
        if (is_neg_infinity_product(*l, pool)) {
            omega = p.node;
            t = p.arg;
            break;
        }
    }
    if (!omega) {
        t = simp(pool.mul({pool.integer(-1), pairs[0].arg}), pool);
        omega = simp(pool.func("exp", {*t}), pool);
    }
    RewriteMap map;
    for (const auto& p : pairs) {
        if (p.node == *omega) {
            map.emplace(p.node, p.node);
            continue;
        }
        ExprId c = pool.integer(1);
        if (p.arg != *t) {
            auto l = lim(simp(pool.mul({p.arg, pool.pow(*t, pool.integer(-1))}), pool), var, pool);
            if (!l) return std::nullopt;
            c = *l;
        }
        map.emplace(p.node, simp(pool.pow(*omega, c), pool));
    }
    absl::flat_hash_map<ExprId, ExprId> memo;
    ExprId u = rewrite_with_map(g, map, pool, memo);
    ExprId x = 0;
    int w = 0;
    if (auto op = omega_power(u, *omega, pool)) {
        x = op->coeff;
        w = sgn(op->q);
    } else {
        // Expanded, a product such as (omega^-1 + 1)*omega shows its terms.
        ExprId ue = simplify::simplify_expanded(u, pool).value;
        auto tc = taylor_coefficients(ue, *omega, pool.integer(0), 8, pool);
        if (!tc) return std::nullopt;
        std::optional<std::size_t> first;
        zero::ZeroDecider z(pool);
        for (std::size_t i = 0; i < tc->coeffs.size() && !first; ++i) {
            ExprId c = simp(tc->coeffs[i], pool);
            zero::ZeroAnswer a = z.decide(c);
            // A coefficient not told from zero leaves the leading power open.
            if (a == zero::ZeroAnswer::Unknown) return std::nullopt;
            if (a == zero::ZeroAnswer::NonZero) {
                first = i;
                x = c;
            }
        }
        if (!first) return std::nullopt;
        std::int64_t ww = static_cast<std::int64_t>(*first) + tc->valuation;
        w = ww > 0 ? 1 : ww < 0 ? -1 : 0;
    }
    if (w > 0) return pool.integer(0);
    if (w < 0) {
        // An infinity of undecided sign is no answer, not a guess.
        auto s = sign_at_infinity(x, var, pool);
        if (!s) return std::nullopt;
        return signed_infinity(*s, pool);
    }
    auto l = lim(x, var, pool);
    if (!l) return std::unexpected(l.error());
    return *l;
}

}  // namespace

std::uint32_t gruntz_depth() { return t_gruntz_depth; }

StrategyResult gruntz_step(ExprId expr, ExprId var, const ExprPool& pool) {
    if (t_gruntz_depth >= kMaxGruntzNesting) return std::nullopt;
    NestingGuard guard;
    return step_body(expr, var, pool);
}

}  // namespace quenlith::calculus
