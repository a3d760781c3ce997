#pragma once

// The bottom-up walks over a shared DAG: one value per node, each node formed
// once per memo, on an explicit stack so depth costs heap, not machine stack.

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/views.hpp"

namespace quenlith::kernel {

// Post-order over the nodes under root read through the kinds of `w`:
// value(id, kids) runs once every kid has its value in `memo`, and its result
// becomes memo's value of id. Nodes already in memo are not entered, so one
// memo shared by many calls walks each node once. Children are entered in
// field order and formed last to first.
template <class Memo, class Value>
void post_order(const ExprPool& pool, ExprId root, Memo& memo, Value&& value, Through w = Through::Operators) {
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [id, ready] = stack.back();
        if (memo.contains(id)) {
            stack.pop_back();
            continue;
        }
        std::vector<ExprId> kids = children(pool.node(id), w);
        if (!ready && !kids.empty()) {
            stack.back().second = true;
            for (ExprId k : kids)
                if (!memo.contains(k)) stack.emplace_back(k, false);
            continue;
        }
        stack.pop_back();
        auto v = value(id, std::as_const(kids));
        memo.emplace(id, std::move(v));
    }
}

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

// Bottom-up value of a DAG, each node formed once per call, the children of
// a node chosen by the caller. `expand(id, node)` gives a FoldStep<T>;
// `combine(id, node, values)` gives the optional value of a node from its
// children's values. The first none ends the fold with none.
template <class T, class Expand, class Combine>
std::optional<T> fold_once(ExprId root, const ExprPool& pool, Expand&& expand, Combine&& combine) {
    struct Frame {
        ExprId id;
        bool expanded = false;
        std::vector<ExprId> kids;
    };
    absl::flat_hash_map<ExprId, T> memo;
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
            const std::vector<ExprId> kids = f.kids;  // f moves when the stack grows
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                if (!memo.contains(*it)) stack.push_back(Frame{*it, false, {}});
            continue;
        }
        values.clear();
        for (ExprId k : f.kids) values.push_back(memo.at(k));
        std::optional<T> v = combine(f.id, d, std::span<const T>(values));
        if (!v) return std::nullopt;
        const ExprId id = f.id;
        stack.pop_back();
        memo.emplace(id, std::move(*v));
    }
    return memo.at(root);
}

}  // namespace quenlith::kernel
