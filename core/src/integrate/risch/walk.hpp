#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <gmpxx.h>

#include <cstdint>

#include <optional>
#include <span>

#include <variant>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

// Visits every node reachable from `root` once, on an explicit stack, so a
// shared subtree costs one visit and depth costs no recursion. Sums and
// products push their children (first child visited first); every other
// node goes to `visit(id, node, stack)`, which pushes the children it wants
// walked and returns true to end the walk. Returns whether it was ended.
template <class Visit>
bool walk_once(kernel::ExprId root, const kernel::ExprPool& pool, Visit&& visit) {
    absl::flat_hash_set<kernel::ExprId> seen;
    std::vector<kernel::ExprId> stack{root};
    while (!stack.empty()) {
        const kernel::ExprId e = stack.back();
        stack.pop_back();
        if (!seen.insert(e).second) continue;
        const auto& d = pool.node(e);
        if (const auto* a = std::get_if<kernel::Add>(&d)) {
            stack.insert(stack.end(), a->terms.rbegin(), a->terms.rend());
        } else if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            stack.insert(stack.end(), m->factors.rbegin(), m->factors.rend());
        } else if (visit(e, d, stack)) {
            return true;
        }
    }
    return false;
}

}  // namespace quenlith::integrate::risch
