#include "simplify/egraph/egraph_simplify.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <vector>

#include "egraph/engine.hpp"
#include "kernel/views.hpp"
#include "simplify/egraph/post_passes.hpp"
#include "simplify/egraph/program_text.hpp"
#include "simplify/egraph/rule_bridge.hpp"
#include "simplify/egraph/term_reader.hpp"
#include "simplify/egraph/term_writer.hpp"
#include "simplify/rules.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"

namespace quenlith::simplify {

using namespace kernel;

namespace {

ExprId post_passes(ExprId id, const ExprPool& pool) {
    return shrink_pass(normalize_pass(fold_integer_powers(id, pool), pool), pool);
}

// Whether log(exp(a)) = a may be used on the written term: the engine's
// variables have no domain, so it is sound only when every exp of the input
// has a real argument.
bool every_exp_argument_real(ExprId expr, const ExprPool& pool) {
    SafeHashSet<ExprId> nodes;
    count_dag_nodes(expr, pool, nodes);
    SafeHashMap<ExprId, bool> real;
    for (ExprId id : nodes) {
        auto a = unary_func_arg(pool, id, Head::Exp);
        if (a && !is_known_real(*a, pool, real)) return false;
    }
    return true;
}

// Whether a base under a negative power or a log argument is decided to be
// 0 for every value of its symbols. The definedness predicate asks only of
// small bases and log arguments; the engine cancels x - x in one of any
// size, and with x·x^-1 -> 1 beside x·0 -> 0 it would then unite 0 and 1,
// or cancel log(x - x) - log(x - x) and absorb 0·log(x - x).
bool has_vanishing_base(ExprId expr, const ExprPool& pool) {
    SafeHashSet<ExprId> nodes;
    count_dag_nodes(expr, pool, nodes);
    std::vector<ExprId> bases;
    for (ExprId id : nodes) {
        if (auto a = unary_func_arg(pool, id, Head::Log)) {
            if (pool.tag(*a) != Tag::Symbol) bases.push_back(*a);
            continue;
        }
        const auto* p = std::get_if<Pow>(&pool.node(id));
        if (p == nullptr || pool.tag(p->base) == Tag::Symbol) continue;
        auto e = as_rational(pool, p->exp);
        if (e && sgn(*e) < 0) bases.push_back(p->base);
    }
    // Ids, not hash order, fix the order of the questions.
    std::sort(bases.begin(), bases.end());
    bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
    zero::ZeroDecider zero(pool);
    for (ExprId b : bases)
        if (zero.decide(b) == zero::ZeroAnswer::Zero) return true;
    return false;
}

// The engine's answer for expr, or nothing when any step of its road fails.
std::optional<ExprId> run_engine(ExprId expr, const ExprPool& pool, const EgraphConfig& config) {
    // Writing a huge tree (a small DAG can stand for one) would not end; the
    // engine would refuse it anyway.
    if (egraph_tree_size(expr, pool) > kMaxEgraphTermSize) return std::nullopt;
    // The engine's x·x^-1 -> 1 beside x·0 -> 0 would unite 0 and 1, and
    // with them every integer. A base may reach 0 only by folding (x·0), so
    // the folded term is asked too.
    const ExprId folded = post_passes(expr, pool);
    if (has_zero_base_negative_power(expr, pool)) return std::nullopt;
    if (has_zero_base_negative_power(folded, pool)) return std::nullopt;
    // The engine cancels x - x and x·x^-1 and absorbs x·0 whatever x is; an
    // infinity or an undefined constant is no such x, nor one that folding
    // makes (log(x - x) is log 0).
    if (!zero::has_value(expr, pool) || !zero::has_value(folded, pool)) return std::nullopt;
    if (has_vanishing_base(expr, pool)) return std::nullopt;
    EgraphSideTable table;
    std::string term = write_egraph_term(expr, pool, table);
    std::string program = egraph_program_text(term, config, every_exp_argument_real(expr, pool));
    egraph::Engine engine;
    auto outputs = engine.run_program(program);
    if (!outputs || outputs->empty()) return std::nullopt;
    return read_egraph_term(outputs->back(), pool, &table);
}

}  // namespace

DerivedResult simplify_egraph_with(ExprId expr, const ExprPool& pool, const EgraphConfig& config) {
    if (has_noncommutative_symbol(expr, pool)) return rule_based_simplify(expr, pool);
    if (config.node_limit) {
        SafeHashSet<ExprId> seen;
        count_dag_nodes(expr, pool, seen);
        if (seen.size() > *config.node_limit)
            return DerivedResult::from_step(expr, RewriteStep{"egraph_node_limit_exceeded", expr, expr, {}});
    }
    ExprId candidate = run_engine(expr, pool, config).value_or(expr);
    // The extractor ranks trees, so a small DAG can come back as its huge
    // unfolding (x+1 squared fifteen times as one product of 2^15 factors).
    // Such an answer is dropped as a failed run would be.
    if (candidate != expr && egraph_dag_cost(candidate, pool) > egraph_dag_cost(expr, pool)) candidate = expr;
    ExprId final_id = post_passes(candidate, pool);
    if (final_id == expr) return DerivedResult{expr, {}};
    return DerivedResult::from_step(final_id, RewriteStep{"egraph_simplify", expr, final_id, {}});
}

DerivedResult simplify_egraph(ExprId expr, const ExprPool& pool) { return simplify_egraph_with(expr, pool, {}); }

}  // namespace quenlith::simplify
