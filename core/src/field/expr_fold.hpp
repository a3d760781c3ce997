#pragma once

// The bottom-up fold the expression readers share: one value per node of a
// DAG, each node formed once per call, on an explicit stack so depth costs
// no recursion.

#include <absl/container/flat_hash_map.h>
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::field {

// What `expand` says of a node before its value is formed: either the value
// itself (a leaf; none fails the whole fold) or the children whose values
// `combine` needs, in the order it wants them.
template <class T>
struct FoldStep {
    bool leaf = false;
    std::optional<T> value;
    std::vector<kernel::ExprId> children;

    static FoldStep of(std::optional<T> v) { return {true, std::move(v), {}}; }
    static FoldStep over(std::vector<kernel::ExprId> kids) { return {false, std::nullopt, std::move(kids)}; }
};

// Bottom-up value of a DAG on an explicit stack, each node formed once per
// call. `expand(id, node)` gives a FoldStep<T>; `combine(id, node, values)`
// gives the optional value of a node from its children's values. The first
// none ends the fold with none.
template <class T, class Expand, class Combine>
std::optional<T> fold_once(kernel::ExprId root, const kernel::ExprPool& pool, Expand&& expand, Combine&& combine) {
    struct Frame {
        kernel::ExprId id;
        bool expanded = false;
        std::vector<kernel::ExprId> kids;
    };
    absl::flat_hash_map<kernel::ExprId, T> memo;
    std::vector<Frame> stack;
    stack.push_back(Frame{root, false, {}});
    std::vector<T> values;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (memo.contains(f.id)) {
            stack.pop_back();
            continue;
        }
        const auto& d = pool.node(f.id);
        if (!f.expanded) {
            FoldStep<T> s = expand(f.id, d);
            if (s.leaf) {
                if (!s.value) return std::nullopt;
                memo.emplace(f.id, std::move(*s.value));
                stack.pop_back();
                continue;
            }
            f.expanded = true;
            f.kids = std::move(s.children);
            const std::vector<kernel::ExprId> kids = f.kids;  // f moves when the stack grows
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                if (!memo.contains(*it)) stack.push_back(Frame{*it, false, {}});
            continue;
        }
        values.clear();
        for (kernel::ExprId k : f.kids) values.push_back(memo.at(k));
        std::optional<T> v = combine(f.id, d, std::span<const T>(values));
        if (!v) return std::nullopt;
        const kernel::ExprId id = f.id;
        stack.pop_back();
        memo.emplace(id, std::move(*v));
    }
    return memo.at(root);
}

// The step of the arithmetic the converters share: a sum or product reads
// all its children, a power with an Integer exponent of 64 bits its base (a
// larger one fails the fold). Empty for every other node, which the caller
// reads itself.
template <class T>
std::optional<FoldStep<T>> arithmetic_step(const kernel::ExprData& d, const kernel::ExprPool& pool) {
    if (const auto* a = std::get_if<kernel::Add>(&d)) return FoldStep<T>::over(a->terms);
    if (const auto* m = std::get_if<kernel::Mul>(&d)) return FoldStep<T>::over(m->factors);
    if (const auto* p = std::get_if<kernel::Pow>(&d))
        if (const auto* k = std::get_if<kernel::Integer>(&pool.node(p->exp))) {
            if (!mpz_fits_slong_p(k->value.get_mpz_t())) return FoldStep<T>::of(std::nullopt);
            return FoldStep<T>::over({p->base});
        }
    return std::nullopt;
}

// The exponent of a power that arithmetic_step expanded.
inline std::int64_t expanded_power_exponent(const kernel::ExprData& d, const kernel::ExprPool& pool) {
    return std::get<kernel::Integer>(pool.node(std::get<kernel::Pow>(d).exp)).value.get_si();
}

}  // namespace quenlith::field
