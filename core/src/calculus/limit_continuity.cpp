/*
 * Tests continuity by structure alone: the shared walk passes each node that holds var to a
 * predicate that checks its exponent or its head's recorded facts.
 */
#include "calculus/limit_continuity.hpp"

#include "kernel/heads.hpp"

namespace quenlith::calculus {

namespace k = kernel;

bool continuous_where_defined(ExprId expr, ExprId var, const ExprPool& pool) {
    return all_varying_parts(expr, var, pool, [&](ExprId e, const k::ExprData& d) {
        // b^u with u varying meets 0^0 where b vanishes.
        if (const auto* p = std::get_if<k::Pow>(&d)) return !contains_var(p->exp, var, pool);
        const auto* f = std::get_if<k::Func>(&d);
        // Sums and products pass here; the walk still checks their children.
        if (f == nullptr) return true;
        const k::Head h = pool.head(e);
        const k::HeadFacts& facts = k::head_facts(h);
        // An unknown head or an argument count outside its range fails.
        return h != k::Head::Other && f->args.size() >= facts.min_args &&
               (facts.max_args == k::kAnyArity || f->args.size() <= facts.max_args) &&
               (facts.singular & (k::kJumps | k::kNotAnalytic)) == 0;
    });
}

}  // namespace quenlith::calculus
