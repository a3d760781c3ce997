#include "integrate/risch/tower.hpp"

#include <algorithm>
#include <variant>

#include "integrate/risch/walk.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::risch {

using kernel::ExprId;
using kernel::ExprPool;

void collect_exp_log_generators_rec(ExprId expr, ExprId var, const ExprPool& pool, std::vector<TowerGenerator>& out) {
    // A node seen once adds nothing the second time: its generators are
    // listed already, so shared subtrees are walked once.
    walk_once(expr, pool, [&](ExprId e, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            stack.push_back(p->exp);
            stack.push_back(p->base);
        } else if (const auto* f = std::get_if<kernel::Func>(&d); f != nullptr && f->args.size() == 1) {
            const ExprId a = f->args[0];
            const bool is_exp = f->name == "exp", is_log = f->name == "log";
            if ((is_exp || is_log) && !poly::is_free_of(a, var, pool) &&
                std::none_of(out.begin(), out.end(), [&](const TowerGenerator& g) { return g.node == e; }))
                out.push_back({is_exp ? TowerGenerator::Exp : TowerGenerator::Log, a, e});
            stack.push_back(a);
        }
        return false;
    });
}

std::vector<TowerGenerator> collect_exp_log_generators(ExprId expr, ExprId var, const ExprPool& pool) {
    std::vector<TowerGenerator> out;
    collect_exp_log_generators_rec(expr, var, pool, out);
    return out;
}

}  // namespace quenlith::integrate::risch
