#include "integrate/risch/exp_case.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <variant>

#include "integrate/risch/walk.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::risch {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

bool free_of(ExprId e, ExprId var, const ExprPool& pool) { return poly::is_free_of(e, var, pool); }

std::optional<ExprId> exp1_arg(const ExprPool& pool, ExprId e) { return kernel::unary_func_arg(pool, e, "exp"); }

// Denominators of a rational exponent that fit in 64 bits, 2 and above.
std::optional<std::int64_t> radical_index(const ExprPool& pool, ExprId exp) {
    const auto* r = std::get_if<kernel::Rational>(&pool.node(exp));
    if (r == nullptr) return std::nullopt;
    const mpz_class& q = r->value.get_den();
    if (!mpz_fits_slong_p(q.get_mpz_t()) || q < 2) return std::nullopt;
    return q.get_si();
}

struct DegreeWalk {
    ExprId var;
    const ExprPool& pool;
    absl::flat_hash_map<ExprId, std::optional<std::uint32_t>> memo;

    std::optional<std::uint32_t> run(ExprId e) {
        if (auto it = memo.find(e); it != memo.end()) return it->second;
        auto r = compute(e);
        memo.emplace(e, r);
        return r;
    }
    std::optional<std::uint32_t> compute(ExprId e) {
        if (e == var) return 1;
        if (free_of(e, var, pool)) return 0;
        const auto& d = pool.node(e);
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (p->base == var) {
                auto k = kernel::as_integer(pool, p->exp);
                if (!k || *k < 0 || *k > 0xFFFFFFFFu) return std::nullopt;
                return static_cast<std::uint32_t>(k->get_ui());
            }
            if (free_of(p->base, var, pool)) return 0;
            return std::nullopt;
        }
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            std::uint64_t sum = 0;
            for (ExprId f : m->factors) {
                auto k = run(f);
                if (!k) return std::nullopt;
                sum += *k;
                if (sum > 0xFFFFFFFFu) return std::nullopt;
            }
            return static_cast<std::uint32_t>(sum);
        }
        if (const auto* a = std::get_if<kernel::Add>(&d)) {
            std::uint32_t best = 0;
            for (ExprId t : a->terms) {
                auto k = run(t);
                if (!k) return std::nullopt;
                best = std::max(best, *k);
            }
            return best;
        }
        return std::nullopt;
    }
};

bool var_radical(ExprId e, ExprId var, const ExprPool& pool, absl::flat_hash_map<ExprId, bool>& memo) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    bool r = false;
    const auto& d = pool.node(e);
    if (const auto* a = std::get_if<kernel::Add>(&d)) {
        for (ExprId t : a->terms)
            if ((r = var_radical(t, var, pool, memo))) break;
    } else if (const auto* m = std::get_if<kernel::Mul>(&d)) {
        for (ExprId t : m->factors)
            if ((r = var_radical(t, var, pool, memo))) break;
    } else if (auto s = kernel::unary_func_arg(pool, e, "sqrt")) {
        r = !free_of(*s, var, pool);
    } else if (const auto* p = std::get_if<kernel::Pow>(&d)) {
        if (std::holds_alternative<kernel::Rational>(pool.node(p->exp))) r = !free_of(p->base, var, pool);
        else r = var_radical(p->base, var, pool, memo);
    }
    memo.emplace(e, r);
    return r;
}

struct ExpNeed {
    ExprId var;
    const ExprPool& pool;
    DegreeWalk deg{var, pool, {}};
    absl::flat_hash_map<ExprId, bool> memo;
    absl::flat_hash_map<ExprId, bool> radical_memo;

    bool run(ExprId e) {
        if (auto it = memo.find(e); it != memo.end()) return it->second;
        bool r = compute(e);
        memo.emplace(e, r);
        return r;
    }
    bool compute(ExprId e) {
        const auto& d = pool.node(e);
        if (const auto* a = std::get_if<kernel::Add>(&d))
            return std::any_of(a->terms.begin(), a->terms.end(), [&](ExprId t) { return run(t); });
        if (const auto* p = std::get_if<kernel::Pow>(&d)) return run(p->base) || run(p->exp);
        if (auto u = exp1_arg(pool, e)) {
            if (free_of(*u, var, pool)) return false;
            auto k = deg.run(*u);
            return !(k && *k <= 1);
        }
        if (const auto* m = std::get_if<kernel::Mul>(&d)) return product(*m);
        return false;
    }
    bool product(const kernel::Mul& m) {
        bool n = false, h = false, ex = false, v = false, den = false;
        std::uint32_t maxdeg = 0;
        for (ExprId f : m.factors) {
            if (auto u = exp1_arg(pool, f)) {
                if (free_of(*u, var, pool)) continue;
                auto k = deg.run(*u);
                if (!k || *k >= 2) n = true;
                else {
                    h = true;
                    if (*u == var) ex = true;
                }
                continue;
            }
            if (f == var) v = true;
            if (auto k = deg.run(f)) {
                maxdeg = std::max(maxdeg, *k);
            } else if (const auto* p = std::get_if<kernel::Pow>(&pool.node(f))) {
                auto k2 = kernel::as_i64(pool, p->exp);
                if (k2 && *k2 < 0 && !free_of(p->base, var, pool)) den = true;
            }
        }
        if (n) return true;
        if (h && (maxdeg >= 2 || den)) return true;
        if (h && maxdeg == 1 && !(ex && v)) return true;
        if (h && std::any_of(m.factors.begin(), m.factors.end(),
                             [&](ExprId f) { return var_radical(f, var, pool, radical_memo); }))
            return true;
        return std::any_of(m.factors.begin(), m.factors.end(), [&](ExprId f) { return run(f); });
    }
};

}  // namespace

std::optional<std::uint32_t> poly_degree_in(ExprId expr, ExprId var, const ExprPool& pool) {
    DegreeWalk w{var, pool, {}};
    return w.run(expr);
}

bool contains_var_radical(ExprId expr, ExprId var, const ExprPool& pool) {
    absl::flat_hash_map<ExprId, bool> memo;
    return var_radical(expr, var, pool, memo);
}

bool needs_risch_exp_case(ExprId expr, ExprId var, const ExprPool& pool) {
    ExpNeed w{var, pool};
    return w.run(expr);
}

void collect_polynomial_radicals_rec(ExprId expr, ExprId var, const ExprPool& pool, std::vector<PolyRadical>& out) {
    // Each node is looked at once: a repeated occurrence would only add a
    // duplicate, which the caller removes anyway.
    auto radicand = [&](ExprId b) -> std::optional<poly::QPoly> {
        auto q = poly::expr_to_qpoly(b, var, pool);
        if (!q || poly::qpoly_degree(*q) < 1) return std::nullopt;
        return q;
    };
    walk_once(expr, pool, [&](ExprId, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (auto q = radical_index(pool, p->exp)) {
                if (auto r = radicand(p->base)) {
                    out.push_back({*q, std::move(*r)});
                    return false;
                }
            }
            stack.push_back(p->base);
        } else if (const auto* f = std::get_if<kernel::Func>(&d)) {
            if (f->args.size() == 1 && (f->name == "sqrt" || f->name == "cbrt"))
                if (auto r = radicand(f->args[0])) out.push_back({f->name == "sqrt" ? 2 : 3, std::move(*r)});
        }
        return false;
    });
}

std::optional<PolyRadical> collect_polynomial_radicals(ExprId expr, ExprId var, const ExprPool& pool) {
    std::vector<PolyRadical> all;
    collect_polynomial_radicals_rec(expr, var, pool, all);
    std::vector<PolyRadical> distinct;
    for (auto& r : all)
        if (std::none_of(distinct.begin(), distinct.end(), [&](const PolyRadical& s) {
                return s.n == r.n && poly::qpoly_eq(s.radicand, r.radicand);
            }))
            distinct.push_back(std::move(r));
    if (distinct.size() != 1) return std::nullopt;
    return std::move(distinct[0]);
}

}  // namespace quenlith::integrate::risch
