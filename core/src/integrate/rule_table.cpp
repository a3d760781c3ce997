#include "integrate/rule_table.hpp"

#include <variant>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "zero/linear_reading.hpp"
#include "zero/zero.hpp"

namespace quenlith::integrate {

using kernel::ExprId;
using kernel::ExprPool;

std::string fmt_plain(const ExprPool& pool, ExprId id) { return kernel::display(pool, id, kernel::kMaxQuotedBytes); }

bool is_free_of_var(ExprId expr, ExprId var, const ExprPool& pool) { return poly::is_free_of(expr, var, pool); }

bool is_free_of_var_memo(ExprId expr, ExprId var, const ExprPool& pool, SafeHashMap<ExprId, bool>& memo) {
    return poly::is_free_of_memo(expr, var, pool, memo);
}

namespace {

using zero::LinearReading;
using zero::read_linear;

using Result = std::expected<ExprId, IntegrationError>;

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
    SafeHashMap<ExprId, ExprId> done;
    zero::CoefficientDecider z;
};

Result rules(ExprId f, ExprId var, const ExprPool& pool, kernel::DerivationLog& steps, Memo& memo);

// The integrand the rows are asked about, with the readings several rows
// share made once, when a row first asks: the Integer exponent of a power,
// the linear reading of a power's base or a function's argument, and a
// product's factors split into those free of var and the rest.
struct Site {
    ExprId f;
    ExprId var;
    const ExprPool& pool;
    kernel::DerivationLog& steps;
    Memo& memo;
    const kernel::ExprData& d = pool.node(f);

    const kernel::Pow* pow() const { return std::get_if<kernel::Pow>(&d); }
    const kernel::Mul* mul() const { return std::get_if<kernel::Mul>(&d); }
    const kernel::Func* unary() const {
        const auto* fn = std::get_if<kernel::Func>(&d);
        return fn != nullptr && fn->args.size() == 1 ? fn : nullptr;
    }
    // The one argument of a function of this head, or nothing.
    std::optional<ExprId> arg_of(kernel::Head head) const { return kernel::unary_func_arg(pool, f, head); }
    bool free(ExprId e) const { return is_free_of_var(e, var, pool); }

    // A power's exponent as a 64-bit Integer.
    std::optional<std::int64_t> exponent() const { return pow() ? kernel::as_i64(pool, pow()->exp) : std::nullopt; }
    // A power's base with an Integer exponent, or a function's argument, read
    // as a·var + b.
    const std::optional<LinearReading>& linear() {
        if (!linear_) {
            const auto* p = pow();
            linear_.emplace(read_linear(p != nullptr ? p->base : unary()->args[0], var, pool, memo.z));
        }
        return *linear_;
    }
    struct Split {
        std::vector<ExprId> consts, deps;
    };
    const Split& split() {
        if (!split_) {
            split_.emplace();
            for (ExprId g : mul()->factors) (free(g) ? split_->consts : split_->deps).push_back(g);
        }
        return *split_;
    }
    Result sub(ExprId g) { return rules(g, var, pool, steps, memo); }

    std::optional<std::optional<LinearReading>> linear_ = std::nullopt;
    std::optional<Split> split_ = std::nullopt;
};

// x·exp(x) times factors free of var: the exp(x) and the x found.
std::optional<std::pair<std::size_t, std::size_t>> x_exp_factors(Site& s) {
    const auto* m = s.mul();
    if (m == nullptr) return std::nullopt;
    std::optional<std::size_t> ei, xi;
    for (std::size_t i = 0; i < m->factors.size(); ++i) {
        if (!ei && kernel::is_exp_of(s.pool, m->factors[i], s.var)) ei = i;
        else if (!xi && m->factors[i] == s.var) xi = i;
    }
    if (!ei || !xi) return std::nullopt;
    for (std::size_t i = 0; i < m->factors.size(); ++i)
        if (i != *ei && i != *xi && !s.free(m->factors[i])) return std::nullopt;
    return std::pair{*ei, *xi};
}

ExprId times_var(Site& s) { return s.pool.mul({s.f, s.var}); }

bool is_power_of_other_base(const Site& s) { return s.exponent() && s.pow()->base != s.var; }

// One closed form: the step it is logged under, the shapes it applies to,
// and the antiderivative (or why it cannot be given). The first row that
// applies answers; a sum or product answers through the table again.
struct Row {
    const char* name;
    bool (*when)(Site&);
    Result (*result)(Site&);
};

const Row kRows[] = {
    {"power_rule", [](Site& s) { return s.f == s.var; },
     [](Site& s) -> Result {
         const auto& pool = s.pool;
         return pool.mul({pool.pow(s.var, pool.integer(2)), pool.pow(pool.integer(2), pool.integer(-1))});
     }},
    {"constant_rule",
     [](Site& s) {
         const auto t = kernel::tag_of(s.d);
         return t == kernel::Tag::Integer || t == kernel::Tag::Rational || t == kernel::Tag::Float ||
                t == kernel::Tag::Symbol;
     },
     [](Site& s) -> Result { return times_var(s); }},
    {"sum_rule", [](Site& s) { return std::holds_alternative<kernel::Add>(s.d); },
     [](Site& s) -> Result {
         std::vector<ExprId> parts;
         for (ExprId t : std::get<kernel::Add>(s.d).terms) {
             auto r = s.sub(t);
             if (!r) return r;
             parts.push_back(*r);
         }
         return s.pool.add(std::move(parts));
     }},
    {"int_x_exp", [](Site& s) { return x_exp_factors(s).has_value(); },
     [](Site& s) -> Result {
         const auto [ei, xi] = *x_exp_factors(s);
         const auto& fs = s.mul()->factors;
         std::vector<ExprId> out{fs[ei], s.pool.add({s.var, s.pool.integer(-1)})};
         for (std::size_t i = 0; i < fs.size(); ++i)
             if (i != ei && i != xi) out.push_back(fs[i]);
         return s.pool.mul(std::move(out));
     }},
    {"constant_rule", [](Site& s) { return s.mul() != nullptr && s.split().deps.empty(); },
     [](Site& s) -> Result { return times_var(s); }},
    // k·g for the product k of the factors free of var.
    {"constant_multiple_rule", [](Site& s) { return s.mul() != nullptr && !s.split().consts.empty(); },
     [](Site& s) -> Result {
         const auto& [consts, deps] = s.split();
         const ExprId dep = deps.size() == 1 ? deps[0] : s.pool.mul(deps);
         auto r = s.sub(dep);
         if (!r) return r;
         const ExprId c = consts.size() == 1 ? consts[0] : s.pool.mul(consts);
         return s.pool.mul({c, *r});
     }},
    // A power of constants, (-1)^(1/3) among them, is a constant.
    {"constant_rule", [](Site& s) { return s.pow() != nullptr && !s.exponent() && s.free(s.f); },
     [](Site& s) -> Result { return times_var(s); }},
    {"log_rule", [](Site& s) { return s.exponent() == -1 && s.pow()->base == s.var; },
     [](Site& s) -> Result { return s.pool.func(kernel::Head::Log, {s.var}); }},
    {"power_rule", [](Site& s) { return s.exponent() && s.exponent() != -1 && s.pow()->base == s.var; },
     [](Site& s) -> Result {
         const auto& pool = s.pool;
         const mpz_class n1 = mpz_class(std::to_string(*s.exponent())) + 1;
         return pool.mul({pool.pow(s.var, pool.integer_big(n1)), pool.pow(pool.integer_big(n1), pool.integer(-1))});
     }},
    // A base whose slope is decided zero is the constant b.
    {"constant_rule",
     [](Site& s) { return is_power_of_other_base(s) && s.linear() && s.linear()->slope == zero::ZeroAnswer::Zero; },
     [](Site& s) -> Result {
         const auto& ab = *s.linear();
         if (*s.exponent() < 0) {
             const auto at = s.memo.z.decide(ab.b);
             if (at == zero::ZeroAnswer::Zero) return std::unexpected(IntegrationError::division_by_zero());
             if (at == zero::ZeroAnswer::Unknown) return undecided(s.f, ab.b, s.pool);
         }
         return s.pool.mul({s.pool.pow(ab.b, s.pow()->exp), s.var});
     }},
    {"int_linear_inv",
     [](Site& s) { return is_power_of_other_base(s) && s.exponent() == -1 && s.linear(); },
     [](Site& s) -> Result {
         const auto& ab = *s.linear();
         if (ab.slope == zero::ZeroAnswer::Unknown) return undecided(s.f, ab.a, s.pool);
         return s.pool.mul({s.pool.pow(ab.a, s.pool.integer(-1)), s.pool.func(kernel::Head::Log, {s.pow()->base})});
     }},
    {"constant_rule", [](Site& s) { return is_power_of_other_base(s) && s.free(s.pow()->base); },
     [](Site& s) -> Result { return times_var(s); }},
    {"int_sin", [](Site& s) { return s.arg_of(kernel::Head::Sin) == s.var; },
     [](Site& s) -> Result { return s.pool.mul({s.pool.integer(-1), s.pool.func(kernel::Head::Cos, {s.var})}); }},
    {"int_cos", [](Site& s) { return s.arg_of(kernel::Head::Cos) == s.var; },
     [](Site& s) -> Result { return s.pool.func(kernel::Head::Sin, {s.var}); }},
    {"int_exp", [](Site& s) { return s.arg_of(kernel::Head::Exp) == s.var; }, [](Site& s) -> Result { return s.f; }},
    {"int_log", [](Site& s) { return s.arg_of(kernel::Head::Log) == s.var; },
     [](Site& s) -> Result {
         const auto& pool = s.pool;
         return pool.add({pool.mul({s.var, s.f}), pool.mul({pool.integer(-1), s.var})});
     }},
    // log(b) when the slope is decided zero; log(0) has no value.
    {"constant_rule",
     [](Site& s) {
         auto a = s.arg_of(kernel::Head::Log);
         return a && *a != s.var && !s.free(*a) && s.linear() && s.linear()->slope == zero::ZeroAnswer::Zero;
     },
     [](Site& s) -> Result {
         const ExprId b = s.linear()->b;
         if (s.memo.z.decide(b) != zero::ZeroAnswer::NonZero) return undecided(s.f, b, s.pool);
         return s.pool.mul({s.pool.func(kernel::Head::Log, {b}), s.var});
     }},
    // log(u) for u = a·x + b: u·log(u)/a − x, whatever the sign of a; the
    // argument stays as written, so the branch is the integrand's.
    {"int_log_linear",
     [](Site& s) {
         auto a = s.arg_of(kernel::Head::Log);
         return a && *a != s.var && !s.free(*a) && s.linear();
     },
     [](Site& s) -> Result {
         const auto& ab = *s.linear();
         if (ab.slope == zero::ZeroAnswer::Unknown) return undecided(s.f, ab.a, s.pool);
         const auto& pool = s.pool;
         const ExprId u = s.unary()->args[0];
         return pool.add({pool.mul({pool.pow(ab.a, pool.integer(-1)), u, s.f}), pool.mul({pool.integer(-1), s.var})});
     }},
    // exp(b) when the slope is decided zero.
    {"constant_rule",
     [](Site& s) {
         auto a = s.arg_of(kernel::Head::Exp);
         return a && *a != s.var && !s.free(*a) && s.linear() && s.linear()->slope == zero::ZeroAnswer::Zero;
     },
     [](Site& s) -> Result { return s.pool.mul({s.pool.func(kernel::Head::Exp, {s.linear()->b}), s.var}); }},
    {"int_exp_linear",
     [](Site& s) {
         auto a = s.arg_of(kernel::Head::Exp);
         return a && *a != s.var && !s.free(*a) && s.linear();
     },
     [](Site& s) -> Result {
         const auto& ab = *s.linear();
         if (ab.slope == zero::ZeroAnswer::Unknown) return undecided(s.f, ab.a, s.pool);
         return s.pool.mul({s.pool.pow(ab.a, s.pool.integer(-1)), s.f});
     }},
    // Any function application free of var, whatever its arity (atan2(1, 1)),
    // and the other nodes that stand for a value: as a factor each already
    // counts as a constant, and a term is read the same way.
    {"constant_rule",
     [](Site& s) {
         const auto t = kernel::tag_of(s.d);
         return (t == kernel::Tag::Func || t == kernel::Tag::Piecewise || t == kernel::Tag::RootSum) && s.free(s.f);
     },
     [](Site& s) -> Result { return times_var(s); }},
};

// Why no row applies.
IntegrationError no_rule(const Site& s) {
    if (s.pow() != nullptr) return IntegrationError::not_implemented(kNonTrivialPower);
    if (s.mul() != nullptr)
        return IntegrationError::not_implemented("\u222b " + fmt_plain(s.pool, s.f) +
                                                 " \u2014 irreducible product of var-dependent factors");
    if (const auto* fn = s.unary()) {
        // The integrand as written, in the user's variable.
        const std::string shown = "\u222b " + fmt_plain(s.pool, s.f);
        if (fn->args[0] != s.var) return IntegrationError::not_implemented(shown + " \u2014 chain rule not implemented");
        if (s.pool.head(s.f) == kernel::Head::Sqrt) return IntegrationError::not_implemented(shown + " \u2014 not in the supported Risch subset");
        return IntegrationError::not_implemented(shown);
    }
    return IntegrationError::not_implemented("unsupported expression node");
}

Result rules(ExprId f, ExprId var, const ExprPool& pool, kernel::DerivationLog& steps, Memo& memo) {
    if (auto it = memo.done.find(f); it != memo.done.end()) return it->second;
    Site s{f, var, pool, steps, memo};
    for (const Row& row : kRows) {
        if (!row.when(s)) continue;
        auto r = row.result(s);
        if (!r) return r;
        kernel::push_step(steps, {row.name, f, *r, {}});
        memo.done.emplace(f, *r);
        return r;
    }
    return std::unexpected(no_rule(s));
}

}  // namespace

std::expected<ExprId, IntegrationError> integrate_by_rules(ExprId expr, ExprId var, const ExprPool& pool,
                                                          kernel::DerivationLog& steps) {
    Memo memo(pool);
    return rules(expr, var, pool, steps, memo);
}

}  // namespace quenlith::integrate
