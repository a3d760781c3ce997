/*
 * Finds the matches of a rule by joining its facts one after another, and carries out its unions
 * for a single match. The constructor index narrows the classes tried when a fact's variable is
 * still unbound. The index is a snapshot, so it has to be built from the e-graph in the state that
 * is searched.
 */
#include "egraph/rule.hpp"

namespace quenlith::egraph {

OpIndex build_op_index(const EGraph& g) {
    OpIndex index(g.signature().constructor_count());
    for (ClassId c = 0; c < g.class_id_count(); ++c) {
        if (!g.is_root(c)) continue;
        // No constructor has this id, so the first node is always recorded. A class whose nodes
        // have constructors 2, 2, 5 is listed once under 2 and once under 5.
        std::uint32_t last = UINT32_MAX;
        for (const ENode& n : g.nodes(c)) {
            if (n.op == last) continue;  // nodes are sorted by constructor first
            last = n.op;
            index[n.op].push_back(c);
        }
    }
    return index;
}

std::vector<Subst> search_rule(const EGraph& g, const OpIndex& index, const Rule& rule, SearchBudget& budget) {
    // The join starts from one substitution with nothing bound; starting from none would leave
    // nothing to extend.
    std::vector<Subst> substs(1);
    substs[0].values.assign(rule.var_count, 0);
    for (std::size_t ai = 0; ai < rule.query.size(); ++ai) {
        const QueryAtom& atom = rule.query[ai];
        if (substs.empty()) break;
        std::uint64_t bit = std::uint64_t{1} << atom.var;
        std::vector<Subst> next;
        // Facts are joined left to right, so whether a variable is bound is
        // the same in every substitution.
        if (substs[0].bound & bit) {
            for (Subst& s : substs) {
                if (budget.exhausted) break;
                std::vector<Subst> one{std::move(s)};
                // The matcher looks up nodes by root class id, so the bound word is resolved to
                // its root first.
                std::uint64_t cls = g.find_const(static_cast<ClassId>(one[0].values[atom.var]));
                match_pattern(g, atom.pattern, atom.pattern.root(), cls, one, budget);
                next.insert(next.end(), std::make_move_iterator(one.begin()), std::make_move_iterator(one.end()));
            }
        } else {
            // This is a constructor id only because a fact's pattern is rooted at a constructor;
            // for other node kinds index has another meaning.
            std::uint32_t op = atom.pattern.nodes[atom.pattern.root()].index;
            for (ClassId c : index[op]) {
                if (budget.exhausted) break;
                for (const Subst& s : substs) {
                    std::vector<Subst> one{s};
                    one[0].bound |= bit;
                    one[0].values[atom.var] = c;
                    match_pattern(g, atom.pattern, atom.pattern.root(), c, one, budget);
                    next.insert(next.end(), std::make_move_iterator(one.begin()),
                                std::make_move_iterator(one.end()));
                }
            }
        }
        substs = std::move(next);
        // A search cut short before the last fact holds partial matches only.
        if (budget.exhausted && ai + 1 < rule.query.size()) return {};
    }
    return substs;
}

// All primitives of all actions are checked before the first union, so an overflow in the second
// action can't leave the first one done.
void apply_rule(EGraph& g, const Rule& rule, const Subst& s) {
    for (const UnionAction& u : rule.actions)
        if (!prims_succeed(u.lhs, s) || !prims_succeed(u.rhs, s)) return;
    for (const UnionAction& u : rule.actions) {
        auto l = instantiate(g, u.lhs, s);
        auto r = instantiate(g, u.rhs, s);
        if (l && r) g.unite(static_cast<ClassId>(*l), static_cast<ClassId>(*r));
    }
}

}  // namespace quenlith::egraph
