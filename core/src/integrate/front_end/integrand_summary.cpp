/*
 * Folds an integrand bottom-up into one record of traits per node, then copies the root's record
 * into the summary used for routing. Each record is built from those of the node's children: sums
 * and products combine them, while powers and functions add what they bring themselves, such as a
 * radical or an exponential. Products are also judged as a whole, because an exponential or
 * logarithm may need special treatment only for the factors beside it. The variable and the memo
 * of var-free nodes are shared through one object that serves a single summary.
 */
#include "integrate/front_end/integrand_summary.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <optional>
#include <span>
#include <variant>

#include "field/expr_fold.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::front_end {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

// The distinct radicals over the tower below a node: none, one (index and
// radicand), or several.
struct TowerRadicals {
    enum : std::uint8_t { None, One, Several } count = None;
    std::int64_t n = 0;
    ExprId radicand = 0;

    // None leaves the other side unchanged and Several absorbs everything. Two single radicals
    // stay One only with equal index and radicand, so the square root and the cube root of exp(x)
    // + 1 make Several.
    void join(const TowerRadicals& o) {
        if (o.count == None || count == Several) return;
        if (count == None || o.count == Several) {
            *this = o;
            return;
        }
        if (o.n != n || o.radicand != radicand) count = Several;
    }
};

// What one node tells the routing, from its children's traits. Sums,
// products, powers and function arguments are read; every other node is a
// leaf, and each question below descends only where its walk would.
struct Traits {
    // A leaf has depth 1 and nesting 0.
    std::uint32_t depth = 1;
    std::uint32_t nesting = 0;
    bool free = true;
    bool radical = false;
    bool var_radical = false;
    bool var_cbrt = false;
    // As a polynomial in var: 2^x counts as degree 0, x^k for an Integer k
    // as k; none past 2^32 − 1 or for any other shape that holds var.
    std::optional<std::uint32_t> degree;
    // A square root holding var or a Rational power of a base holding var,
    // found through sums, products and the bases of other powers.
    bool radical_through_products = false;
    bool exp_need = false;
    bool log_need = false;
    // An exponential or logarithm whose argument holds var.
    bool generator = false;
    TowerRadicals tower;
    // exp(u): u == var, u free of var, and u's degree.
    bool is_exp = false;
    bool exp_of_var = false;
    bool exp_arg_free = false;
    std::optional<std::uint32_t> exp_arg_degree;
    bool is_log = false;
    // b^k for a negative 64-bit Integer k and b holding var.
    bool negative_power_of_dependent = false;
};

constexpr std::uint32_t kMaxDegree = 0xFFFFFFFFu;

template <class Pred>
bool any_of(std::span<const Traits> kids, Pred p) {
    return std::any_of(kids.begin(), kids.end(), p);
}

class Summariser {
public:
    Summariser(ExprId var, const ExprPool& pool) : var_(var), pool_(pool) {}

    Traits node(ExprId e, const kernel::ExprData& d, std::span<const Traits> kids) {
        Traits t;
        for (const Traits& k : kids) {
            t.depth = std::max(t.depth, k.depth + 1);
            t.nesting = std::max(t.nesting, k.nesting);
        }
        const auto* pw = std::get_if<kernel::Pow>(&d);
        const auto* fn = std::get_if<kernel::Func>(&d);
        // Functions and powers with a non-Integer exponent add a level, while Integer powers do
        // not: sin(x)^2 has nesting 1 and sin(exp(x)) has 2.
        if (fn != nullptr || (pw != nullptr && !std::holds_alternative<kernel::Integer>(pool_.node(pw->exp))))
            ++t.nesting;
        const bool sum = std::holds_alternative<kernel::Add>(d), product = std::holds_alternative<kernel::Mul>(d);
        // For these four kinds the children's records already tell whether var occurs; any other
        // node asks the memoised walk.
        if (sum || product || pw != nullptr || fn != nullptr)
            t.free = e != var_ && std::all_of(kids.begin(), kids.end(), [](const Traits& k) { return k.free; });
        else
            t.free = poly::is_free_of_memo(e, var_, pool_, free_memo_);
        t.degree = degree(e, pw, sum, product, t.free, kids);
        if (sum || product) {
            t.radical = any_of(kids, [](const Traits& k) { return k.radical; });
            t.var_radical = any_of(kids, [](const Traits& k) { return k.var_radical; });
            t.var_cbrt = any_of(kids, [](const Traits& k) { return k.var_cbrt; });
            t.radical_through_products = any_of(kids, [](const Traits& k) { return k.radical_through_products; });
            t.generator = any_of(kids, [](const Traits& k) { return k.generator; });
            for (const Traits& k : kids) t.tower.join(k.tower);
            // A sum needs the treatment when one of its terms does. A product may need it though
            // no factor does alone, as x^2·exp(x) shows.
            t.exp_need = sum ? any_of(kids, [](const Traits& k) { return k.exp_need; })
                             : exp_need_of_product(std::get<kernel::Mul>(d), kids);
            t.log_need = sum ? any_of(kids, [](const Traits& k) { return k.log_need; }) : log_need_of_product(kids);
        } else if (pw != nullptr) {
            power(*pw, kids, t);
        } else if (fn != nullptr) {
            function(pool_.head(e), *fn, kids, t);
        }
        return t;
    }

private:
    std::optional<std::uint32_t> degree(ExprId e, const kernel::Pow* pw, bool sum, bool product, bool free,
                                        std::span<const Traits> kids) const {
        if (e == var_) return 1;
        if (free) return 0;
        if (pw != nullptr) {
            // Only a power of var itself gets a degree from its exponent. (x + 1)^2 has a base
            // that holds var without being var, so it ends with no degree.
            if (pw->base == var_) {
                auto k = kernel::as_integer(pool_, pw->exp);
                if (!k || *k < 0 || *k > kMaxDegree) return std::nullopt;
                return static_cast<std::uint32_t>(k->get_ui());
            }
            if (kids[0].free) return 0;
            return std::nullopt;
        }
        if (!sum && !product) return std::nullopt;
        std::uint64_t total = 0;
        for (const Traits& k : kids) {
            if (!k.degree) return std::nullopt;
            // Degrees add up in a product and the largest wins in a sum: x^2·x^3 gives 5, x^2 +
            // x^3 gives 3. The 64-bit total is checked after every child, so adding another 32-bit
            // degree cannot wrap it.
            total = product ? total + *k.degree : std::max<std::uint64_t>(total, *k.degree);
            if (total > kMaxDegree) return std::nullopt;
        }
        return static_cast<std::uint32_t>(total);
    }

    // Expects the children in the order base, exponent.
    void power(const kernel::Pow& pw, std::span<const Traits> kids, Traits& t) const {
        const Traits &base = kids[0], &exp = kids[1];
        const auto* r = std::get_if<kernel::Rational>(&pool_.node(pw.exp));
        // Any Rational exponent makes a radical, even over a constant such as 2^(1/2); the next
        // flag asks for var as well.
        t.radical = r != nullptr || base.radical;
        t.var_radical = (r != nullptr && !base.free) || base.var_radical || exp.var_radical;
        t.var_cbrt = base.var_cbrt;
        t.radical_through_products = r != nullptr ? !base.free : base.radical_through_products;
        t.generator = base.generator || exp.generator;
        t.exp_need = base.exp_need || exp.exp_need;
        auto k = kernel::as_integer(pool_, pw.exp);
        // log(x)^2 sets the flag, whereas log(x) to the power −1 does not by itself.
        t.log_need = (base.is_log && k && *k >= 2) || base.log_need || exp.log_need;
        auto k64 = kernel::as_i64(pool_, pw.exp);
        t.negative_power_of_dependent = k64 && *k64 < 0 && !base.free;
        const mpz_class* q = r != nullptr ? &r->value.get_den() : nullptr;
        // Recorded only when the base holds an exponential or logarithm of var. The index is the
        // denominator alone, so (exp(x) + 1)^(1/2) and (exp(x) + 1)^(3/2) both give index 2 over
        // the same radicand and join as one radical. The range test keeps the conversion to a
        // signed integer exact.
        if (q != nullptr && mpz_fits_slong_p(q->get_mpz_t()) && *q >= 2 && !base.free && base.generator)
            t.tower = {TowerRadicals::One, q->get_si(), pw.base};
        else
            t.tower = base.tower;
    }

    void function(kernel::Head head, const kernel::Func& fn, std::span<const Traits> kids, Traits& t) const {
        const bool unary = fn.args.size() == 1, sqrt = head == kernel::Head::Sqrt;
        t.radical = sqrt || any_of(kids, [](const Traits& k) { return k.radical; });
        t.var_radical = (sqrt && (kids.empty() || !kids[0].free)) ||
                        any_of(kids, [](const Traits& k) { return k.var_radical; });
        // Functions of several arguments, or of none, report only the two radical flags set above;
        // the rest keeps its defaults, and the code below may rely on kids[0].
        if (!unary) return;
        const Traits& a = kids[0];
        const bool radical_fn = sqrt || head == kernel::Head::Cbrt;
        t.var_cbrt = (head == kernel::Head::Cbrt && !a.free) || a.var_cbrt;
        t.radical_through_products = sqrt && !a.free;
        t.is_exp = head == kernel::Head::Exp;
        t.is_log = head == kernel::Head::Log;
        t.generator = ((t.is_exp || t.is_log) && !a.free) || a.generator;
        // Only a root function records a tower radical here; one inside the argument of another
        // function is not passed up.
        if (radical_fn && !a.free && a.generator) t.tower = {TowerRadicals::One, sqrt ? 2 : 3, fn.args[0]};
        if (t.is_exp) {
            t.exp_of_var = fn.args[0] == var_;
            t.exp_arg_free = a.free;
            t.exp_arg_degree = a.degree;
            // An argument of degree 0 or 1 in var raises no need by itself, as in exp(2·x + 1).
            // exp(x^2) has degree 2 and exp(sin(x)) has no degree, so both do.
            t.exp_need = !a.free && !(a.degree && *a.degree <= 1);
        }
    }

    // An exponential of a linear argument beside a polynomial of degree 2 or
    // more, a denominator holding var or a radical of var, or beside a linear
    // factor other than a plain x·exp(x); or any factor that needs it.
    bool exp_need_of_product(const kernel::Mul& m, std::span<const Traits> kids) const {
        bool nonlinear = false, linear = false, exp_of_var = false, has_var = false, den = false;
        std::uint32_t maxdeg = 0;
        for (std::size_t i = 0; i < kids.size(); ++i) {
            const Traits& k = kids[i];
            if (k.is_exp) {
                // An exponential of a constant is a constant factor and has no say in the tests
                // below.
                if (k.exp_arg_free) continue;
                if (!k.exp_arg_degree || *k.exp_arg_degree >= 2) {
                    nonlinear = true;
                } else {
                    linear = true;
                    exp_of_var |= k.exp_of_var;
                }
                continue;
            }
            // True only when var itself is a factor; x + 1 does not count, though its degree is 1
            // too.
            has_var |= m.factors[i] == var_;
            if (k.degree)
                maxdeg = std::max(maxdeg, *k.degree);
            else
                den |= k.negative_power_of_dependent;
        }
        if (nonlinear) return true;
        if (linear && (maxdeg >= 2 || den)) return true;
        // x·exp(x) passes without need. x·exp(2·x) fails on the argument and (x + 1)·exp(x) on the
        // missing plain factor, so both need the treatment.
        if (linear && maxdeg == 1 && !(exp_of_var && has_var)) return true;
        if (linear && any_of(kids, [](const Traits& k) { return k.radical_through_products; })) return true;
        return any_of(kids, [](const Traits& k) { return k.exp_need; });
    }

    // A logarithm beside a factor that holds var and is no logarithm needs it, as x·log(x) does.
    // 2·log(x) does not, and log(x)·log(x + 1) does not by this test, leaving the factors' own
    // flags to decide.
    static bool log_need_of_product(std::span<const Traits> kids) {
        const bool has_log = any_of(kids, [](const Traits& k) { return k.is_log; });
        if (has_log && any_of(kids, [](const Traits& k) { return !k.free && !k.is_log; })) return true;
        return any_of(kids, [](const Traits& k) { return k.log_need; });
    }

    ExprId var_;
    const ExprPool& pool_;
    // Its entries hold for var_ only, so the object cannot be reused for another variable.
    poly::FreeMemo free_memo_;
};

}  // namespace

IntegrandSummary summarise_integrand(ExprId f, ExprId var, const ExprPool& pool) {
    Summariser s(var, pool);
    auto expand = [&](ExprId e, const kernel::ExprData&) {
        return field::FoldStep<Traits>::over(kernel::children(pool, e));
    };
    auto combine = [&](ExprId e, const kernel::ExprData& d, std::span<const Traits> kids) {
        return std::optional<Traits>(s.node(e, d, kids));
    };
    // The dereference relies on `combine` giving a value for every node. If it ever came to
    // decline one, the result would have to be tested first.
    const Traits t = *field::fold_once<Traits>(f, pool, expand, combine);
    IntegrandSummary out;
    out.depth = t.depth;
    out.nesting = t.nesting;
    out.radical = t.radical;
    out.var_radical = t.var_radical;
    out.var_cbrt = t.var_cbrt;
    out.exp_case = t.exp_need;
    out.log_case = t.log_need;
    // Both no radical and several distinct ones give false; the flag means exactly one index and
    // radicand.
    out.tower_radical = t.tower.count == TowerRadicals::One;
    return out;
}

}  // namespace quenlith::integrate::front_end
