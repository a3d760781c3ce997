#pragma once

// Composites that are continuous wherever they have a value, read off the
// facts of their heads: at such a point the limit is the value, and where
// the value is not shown to have one no strategy of the limit driver shows
// more.

#include <variant>
#include <vector>

#include "base/hash_map.hpp"
#include "calculus/limit_predicates.hpp"
#include "kernel/pool.hpp"
#include "kernel/views.hpp"

namespace quenlith::calculus {

// Whether every part of expr free of var has a proven value and every node
// that holds var is a sum, a product, a power or a function application for
// which visit(node id, node) holds; each node is looked at once, and the
// walk goes on into the children of the nodes visited.
template <class Visit>
bool all_varying_parts(ExprId expr, ExprId var, const ExprPool& pool, Visit&& visit) {
    std::vector<ExprId> stack{expr};
    SafeHashSet<ExprId> seen;
    kernel::FreeMemo free;
    while (!stack.empty()) {
        const ExprId e = stack.back();
        stack.pop_back();
        if (!seen.insert(e).second || e == var) continue;
        if (kernel::free_of(pool, e, var, kernel::Through::Every, kernel::Binders::Respect, free)) {
            if (!proven_defined(e, pool)) return false;
            continue;
        }
        const kernel::ExprData& d = pool.node(e);
        if (const auto* a = std::get_if<kernel::Add>(&d)) {
            if (!visit(e, d)) return false;
            stack.insert(stack.end(), a->terms.begin(), a->terms.end());
        } else if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            if (!visit(e, d)) return false;
            stack.insert(stack.end(), m->factors.begin(), m->factors.end());
        } else if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (!visit(e, d)) return false;
            stack.push_back(p->base);
            stack.push_back(p->exp);
        } else if (const auto* f = std::get_if<kernel::Func>(&d)) {
            if (!visit(e, d)) return false;
            stack.insert(stack.end(), f->args.begin(), f->args.end());
        } else {
            return false;
        }
    }
    return true;
}

// Whether every node of expr that holds var is a sum, a product, a power
// with an exponent free of var, or a function whose head has at most poles
// and branch cuts (no jumps, nothing that is not analytic), and every part
// free of var has a proven value. Such an expression is continuous at every
// point where it has a value, away from the cuts.
bool continuous_where_defined(ExprId expr, ExprId var, const ExprPool& pool);

}  // namespace quenlith::calculus
