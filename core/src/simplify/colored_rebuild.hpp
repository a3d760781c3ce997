#pragma once

// The assumption-guarded rebuild: a union-find in two colours over the ids
// of an expression. The base colour holds equalities that always hold, the
// assumed colour those that hold under the caller's assumptions as well.

#include "base/hash_map.hpp"

#include <cstdint>
#include <vector>

#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::simplify {

using kernel::DerivedResult;
using kernel::ExprId;
using kernel::ExprPool;
using kernel::SideCondition;

inline constexpr int kBaseColour = 0;
inline constexpr int kAssumedColour = 1;
inline constexpr int kRebuildIterations = 32;
inline constexpr int kCongruencePasses = 16;

using ParentMap = SafeHashMap<ExprId, ExprId>;

struct ColoredEgraph {
    std::vector<SideCondition> assumptions;
    ParentMap base;
    ParentMap assumed;
    SafeHashSet<ExprId> node_set;

    static ColoredEgraph create(ExprId root, const ExprPool& pool, std::vector<SideCondition> assumptions);
};

// Adds id and everything reachable from it, without entering RootSum nodes.
void collect_node_ids(ExprId id, const ExprPool& pool, SafeHashSet<ExprId>& set);
ExprId union_find_find(ParentMap& map, ExprId id);
ExprId find_in_color(ColoredEgraph& graph, ExprId id, int colour);
bool same_class(ColoredEgraph& graph, int colour, ExprId a, ExprId b);
// The root of b's class gets the root of a's as parent, in both colours.
void union_both(ColoredEgraph& graph, ExprId a, ExprId b);
// The same in the assumed colour only.
void union_colored(ColoredEgraph& graph, ExprId a, ExprId b);
// The expression rebuilt from class representatives.
ExprId extract_in_color(ColoredEgraph& graph, ExprId root, const ExprPool& pool, int colour);
void congruence_closure(ColoredEgraph& graph, const ExprPool& pool, int colour);
bool assumptions_imply(const std::vector<SideCondition>& needs, const std::vector<SideCondition>& assumptions);

DerivedResult colored_rebuild(ExprId expr, const ExprPool& pool, const std::vector<SideCondition>& assumptions);

}  // namespace quenlith::simplify
