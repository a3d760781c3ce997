#include "integrate/risch/rules.hpp"

#include <variant>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::risch {

using kernel::ExprId;
using kernel::ExprPool;

std::string fmt_plain(const ExprPool& pool, ExprId id) { return kernel::display(pool, id, kernel::kMaxQuotedBytes); }

bool is_free_of_var(ExprId expr, ExprId var, const ExprPool& pool) { return poly::is_free_of(expr, var, pool); }

bool is_free_of_var_memo(ExprId expr, ExprId var, const ExprPool& pool, absl::flat_hash_map<ExprId, bool>& memo) {
    return poly::is_free_of_memo(expr, var, pool, memo);
}

namespace {

bool is_zero_constant(ExprId c, const ExprPool& pool) {
    auto q = poly::constant_to_rational(c, pool);
    return q && *q == 0;
}

// The cofactor of var in a Mul holding var: nothing when var is not a
// factor; an empty optional inner value when the cofactor depends on var.
std::optional<std::optional<ExprId>> cofactor(const kernel::Mul& m, ExprId var, const ExprPool& pool) {
    std::size_t at = m.factors.size();
    for (std::size_t i = 0; i < m.factors.size(); ++i)
        if (m.factors[i] == var) {
            at = i;
            break;
        }
    if (at == m.factors.size()) return std::nullopt;
    std::vector<ExprId> rest;
    for (std::size_t i = 0; i < m.factors.size(); ++i)
        if (i != at) rest.push_back(m.factors[i]);
    ExprId c = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(rest);
    if (!is_free_of_var(c, var, pool)) return std::optional<ExprId>{};
    return std::optional<ExprId>{c};
}

using Result = std::expected<ExprId, IntegrationError>;

Result done(ExprId f, ExprId out, const char* rule, kernel::DerivationLog& steps) {
    kernel::push_step(steps, {rule, f, out, {}});
    return out;
}

const char* kNonTrivialPower = "\u222b (expr)^(exp) where base or exp is non-trivial";

// The antiderivatives found in one run of the table: a sub-integrand shared
// in the DAG is integrated, and its steps logged, once.
using Memo = absl::flat_hash_map<ExprId, ExprId>;

Result integrate_product(ExprId f, const kernel::Mul& m, ExprId var, const ExprPool& pool,
                         kernel::DerivationLog& steps, Memo& memo);
Result rules_node(ExprId f, ExprId var, const ExprPool& pool, kernel::DerivationLog& steps, Memo& memo);

Result rules(ExprId f, ExprId var, const ExprPool& pool, kernel::DerivationLog& steps, Memo& memo) {
    if (auto it = memo.find(f); it != memo.end()) return it->second;
    auto r = rules_node(f, var, pool, steps, memo);
    if (r) memo.emplace(f, *r);
    return r;
}

Result rules_node(ExprId f, ExprId var, const ExprPool& pool, kernel::DerivationLog& steps, Memo& memo) {
    const auto& d = pool.node(f);
    if (f == var) return done(f, pool.mul({pool.pow(var, pool.integer(2)), pool.pow(pool.integer(2), pool.integer(-1))}), "power_rule", steps);
    switch (kernel::tag_of(d)) {
        case kernel::Tag::Integer:
        case kernel::Tag::Rational:
        case kernel::Tag::Float:
        case kernel::Tag::Symbol: return done(f, pool.mul({f, var}), "constant_rule", steps);
        case kernel::Tag::Add: {
            std::vector<ExprId> parts;
            for (ExprId t : std::get<kernel::Add>(d).terms) {
                auto r = rules(t, var, pool, steps, memo);
                if (!r) return r;
                parts.push_back(*r);
            }
            return done(f, pool.add(std::move(parts)), "sum_rule", steps);
        }
        case kernel::Tag::Mul: return integrate_product(f, std::get<kernel::Mul>(d), var, pool, steps, memo);
        case kernel::Tag::Pow: {
            const auto& p = std::get<kernel::Pow>(d);
            auto n = kernel::as_i64(pool, p.exp);
            if (!n) {
                // A power of constants, (-1)^(1/3) among them, is a constant.
                if (is_free_of_var(f, var, pool)) return done(f, pool.mul({f, var}), "constant_rule", steps);
                return std::unexpected(IntegrationError::not_implemented(kNonTrivialPower));
            }
            if (p.base == var) {
                if (*n == -1) return done(f, pool.func("log", {var}), "log_rule", steps);
                const mpz_class n1 = mpz_class(std::to_string(*n)) + 1;
                return done(f, pool.mul({pool.pow(var, pool.integer_big(n1)), pool.pow(pool.integer_big(n1), pool.integer(-1))}),
                            "power_rule", steps);
            }
            if (*n == -1) {
                if (auto ab = linear_coefficients(p.base, var, pool))
                    return done(f, pool.mul({pool.pow(ab->first, pool.integer(-1)), pool.func("log", {p.base})}),
                                "int_linear_inv", steps);
            }
            if (is_free_of_var(p.base, var, pool)) return done(f, pool.mul({f, var}), "constant_rule", steps);
            return std::unexpected(IntegrationError::not_implemented(kNonTrivialPower));
        }
        case kernel::Tag::Func: {
            const auto& fn = std::get<kernel::Func>(d);
            if (fn.args.size() != 1) return std::unexpected(IntegrationError::not_implemented("unsupported expression node"));
            const ExprId a = fn.args[0];
            if (a == var) {
                if (fn.name == "sin") return done(f, pool.mul({pool.integer(-1), pool.func("cos", {var})}), "int_sin", steps);
                if (fn.name == "cos") return done(f, pool.func("sin", {var}), "int_cos", steps);
                if (fn.name == "exp") return done(f, f, "int_exp", steps);
                if (fn.name == "log")
                    return done(f, pool.add({pool.mul({var, f}), pool.mul({pool.integer(-1), var})}), "int_log", steps);
                if (fn.name == "sqrt")
                    return std::unexpected(
                        IntegrationError::not_implemented("\u222b sqrt(x) \u2014 not in the supported Risch subset"));
                return std::unexpected(IntegrationError::not_implemented("\u222b " + fn.name + "(x)"));
            }
            if (!is_free_of_var(a, var, pool)) {
                if (fn.name == "exp")
                    if (auto ab = linear_coefficients(a, var, pool))
                        return done(f, pool.mul({pool.pow(ab->first, pool.integer(-1)), f}), "int_exp_linear", steps);
                return std::unexpected(IntegrationError::not_implemented(
                    "\u222b " + fn.name + "(non-trivial arg) \u2014 chain rule not implemented"));
            }
            return done(f, pool.mul({f, var}), "constant_rule", steps);
        }
        default: return std::unexpected(IntegrationError::not_implemented("unsupported expression node"));
    }
}

Result integrate_product(ExprId f, const kernel::Mul& m, ExprId var, const ExprPool& pool,
                         kernel::DerivationLog& steps, Memo& memo) {
    // x·exp(x) times constants.
    std::optional<std::size_t> ei, xi;
    for (std::size_t i = 0; i < m.factors.size(); ++i) {
        if (!ei && kernel::is_exp_of(pool, m.factors[i], var)) ei = i;
        else if (!xi && m.factors[i] == var) xi = i;
    }
    if (ei && xi) {
        bool others_free = true;
        std::vector<ExprId> others;
        for (std::size_t i = 0; i < m.factors.size(); ++i) {
            if (i == *ei || i == *xi) continue;
            if (!is_free_of_var(m.factors[i], var, pool)) others_free = false;
            others.push_back(m.factors[i]);
        }
        if (others_free) {
            std::vector<ExprId> fs{m.factors[*ei], pool.add({var, pool.integer(-1)})};
            fs.insert(fs.end(), others.begin(), others.end());
            return done(f, pool.mul(std::move(fs)), "int_x_exp", steps);
        }
    }
    std::vector<ExprId> consts, deps;
    for (ExprId g : m.factors) (is_free_of_var(g, var, pool) ? consts : deps).push_back(g);
    if (deps.empty()) return done(f, pool.mul({f, var}), "constant_rule", steps);
    if (consts.empty())
        return std::unexpected(IntegrationError::not_implemented(
            "\u222b " + fmt_plain(pool, f) + " \u2014 irreducible product of var-dependent factors"));
    const ExprId dep = deps.size() == 1 ? deps[0] : pool.mul(deps);
    auto r = rules(dep, var, pool, steps, memo);
    if (!r) return r;
    const ExprId c = consts.size() == 1 ? consts[0] : pool.mul(consts);
    return done(f, pool.mul({c, *r}), "constant_multiple_rule", steps);
}

}  // namespace

std::optional<std::pair<ExprId, ExprId>> linear_coefficients(ExprId expr, ExprId var, const ExprPool& pool) {
    if (expr == var) return std::pair{pool.integer(1), pool.integer(0)};
    const auto& d = pool.node(expr);
    if (const auto* m = std::get_if<kernel::Mul>(&d)) {
        auto c = cofactor(*m, var, pool);
        // A zero cofactor leaves a constant, which is not linear here.
        if (!c || !*c || is_zero_constant(**c, pool)) return std::nullopt;
        return std::pair{**c, pool.integer(0)};
    }
    const auto* a = std::get_if<kernel::Add>(&d);
    if (a == nullptr) return std::nullopt;
    std::optional<ExprId> coef;
    std::vector<ExprId> consts;
    for (ExprId t : a->terms) {
        if (t == var) {
            if (coef) return std::nullopt;
            coef = pool.integer(1);
            continue;
        }
        if (const auto* m = std::get_if<kernel::Mul>(&pool.node(t))) {
            if (auto c = cofactor(*m, var, pool)) {
                if (!*c) return std::nullopt;
                if (is_zero_constant(**c, pool)) {
                    consts.push_back(pool.integer(0));
                    continue;
                }
                if (coef) return std::nullopt;
                coef = **c;
                continue;
            }
        }
        if (!is_free_of_var(t, var, pool)) return std::nullopt;
        consts.push_back(t);
    }
    if (!coef) return std::nullopt;
    ExprId b = consts.empty() ? pool.integer(0) : consts.size() == 1 ? consts[0] : pool.add(consts);
    return std::pair{*coef, b};
}

std::expected<ExprId, IntegrationError> integrate_by_rules(ExprId expr, ExprId var, const ExprPool& pool,
                                                          kernel::DerivationLog& steps) {
    Memo memo;
    return rules(expr, var, pool, steps, memo);
}

}  // namespace quenlith::integrate::risch
