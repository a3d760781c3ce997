/*
 * Drives the rules over the e-graph in rounds of search, apply and rebuild until nothing changes
 * or a limit is met. Matches are collected before the graph is modified, and the rebuild at the
 * end of a round restores the state the next search needs.
 */
#include "egraph/runner.hpp"

#include <algorithm>

#include "base/cancel.hpp"

namespace quenlith::egraph {

RunReport run_rules(EGraph& g, const std::vector<Rule>& rules, std::uint64_t count, std::uint64_t& total,
                    const RunLimits& limits) {
    RunReport rep;
    rep.requested = count;
    rep.reason = StopReason::IterationCount;
    g.rebuild();
    while (rep.iterations < count) {
        if (limits.iteration_limit && total >= *limits.iteration_limit) {
            rep.reason = StopReason::IterationLimit;
            return rep;
        }
        if (g.node_count() >= limits.node_cap) {
            rep.reason = StopReason::NodeCap;
            return rep;
        }
        // Compared after the rebuild below: an unchanged version means that another round would
        // find the same matches and again change nothing.
        std::uint64_t before = g.version();
        OpIndex index = build_op_index(g);
        std::vector<std::vector<Subst>> matches;
        matches.reserve(rules.size());
        // The matches of one iteration are held at once: they share a budget
        // tied to the node cap.
        SearchBudget budget{2 * limits.node_cap, kSearchStepsPerNode * std::max<std::uint64_t>(limits.node_cap, 1)};
        for (const Rule& r : rules) matches.push_back(search_rule(g, index, r, budget));
        // If the search ran out of budget, none of this round's matches are applied, yet the round
        // still counts in both totals.
        bool capped = budget.exhausted;
        for (std::size_t i = 0; i < rules.size() && !capped; ++i) {
            for (const Subst& s : matches[i]) {
                poll_cancel();
                // Tested before each match, so the count can pass the cap by what one match adds.
                if (g.node_count() >= limits.node_cap) {
                    capped = true;
                    break;
                }
                apply_rule(g, rules[i], s);
            }
        }
        g.rebuild();
        ++rep.iterations;
        ++total;
        if (capped) {
            rep.reason = StopReason::NodeCap;
            return rep;
        }
        if (g.version() == before) {
            rep.reason = StopReason::Saturated;
            return rep;
        }
    }
    return rep;
}

}  // namespace quenlith::egraph
