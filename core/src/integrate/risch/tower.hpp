#pragma once

#include <cstdint>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

// One transcendental generator of an integrand: exp(u) or log(u) with u
// depending on the integration variable.
struct TowerGenerator {
    enum : std::uint32_t { Exp = 0, Log = 1 };
    std::uint32_t kind;
    kernel::ExprId argument;
    kernel::ExprId node;
    bool operator==(const TowerGenerator&) const = default;
};

// Appends the generators of `expr` in pre-order, skipping nodes already listed.
void collect_exp_log_generators_rec(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool,
                                    std::vector<TowerGenerator>& out);
std::vector<TowerGenerator> collect_exp_log_generators(kernel::ExprId expr, kernel::ExprId var,
                                                       const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
