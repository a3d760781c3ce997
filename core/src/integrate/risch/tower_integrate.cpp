#include "integrate/risch/tower_integrate.hpp"

#include <algorithm>
#include <variant>

#include "integrate/risch/tower.hpp"
#include "integrate/risch/walk.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::risch {

using kernel::ExprId;
using kernel::ExprPool;

bool radicand_has_generators(ExprId var, ExprId expr, const ExprPool& pool) {
    return !poly::is_free_of(expr, var, pool) && !collect_exp_log_generators(expr, var, pool).empty();
}

void collect_radicals_over_tower_rec(ExprId expr, ExprId var, const ExprPool& pool, std::vector<TowerRadical>& out) {
    walk_once(expr, pool, [&](ExprId, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (const auto* r = std::get_if<kernel::Rational>(&pool.node(p->exp))) {
                const mpz_class& q = r->value.get_den();
                if (mpz_fits_slong_p(q.get_mpz_t()) && q >= 2 && radicand_has_generators(var, p->base, pool)) {
                    out.push_back({q.get_si(), p->base});
                    return false;
                }
            }
            stack.push_back(p->base);
        } else if (const auto* f = std::get_if<kernel::Func>(&d)) {
            if (f->args.size() == 1 && (f->name == "sqrt" || f->name == "cbrt") &&
                radicand_has_generators(var, f->args[0], pool))
                out.push_back({f->name == "sqrt" ? 2 : 3, f->args[0]});
        }
        return false;
    });
}

std::optional<TowerRadical> collect_radicals_over_tower(ExprId expr, ExprId var, const ExprPool& pool) {
    std::vector<TowerRadical> all;
    collect_radicals_over_tower_rec(expr, var, pool, all);
    std::vector<TowerRadical> distinct;
    for (const auto& r : all)
        if (std::find(distinct.begin(), distinct.end(), r) == distinct.end()) distinct.push_back(r);
    if (distinct.size() != 1) return std::nullopt;
    return distinct[0];
}

}  // namespace quenlith::integrate::risch
