/*
 * Reads a RootSum as logarithms with polynomial coefficients over the roots, then uses that
 * reading to take limits at +∞ and values at a finite point. Both walks split an expression into
 * terms, set aside those without a RootSum, and accept a remaining term only as one RootSum times
 * factors free of x. At +∞ the traces of the coefficients turn each sum over roots into ordinary
 * logarithms, which join the other terms before a single limit is taken. Joining RootSums over one
 * polynomial is a separate step that needs no such reading.
 */
#include "calculus/root_sum.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "calculus/limit_predicates.hpp"
#include "field/number_field.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"
#include "zero/definedness.hpp"
#include "zero/linear_reading.hpp"

namespace quenlith::calculus {

using poly::QPoly;

namespace {

std::string quoted(const ExprPool& pool, ExprId id) { return kernel::display(pool, id, kernel::kMaxQuotedBytes); }

// The sum of c(t) over the roots t of p: the trace of c in Q[t]/(p).
mpq_class trace(const QPoly& p, const QPoly& c) { return field::nf_trace(field::NumberField(field::Rational{}, p), c); }

}  // namespace

// The caller must pass a RootSum node, since std::get throws on any other kind.
std::optional<RootSumShape> root_sum_logs(ExprId e, ExprId x, const ExprPool& pool) {
    const auto& rs = std::get<kernel::RootSum>(pool.node(e));
    auto pq = poly::expr_to_qpoly(rs.poly, rs.var, pool);
    // A constant polynomial has no roots to sum over, and the trace taken later needs a degree of
    // at least 1.
    if (!pq || poly::qpoly_degree(*pq) < 1) return std::nullopt;
    RootSumShape out{poly::qpoly_trim(std::move(*pq)), {}, {}};
    std::vector<ExprId> terms{rs.summand};
    if (const auto* a = std::get_if<kernel::Add>(&pool.node(rs.summand))) terms = a->terms;
    for (ExprId term : terms) {
        // Such a term is kept whole and may still hold the root variable, so it has to go back
        // under a RootSum later.
        if (poly::is_free_of(term, x, pool)) {
            out.constant.push_back(term);
            continue;
        }
        std::vector<ExprId> factors{term};
        if (const auto* m = std::get_if<kernel::Mul>(&pool.node(term))) factors = m->factors;
        std::optional<ExprId> arg;
        std::vector<ExprId> coef;
        for (ExprId f : factors) {
            if (poly::is_free_of(f, x, pool)) {
                coef.push_back(f);
                continue;
            }
            auto u = kernel::unary_func_arg(pool, f, kernel::Head::Log);
            // One logarithm is the only factor allowed to hold x: x·log(x + t) and log(x)·log(x +
            // t) both end the reading here.
            if (!u || arg) return std::nullopt;
            arg = *u;
        }
        const ExprId c = coef.empty() ? pool.integer(1) : coef.size() == 1 ? coef[0] : pool.mul(coef);
        auto cq = poly::expr_to_qpoly(c, rs.var, pool);
        if (!cq) return std::nullopt;
        std::optional<mpq_class> a;
        std::optional<QPoly> b;
        ExprId g = x;
        // An argument linear in x gives slope and intercept: log(2x + t) yields a = 2, b = t and g
        // = x. The slope must be a rational number, so one that depends on the root is refused
        // below.
        if (auto ab = zero::linear_coefficients(*arg, x, pool)) {
            a = poly::constant_to_rational(ab->first, pool);
            b = poly::expr_to_qpoly(ab->second, rs.var, pool);
        } else {
            std::vector<ExprId> with_x, without_x;
            std::vector<ExprId> arg_terms{*arg};
            if (const auto* s = std::get_if<kernel::Add>(&pool.node(*arg))) arg_terms = s->terms;
            // For log(2t + sqrt(x)) this puts sqrt(x) in with_x and 2t in without_x, giving g =
            // sqrt(x), b = 2t, a = 1. The argument holds x, so with_x gets at least one term.
            for (ExprId t : arg_terms) (poly::is_free_of(t, x, pool) ? without_x : with_x).push_back(t);
            g = with_x.size() == 1 ? with_x[0] : pool.add(with_x);
            // One g has to serve for all roots; if it held the root variable, its logarithm could
            // not be taken out of the sum.
            if (!poly::is_free_of(g, rs.var, pool)) return std::nullopt;
            a = mpq_class(1);
            b = without_x.empty() ? QPoly{} : poly::expr_to_qpoly(pool.add(without_x), rs.var, pool);
        }
        if (!a || sgn(*a) == 0 || !b) return std::nullopt;
        out.logs.push_back({*a, poly::qpoly_trim(std::move(*b)), poly::qpoly_trim(std::move(*cq)), g});
    }
    return out;
}

bool has_root_sum(ExprId e, const ExprPool& pool) {
    // The search goes through the whole expression, so a RootSum nested inside another function
    // counts too.
    return kernel::any_node(pool, e, [&](ExprId id) { return std::holds_alternative<kernel::RootSum>(pool.node(id)); });
}

std::expected<ExprId, std::string> limit_with_root_sums(ExprId big_f, ExprId x, const ExprPool& pool) {
    const ExprId oo = pool.pos_infinity();
    if (!has_root_sum(big_f, pool)) return limit_at_infinite_end(big_f, x, oo, pool);
    std::vector<ExprId> terms{big_f}, rest, constants;
    if (const auto* a = std::get_if<kernel::Add>(&pool.node(big_f))) terms = a->terms;
    const ExprId log_x = pool.func(kernel::Head::Log, {x});
    for (ExprId term : terms) {
        if (!has_root_sum(term, pool)) {
            rest.push_back(term);
            continue;
        }
        std::vector<ExprId> factors{term}, k;
        if (const auto* m = std::get_if<kernel::Mul>(&pool.node(term))) factors = m->factors;
        std::optional<ExprId> r;
        for (ExprId f : factors) {
            // The first RootSum is the one read; a second one, or a factor that holds x, falls
            // through to the error.
            if (std::holds_alternative<kernel::RootSum>(pool.node(f)) && !r) r = f;
            else if (poly::is_free_of(f, x, pool) && !has_root_sum(f, pool)) k.push_back(f);
            else return std::unexpected("at \u221e: " + quoted(pool, term) + " is not a multiple of a RootSum");
        }
        auto shape = root_sum_logs(*r, x, pool);
        if (!shape) return std::unexpected("at \u221e: the RootSum " + quoted(pool, *r) + " is not a sum of logarithms");
        mpq_class growth = 0;
        std::vector<ExprId> limit_terms, other_growth;
        for (const auto& lg : shape->logs) {
            // With p = t^2 - 2, c = 1 has trace 2, while c = t has trace 0, so the leading
            // logarithms of the latter cancel over the roots.
            const mpq_class tr = trace(shape->p, lg.c);
            if (lg.g != x) {
                // log(g + b(t)) = log(g) + o(1) where g tends to +∞.
                auto lg_limit = limit_at_infinite_end(lg.g, x, oo, pool);
                if (!lg_limit || !is_infinity(*lg_limit, pool))
                    return std::unexpected("at \u221e: the RootSum " + quoted(pool, *r) + " holds log(" +
                                           quoted(pool, lg.g) + " + ...), whose argument is not shown to tend to \u221e");
                if (tr != 0) other_growth.push_back(pool.mul({pool.number(tr), pool.func(kernel::Head::Log, {lg.g})}));
                continue;
            }
            // With a negative slope the argument tends to -∞ instead of +∞, and the expansion in
            // log x and log a does not apply.
            if (sgn(lg.a) < 0) return std::unexpected("at \u221e: a RootSum logarithm with a negative slope");
            // For p = t^2 - 2 and log(3x + t), growth rises by 2 and 2·log(3) goes to limit_terms,
            // matching log(9x^2 - 2) = 2·log(x) + 2·log(3) + o(1).
            growth += tr;
            if (lg.a != 1 && tr != 0)
                limit_terms.push_back(pool.mul({pool.number(tr), pool.func(kernel::Head::Log, {pool.number(lg.a)})}));
        }
        if (!shape->constant.empty()) {
            const auto& rs = std::get<kernel::RootSum>(pool.node(*r));
            limit_terms.push_back(pool.root_sum(rs.poly, rs.var, pool.add(shape->constant)));
        }
        // Puts the factors free of x back on each piece; k is copied because several pieces need
        // it.
        auto scaled = [&](ExprId e) {
            std::vector<ExprId> fs = k;
            fs.push_back(e);
            return fs.size() == 1 ? e : pool.mul(std::move(fs));
        };
        // Growing parts go in with the ordinary terms so that they can cancel there: a growth of 2
        // against a term -2·log(x) leaves a finite limit, which separate limits would lose as ∞ -
        // ∞.
        if (growth != 0) rest.push_back(scaled(pool.mul({pool.number(growth), log_x})));
        for (ExprId t : other_growth) rest.push_back(scaled(t));
        for (ExprId t : limit_terms) constants.push_back(scaled(t));
    }
    auto l = limit_at_infinite_end(rest.empty() ? pool.integer(0) : pool.add(rest), x, oo, pool);
    // A failure or an infinite limit is returned as it is; the constants are added only to a limit
    // that is not a signed infinity.
    if (!l || is_signed_infinity(*l, pool) || constants.empty()) return l;
    constants.push_back(*l);
    return pool.add(constants);
}

std::optional<RootSumTermsAt> root_sum_terms_at(ExprId big_f, ExprId x, ExprId point, LimitDirection dir,
                                                zero::ZeroDecider& z, const ExprPool& pool) {
    std::vector<ExprId> terms{big_f};
    RootSumTermsAt out;
    if (const auto* a = std::get_if<kernel::Add>(&pool.node(big_f))) terms = a->terms;
    for (ExprId t : terms) {
        if (!has_root_sum(t, pool)) {
            out.rest.push_back(t);
            continue;
        }
        std::vector<ExprId> factors{t};
        if (const auto* m = std::get_if<kernel::Mul>(&pool.node(t))) factors = m->factors;
        std::optional<ExprId> r;
        for (ExprId f : factors) {
            if (std::holds_alternative<kernel::RootSum>(pool.node(f)) && !r) r = f;
            else if (!poly::is_free_of(f, x, pool) || has_root_sum(f, pool)) return std::nullopt;
        }
        auto shape = root_sum_logs(*r, x, pool);
        if (!shape) return std::nullopt;
        for (const auto& lg : shape->logs) {
            // An argument linear in x is continuous, so only the other kind needs its limit
            // compared with its value.
            if (lg.g == x) continue;
            const ExprId at = simplify::simplify(kernel::subs(lg.g, {{x, point}}, pool), pool).value;
            if (!zero::has_value(at, pool)) return std::nullopt;
            auto l = limit(lg.g, x, point, dir, pool);
            // Only a proven equality passes; any other answer of the decider gives up the whole
            // result, not just this term.
            if (!l || z.decide_equal(*l, at) != zero::ZeroAnswer::Zero) return std::nullopt;
        }
        // The point is put into the whole term, so its outer factors and the summand's terms free
        // of x come along.
        out.values.push_back(kernel::subs(t, {{x, point}}, pool));
    }
    return out;
}

std::vector<ExprId> merge_root_sums(const std::vector<ExprId>& terms, const ExprPool& pool) {
    std::vector<ExprId> out;
    std::vector<std::pair<std::pair<ExprId, ExprId>, std::vector<ExprId>>> groups;
    for (ExprId t : terms) {
        std::vector<ExprId> factors{t};
        if (const auto* m = std::get_if<kernel::Mul>(&pool.node(t))) factors = m->factors;
        std::optional<ExprId> r;
        std::vector<ExprId> k;
        // A term with a second or nested RootSum, or with none, is passed through unchanged.
        bool ok = true;
        for (ExprId f : factors) {
            if (std::holds_alternative<kernel::RootSum>(pool.node(f)) && !r) r = f;
            else if (has_root_sum(f, pool)) ok = false;
            else k.push_back(f);
        }
        if (!ok || !r) {
            out.push_back(t);
            continue;
        }
        const auto& rs = std::get<kernel::RootSum>(pool.node(*r));
        // The outer factors move into the summand: 2·RootSum(p, t, s) is grouped as 2·s under (p,
        // t).
        k.push_back(rs.summand);
        const ExprId s = k.size() == 1 ? k[0] : pool.mul(k);
        // Groups match by the ids of polynomial and variable, so the same polynomial written in
        // another variable stays apart.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == std::pair{rs.poly, rs.var}; });
        if (it == groups.end()) groups.push_back({{rs.poly, rs.var}, {s}});
        else it->second.push_back(s);
    }
    for (auto& [key, summands] : groups) {
        // Simplifying the joined summand lets its parts combine: 2·RootSum(p, t, s) and
        // -1·RootSum(p, t, s) leave s. The joined sums follow the passed-through terms, in the
        // order their groups were first met.
        const ExprId s = simplify::simplify(summands.size() == 1 ? summands[0] : pool.add(summands), pool).value;
        out.push_back(pool.root_sum(key.first, key.second, s));
    }
    return out;
}

}  // namespace quenlith::calculus
