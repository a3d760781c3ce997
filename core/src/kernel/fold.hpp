#pragma once

// The bottom-up walks over a shared DAG: one value per node, each node formed
// once per memo, on an explicit stack so depth costs heap, not machine stack.

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/views.hpp"

namespace quenlith::kernel {

// What `expand` says of a node before its value is formed: either the value
// itself (a leaf; none fails the whole fold) or the children whose values
// `combine` needs, in the order it wants them.
template <class T>
struct FoldStep {
    bool leaf = false;
    std::optional<T> value;
    std::vector<ExprId> children;

    static FoldStep of(std::optional<T> v) { return {true, std::move(v), {}}; }
    static FoldStep over(std::vector<ExprId> kids) { return {false, std::nullopt, std::move(kids)}; }
};

// Which children a fold stacks: those without a value yet, or every one
// (one already formed is passed over when reached), so that the number of
// frames is that of a walk that stacks all the children it names.
enum class Stacking : std::uint8_t { Unformed, Every };

namespace detail {

// The one memoised post-order loop under fold_into and post_order. A node's
// children are formed in the order expand gives them; `form(id, node, kids)`
// gets them back in that order once each has its value in memo.
template <class T, class Memo, class Expand, class Form, class Guard>
bool memo_post_order(ExprId root, const ExprPool& pool, Memo& memo, Expand&& expand, Form&& form, Guard&& guard,
                     Stacking stacking) {
    struct Frame {
        ExprId id;
        bool expanded = false;
        std::vector<ExprId> kids;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{root, false, {}});
    while (!stack.empty()) {
        if (!guard(stack.size())) return false;
        Frame& f = stack.back();
        if (memo.contains(f.id)) {
            stack.pop_back();
            continue;
        }
        const auto& d = pool.node(f.id);
        if (!f.expanded) {
            FoldStep<T> s = expand(f.id, d);
            if (s.leaf) {
                if (!s.value) return false;
                memo.emplace(f.id, std::move(*s.value));
                stack.pop_back();
                continue;
            }
            f.expanded = true;
            // f moves when the stack grows: its children go back by index.
            const std::size_t at = stack.size() - 1;
            std::vector<ExprId> kids = std::move(s.children);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                if (stacking == Stacking::Every || !memo.contains(*it)) stack.push_back(Frame{*it, false, {}});
            stack[at].kids = std::move(kids);
            continue;
        }
        std::optional<T> v = form(f.id, d, std::span<const ExprId>(f.kids));
        if (!v) return false;
        const ExprId id = f.id;
        stack.pop_back();
        memo.emplace(id, std::move(*v));
    }
    return true;
}

}  // namespace detail

// The bottom-up walk under fold_once, for a caller that keeps the values or
// bounds the walk. `memo` is the caller's: a node it holds is not walked
// again, and each value formed goes into it. `guard(frames)` runs before
// every step with the number of frames on the stack; its false ends the fold.
// A node's children are formed first to last. False when the fold ended
// without a value for root.
template <class T, class Memo, class Expand, class Combine, class Guard>
bool fold_into(ExprId root, const ExprPool& pool, Memo& memo, Expand&& expand, Combine&& combine, Guard&& guard,
               Stacking stacking = Stacking::Unformed) {
    std::vector<T> values;
    auto form = [&](ExprId id, const ExprData& d, std::span<const ExprId> kids) {
        values.clear();
        for (ExprId k : kids) values.push_back(memo.at(k));
        return combine(id, d, std::span<const T>(values));
    };
    return detail::memo_post_order<T>(root, pool, memo, expand, form, guard, stacking);
}

// Post-order over the nodes under root read through the kinds of `w`:
// value(id, kids) runs once every kid has its value in `memo`, and its result
// becomes memo's value of id. Nodes already in memo are not entered, so one
// memo shared by many calls walks each node once. Children are entered in
// field order and formed last to first; value() sees them in field order.
template <class Memo, class Value>
void post_order(const ExprPool& pool, ExprId root, Memo& memo, Value&& value, Through w = Through::Operators) {
    using T = typename Memo::mapped_type;
    // The loop forms children in the order it is given them.
    auto expand = [&](ExprId id, const ExprData& d) {
        std::vector<ExprId> kids = children(d, w);
        if (kids.empty()) return FoldStep<T>::of(std::optional<T>(value(id, std::as_const(kids))));
        std::reverse(kids.begin(), kids.end());
        return FoldStep<T>::over(std::move(kids));
    };
    auto form = [&](ExprId id, const ExprData&, std::span<const ExprId> reversed) {
        const std::vector<ExprId> kids(reversed.rbegin(), reversed.rend());
        return std::optional<T>(value(id, kids));
    };
    detail::memo_post_order<T>(root, pool, memo, expand, form, [](std::size_t) { return true; }, Stacking::Unformed);
}

// Bottom-up value of a DAG, each node formed once per call, the children of
// a node chosen by the caller. `expand(id, node)` gives a FoldStep<T>;
// `combine(id, node, values)` gives the optional value of a node from its
// children's values. The first none ends the fold with none.
template <class T, class Expand, class Combine>
std::optional<T> fold_once(ExprId root, const ExprPool& pool, Expand&& expand, Combine&& combine) {
    absl::flat_hash_map<ExprId, T> memo;
    if (!fold_into<T>(root, pool, memo, expand, combine, [](std::size_t) { return true; })) return std::nullopt;
    return memo.at(root);
}

// The nodes under root in the post-order of fold_once (each once, children
// first to last), the children of a node being those `kids(id, node)` gives.
template <class Kids>
std::vector<ExprId> post_order_list(ExprId root, const ExprPool& pool, Kids&& kids) {
    std::vector<ExprId> order;
    absl::flat_hash_map<ExprId, std::uint8_t> memo;  // no vector<bool>: the fold spans its values
    auto expand = [&](ExprId id, const ExprData& d) { return FoldStep<std::uint8_t>::over(kids(id, d)); };
    auto combine = [&](ExprId id, const ExprData&, std::span<const std::uint8_t>) {
        order.push_back(id);
        return std::optional<std::uint8_t>(1);
    };
    fold_into<std::uint8_t>(root, pool, memo, expand, combine, [](std::size_t) { return true; });
    return order;
}

}  // namespace quenlith::kernel
