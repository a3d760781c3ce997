#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "egraph/egraph.hpp"
#include "egraph/rule.hpp"

namespace quenlith::egraph {

// Why a run ended.
enum class StopReason : std::uint8_t {
    Saturated = 0,       // an iteration changed nothing
    IterationCount = 1,  // the run's own count was reached
    IterationLimit = 2,  // the program's total iteration limit was reached
    NodeCap = 3,         // the e-graph reached its e-node cap, or its matches their budget
};

struct RunReport {
    std::string ruleset;
    std::uint64_t requested = 0;
    std::uint64_t iterations = 0;
    StopReason reason = StopReason::Saturated;
};

// Matcher steps one iteration may take per e-node of the cap; an iteration
// that needs more stops the run as the cap does (StopReason::NodeCap).
inline constexpr std::uint64_t kSearchStepsPerNode = 64;

struct RunLimits {
    std::optional<std::uint64_t> iteration_limit;  // over all runs of a program
    std::size_t node_cap = 0;
};

// Runs the rules for at most `count` iterations. Each iteration searches every
// rule first and then applies all matches, so rule order within an iteration
// does not decide what matches; then it rebuilds. `total` counts iterations
// across runs against the iteration limit.
RunReport run_rules(EGraph& g, const std::vector<Rule>& rules, std::uint64_t count, std::uint64_t& total,
                    const RunLimits& limits);

}  // namespace quenlith::egraph
