/*
 * Rewrites sums, products and powers whose result can be read from their structure: nested sums
 * and products are flattened, integer 0 terms and 1 factors dropped, products holding 0 reduced to
 * 0, and exponents 0 and 1 resolved. Each rule looks up the node behind the id, gives nullopt when
 * its pattern is absent, and otherwise returns the replacement with a log of the step. The
 * flattening rules share one helper, and the rules that drop a neutral element share another.
 * Rules that would discard an operand first ask whether it has a value.
 */
#include <algorithm>
#include <span>
#include <type_traits>

#include "kernel/views.hpp"
#include "simplify/rules.hpp"
#include "zero/definedness.hpp"

namespace quenlith::simplify {

using namespace kernel;

namespace {

template <class Node>
std::span<const ExprId> list_of(const Node& n) {
    // The branch not taken is never instantiated, so a node type needs only the member its own
    // branch names; anything but Add must have `factors`.
    if constexpr (std::is_same_v<Node, Add>) return n.terms;
    else return n.factors;
}

// Splices the arguments of every argument of the same kind, one level deep,
// into `out`; false when no argument is of that kind.
template <class Node>
bool splice_one_level(std::span<const ExprId> args, const ExprPool& pool, IdBuffer& out) {
    // Each argument is read once: the first of the kind is kept from the search.
    std::size_t at = 0;
    const Node* inner = nullptr;
    for (; at < args.size(); ++at)
        if ((inner = std::get_if<Node>(&pool.node(args[at]))) != nullptr) break;
    // Nothing has been pushed yet, so a miss leaves `out` untouched.
    if (inner == nullptr) return false;
    for (std::size_t i = 0; i < at; ++i) out.push_back(args[i]);
    // The inner arguments take the place of their parent, which keeps the order: a·(b·c)·d gives
    // a, b, c, d. In a·(b·(c·d)) the product c·d stays nested until the rule is applied again.
    for (ExprId k : list_of(*inner)) out.push_back(k);
    for (std::size_t i = at + 1; i < args.size(); ++i) {
        if (const auto* more = std::get_if<Node>(&pool.node(args[i]))) {
            for (ExprId k : list_of(*more)) out.push_back(k);
        } else {
            out.push_back(args[i]);
        }
    }
    return true;
}

// Copies the arguments other than the Integer `value` into `kept`; false
// when none is that Integer.
bool without_integer(std::span<const ExprId> args, long value, const ExprPool& pool, IdBuffer& kept) {
    auto first = std::find_if(args.begin(), args.end(), [&](ExprId a) { return is_integer_value(pool, a, value); });
    if (first == args.end()) return false;
    for (auto it = args.begin(); it != first; ++it) kept.push_back(*it);
    // Later duplicates go too, so 1·x·1 leaves only x.
    for (auto it = first + 1; it != args.end(); ++it) {
        if (!is_integer_value(pool, *it, value)) kept.push_back(*it);
    }
    return true;
}

}  // namespace

std::optional<Rewrite> FlattenMul::apply(ExprId id, const ExprPool& pool) const {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr) return std::nullopt;
    IdBuffer flat;
    if (!splice_one_level<Mul>(m->factors, pool, flat)) return std::nullopt;
    ExprId out = pool.mul(std::span<const ExprId>(flat));
    return Rewrite{out, single_step_log(kName, id, out)};
}

std::optional<Rewrite> FlattenAdd::apply(ExprId id, const ExprPool& pool) const {
    const auto* a = std::get_if<Add>(&pool.node(id));
    if (a == nullptr) return std::nullopt;
    IdBuffer flat;
    if (!splice_one_level<Add>(a->terms, pool, flat)) return std::nullopt;
    ExprId out = pool.add(std::span<const ExprId>(flat));
    return Rewrite{out, single_step_log(kName, id, out)};
}

std::optional<Rewrite> MulZero::apply(ExprId id, const ExprPool& pool) const {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr) return std::nullopt;
    const std::span<const ExprId> fs = m->factors;
    std::size_t zero_at = 0;
    while (zero_at < fs.size() && !is_integer_zero(pool, fs[zero_at])) ++zero_at;
    if (zero_at == fs.size()) return std::nullopt;
    // 0 · 0^(-k), 0·∞ and 0·log(0) have no value, however deep the factor
    // holds the undefined part. The factors before the first 0 were read
    // above and are none.
    for (std::size_t i = 0; i < fs.size(); ++i) {
        // Further zeros need no question; any other factor not shown to have a value keeps the
        // whole product as it is.
        if (i == zero_at || (i > zero_at && is_integer_zero(pool, fs[i]))) continue;
        if (!zero::has_value(fs[i], pool)) return std::nullopt;
    }
    ExprId out = pool.integer(0);
    return Rewrite{out, single_step_log(kName, id, out)};
}

std::optional<Rewrite> AddZero::apply(ExprId id, const ExprPool& pool) const {
    const auto* a = std::get_if<Add>(&pool.node(id));
    if (a == nullptr) return std::nullopt;
    IdBuffer kept;
    if (!without_integer(a->terms, 0, pool, kept)) return std::nullopt;
    // 0 + 0 leaves nothing and becomes 0, 0 + x becomes x itself rather than a sum of one term,
    // and 0 + x + y becomes x + y.
    ExprId out = kept.empty() ? pool.integer(0) : kept.size() == 1 ? kept[0] : pool.add(std::span<const ExprId>(kept));
    return Rewrite{out, single_step_log(kName, id, out)};
}

std::optional<Rewrite> MulOne::apply(ExprId id, const ExprPool& pool) const {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr) return std::nullopt;
    IdBuffer kept;
    if (!without_integer(m->factors, 1, pool, kept)) return std::nullopt;
    ExprId out = kept.empty() ? pool.integer(1) : kept.size() == 1 ? kept[0] : pool.mul(std::span<const ExprId>(kept));
    return Rewrite{out, single_step_log(kName, id, out)};
}

std::optional<Rewrite> PowZero::apply(ExprId id, const ExprPool& pool) const {
    const auto* p = std::get_if<Pow>(&pool.node(id));
    // A literal 0^0 is left alone.
    if (p == nullptr || !is_integer_zero(pool, p->exp) || is_integer_zero(pool, p->base)) return std::nullopt;
    // ∞^0, log(0)^0 and (1/0)^0 have no value.
    if (!zero::has_value(p->base, pool)) return std::nullopt;
    ExprId out = pool.integer(1);
    DerivationLog log;
    // x^0 is 1 only where x is not 0, so the step records that condition for bases with symbols or
    // an undetected zero.
    log.push_back(RewriteStep{kName, id, out, {SideCondition::non_zero(p->base)}});
    return Rewrite{out, std::move(log)};
}

std::optional<Rewrite> PowOne::apply(ExprId id, const ExprPool& pool) const {
    const auto* p = std::get_if<Pow>(&pool.node(id));
    if (p == nullptr || !is_integer_one(pool, p->exp)) return std::nullopt;
    // The base stays in the result, so nothing undefined is lost and no condition is needed.
    ExprId out = p->base;
    return Rewrite{out, single_step_log(kName, id, out)};
}

}  // namespace quenlith::simplify
