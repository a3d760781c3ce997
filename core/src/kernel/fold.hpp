#pragma once

// The bottom-up walks over a shared DAG: one value per node, each node formed
// once per memo, on an explicit stack so depth costs heap, not machine stack.

#include "base/hash_map.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/cancel.hpp"
#include "kernel/pool.hpp"
#include "kernel/views.hpp"

namespace quenlith::kernel {

// What `expand` says of a node before its value is formed: either the value
// itself (a leaf; none fails the whole fold) or the children whose values
// `combine` needs, in the order it wants them. `over_view` names children
// that stay where they are while the fold runs (a node's own list: nodes
// never move in the pool), so that no list is made for them.
template <class T>
struct FoldStep {
    bool leaf = false;
    std::optional<T> value;
    std::vector<ExprId> children;
    std::span<const ExprId> view{};

    static FoldStep of(std::optional<T> v) { return {true, std::move(v), {}}; }
    static FoldStep over(std::vector<ExprId> kids) { return {false, std::nullopt, std::move(kids)}; }
    static FoldStep over_view(std::span<const ExprId> kids) { return {false, std::nullopt, {}, kids}; }
    std::span<const ExprId> kids() const { return children.empty() ? view : std::span<const ExprId>(children); }
};

// Which children a fold stacks: those without a value yet, or every one
// (one already formed is passed over when reached), so that the guard also
// sees the depth at which a formed child is reached again.
enum class Stacking : std::uint8_t { Unformed, Every };

// The lists fold_into works in. A caller that folds many times keeps one
// and hands it to fold_into_reusing, so that a fold allocates only when a
// list outgrows every earlier fold's.
template <class T>
struct FoldScratch {
    // A frame carries its depth: the stack also holds the siblings of the
    // path, so its size says nothing of depth.
    struct Frame {
        explicit Frame(ExprId node_id, std::size_t at_depth = 1) : id(node_id), depth(at_depth) {}
        ExprId id;
        std::uint32_t kid_count = 0;
        std::size_t depth;
        // The children: a node's own list where it stands, else those the
        // step made, from kid_begin in `kids`.
        const ExprId* view = nullptr;
        std::size_t kid_begin = 0;
        // The node, read when the frame is expanded: combine needs it again.
        const ExprData* node = nullptr;
        bool expanded() const { return node != nullptr; }
    };
    std::vector<Frame> stack;
    // The children that steps made for expanded frames stand in one list,
    // each frame's after its parent's, so that a frame owns no list of its
    // own; children a step names in place are not copied.
    std::vector<ExprId> kids;
    std::vector<T> values;
};

// fold_into working in the caller's lists; what they held before is dropped.
// After a false return the stack stands as the fold left it: its top frame
// is the node whose step gave none, and the expanded frames below it are
// that node's ancestors up to root.
template <class T, class Memo, class Expand, class Combine, class Guard>
bool fold_into_reusing(FoldScratch<T>& scratch, ExprId root, const ExprPool& pool, Memo& memo, Expand&& expand,
                       Combine&& combine, Guard&& guard, Stacking stacking = Stacking::Unformed) {
    using Frame = typename FoldScratch<T>::Frame;
    auto& stack = scratch.stack;
    auto& kids = scratch.kids;
    auto& values = scratch.values;
    stack.clear();
    kids.clear();
    stack.emplace_back(root);
    while (!stack.empty()) {
        // Every walk of a DAG of millions of nodes answers Ctrl-C here.
        poll_cancel();
        if (!guard(stack.back().depth)) return false;
        Frame& f = stack.back();
        // An expanded frame is not looked up again: only its own combine
        // forms its value, as no node lies below itself.
        if (!f.expanded()) {
            if (memo.contains(f.id)) {
                stack.pop_back();
                continue;
            }
            const ExprData& d = pool.node(f.id);
            FoldStep<T> s = expand(f.id, d);
            if (s.leaf) {
                if (!s.value) return false;
                memo.emplace(f.id, std::move(*s.value));
                stack.pop_back();
                continue;
            }
            f.node = &d;
            f.kid_begin = kids.size();
            if (s.children.empty()) {
                f.view = s.view.data();
                f.kid_count = static_cast<std::uint32_t>(s.view.size());
            } else {
                kids.insert(kids.end(), s.children.begin(), s.children.end());
                f.kid_count = static_cast<std::uint32_t>(s.children.size());
            }
            // f moves when the stack grows: what it says is read first. The
            // children's list does not move meanwhile.
            const ExprId* named = f.view != nullptr ? f.view : kids.data() + f.kid_begin;
            const std::size_t count = f.kid_count, below = f.depth + 1;
            for (std::size_t i = count; i-- > 0;)
                if (stacking == Stacking::Every || !memo.contains(named[i])) stack.emplace_back(named[i], below);
            continue;
        }
        const ExprId* named = f.view != nullptr ? f.view : kids.data() + f.kid_begin;
        values.clear();
        for (std::size_t i = 0; i < f.kid_count; ++i) values.push_back(memo.at(named[i]));
        const ExprId id = f.id;
        const ExprData& d = *f.node;
        if (f.view == nullptr) kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(f.kid_begin), kids.end());
        std::optional<T> v = combine(id, d, std::span<const T>(values));
        if (!v) return false;
        stack.pop_back();
        memo.emplace(id, std::move(*v));
    }
    return true;
}

// The bottom-up walk under fold_once, for a caller that keeps the values or
// bounds the walk. `memo` is the caller's: a node it holds is not walked
// again, and each value formed goes into it. `guard(depth)` runs before
// every step with the length of the path from root to the node of the step
// (root's is 1); its false ends the fold.
// A node's children are formed first to last. False when the fold ended
// without a value for root.
template <class T, class Memo, class Expand, class Combine, class Guard>
bool fold_into(ExprId root, const ExprPool& pool, Memo& memo, Expand&& expand, Combine&& combine, Guard&& guard,
               Stacking stacking = Stacking::Unformed) {
    FoldScratch<T> scratch;
    return fold_into_reusing<T>(scratch, root, pool, memo, std::forward<Expand>(expand),
                                std::forward<Combine>(combine), std::forward<Guard>(guard), stacking);
}

// Post-order over the nodes under root read through the kinds of `w`:
// value(id, kids) runs once every kid has its value in `memo`, and its result
// becomes memo's value of id. Nodes already in memo are not entered, so one
// memo shared by many calls walks each node once. Children are entered in
// field order and formed last to first; value() sees them in field order.
template <class Memo, class Value>
void post_order(const ExprPool& pool, ExprId root, Memo& memo, Value&& value, Through w = Through::Operators) {
    using T = typename Memo::mapped_type;
    static_assert(!std::is_same_v<T, bool>, "post_order: fold_into spans the values, so no memo of bool");
    // fold_into forms children in the order it is given them.
    auto expand = [&](ExprId id, const ExprData& d) {
        std::vector<ExprId> kids = children(d, w);
        if (kids.empty()) return FoldStep<T>::of(std::optional<T>(value(id, std::as_const(kids))));
        std::reverse(kids.begin(), kids.end());
        return FoldStep<T>::over(std::move(kids));
    };
    auto combine = [&](ExprId id, const ExprData& d, std::span<const T>) {
        const std::vector<ExprId> kids = children(d, w);
        return std::optional<T>(value(id, kids));
    };
    fold_into<T>(root, pool, memo, expand, combine, [](std::size_t) { return true; });
}

// Bottom-up value of a DAG, each node formed once per call, the children of
// a node chosen by the caller. `expand(id, node)` gives a FoldStep<T>;
// `combine(id, node, values)` gives the optional value of a node from its
// children's values. The first none ends the fold with none.
template <class T, class Expand, class Combine>
std::optional<T> fold_once(ExprId root, const ExprPool& pool, Expand&& expand, Combine&& combine) {
    SafeHashMap<ExprId, T> memo;
    if (!fold_into<T>(root, pool, memo, expand, combine, [](std::size_t) { return true; })) return std::nullopt;
    return memo.at(root);
}

// The nodes under root in the post-order of fold_once (each once, children
// first to last), the children of a node being those `kids(id, node)` gives.
template <class Kids>
std::vector<ExprId> post_order_list(ExprId root, const ExprPool& pool, Kids&& kids) {
    std::vector<ExprId> order;
    SafeHashMap<ExprId, std::uint8_t> memo;  // no vector<bool>: the fold spans its values
    auto expand = [&](ExprId id, const ExprData& d) { return FoldStep<std::uint8_t>::over(kids(id, d)); };
    auto combine = [&](ExprId id, const ExprData&, std::span<const std::uint8_t>) {
        order.push_back(id);
        return std::optional<std::uint8_t>(1);
    };
    fold_into<std::uint8_t>(root, pool, memo, expand, combine, [](std::size_t) { return true; });
    return order;
}

}  // namespace quenlith::kernel
