#include "integrate/risch/risch_dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "integrate/risch/derivative.hpp"
#include "integrate/risch/exp_algebraic.hpp"
#include "integrate/risch/exp_case_driver.hpp"
#include "integrate/risch/log_case.hpp"
#include "integrate/risch/radical_subst.hpp"
#include "integrate/risch/tower.hpp"
#include "integrate/risch/tower_integrate.hpp"
#include "integrate/rule_table.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"
#include "zero/zero.hpp"

namespace quenlith::integrate::risch {

using kernel::DerivationLog;
using kernel::DerivedResult;
using kernel::ExprId;
using kernel::ExprPool;

namespace {

using StageAnswer = std::optional<Integral>;

// A radical over a transcendental tower, an exponential times a radical, an
// exponential of an algebraic argument: the first that applies answers.
StageAnswer risch_radical_tower_stages(ExprId f, ExprId var, const ExprPool& pool, Integrator whole) {
    if (auto r = risch_radical_over_transcendental(f, var, pool, whole)) return r;
    for (auto stage : {&try_exp_times_radical, &risch_exp_of_algebraic})
        if (auto r = stage(f, var, pool)) return r;
    return std::nullopt;
}

StageAnswer radical_over_exp_subst_stage(ExprId f, ExprId var, const ExprPool& pool, Integrator whole) {
    if (auto r = risch_radical_over_exp_subst(f, var, pool, whole)) return Integral(std::move(*r));
    return std::nullopt;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
                else
                    out += c;
        }
    }
    return out + "\"";
}

Integral give_up(const std::vector<TowerGenerator>& gens, const ExprPool& pool) {
    std::string list = "[";
    for (std::size_t i = 0; i < gens.size(); ++i) {
        if (i > 0) list += ", ";
        list += quoted(fmt_plain(pool, gens[i].node));
    }
    list += "]";
    return std::unexpected(IntegrationError::not_implemented(fmt::format(
        "Risch: generators {} involve interactions not yet supported (Bronstein 2005, \u00a75.8\u20135.9, \u00a78)",
        list)));
}

Integral finish(ExprId value, DerivationLog log, const ExprPool& pool) {
    auto s = simplify::simplify(value, pool);
    return DerivedResult{s.value, kernel::concat_steps(std::move(log), std::move(s.steps))};
}

// The generators that lie inside no other's argument, in walk order: the
// tower is read from one of them down, whatever order the factors of the
// integrand's nodes were made in.
std::vector<TowerGenerator> tops(const std::vector<TowerGenerator>& gens, const ExprPool& pool) {
    std::vector<TowerGenerator> out;
    for (const auto& g : gens) {
        auto inside = [&](const TowerGenerator& h) {
            return h.node != g.node && poly::depends_on(h.argument, g.node, pool);
        };
        if (std::none_of(gens.begin(), gens.end(), inside)) out.push_back(g);
    }
    if (out.empty()) out.push_back(gens.front());
    return out;
}

// The exponential case's proofs hold for exp(η) transcendental, η' ≠ 0: a
// proof stands only when every exponent's derivative is decided nonzero.
std::optional<IntegrationError> unproven_exponent(const std::vector<TowerGenerator>& exps, ExprId var,
                                                  const ExprPool& pool) {
    zero::ZeroDecider decider(pool);
    for (const auto& g : exps) {
        auto d = risch::derivative(g.argument, var, pool);
        if (d && decider.decide(d->value) == zero::ZeroAnswer::NonZero) continue;
        return IntegrationError::not_implemented(fmt::format(
            "the exponent {} of {} is not shown to vary with {}, so no proof of non-elementarity is given",
            fmt_plain(pool, g.argument), fmt_plain(pool, g.node), fmt_plain(pool, var)));
    }
    return std::nullopt;
}

}  // namespace

Integral risch_integrate(ExprId f, ExprId var, const ExprPool& pool, Integrator whole) {
    if (auto r = risch_radical_tower_stages(f, var, pool, whole)) return std::move(*r);
    if (auto r = radical_over_exp_subst_stage(f, var, pool, whole)) return std::move(*r);

    std::vector<TowerGenerator> gens;
    collect_exp_log_generators_rec(f, var, pool, gens);
    // Logs of arguments that differ by a positive constant factor are one
    // generator: log(c·u) is log(u) + log(c).
    {
        ExprId merged = f;
        for (const auto& g : gens)
            if (g.kind == TowerGenerator::Log && poly::depends_on(merged, g.node, pool))
                merged = merge_proportional_logs(merged, g.node, g.argument, var, pool);
        if (merged != f) {
            f = merged;
            gens.clear();
            collect_exp_log_generators_rec(f, var, pool, gens);
        }
    }
    std::vector<TowerGenerator> exps, logs;
    for (const auto& g : gens) (g.kind == TowerGenerator::Exp ? exps : logs).push_back(g);

    if (!exps.empty()) {
        DerivationLog log;
        auto r = integrate_exp_tower(f, tops(exps, pool).front(), var, pool, log);
        if (r) return finish(*r, std::move(log), pool);
        if (r.error().kind == IntegrationError::Kind::NonElementary)
            if (auto doubt = unproven_exponent(exps, var, pool)) return std::unexpected(*doubt);
        if (logs.empty() || r.error().kind != IntegrationError::Kind::NotImplemented) return std::unexpected(r.error());
    } else if (!logs.empty()) {
        // log(log(6x))/(x·log(6x)) is a polynomial in its top log alone; of
        // two independent tops the second is tried where the first is not
        // taken.
        std::optional<IntegrationError> first;
        for (const auto& top : tops(logs, pool)) {
            DerivationLog log;
            auto r = integrate_log_tower(f, top, var, pool, log, whole);
            if (r) return finish(*r, std::move(log), pool);
            if (r.error().kind != IntegrationError::Kind::NotImplemented) return std::unexpected(r.error());
            if (!first) first = r.error();
        }
        return std::unexpected(*first);
    }
    return give_up(gens, pool);
}

}  // namespace quenlith::integrate::risch
