#include "calculus/limit_predicates.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "ball/ball_env.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/multipoly.hpp"
#include "poly/rational_function.hpp"
#include "simplify/engine.hpp"

namespace quenlith::calculus {

namespace k = kernel;

namespace {
struct SimplifyMemo {
    const ExprPool* pool = nullptr;
    absl::flat_hash_map<ExprId, ExprId> map;
};
thread_local SimplifyMemo* t_memo = nullptr;
}  // namespace

SimplifyMemoScope::SimplifyMemoScope(const ExprPool& pool) : owner_(t_memo == nullptr) {
    if (owner_) t_memo = new SimplifyMemo{&pool, {}};
}
SimplifyMemoScope::~SimplifyMemoScope() {
    if (owner_) {
        delete t_memo;
        t_memo = nullptr;
    }
}

ExprId simp(ExprId e, const ExprPool& pool) {
    SimplifyMemo* m = t_memo;
    if (m == nullptr || m->pool != &pool) return simplify::simplify(e, pool).value;
    if (auto it = m->map.find(e); it != m->map.end()) return it->second;
    ExprId r = simplify::simplify(e, pool).value;
    m->map.emplace(e, r);
    // The simplifier stops at a fixed point, so its answer is its own.
    m->map.emplace(r, r);
    return r;
}

namespace {

bool is_rational_zero(const ExprPool& pool, ExprId id) {
    return pool.with(id, [](const k::ExprData& d) {
        if (auto* i = std::get_if<k::Integer>(&d)) return i->value == 0;
        if (auto* r = std::get_if<k::Rational>(&d)) return r->value == 0;
        return false;
    });
}

// Children in field order for the walks that enter every node kind.
std::vector<ExprId> all_children(const k::ExprData& d) {
    return std::visit(
        [](const auto& n) -> std::vector<ExprId> {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, k::Add>) return n.terms;
            else if constexpr (std::is_same_v<T, k::Mul>) return n.factors;
            else if constexpr (std::is_same_v<T, k::Pow>) return {n.base, n.exp};
            else if constexpr (std::is_same_v<T, k::Func>) return n.args;
            else if constexpr (std::is_same_v<T, k::Predicate>) return n.args;
            else if constexpr (std::is_same_v<T, k::Piecewise>) {
                std::vector<ExprId> out;
                for (auto [c, v] : n.branches) {
                    out.push_back(c);
                    out.push_back(v);
                }
                out.push_back(n.default_value);
                return out;
            } else if constexpr (std::is_same_v<T, k::BigO>) return {n.arg};
            else return {};
        },
        d);
}

bool zero_division_walk(ExprId expr, const ExprPool& pool, bool singular) {
    absl::flat_hash_set<ExprId> seen;
    std::vector<ExprId> stack{expr};
    while (!stack.empty()) {
        ExprId e = stack.back();
        stack.pop_back();
        if (!seen.insert(e).second) continue;
        const k::ExprData& d = pool.node(e);
        if (auto* p = std::get_if<k::Pow>(&d)) {
            bool negative = pool.with(p->exp, [&](const k::ExprData& x) {
                if (auto* i = std::get_if<k::Integer>(&x)) return i->value < 0;
                if (singular)
                    if (auto* r = std::get_if<k::Rational>(&x)) return r->value < 0;
                return false;
            });
            if (negative && is_rational_zero(pool, simp(p->base, pool))) return true;
            stack.push_back(p->exp);
            stack.push_back(p->base);
        } else if (auto* a = std::get_if<k::Add>(&d)) {
            stack.insert(stack.end(), a->terms.rbegin(), a->terms.rend());
        } else if (auto* m = std::get_if<k::Mul>(&d)) {
            stack.insert(stack.end(), m->factors.rbegin(), m->factors.rend());
        } else if (auto* f = std::get_if<k::Func>(&d)) {
            if (singular && f->name == "log" && f->args.size() == 1 && is_rational_zero(pool, simp(f->args[0], pool)))
                return true;
            stack.insert(stack.end(), f->args.rbegin(), f->args.rend());
        }
    }
    return false;
}

}  // namespace

std::size_t expr_depth(ExprId expr, const ExprPool& pool, std::size_t cap) {
    absl::flat_hash_map<ExprId, std::size_t> depth;
    std::vector<std::pair<ExprId, bool>> stack{{expr, false}};
    while (!stack.empty()) {
        auto [e, expanded] = stack.back();
        stack.pop_back();
        if (depth.contains(e)) continue;
        std::vector<ExprId> kids = all_children(pool.node(e));
        if (!expanded) {
            if (stack.size() > cap) return cap + 1;
            stack.push_back({e, true});
            for (ExprId c : kids)
                if (!depth.contains(c)) stack.push_back({c, false});
            continue;
        }
        std::size_t d = 1;
        for (ExprId c : kids) d = std::max(d, depth[c] + 1);
        if (d > cap) return d;
        depth[e] = d;
    }
    return depth[expr];
}

bool contains_var(ExprId expr, ExprId var, const ExprPool& pool) {
    absl::flat_hash_set<ExprId> seen;
    std::vector<ExprId> stack{expr};
    while (!stack.empty()) {
        ExprId e = stack.back();
        stack.pop_back();
        if (e == var) return true;
        if (!seen.insert(e).second) continue;
        const k::ExprData& d = pool.node(e);
        if (auto* q = std::get_if<k::Forall>(&d)) {
            if (q->var != var) stack.push_back(q->body);
        } else if (auto* q2 = std::get_if<k::Exists>(&d)) {
            if (q2->var != var) stack.push_back(q2->body);
        } else if (auto* r = std::get_if<k::RootSum>(&d)) {
            if (r->var != var) stack.push_back(r->summand);
            stack.push_back(r->poly);
        } else {
            auto kids = all_children(d);
            stack.insert(stack.end(), kids.rbegin(), kids.rend());
        }
    }
    return false;
}

bool simplifies_to_zero(ExprId expr, const ExprPool& pool) {
    ExprId s = simp(expr, pool);
    for (;;) {
        if (is_rational_zero(pool, s)) return true;
        std::optional<ExprId> arg;
        for (const char* n : {"sin", "tan", "sinh"})
            if (!arg) arg = k::unary_func_arg(pool, s, n);
        if (!arg) return false;
        s = simp(*arg, pool);
    }
}

bool is_infinity(ExprId expr, const ExprPool& pool) {
    return pool.with(expr, [](const k::ExprData& d) {
        auto* s = std::get_if<k::Symbol>(&d);
        return s != nullptr && s->name == "\u221e" &&
               (s->domain == k::Domain::Positive || s->domain == k::Domain::Real);
    });
}

bool is_neg_infinity(ExprId expr, const ExprPool& pool) {
    auto* m = std::get_if<k::Mul>(&pool.node(expr));
    if (m == nullptr || m->factors.size() != 2) return false;
    ExprId minus_one = pool.integer(-1);
    return (m->factors[0] == minus_one && is_infinity(m->factors[1], pool)) ||
           (m->factors[1] == minus_one && is_infinity(m->factors[0], pool));
}

bool is_log_of(ExprId expr, ExprId var, const ExprPool& pool) {
    auto a = k::unary_func_arg(pool, expr, "log");
    return a && *a == var;
}

bool has_zero_division(ExprId expr, const ExprPool& pool) { return zero_division_walk(expr, pool, false); }
bool has_singular_value(ExprId expr, const ExprPool& pool) { return zero_division_walk(expr, pool, true); }

std::optional<int> sign_of(ExprId expr, const ExprPool& pool) {
    const k::ExprData& d = pool.node(expr);
    if (auto* i = std::get_if<k::Integer>(&d)) {
        int s = sgn(i->value);
        return s == 0 ? std::nullopt : std::optional<int>(s);
    }
    if (auto* r = std::get_if<k::Rational>(&d)) {
        int s = sgn(r->value);
        return s == 0 ? std::nullopt : std::optional<int>(s);
    }
    if (auto* m = std::get_if<k::Mul>(&d)) {
        int s = 1;
        for (ExprId f : m->factors) {
            auto fs = sign_of(f, pool);
            if (!fs) return std::nullopt;
            s *= *fs;
        }
        return s;
    }
    if (auto* p = std::get_if<k::Pow>(&d)) {
        auto n = k::as_integer(pool, p->exp);
        if (n && mpz_even_p(n->get_mpz_t())) return 1;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> decided_sign(ExprId expr, const ExprPool& pool) {
    if (auto s = sign_of(expr, pool)) return s;
    std::set<std::string> names;
    k::collect_symbol_names(pool, expr, names);
    if (!names.empty()) return std::nullopt;
    ball::BallEnv env(128);
    auto b = env.eval(expr, pool);
    if (!b) return std::nullopt;
    if (b->lo_f64() > 0) return 1;
    if (b->hi_f64() < 0) return -1;
    return std::nullopt;
}

ExprId neg_infinity(const ExprPool& pool) { return pool.mul({pool.integer(-1), pool.pos_infinity()}); }

std::vector<ExprId> flatten_mul_factors(ExprId expr, const ExprPool& pool) {
    std::vector<ExprId> out;
    std::vector<ExprId> stack{expr};
    while (!stack.empty()) {
        ExprId e = stack.back();
        stack.pop_back();
        if (auto* m = std::get_if<k::Mul>(&pool.node(e)))
            stack.insert(stack.end(), m->factors.rbegin(), m->factors.rend());
        else
            out.push_back(e);
    }
    return out;
}

namespace {
ExprId product_of(std::vector<ExprId> list, const ExprPool& pool) {
    if (list.empty()) return pool.integer(1);
    if (list.size() == 1) return list[0];
    return pool.mul(std::move(list));
}
}  // namespace

std::pair<ExprId, ExprId> split_num_den(ExprId expr, const ExprPool& pool) {
    std::vector<ExprId> num, den;
    static const mpz_class kBound = mpz_class(1) << 32;
    for (ExprId f : flatten_mul_factors(expr, pool)) {
        auto* p = std::get_if<k::Pow>(&pool.node(f));
        std::optional<mpz_class> n = p ? k::as_integer(pool, p->exp) : std::nullopt;
        if (!n) {
            num.push_back(f);
        } else if (*n < 0 && -*n < kBound) {
            den.push_back(pool.pow(p->base, pool.integer_big(-*n)));
        } else if (*n == 0) {
            num.push_back(pool.integer(1));
        } else {
            num.push_back(f);
        }
    }
    return {product_of(std::move(num), pool), product_of(std::move(den), pool)};
}

ExprId simplified_quotient(ExprId a, ExprId b, const ExprPool& pool) {
    return simp(pool.mul({a, pool.pow(b, pool.integer(-1))}), pool);
}

ExprId eval_at_point(ExprId expr, ExprId var, ExprId point, const ExprPool& pool) {
    k::SubsMap m;
    m.emplace(var, point);
    return fold_special_values(simp(k::subs(expr, m, pool), pool), pool);
}

ExprId fold_special_values(ExprId expr, const ExprPool& pool) {
    ExprId s = simp(expr, pool);
    const k::ExprData& d = pool.node(s);
    if (auto* a = std::get_if<k::Add>(&d)) {
        std::vector<ExprId> terms;
        for (ExprId t : a->terms) terms.push_back(fold_special_values(t, pool));
        return simp(pool.add(std::move(terms)), pool);
    }
    if (auto* m = std::get_if<k::Mul>(&d)) {
        std::vector<ExprId> fs;
        for (ExprId f : m->factors) fs.push_back(fold_special_values(f, pool));
        return simp(pool.mul(std::move(fs)), pool);
    }
    if (auto* p = std::get_if<k::Pow>(&d)) {
        ExprId b = fold_special_values(p->base, pool);
        ExprId x = fold_special_values(p->exp, pool);
        auto q = k::as_rational(pool, simp(b, pool));
        if (q && *q == 1) return pool.integer(1);
        return simp(pool.pow(b, x), pool);
    }
    if (auto* f = std::get_if<k::Func>(&d)) {
        std::vector<ExprId> args;
        for (ExprId x : f->args) args.push_back(fold_special_values(x, pool));
        if (args.size() == 1 && simplifies_to_zero(args[0], pool)) {
            if (f->name == "sinh" || f->name == "sin" || f->name == "tan") return pool.integer(0);
            if (f->name == "cosh" || f->name == "cos" || f->name == "exp") return pool.integer(1);
        }
        return simp(pool.func(f->name, std::move(args)), pool);
    }
    return s;
}

ExprId merge_nested_powers(ExprId expr, const ExprPool& pool) {
    const k::ExprData& d = pool.node(expr);
    if (auto* a = std::get_if<k::Add>(&d)) {
        std::vector<ExprId> terms;
        for (ExprId t : a->terms) terms.push_back(merge_nested_powers(t, pool));
        return pool.add(std::move(terms));
    }
    if (auto* m = std::get_if<k::Mul>(&d)) {
        std::vector<ExprId> fs;
        for (ExprId f : m->factors) fs.push_back(merge_nested_powers(f, pool));
        return pool.mul(std::move(fs));
    }
    if (auto* f = std::get_if<k::Func>(&d)) {
        std::vector<ExprId> args;
        for (ExprId x : f->args) args.push_back(merge_nested_powers(x, pool));
        return pool.func(f->name, std::move(args));
    }
    if (auto* p = std::get_if<k::Pow>(&d)) {
        ExprId g = merge_nested_powers(p->base, pool);
        ExprId h = merge_nested_powers(p->exp, pool);
        auto n = k::as_integer(pool, h);
        if (n) {
            if (auto* inner = std::get_if<k::Pow>(&pool.node(g))) {
                if (auto m = k::as_integer(pool, inner->exp))
                    return pool.pow(merge_nested_powers(inner->base, pool), pool.integer_big(*m * *n));
            }
        }
        return pool.pow(g, h);
    }
    return expr;
}

ExprId rationalise_in(ExprId expr, ExprId t, const ExprPool& pool) {
    auto [num, den] = split_num_den(expr, pool);
    bool den_one = den == pool.integer(1);
    for (int kk = den_one ? 1 : 0; kk <= 40; ++kk) {
        ExprId tk = pool.pow(t, pool.integer(kk));
        ExprId h = simplify::simplify_expanded(pool.mul({tk, num}), pool).value;
        ExprId m = simplify::simplify_expanded(pool.mul({tk, den}), pool).value;
        auto hn = poly::poly_normal(h, {t}, pool);
        if (!hn) continue;
        auto mn = poly::poly_normal(m, {t}, pool);
        if (!mn) continue;
        auto rf = poly::RationalFunction::from_symbolic(*hn, *mn, {t}, pool);
        if (!rf) continue;
        return simp(pool.mul({rf->numer.to_expr(pool), pool.pow(rf->denom.to_expr(pool), pool.integer(-1))}), pool);
    }
    return expr;
}

}  // namespace quenlith::calculus
