#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

// radicand^(1/n) for a radicand that depends on var and holds a tower generator.
struct TowerRadical {
    std::int64_t n;
    kernel::ExprId radicand;
    bool operator==(const TowerRadical&) const = default;
};

bool radicand_has_generators(kernel::ExprId var, kernel::ExprId expr, const kernel::ExprPool& pool);
// Appends the radicals over the tower (each distinct node once).
void collect_radicals_over_tower_rec(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool,
                                     std::vector<TowerRadical>& out);
std::optional<TowerRadical> collect_radicals_over_tower(kernel::ExprId expr, kernel::ExprId var,
                                                        const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
