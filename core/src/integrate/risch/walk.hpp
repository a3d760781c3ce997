#pragma once

#include "base/hash_map.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "kernel/fold.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

// Visits every node reachable from `root` once, in the pre-order of the
// kernel's fold, so a shared subtree costs one visit and depth costs no
// recursion. Sums and products enter their children (first child visited
// first); every other node goes to `visit(id, node, stack)`, which pushes the
// children it wants walked (the last pushed is visited first) and returns
// true to end the walk. Returns whether it was ended.
template <class Visit>
bool walk_once(kernel::ExprId root, const kernel::ExprPool& pool, Visit&& visit) {
    using Step = kernel::FoldStep<std::uint8_t>;
    SafeHashMap<kernel::ExprId, std::uint8_t> seen;
    std::vector<kernel::ExprId> pushed;
    bool ended = false;
    auto expand = [&](kernel::ExprId e, const kernel::ExprData& d) {
        if (const auto* a = std::get_if<kernel::Add>(&d)) return Step::over_view(a->terms);
        if (const auto* m = std::get_if<kernel::Mul>(&d)) return Step::over_view(m->factors);
        pushed.clear();
        if (visit(e, d, pushed)) {
            ended = true;
            return Step::of(std::nullopt);
        }
        return Step::over({pushed.rbegin(), pushed.rend()});
    };
    auto combine = [](kernel::ExprId, const kernel::ExprData&, std::span<const std::uint8_t>) {
        return std::optional<std::uint8_t>(1);
    };
    kernel::fold_into<std::uint8_t>(root, pool, seen, expand, combine, [](std::size_t) { return true; });
    return ended;
}

}  // namespace quenlith::integrate::risch
