#include "integrate/front_end/exp_cofactor.hpp"

#include <optional>
#include <variant>
#include <vector>

#include "integrate/risch/exp_case_field.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::front_end {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

std::optional<ExprId> read_product(ExprId f, ExprId var, const ExprPool& pool, poly::FreeMemo& free) {
    const auto* m = std::get_if<kernel::Mul>(&pool.node(f));
    if (m == nullptr || !pool.is_commutative(f)) return std::nullopt;
    std::vector<ExprId> consts, deps;
    std::optional<ExprId> exponential;
    for (ExprId g : m->factors) {
        if (poly::is_free_of_memo(g, var, pool, free)) {
            consts.push_back(g);
            continue;
        }
        auto eta = kernel::unary_func_arg(pool, g, kernel::Head::Exp);
        if (eta && !exponential) {
            exponential = g;
            continue;
        }
        deps.push_back(g);
    }
    if (!exponential || deps.empty()) return std::nullopt;
    auto r = poly::expr_to_ratfn(deps.size() == 1 ? deps[0] : pool.mul(deps), var, pool);
    if (!r) return std::nullopt;
    poly::QPoly num = poly::qpoly_trim(std::move(r->first)), den = poly::qpoly_trim(std::move(r->second));
    // A cofactor that is 0 stays as written: its factors may have no value
    // where 0 would claim one.
    if (num.empty() || den.empty()) return std::nullopt;
    const poly::QPoly g = poly::qpoly_gcd(num, den);
    num = poly::qpoly_exquo(num, g);
    den = poly::qpoly_exquo(den, g);
    num = poly::qpoly_scale(num, 1 / poly::qpoly_lc(den));
    den = poly::qpoly_monic(den);
    std::vector<ExprId> out = std::move(consts);
    out.push_back(*exponential);
    const ExprId c = risch::ratfn_to_expr(num, den, var, pool);
    if (const auto* cm = std::get_if<kernel::Mul>(&pool.node(c)))
        out.insert(out.end(), cm->factors.begin(), cm->factors.end());
    else
        out.push_back(c);
    const ExprId rebuilt = pool.mul(std::move(out));
    return rebuilt == f ? std::nullopt : std::optional<ExprId>(rebuilt);
}

}  // namespace

ExprId read_exponential_cofactors(ExprId f, ExprId var, const ExprPool& pool) {
    poly::FreeMemo free;
    if (auto r = read_product(f, var, pool, free)) return *r;
    const auto* a = std::get_if<kernel::Add>(&pool.node(f));
    if (a == nullptr) return f;
    std::vector<ExprId> terms;
    bool changed = false;
    for (ExprId t : a->terms) {
        auto r = read_product(t, var, pool, free);
        changed |= r.has_value();
        terms.push_back(r.value_or(t));
    }
    return changed ? pool.add(std::move(terms)) : f;
}

}  // namespace quenlith::integrate::front_end
