/*
 * Integrates an expression by a table of elementary rules, returning an antiderivative or a
 * not-implemented or division-by-zero error. integrate_by_rules makes a fresh Memo and enters
 * rules, which answers from the memo or has rules_node choose by node type; sums and constant
 * multiples come back through rules for their parts. Before a slope is divided by, read_linear and
 * the zero decision held in the Memo establish that it is nonzero. Steps go to the caller's log,
 * those of inner integrals before the step that uses them.
 */
#include "integrate/risch/rules.hpp"

#include <memory>
#include <variant>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "zero/zero.hpp"

namespace quenlith::integrate::risch {

using kernel::ExprId;
using kernel::ExprPool;

std::string fmt_plain(const ExprPool& pool, ExprId id) { return kernel::display(pool, id, kernel::kMaxQuotedBytes); }

bool is_free_of_var(ExprId expr, ExprId var, const ExprPool& pool) { return poly::is_free_of(expr, var, pool); }

bool is_free_of_var_memo(ExprId expr, ExprId var, const ExprPool& pool, absl::flat_hash_map<ExprId, bool>& memo) {
    return poly::is_free_of_memo(expr, var, pool, memo);
}

namespace {

// The zero decision of one run of the table, made only when a coefficient
// is not a plain number.
class Coefficients {
public:
    explicit Coefficients(const ExprPool& pool) : pool_(pool) {}
    // Plain numbers are settled by comparison; the decider is built at the first symbolic
    // coefficient and kept for the later ones, so a purely numeric integrand never pays for it.
    zero::ZeroAnswer decide(ExprId c) {
        if (auto q = kernel::as_rational(pool_, c)) return *q == 0 ? zero::ZeroAnswer::Zero : zero::ZeroAnswer::NonZero;
        if (!decider_) decider_ = std::make_unique<zero::ZeroDecider>(pool_);
        return decider_->decide(c);
    }

private:
    const ExprPool& pool_;
    std::unique_ptr<zero::ZeroDecider> decider_;
};

// The cofactor of var in a Mul: None when var is not a factor, Dependent
// when the cofactor depends on var.
struct Cofactor {
    enum Kind : std::uint8_t { None, Dependent, Free } kind;
    ExprId c = 0;
};

// Removes one occurrence of var and tests what is left, so a second var among the factors gives
// Dependent. With var = x, 3·a·x gives Free with c = 3·a, x·sin(x) gives Dependent, and 2·(x + 1)
// gives None because no factor is x itself.
Cofactor cofactor(const kernel::Mul& m, ExprId var, const ExprPool& pool) {
    std::size_t at = m.factors.size();
    for (std::size_t i = 0; i < m.factors.size(); ++i)
        if (m.factors[i] == var) {
            at = i;
            break;
        }
    if (at == m.factors.size()) return {Cofactor::None};
    std::vector<ExprId> rest;
    for (std::size_t i = 0; i < m.factors.size(); ++i)
        if (i != at) rest.push_back(m.factors[i]);
    ExprId c = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(rest);
    if (!is_free_of_var(c, var, pool)) return {Cofactor::Dependent};
    return {Cofactor::Free, c};
}

// expr read as a·var + b with a and b free of var, and the zero decision
// on a. A term whose cofactor of var is decided zero is the constant 0; when
// every such cofactor is, a is 0 and the slope Zero.
struct LinearReading {
    ExprId a;
    ExprId b;
    zero::ZeroAnswer slope;
};

// Reads the shape as written and expands nothing: 3·x + 5 gives a = 3, b = 5, while 2·(x + 1), a
// power or a function call gives nullopt. An expression without var gives nullopt too, so callers
// test for constants separately.
std::optional<LinearReading> read_linear(ExprId expr, ExprId var, const ExprPool& pool, Coefficients& z) {
    if (expr == var) return LinearReading{pool.integer(1), pool.integer(0), zero::ZeroAnswer::NonZero};
    const auto& d = pool.node(expr);
    if (const auto* m = std::get_if<kernel::Mul>(&d)) {
        const auto c = cofactor(*m, var, pool);
        if (c.kind != Cofactor::Free) return std::nullopt;
        const auto slope = z.decide(c.c);
        if (slope == zero::ZeroAnswer::Zero) return LinearReading{pool.integer(0), pool.integer(0), slope};
        return LinearReading{c.c, pool.integer(0), slope};
    }
    const auto* a = std::get_if<kernel::Add>(&d);
    if (a == nullptr) return std::nullopt;
    std::optional<ExprId> coef;
    bool flat = false;
    std::vector<ExprId> consts;
    for (ExprId t : a->terms) {
        if (t == var) {
            // Slopes are not added up: a second term in var, as in x + a·x, ends the reading.
            if (coef) return std::nullopt;
            coef = pool.integer(1);
            continue;
        }
        if (const auto* m = std::get_if<kernel::Mul>(&pool.node(t))) {
            const auto c = cofactor(*m, var, pool);
            if (c.kind == Cofactor::Dependent) return std::nullopt;
            if (c.kind == Cofactor::Free) {
                // A vanishing term is dropped without taking the place of the slope, so another
                // term may still supply it, whatever the order of the terms.
                if (z.decide(c.c) == zero::ZeroAnswer::Zero) {
                    flat = true;
                    continue;
                }
                if (coef) return std::nullopt;
                coef = c.c;
                continue;
            }
        }
        // Reached by terms in which var is not itself a factor; one that hides var deeper, such as
        // sin(x), makes the sum nonlinear.
        if (!is_free_of_var(t, var, pool)) return std::nullopt;
        consts.push_back(t);
    }
    // With neither a slope nor a vanished var term, the sum does not contain var and is no linear
    // reading.
    if (!coef && !flat) return std::nullopt;
    ExprId b = consts.empty() ? pool.integer(0) : consts.size() == 1 ? consts[0] : pool.add(consts);
    if (!coef) return LinearReading{pool.integer(0), b, zero::ZeroAnswer::Zero};
    return LinearReading{*coef, b, z.decide(*coef)};
}

using Result = std::expected<ExprId, IntegrationError>;

// Successful rules end here, so each result of rules_node has its step logged together with it.
Result done(ExprId f, ExprId out, const char* rule, kernel::DerivationLog& steps) {
    kernel::push_step(steps, {rule, f, out, {}});
    return out;
}

// A rule whose coefficient the zero decision leaves open does not apply:
// divided by a hidden zero it would give 0^-1.
Result undecided(ExprId f, ExprId c, const ExprPool& pool) {
    return std::unexpected(IntegrationError::not_implemented("\u222b " + fmt_plain(pool, f) + ": the coefficient " +
                                                             fmt_plain(pool, c) + " is not decided nonzero"));
}

const char* kNonTrivialPower = "\u222b (expr)^(exp) where base or exp is non-trivial";

// One run of the table: the antiderivatives found, so that a sub-integrand
// shared in the DAG is integrated, and its steps logged, once; and the zero
// decision on its coefficients.
struct Memo {
    explicit Memo(const ExprPool& pool) : z(pool) {}
    absl::flat_hash_map<ExprId, ExprId> done;
    Coefficients z;
};

Result integrate_product(ExprId f, const kernel::Mul& m, ExprId var, const ExprPool& pool,
                         kernel::DerivationLog& steps, Memo& memo);
Result rules_node(ExprId f, ExprId var, const ExprPool& pool, kernel::DerivationLog& steps, Memo& memo);

// Only successes are remembered. A failure needs no entry, because both callers that recurse pass
// it straight up and the whole run ends.
Result rules(ExprId f, ExprId var, const ExprPool& pool, kernel::DerivationLog& steps, Memo& memo) {
    if (auto it = memo.done.find(f); it != memo.done.end()) return it->second;
    auto r = rules_node(f, var, pool, steps, memo);
    if (r) memo.done.emplace(f, *r);
    return r;
}

Result rules_node(ExprId f, ExprId var, const ExprPool& pool, kernel::DerivationLog& steps, Memo& memo) {
    const auto& d = pool.node(f);
    // This test must come before the switch, where var would match the Symbol case and be
    // integrated as a constant, giving x·x instead of x²/2.
    if (f == var) return done(f, pool.mul({pool.pow(var, pool.integer(2)), pool.pow(pool.integer(2), pool.integer(-1))}), "power_rule", steps);
    switch (kernel::tag_of(d)) {
        case kernel::Tag::Integer:
        case kernel::Tag::Rational:
        case kernel::Tag::Float:
        case kernel::Tag::Symbol: return done(f, pool.mul({f, var}), "constant_rule", steps);
        case kernel::Tag::Add: {
            std::vector<ExprId> parts;
            // The first term that fails fails the whole sum; no partial antiderivative is
            // returned.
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
            // Empty for an exponent that is not an integer fitting 64 bits, so x^(1/2), x^a and
            // 2^x are refused below.
            auto n = kernel::as_i64(pool, p.exp);
            if (!n) {
                // A power of constants, (-1)^(1/3) among them, is a constant.
                if (is_free_of_var(f, var, pool)) return done(f, pool.mul({f, var}), "constant_rule", steps);
                return std::unexpected(IntegrationError::not_implemented(kNonTrivialPower));
            }
            if (p.base == var) {
                // The power rule would divide by n + 1 = 0 here, so the logarithm has to be taken
                // first.
                if (*n == -1) return done(f, pool.func("log", {var}), "log_rule", steps);
                // The addition is done in big integers because n + 1 would overflow for the
                // largest 64-bit n. For x^3, n1 = 4 and the result is x^4·4^-1.
                const mpz_class n1 = mpz_class(std::to_string(*n)) + 1;
                return done(f, pool.mul({pool.pow(var, pool.integer_big(n1)), pool.pow(pool.integer_big(n1), pool.integer(-1))}),
                            "power_rule", steps);
            }
            if (auto ab = read_linear(p.base, var, pool, memo.z)) {
                // A base whose slope is decided zero is the constant b.
                if (ab->slope == zero::ZeroAnswer::Zero) {
                    // A negative power of the constant b needs b nonzero: a proven zero is a
                    // division by zero, an open question makes the rule inapplicable. Powers with
                    // n ≥ 0 need no such check.
                    if (*n < 0) {
                        const auto at = memo.z.decide(ab->b);
                        if (at == zero::ZeroAnswer::Zero) return std::unexpected(IntegrationError::division_by_zero());
                        if (at == zero::ZeroAnswer::Unknown) return undecided(f, ab->b, pool);
                    }
                    return done(f, pool.mul({pool.pow(ab->b, p.exp), var}), "constant_rule", steps);
                }
                // For a varying base only the exponent -1 is handled: (2·x + 1)^-1 gives
                // 2^-1·log(2·x + 1), whereas (2·x + 1)^2 falls through to the refusal below.
                if (*n == -1) {
                    if (ab->slope == zero::ZeroAnswer::Unknown) return undecided(f, ab->a, pool);
                    return done(f, pool.mul({pool.pow(ab->a, pool.integer(-1)), pool.func("log", {p.base})}),
                                "int_linear_inv", steps);
                }
            }
            // Catches constant bases such as a in a^2, which read_linear does not read as linear.
            if (is_free_of_var(p.base, var, pool)) return done(f, pool.mul({f, var}), "constant_rule", steps);
            return std::unexpected(IntegrationError::not_implemented(kNonTrivialPower));
        }
        case kernel::Tag::Func: {
            const auto& fn = std::get<kernel::Func>(d);
            if (fn.args.size() != 1) return std::unexpected(IntegrationError::not_implemented("unsupported expression node"));
            const ExprId a = fn.args[0];
            // The argument is exactly var, so these entries need no chain rule factor.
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
            // A linear argument is accepted for exp alone: exp(3·x + 1) gives 3^-1·exp(3·x + 1),
            // while sin(2·x) is refused. If the slope is decided zero, the integrand is the
            // constant exp(b).
            if (!is_free_of_var(a, var, pool)) {
                if (fn.name == "exp")
                    if (auto ab = read_linear(a, var, pool, memo.z)) {
                        if (ab->slope == zero::ZeroAnswer::Zero)
                            return done(f, pool.mul({pool.func("exp", {ab->b}), var}), "constant_rule", steps);
                        if (ab->slope == zero::ZeroAnswer::Unknown) return undecided(f, ab->a, pool);
                        return done(f, pool.mul({pool.pow(ab->a, pool.integer(-1)), f}), "int_exp_linear", steps);
                    }
                return std::unexpected(IntegrationError::not_implemented(
                    "\u222b " + fn.name + "(non-trivial arg) \u2014 chain rule not implemented"));
            }
            return done(f, pool.mul({f, var}), "constant_rule", steps);
        }
        default: return std::unexpected(IntegrationError::not_implemented("unsupported expression node"));
    }
}

// Tries the x·exp(x) pattern first, then moves the constant factors outside and integrates the
// rest through rules. The pattern must come first, since a product of two dependent factors is
// otherwise refused.
Result integrate_product(ExprId f, const kernel::Mul& m, ExprId var, const ExprPool& pool,
                         kernel::DerivationLog& steps, Memo& memo) {
    // x·exp(x) times constants.
    std::optional<std::size_t> ei, xi;
    for (std::size_t i = 0; i < m.factors.size(); ++i) {
        // Only the first exp(x) and the first x are taken; a repeated one lands in others, depends
        // on var and rules the pattern out.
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
            // Uses ∫ x·exp(x) = exp(x)·(x − 1), with the constants carried along: 3·x·exp(x) gives
            // exp(x)·(x − 1)·3.
            std::vector<ExprId> fs{m.factors[*ei], pool.add({var, pool.integer(-1)})};
            fs.insert(fs.end(), others.begin(), others.end());
            return done(f, pool.mul(std::move(fs)), "int_x_exp", steps);
        }
    }
    std::vector<ExprId> consts, deps;
    for (ExprId g : m.factors) (is_free_of_var(g, var, pool) ? consts : deps).push_back(g);
    if (deps.empty()) return done(f, pool.mul({f, var}), "constant_rule", steps);
    // With no constant to remove, dep would be built from the same factors as f and the recursion
    // would make no progress, so the product is refused here.
    if (consts.empty())
        return std::unexpected(IntegrationError::not_implemented(
            "\u222b " + fmt_plain(pool, f) + " \u2014 irreducible product of var-dependent factors"));
    const ExprId dep = deps.size() == 1 ? deps[0] : pool.mul(deps);
    // The remaining factors go back through the memo: for 3·sin(x), dep is sin(x), r is −1·cos(x),
    // and the result is 3 times that.
    auto r = rules(dep, var, pool, steps, memo);
    if (!r) return r;
    const ExprId c = consts.size() == 1 ? consts[0] : pool.mul(consts);
    return done(f, pool.mul({c, *r}), "constant_multiple_rule", steps);
}

}  // namespace

// Rejects a slope decided zero but passes on one left Unknown, since the returned pair carries no
// decision; a caller that divides by the first member must settle that itself.
std::optional<std::pair<ExprId, ExprId>> linear_coefficients(ExprId expr, ExprId var, const ExprPool& pool) {
    Coefficients z(pool);
    auto r = read_linear(expr, var, pool, z);
    if (!r || r->slope == zero::ZeroAnswer::Zero) return std::nullopt;
    return std::pair{r->a, r->b};
}

// The memo lives for this one call, so nothing is shared between integrands or variables. On
// failure, steps already logged for finished parts remain in steps.
std::expected<ExprId, IntegrationError> integrate_by_rules(ExprId expr, ExprId var, const ExprPool& pool,
                                                          kernel::DerivationLog& steps) {
    Memo memo(pool);
    return rules(expr, var, pool, steps, memo);
}

}  // namespace quenlith::integrate::risch
