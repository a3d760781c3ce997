#include <algorithm>
#include <vector>

#include "kernel/views.hpp"
#include "simplify/rules.hpp"
#include "zero/definedness.hpp"

namespace quenlith::simplify {

using namespace kernel;

namespace {

// Splices the arguments of every argument of the same kind, one level deep.
template <class Node>
std::optional<std::vector<ExprId>> splice_one_level(std::span<const ExprId> args, const ExprPool& pool) {
    bool any = false;
    for (ExprId a : args) {
        if (std::holds_alternative<Node>(pool.node(a))) {
            any = true;
            break;
        }
    }
    if (!any) return std::nullopt;
    std::vector<ExprId> out;
    out.reserve(args.size() + 8);
    for (ExprId a : args) {
        if (const auto* inner = std::get_if<Node>(&pool.node(a))) {
            const auto& sub = [&]() -> std::span<const ExprId> {
                if constexpr (std::is_same_v<Node, Add>) return inner->terms;
                else return inner->factors;
            }();
            out.insert(out.end(), sub.begin(), sub.end());
        } else {
            out.push_back(a);
        }
    }
    return out;
}

// Removes every argument that is the Integer `value`; nothing when none is.
std::optional<std::vector<ExprId>> without_integer(std::span<const ExprId> args, long value,
                                                   const ExprPool& pool) {
    if (std::none_of(args.begin(), args.end(), [&](ExprId a) { return is_integer_value(pool, a, value); }))
        return std::nullopt;
    std::vector<ExprId> kept;
    kept.reserve(args.size());
    for (ExprId a : args) {
        if (!is_integer_value(pool, a, value)) kept.push_back(a);
    }
    if (kept.size() == args.size()) return std::nullopt;
    return kept;
}

}  // namespace

std::optional<Rewrite> FlattenMul::apply(ExprId id, const ExprPool& pool) const {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr) return std::nullopt;
    auto flat = splice_one_level<Mul>(m->factors, pool);
    if (!flat) return std::nullopt;
    ExprId out = pool.mul(std::move(*flat));
    return Rewrite{out, single_step_log(kName, id, out)};
}

std::optional<Rewrite> FlattenAdd::apply(ExprId id, const ExprPool& pool) const {
    const auto* a = std::get_if<Add>(&pool.node(id));
    if (a == nullptr) return std::nullopt;
    auto flat = splice_one_level<Add>(a->terms, pool);
    if (!flat) return std::nullopt;
    ExprId out = pool.add(std::move(*flat));
    return Rewrite{out, single_step_log(kName, id, out)};
}

std::optional<Rewrite> MulZero::apply(ExprId id, const ExprPool& pool) const {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr) return std::nullopt;
    bool zero = false;
    for (ExprId f : m->factors) zero = zero || is_integer_zero(pool, f);
    if (!zero) return std::nullopt;
    // 0 · 0^(-k), 0·∞ and 0·log(0) have no value, however deep the factor
    // holds the undefined part.
    for (ExprId f : m->factors) {
        if (!is_integer_zero(pool, f) && zero::known_undefined(f, pool)) return std::nullopt;
    }
    ExprId out = pool.integer(0);
    return Rewrite{out, single_step_log(kName, id, out)};
}

std::optional<Rewrite> AddZero::apply(ExprId id, const ExprPool& pool) const {
    const auto* a = std::get_if<Add>(&pool.node(id));
    if (a == nullptr) return std::nullopt;
    auto kept = without_integer(a->terms, 0, pool);
    if (!kept) return std::nullopt;
    ExprId out = kept->empty() ? pool.integer(0) : kept->size() == 1 ? (*kept)[0] : pool.add(std::move(*kept));
    return Rewrite{out, single_step_log(kName, id, out)};
}

std::optional<Rewrite> MulOne::apply(ExprId id, const ExprPool& pool) const {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr) return std::nullopt;
    auto kept = without_integer(m->factors, 1, pool);
    if (!kept) return std::nullopt;
    ExprId out = kept->empty() ? pool.integer(1) : kept->size() == 1 ? (*kept)[0] : pool.mul(std::move(*kept));
    return Rewrite{out, single_step_log(kName, id, out)};
}

std::optional<Rewrite> PowZero::apply(ExprId id, const ExprPool& pool) const {
    const auto* p = std::get_if<Pow>(&pool.node(id));
    if (p == nullptr || !is_integer_zero(pool, p->exp) || is_integer_zero(pool, p->base)) return std::nullopt;
    ExprId out = pool.integer(1);
    DerivationLog log;
    log.push_back(RewriteStep{std::string(kName), id, out, {SideCondition::non_zero(p->base)}});
    return Rewrite{out, std::move(log)};
}

std::optional<Rewrite> PowOne::apply(ExprId id, const ExprPool& pool) const {
    const auto* p = std::get_if<Pow>(&pool.node(id));
    if (p == nullptr || !is_integer_one(pool, p->exp)) return std::nullopt;
    ExprId out = p->base;
    return Rewrite{out, single_step_log(kName, id, out)};
}

}  // namespace quenlith::simplify
