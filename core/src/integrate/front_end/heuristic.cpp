/*
 * Integrates an expression by trying the rule table, then rational integration, then substitutions
 * u = g(x), and returns the first answer with its derivation steps. A substitution divides the
 * integrand by u′, writes a symbol for u and calls the entry function again one level deeper, so
 * rules and rational integration serve the reduced integrand too. The result is put back in the
 * original variable and kept only when its derivative matches the integrand by simplification, by
 * a zero decision or at sample points. When nothing answers, the caller gets the outermost
 * failure, not that of a nested try.
 */
#include "integrate/front_end/heuristic.hpp"

#include "base/hash_map.hpp"
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <variant>

#include "integrate/front_end/trig_substitution.hpp"
#include "integrate/risch/derivative.hpp"
#include "integrate/risch/rational_integrate.hpp"
#include "poly/qpoly_expr.hpp"
#include "integrate/rule_table.hpp"
#include "jit/interpreter.hpp"
#include "kernel/fold.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/expansion_size.hpp"
#include "simplify/engine.hpp"
#include "simplify/rules.hpp"
#include "zero/zero.hpp"

namespace quenlith::integrate::front_end {

using kernel::DerivedResult;
using kernel::ExprId;
using kernel::ExprPool;
using risch::integrate_rational;

std::uint64_t expr_size(ExprId expr, const ExprPool& pool) {
    SafeHashMap<ExprId, std::uint64_t> size;
    return expr_size(expr, pool, size);
}

std::uint64_t expr_size(ExprId expr, const ExprPool& pool, SafeHashMap<ExprId, std::uint64_t>& size) {
    constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
    kernel::post_order(pool, expr, size, [&](ExprId, const std::vector<ExprId>& kids) {
        std::uint64_t s = 1;
        // The room left is tested before the addition, so the sum stops at the top value instead
        // of wrapping. Shared subtrees can double the unfolded count at each level, which a small
        // DAG can push past 64 bits.
        for (ExprId c : kids) s = size.at(c) > kTop - s ? kTop : s + size.at(c);
        return s;
    });
    return size.at(expr);
}

// The root counts as 1, so the subtraction cannot wrap; x + y counts 3 nodes and gives 2 here.
std::uint64_t expr_size_below(ExprId expr, const ExprPool& pool) { return expr_size(expr, pool) - 1; }

// The reciprocal is spread over the factors of a product and negates the exponent of a power, so
// 2·x^3 becomes 2^(-1)·x^(-3). A sum is inverted as a whole.
ExprId reciprocal_expr(ExprId expr, const ExprPool& pool) {
    const auto& d = pool.node(expr);
    if (const auto* m = std::get_if<kernel::Mul>(&d)) {
        std::vector<ExprId> fs;
        for (ExprId f : m->factors) fs.push_back(reciprocal_expr(f, pool));
        return pool.mul(std::move(fs));
    }
    if (const auto* p = std::get_if<kernel::Pow>(&d)) return pool.pow(p->base, pool.mul({pool.integer(-1), p->exp}));
    return pool.pow(expr, pool.integer(-1));
}

// Only bases of powers and arguments of functions are offered as candidates; terms, factors and
// exponents are walked for what lies inside them. Nodes already in `taken` are passed over, so the
// caller can reserve some beforehand. Children are pushed in reverse, which makes the stack yield
// them left to right, and the base of a power before its exponent.
void collect_usub_candidates(ExprId expr, ExprId var, const ExprPool& pool, std::vector<ExprId>& out,
                             SafeHashSet<ExprId>& taken) {
    SafeHashMap<ExprId, bool> free_memo;
    SafeHashSet<ExprId> walked;
    auto consider = [&](ExprId c) {
        if (c != var && !is_free_of_var_memo(c, var, pool, free_memo) && taken.insert(c).second) out.push_back(c);
    };
    // (node, considered as a candidate just before its walk)
    std::vector<std::pair<ExprId, bool>> stack{{expr, false}};
    while (!stack.empty()) {
        const auto [e, candidate] = stack.back();
        stack.pop_back();
        // This must come before the test for walked nodes: in x^2 + sin(x^2), x^2 may be walked
        // first as a plain term and still has to be offered when it turns up as the argument of
        // sin.
        if (candidate) consider(e);
        // Walking a node again would only meet candidates already taken.
        if (!walked.insert(e).second) continue;
        const auto& d = pool.node(e);
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            stack.push_back({p->exp, false});
            stack.push_back({p->base, true});
        } else if (const auto* f = std::get_if<kernel::Func>(&d)) {
            for (auto it = f->args.rbegin(); it != f->args.rend(); ++it) stack.push_back({*it, true});
        } else if (const auto* a = std::get_if<kernel::Add>(&d)) {
            for (auto it = a->terms.rbegin(); it != a->terms.rend(); ++it) stack.push_back({*it, false});
        } else if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            for (auto it = m->factors.rbegin(); it != m->factors.rend(); ++it) stack.push_back({*it, false});
        }
    }
}

namespace {

// Positive points, so that log(x) and sqrt(x) are real at each of them.
constexpr std::array<double, 6> kSamplePoints{0.3719, 0.9137, 1.4231, 2.1719, 2.8123, 3.6411};

// A point where either side cannot be evaluated rejects the match, while a point with an infinite
// or undefined value is skipped, as it may be a mere pole.
bool numerically_equal(ExprId fprime, ExprId f, ExprId var, const ExprPool& pool) {
    int passed = 0;
    for (double x : kSamplePoints) {
        jit::Bindings b;
        b.emplace(var, x);
        auto a = jit::eval_expr(fprime, b, pool);
        auto c = jit::eval_expr(f, b, pool);
        if (!a || !c) return false;
        if (!std::isfinite(*a) || !std::isfinite(*c)) continue;
        // The + 1 makes the bound absolute near zero and relative for large values: a gap of 5e-8
        // passes around 0, and one of about 1e-4 around 1000.
        if (std::abs(*a - *c) > 1e-7 * (std::max(std::abs(*a), std::abs(*c)) + 1)) return false;
        ++passed;
    }
    // At least two finite points must agree; if nearly all were skipped, there is too little
    // evidence to accept.
    return passed >= 2;
}

using simplify::simplified;

// Symbols and numbers under sums, products and natural powers, as the
// expansion of a polynomial reads them; the estimate stops at any other
// node, which no polynomial holds.
struct CandidateTerms {
    using Refusal = bool;
    const ExprPool& pool;

    poly::ExpansionRole role(ExprId id) const {
        const kernel::ExprData& d = pool.node(id);
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Symbol: return poly::ExpansionRole::atom(id);
            case kernel::Tag::Integer: {
                const mpz_class& v = std::get<kernel::Integer>(d).value;
                return poly::ExpansionRole::number(poly::log2_abs(v), 0, sgn(v) == 0);
            }
            case kernel::Tag::Rational: {
                const mpq_class& v = std::get<kernel::Rational>(d).value;
                return poly::ExpansionRole::number(poly::log2_abs(v.get_num()), poly::log2_abs(v.get_den()));
            }
            case kernel::Tag::Add:
            case kernel::Tag::Mul: return poly::ExpansionRole::arith();
            case kernel::Tag::Pow: {
                const auto* k = std::get_if<kernel::Integer>(&pool.node(std::get<kernel::Pow>(d).exp));
                // x^(1/2) and x^(-1) end the estimate here, since neither is a natural power.
                if (k == nullptr || sgn(k->value) < 0) return poly::ExpansionRole::stop();
                return poly::ExpansionRole::arith();
            }
            default: return poly::ExpansionRole::stop();
        }
    }
    // True refuses the candidate, and no value lets the estimate go on. Sums, products and powers
    // share this test, so growth is caught at the node where it first passes the limit.
    static std::optional<bool> past(const poly::TermShape& s) {
        if (s.terms > kMaxUsubCandidateTerms) return true;
        return std::nullopt;
    }
    std::optional<bool> sum(const poly::TermShape& s) const { return past(s); }
    std::optional<bool> product(const poly::TermShape& a, const poly::TermShape& b) const {
        return past(poly::shape_product(a, b));
    }
    std::optional<bool> power(const poly::TermShape& a, std::uint64_t k) const { return past(poly::shape_power(a, k)); }
};

// F = the back-substituted antiderivative, accepted when F' − f simplifies
// to 0, or (`exact`) is decided 0, or failing both agrees at the sample
// points.
std::optional<DerivedResult> substituted_back(ExprId f, ExprId back, ExprId var, const ExprPool& pool, bool exact) {
    const ExprId big_f = simplified(back, pool);
    auto dF = risch::derivative(big_f, var, pool);
    if (!dF) return std::nullopt;
    const ExprId fp = simplified(dF->value, pool);
    const ExprId check = simplified(pool.add({fp, pool.mul({pool.integer(-1), f})}), pool);
    if (!kernel::is_integer_zero(pool, check)) {
        // Without `exact` the zero decision is not asked and the sample points settle the matter.
        // With it, a NonZero answer rejects at once, and sampling is left for Unknown.
        const auto z = exact ? zero::decide_zero(check, pool) : zero::ZeroAnswer::Unknown;
        if (z == zero::ZeroAnswer::NonZero || (z == zero::ZeroAnswer::Unknown && !numerically_equal(fp, f, var, pool)))
            return std::nullopt;
    }
    // Simplified once more for the sake of its steps, which follow the substitution step in the
    // log. Only the value of the nested integral reaches this function, so its own steps are not
    // recorded.
    auto s = simplify::simplify(big_f, pool);
    DerivedResult out{s.value, {}};
    kernel::push_step(out.steps, {"u_substitution", f, s.value, {}});
    out.steps = kernel::concat_steps(std::move(out.steps), std::move(s.steps));
    return out;
}

// The substitution is carried out on h, a rewritten form of the integrand, while the answer is
// checked against f itself. For 2·x·cos(x^2) and u = x^2, u′ is 2·x, the quotient simplifies to
// cos(x^2), the symbol form integrates to its sine, and sin(x^2) comes back.
std::optional<DerivedResult> try_candidate(ExprId f, ExprId h, ExprId u, ExprId var, ExprId usym,
                                           const ExprPool& pool, std::uint32_t depth) {
    if (u == var || is_free_of_var(u, var, pool)) return std::nullopt;
    CandidateTerms terms{pool};
    if (poly::expansion_refusal(u, pool, terms)) return std::nullopt;
    auto du = risch::derivative(u, var, pool);
    if (!du) return std::nullopt;
    const ExprId up = simplified(du->value, pool);
    if (kernel::is_integer_zero(pool, up)) return std::nullopt;
    // Dividing by a constant u′ the zero decision leaves open could divide
    // by a hidden zero and put 0^-1 into the answer.
    if (is_free_of_var(up, var, pool) && zero::decide_zero(up, pool) != zero::ZeroAnswer::NonZero) return std::nullopt;
    const ExprId q = simplified(pool.mul({h, reciprocal_expr(up, pool)}), pool);
    const ExprId qt = kernel::subs(q, {{u, usym}}, pool);
    // A leftover var means that the quotient is not a function of u alone: cos(x^2) with u = x^2
    // leaves cos(u)/(2·x) and is dropped.
    if (!is_free_of_var(qt, var, pool)) return std::nullopt;
    auto r = integrate_heuristic(qt, usym, pool, depth + 1);
    if (!r) return std::nullopt;
    return substituted_back(f, kernel::subs(r->value, {{usym, u}}, pool), var, pool, false);
}

// ∫ f by the substitution that reads it as a rational integrand in u.
std::optional<DerivedResult> try_trig_substitution(ExprId f, ExprId var, ExprId usym, const ExprPool& pool,
                                                   std::uint32_t depth) {
    auto sub = read_trig_substitution(f, var, usym, pool);
    if (!sub) return std::nullopt;
    auto r = integrate_heuristic(sub->integrand, usym, pool, depth + 1);
    if (!r) return std::nullopt;
    // Built to be right, the answer is still checked as every substitution
    // is; the zero decision knows tan = sin/cos and sin² + cos² = 1.
    return substituted_back(f, read_back(*sub, r->value, usym, pool), var, pool, true);
}

}  // namespace

std::expected<DerivedResult, IntegrationError> integrate_heuristic(ExprId f, ExprId var, const ExprPool& pool,
                                                                  std::uint32_t depth) {
    // Filled by the rule table and returned only when it answers; the later routes start logs of
    // their own.
    kernel::DerivationLog steps;
    auto ruled = integrate_by_rules(f, var, pool, steps);
    if (ruled) {
        auto s = simplify::simplify(*ruled, pool);
        return DerivedResult{s.value, kernel::concat_steps(std::move(steps), std::move(s.steps))};
    }
    IntegrationError failure = ruled.error();
    if (auto r = integrate_rational(f, var, pool)) {
        auto s = simplify::simplify(*r, pool);
        DerivedResult out{s.value, {}};
        kernel::push_step(out.steps, {"rothstein_trager", f, s.value, {}});
        out.steps = kernel::concat_steps(std::move(out.steps), std::move(s.steps));
        return out;
    }
    // A rational function past the reader's degree bound is refused for
    // that, not for the rule table's reason, unless a substitution answers.
    if (auto rf = poly::expr_to_ratfn_checked(f, var, pool); !rf && rf.error() == poly::RatfnFailure::DegreeTooLarge)
        failure = IntegrationError::not_implemented(
            fmt::format("\u222b {}: a rational function of degree above {}, the bound of rational integration",
                        fmt_plain(pool, f), poly::kMaxRatfnDegree));
    // Rules and rational integration have already run at this point, so the deepest level still
    // uses them and merely starts no further substitution. Starting from depth 0, levels 0, 1 and
    // 2 may substitute.
    if (depth >= kMaxUsubDepth) return std::unexpected(failure);
    simplify::RuleList trig;
    trig.push_back(std::make_unique<simplify::SinNeg>());
    trig.push_back(std::make_unique<simplify::CosNeg>());
    trig.push_back(std::make_unique<simplify::TanExpand>());
    trig.push_back(std::make_unique<simplify::SinSqPlusCosSq>());
    simplify::SimplifyConfig cfg;
    cfg.max_iters = 100;
    const ExprId g = simplify::simplify_with(f, pool, trig, cfg).value;
    // The original form goes first, and the rewritten one joins only if it differs, or the same
    // candidates would be tried twice.
    std::vector<ExprId> forms{f};
    if (g != f) forms.push_back(g);
    const ExprId usym = pool.internal_symbol("usub_u", kernel::Domain::Real);
    if (auto r = try_trig_substitution(f, var, usym, pool, depth)) return std::move(*r);
    for (ExprId h : forms) {
        SafeHashSet<ExprId> taken;
        SafeHashMap<ExprId, bool> free_memo;
        std::vector<ExprId> factor_cands, cands;
        // Top-level factors enter `taken` before the walk, so a factor that also occurs as an
        // argument is ranked with the factors and not tried twice.
        if (const auto* m = std::get_if<kernel::Mul>(&pool.node(h)))
            for (ExprId fac : m->factors)
                if (fac != var && !is_free_of_var_memo(fac, var, pool, free_memo) && taken.insert(fac).second)
                    factor_cands.push_back(fac);
        collect_usub_candidates(h, var, pool, cands, taken);
        std::vector<std::pair<std::uint64_t, ExprId>> sized;
        SafeHashMap<ExprId, std::uint64_t> sizes;  // shared: nested candidates share their subtrees
        for (ExprId c : cands) sized.emplace_back(expr_size(c, pool, sizes) - 1, c);
        // Larger candidates first: for exp(sin(x^2)), sin(x^2) has 3 nodes below its root and
        // precedes x^2 with 2. The stable sort keeps walk order among equal sizes, so the choice
        // is repeatable.
        std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<ExprId> order;
        for (const auto& [s, c] : sized) order.push_back(c);
        order.insert(order.end(), factor_cands.begin(), factor_cands.end());
        // The cap counts nested candidates and factors together, and factors come last: with 11
        // nested candidates and 3 factors, one factor is tried.
        for (std::size_t i = 0; i < std::min(order.size(), kMaxUsubCandidates); ++i)
            if (auto r = try_candidate(f, h, order[i], var, usym, pool, depth)) return std::move(*r);
    }
    return std::unexpected(failure);
}

}  // namespace quenlith::integrate::front_end
