#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "egraph/egraph.hpp"
#include "egraph/pattern.hpp"

namespace quenlith::egraph {

// One fact of a query: the pattern must match the class that `var` names.
struct QueryAtom {
    std::uint32_t var;
    Pattern pattern;  // rooted at a constructor
};

struct UnionAction {
    Pattern lhs;
    Pattern rhs;
};

// A rule: a conjunctive query and the unions to perform for each match. A
// rewrite is the rule whose query is its left side, bound to a fresh
// variable, and whose action unites that variable with the right side.
struct Rule {
    std::vector<QueryAtom> query;
    std::vector<UnionAction> actions;
    std::size_t var_count = 0;
};

// For each constructor, the root classes holding a node of it, ascending.
using OpIndex = std::vector<std::vector<ClassId>>;
OpIndex build_op_index(const EGraph& g);

// Every substitution under which the query holds, in a deterministic order,
// or the first ones of that order when the budget runs out. Needs a rebuilt
// e-graph.
std::vector<Subst> search_rule(const EGraph& g, const OpIndex& index, const Rule& rule, SearchBudget& budget);

// Performs the actions for one match; a match whose primitives overflow does
// nothing at all.
void apply_rule(EGraph& g, const Rule& rule, const Subst& s);

}  // namespace quenlith::egraph
