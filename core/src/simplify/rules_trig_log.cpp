#include <absl/container/flat_hash_map.h>
#include <gmpxx.h>
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "kernel/views.hpp"
#include "simplify/rules.hpp"

namespace quenlith::simplify {

using namespace kernel;

std::optional<ExprId> is_negation(ExprId id, const ExprPool& pool) {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr) return std::nullopt;
    for (std::size_t i = 0; i < m->factors.size(); ++i) {
        if (!is_integer_minus_one(pool, m->factors[i])) continue;
        std::vector<ExprId> rest;
        rest.reserve(m->factors.size() - 1);
        for (std::size_t j = 0; j < m->factors.size(); ++j) {
            if (j != i) rest.push_back(m->factors[j]);
        }
        if (rest.empty()) return pool.integer(1);
        if (rest.size() == 1) return rest[0];
        return pool.mul(std::move(rest));
    }
    return std::nullopt;
}

std::optional<Rewrite> SinNeg::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, "sin");
    if (!a) return std::nullopt;
    auto u = is_negation(*a, pool);
    if (!u) return std::nullopt;
    return fired(kName, id, pool.mul({pool.integer(-1), pool.func("sin", {*u})}));
}

std::optional<Rewrite> CosNeg::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, "cos");
    if (!a) return std::nullopt;
    auto u = is_negation(*a, pool);
    if (!u) return std::nullopt;
    return fired(kName, id, pool.func("cos", {*u}));
}

std::optional<Rewrite> TanExpand::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, "tan");
    if (!a) return std::nullopt;
    ExprId p = pool.pow(pool.func("cos", {*a}), pool.integer(-1));
    return fired(kName, id, pool.mul({pool.func("sin", {*a}), p}));
}

namespace {

// The argument of f when t is f(a)^2.
std::optional<ExprId> squared_arg(ExprId t, std::string_view f, const ExprPool& pool) {
    const auto* p = std::get_if<Pow>(&pool.node(t));
    if (p == nullptr || !is_integer_two(pool, p->exp)) return std::nullopt;
    return unary_func_arg(pool, p->base, f);
}

}  // namespace

std::optional<Rewrite> SinSqPlusCosSq::apply(ExprId id, const ExprPool& pool) const {
    const auto* a = std::get_if<Add>(&pool.node(id));
    if (a == nullptr) return std::nullopt;
    const auto& terms = a->terms;
    std::size_t i = 0;
    std::optional<ExprId> arg;
    for (; i < terms.size(); ++i) {
        if ((arg = squared_arg(terms[i], "sin", pool))) break;
    }
    if (!arg) return std::nullopt;
    std::size_t j = 0;
    for (; j < terms.size(); ++j) {
        auto c = squared_arg(terms[j], "cos", pool);
        if (c && *c == *arg) break;
    }
    if (j == terms.size()) return std::nullopt;
    std::vector<ExprId> rest;
    for (std::size_t k = 0; k < terms.size(); ++k) {
        if (k != i && k != j) rest.push_back(terms[k]);
    }
    if (rest.empty()) return fired(kName, id, pool.integer(1));
    rest.push_back(pool.integer(1));
    return fired(kName, id, pool.add(std::move(rest)));
}

bool is_known_real(ExprId id, const ExprPool& pool) {
    absl::flat_hash_map<ExprId, bool> memo;
    return is_known_real(id, pool, memo);
}

bool is_known_real(ExprId id, const ExprPool& pool, absl::flat_hash_map<ExprId, bool>& real) {
    // Post-order over the DAG with an explicit stack: a node is decided
    // once its children are.
    std::vector<std::pair<ExprId, bool>> stack{{id, false}};
    auto children = [&](ExprId e) -> std::optional<std::vector<ExprId>> {
        const ExprData& d = pool.node(e);
        if (const auto* a = std::get_if<Add>(&d)) return a->terms;
        if (const auto* m = std::get_if<Mul>(&d)) return m->factors;
        if (const auto* p = std::get_if<Pow>(&d)) {
            if (pool.tag(p->exp) != Tag::Integer) return std::nullopt;
            return std::vector<ExprId>{p->base};
        }
        if (const auto* f = std::get_if<Func>(&d)) {
            static constexpr std::array<std::string_view, 4> kRealToReal{"exp", "sin", "cos", "atan"};
            if (f->args.size() != 1 || std::find(kRealToReal.begin(), kRealToReal.end(), f->name) == kRealToReal.end())
                return std::nullopt;
            return f->args;
        }
        return std::vector<ExprId>{};
    };
    auto leaf_real = [&](ExprId e) {
        const ExprData& d = pool.node(e);
        if (const auto* s = std::get_if<Symbol>(&d)) return s->domain != Domain::Complex && s->commutative;
        return std::holds_alternative<Integer>(d) || std::holds_alternative<Rational>(d) ||
               std::holds_alternative<Float>(d);
    };
    while (!stack.empty()) {
        auto [e, expanded] = stack.back();
        if (real.contains(e)) {
            stack.pop_back();
            continue;
        }
        auto kids = children(e);
        if (!kids) {
            stack.pop_back();
            real.emplace(e, false);
            continue;
        }
        if (kids->empty()) {
            stack.pop_back();
            real.emplace(e, leaf_real(e));
            continue;
        }
        if (!expanded) {
            stack.back().second = true;
            for (ExprId k : *kids) stack.emplace_back(k, false);
            continue;
        }
        stack.pop_back();
        bool all = std::all_of(kids->begin(), kids->end(), [&](ExprId k) { return real.at(k); });
        real.emplace(e, all);
        if (!all) return false;
    }
    return real.at(id);
}

std::optional<Rewrite> LogOfExp::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, "log");
    if (!a) return std::nullopt;
    auto x = unary_func_arg(pool, *a, "exp");
    if (!x) return std::nullopt;
    // log(exp(z)) = z only while Im z lies in (-pi, pi]: log(exp(4i)) is
    // (4 - 2pi)i.
    if (!is_known_real(*x, pool)) return std::nullopt;
    return fired(kName, id, *x);
}

std::optional<Rewrite> ExpOfLog::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, "exp");
    if (!a) return std::nullopt;
    auto x = unary_func_arg(pool, *a, "log");
    if (!x) return std::nullopt;
    return fired(kName, id, *x);
}

namespace {

// The sign of a number read off the node: a number, an integer power of one,
// or a product of such. Nothing for any other node.
std::optional<int> number_sign(ExprId id, const ExprPool& pool, int depth = 0) {
    const ExprData& d = pool.node(id);
    if (const auto* n = std::get_if<Integer>(&d)) return sgn(n->value);
    if (const auto* q = std::get_if<Rational>(&d)) return sgn(q->value);
    if (const auto* f = std::get_if<Float>(&d)) {
        if (mpfr_nan_p(f->value.get())) return std::nullopt;
        return mpfr_sgn(f->value.get());
    }
    if (depth >= 8) return std::nullopt;
    if (const auto* p = std::get_if<Pow>(&d)) {
        const auto* n = std::get_if<Integer>(&pool.node(p->exp));
        if (n == nullptr) return std::nullopt;
        auto b = number_sign(p->base, pool, depth + 1);
        if (!b) return std::nullopt;
        if (*b == 0) return sgn(n->value) > 0 ? std::optional<int>(0) : std::nullopt;
        return (*b < 0 && mpz_odd_p(n->value.get_mpz_t())) ? -1 : 1;
    }
    if (const auto* m = std::get_if<Mul>(&d)) {
        int sign = 1;
        for (ExprId f : m->factors) {
            auto s = number_sign(f, pool, depth + 1);
            if (!s) return std::nullopt;
            sign *= *s;
        }
        return sign;
    }
    return std::nullopt;
}

// Whether the side condition Positive(e) of a logarithm rule is known false:
// the rewrite would then hold under no value of the symbols (log(-2·x) is not
// log(-2) + log(x)).
bool known_not_positive(ExprId e, const ExprPool& pool) {
    auto s = number_sign(e, pool);
    return s && *s <= 0;
}

}  // namespace

std::optional<Rewrite> LogOfProduct::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, "log");
    if (!a) return std::nullopt;
    const auto* m = std::get_if<Mul>(&pool.node(*a));
    if (m == nullptr || m->factors.size() < 2) return std::nullopt;
    for (ExprId f : m->factors)
        if (known_not_positive(f, pool)) return std::nullopt;
    std::vector<ExprId> logs;
    std::vector<SideCondition> conditions;
    for (ExprId f : m->factors) {
        logs.push_back(pool.func("log", {f}));
        conditions.push_back(SideCondition::positive(f));
    }
    ExprId out = pool.add(std::move(logs));
    DerivationLog log;
    log.push_back(RewriteStep{std::string(kName), id, out, std::move(conditions)});
    return Rewrite{out, std::move(log)};
}

std::optional<Rewrite> LogOfPow::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, "log");
    if (!a) return std::nullopt;
    const auto* p = std::get_if<Pow>(&pool.node(*a));
    if (p == nullptr || known_not_positive(p->base, pool)) return std::nullopt;
    ExprId out = pool.mul({p->exp, pool.func("log", {p->base})});
    // log(b^e) = e·log(b) fails for b < 0 with even e: the step says what it assumed.
    DerivationLog log;
    log.push_back(RewriteStep{std::string(kName), id, out, {SideCondition::positive(p->base)}});
    return Rewrite{out, std::move(log)};
}

}  // namespace quenlith::simplify
