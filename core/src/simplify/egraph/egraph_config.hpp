/*
 * Settings for one run of the engine: which rule groups take part, how many rounds each phase
 * gets, and two limits that apply only when set.
 */
#pragma once

#include <cstdint>
#include <optional>

namespace quenlith::simplify {

// Options of the e-graph simplifier.
struct EgraphConfig {
    std::optional<std::uint64_t> node_limit;
    std::optional<std::uint64_t> iter_limit;
    std::uint64_t shrink_iters = 5;
    std::uint64_t explore_iters = 3;
    std::uint64_t const_fold_iters = 3;
    bool include_trig_rules = true;
    bool include_log_exp_rules = true;
    bool disjoint_schedule = true;
};

}  // namespace quenlith::simplify
