#pragma once

// Memoised walks of the algebraic integrator. Integrands are DAGs and may be
// deep: every walk here runs on an explicit stack and visits a node once.

#include "base/hash_map.hpp"

#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::algebraic {

// Whether x occurs under e, every child of every node kind looked into, with
// one memo for all the questions asked of one walk.
//
// `structural` looks only into Add terms, Mul factors, Pow base and exponent
// and Func arguments, the children the integrators' expression tests read.
class FreeOf {
public:
    FreeOf(kernel::ExprId x, const kernel::ExprPool& pool, bool structural = false)
        : x_(x), pool_(pool), structural_(structural) {}
    bool operator()(kernel::ExprId e);

private:
    kernel::ExprId x_;
    const kernel::ExprPool& pool_;
    bool structural_;
    SafeHashMap<kernel::ExprId, bool> memo_;
};

// e as a polynomial in x with rational coefficients, products and powers of
// sums expanded (the radicand (x + 1/2)^2 is one); none for any other shape.
std::optional<poly::QPoly> polynomial_in(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool);

// What a bottom-up rewrite does at a node before its children are known:
// give its value outright (none for "no value") or ask for the values of
// these children first.
template <class V>
struct Visit {
    bool descend = false;
    std::optional<V> value;
    std::vector<kernel::ExprId> kids;

    static Visit leaf(V v) { return {false, std::move(v), {}}; }
    static Visit none() { return {false, std::nullopt, {}}; }
    static Visit children(std::vector<kernel::ExprId> k) { return {true, std::nullopt, std::move(k)}; }
};

// Bottom-up evaluation with a memo by id. `pre(id)` decides per node; after
// a descent, `post(id, kid_values)` builds the node's value from the values
// of its children in order. A child without a value leaves its parent
// without one.
template <class V, class Pre, class Post>
std::optional<V> rewrite_bottom_up(kernel::ExprId root, Pre&& pre, Post&& post) {
    SafeHashMap<kernel::ExprId, std::optional<V>> done;
    struct Frame {
        kernel::ExprId id;
        std::vector<kernel::ExprId> kids;
    };
    std::vector<Frame> stack;
    // Pushes a frame when the node needs its children; a node on the stack
    // is an ancestor of the top, so no id is pushed twice.
    auto open = [&](kernel::ExprId id) {
        if (done.contains(id)) return false;
        Visit<V> v = pre(id);
        if (!v.descend) {
            done.emplace(id, std::move(v.value));
            return false;
        }
        stack.push_back({id, std::move(v.kids)});
        return true;
    };
    open(root);
    while (!stack.empty()) {
        bool pushed = false;
        for (std::size_t i = 0; i < stack.back().kids.size() && !pushed; ++i) {
            const kernel::ExprId k = stack.back().kids[i];
            pushed = open(k);
        }
        if (pushed) continue;
        Frame top = std::move(stack.back());
        stack.pop_back();
        std::vector<V> vals;
        vals.reserve(top.kids.size());
        bool ok = true;
        for (kernel::ExprId k : top.kids) {
            const auto& v = done.at(k);
            if (!v) {
                ok = false;
                break;
            }
            vals.push_back(*v);
        }
        done.emplace(top.id, ok ? post(top.id, vals) : std::nullopt);
    }
    return done.at(root);
}

}  // namespace quenlith::integrate::algebraic
