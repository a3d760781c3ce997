/*
 * Gives the ODE solvers simplified arithmetic on pool expressions, decided zero and dependence
 * tests, conversions between doubles and exact numbers, and an antiderivative with a fallback.
 * Failure leaves by two routes: an empty or error return when a form does not apply, and the
 * SimplifierGaveUp exception, which passes through every caller here uncaught. The longest path is
 * integrate_with_fallback, which tries the integrator on the whole integrand, then splits it into
 * terms, integrates each, adds the parts and differentiates the sum to check it. The functions
 * keep no state of their own; the ConstantNamer handed to fresh_constant carries the numbering
 * from call to call.
 */
#include "ode/dsolve/toolkit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "diff/diff.hpp"
#include "integrate/front_end/heuristic.hpp"
#include "integrate/front_end/integrate.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "ode/dsolve/exp_poly.hpp"
#include "ode/dsolve/verify.hpp"
#include "simplify/engine.hpp"
#include "zero/zero.hpp"

namespace quenlith::ode {

namespace {

// The derivative that takes a part free of v for the constant it is: the
// rules would differentiate acos(-1) into 0 times a pole, and refuse
// gamma(1/2) outright, where the equation only holds the number.
std::expected<ExprId, diff::DiffError> derivative(ExprId e, ExprId v, const ExprPool& pool) {
    auto r = diff::diff_defined(e, v, pool);
    if (!r) return std::unexpected(std::move(r.error()));
    return r->value;
}

}  // namespace

// The derivative comes back as the rules built it, not simplified; is_antiderivative, for one,
// simplifies it before subtracting.
DExpr ode_diff(ExprId e, ExprId v, const ExprPool& pool) {
    auto r = derivative(e, v, pool);
    if (!r) return std::unexpected(DsolveError::diff(r.error().display()));
    return *r;
}

// Works in the expanding mode of the simplifier, so products of sums are multiplied out and like
// terms can cancel; expr_simplified is the choice where a factored form should survive. The return
// type does not show the throw, so a caller that tests only its own optional or expected result
// has not covered every exit.
ExprId ode_simplify(ExprId e, const ExprPool& pool) {
    auto r = simplify::try_simplify_expanded(e, pool);
    if (!r) throw SimplifierGaveUp{r.error().display()};
    return r->value;
}

ExprId expr_simplified(ExprId e, const ExprPool& pool) {
    auto r = simplify::try_simplify(e, pool);
    if (!r) throw SimplifierGaveUp{r.error().display()};
    return r->value;
}

ExprId ode_div(ExprId a, ExprId b, const ExprPool& pool) {
    // The simplifier leaves a power of a rational number standing, so a
    // numeric divisor is inverted here.
    if (auto q = kernel::as_rational(pool, b); q && sgn(*q) != 0) {
        // The sign test above keeps zero away from this GMP division, which must not see a zero
        // divisor. With b = 3 the product becomes a·(1/3), with the rational already folded into
        // one number.
        mpq_class inv = 1 / *q;
        ExprId r = pool.number(inv);
        return ode_simplify(pool.mul({a, r}), pool);
    }
    return ode_simplify(pool.mul({a, pool.pow(b, pool.integer(-1))}), pool);
}

ExprId ode_sub(ExprId a, ExprId b, const ExprPool& pool) {
    return ode_simplify(pool.add({a, pool.mul({pool.integer(-1), b})}), pool);
}

ExprId ode_subs_one(ExprId e, ExprId from, ExprId to, const ExprPool& pool) {
    return ode_simplify(kernel::subs(e, kernel::SubsMap{{from, to}}, pool), pool);
}

bool involves_float(ExprId e, const ExprPool& pool) {
    return kernel::any_node(pool, e, [&](ExprId id) { return pool.tag(id) == kernel::Tag::Float; });
}

bool ode_is_zero(ExprId e, const ExprPool& pool) { return zero::decide_zero(e, pool) == zero::ZeroAnswer::Zero; }

Dependence ode_dependence(ExprId e, const std::vector<ExprId>& vs, const ExprPool& pool) {
    // An undecided symbol does not end the scan, because a later one may still prove Depends,
    // which outranks Undecided. Free is returned only when each occurring symbol had a derivative
    // decided zero.
    bool undecided = false;
    for (ExprId v : vs) {
        if (!involves(e, v, pool)) continue;
        auto d = derivative(e, v, pool);
        if (!d) {
            undecided = true;
            continue;
        }
        switch (zero::decide_zero(*d, pool)) {
            case zero::ZeroAnswer::Zero: break;
            case zero::ZeroAnswer::NonZero: return Dependence::Depends;
            case zero::ZeroAnswer::Unknown: undecided = true; break;
        }
    }
    return undecided ? Dependence::Undecided : Dependence::Free;
}

// Relies on the caller having established Dependence::Free: for an expression that does depend on
// vs this would silently evaluate it at one point instead of rewriting it.
ExprId ode_without(ExprId e, const std::vector<ExprId>& vs, const ExprPool& pool) {
    kernel::SubsMap m;
    for (ExprId v : vs)
        if (involves(e, v, pool)) m.emplace(v, pool.integer(0));
    if (m.empty()) return ode_simplify(e, pool);
    ExprId at0 = kernel::subs(e, m, pool);
    // Zero is kept unless the pool positively knows of a division by zero; an undecided answer
    // counts as none. For (y + y²)/(y·(1 + y)), y = 0 gives 0/0, while y = 1 gives 2/2 = 1. The
    // retry moves all the replaced symbols to 1, not just the one that caused the trouble.
    if (auto dz = pool.known_division_by_zero(at0); !dz || !*dz) return ode_simplify(at0, pool);
    for (auto& [v, value] : m) value = pool.integer(1);
    return ode_simplify(kernel::subs(e, m, pool), pool);
}

// An irrational constant without a Float, such as √3/2, yields none here although it has a double
// value: the caller is not handed a rounding of something exact. linear_coefficient_f64 does
// evaluate such constants.
std::optional<double> ode_numeric_value(ExprId e, const ExprPool& pool) {
    if (auto q = zero::exact_rational(e, pool)) return q->get_d();
    if (!involves_float(e, pool)) return std::nullopt;
    auto v = eval_f64_with_bindings(e, {}, pool);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// The insertion into used both tests a name and reserves it, so a symbol already in the equation
// is never reused. With next = 1 and C1 taken, the first round fails, the second returns C2, and
// next is left at 3.
ExprId fresh_constant(ConstantNamer& namer, const ExprPool& pool) {
    for (;;) {
        std::string name = fmt::format("C{}", namer.next);
        ++namer.next;
        if (namer.used.insert(name).second) return pool.symbol_owned(std::move(name), kernel::Domain::Real);
    }
}

namespace {

// 2^63: doubles at or past it do not fit a signed 64-bit integer.
constexpr double kTwo63 = 9223372036854775808.0;

// Denominators are tried upwards, so the first hit is in lowest terms: 0.75 gives 1.5 at q = 2,
// 2.25 at q = 3, and 3 at q = 4, hence 3/4. When none up to max_den fits, the double itself is
// kept as a Float; an empty result means only NaN or an infinity.
std::optional<ExprId> to_exact(double v, std::int64_t max_den, const ExprPool& pool) {
    if (!std::isfinite(v)) return std::nullopt;
    if (v == std::round(v)) {
        // The bounds are uneven because −2^63 itself fits a signed 64-bit integer and 2^63 does
        // not; the cast below would be undefined outside them.
        if (v >= kTwo63 || v < -kTwo63) return pool.float_(v, 53);
        return pool.integer_i64(static_cast<std::int64_t>(v));
    }
    for (std::int64_t q = 2; q <= max_den; ++q) {
        double qv = static_cast<double>(q) * v;
        double t = std::round(qv);
        // The tolerance applies to q·v, not to v, and absorbs the rounding of values such as
        // 1.0/3, whose triple need not be an exact integer. The bound on t keeps the cast defined.
        if (std::fabs(qv - t) < 1e-9 && std::fabs(t) < kTwo63)
            return pool.rational_i64(static_cast<std::int64_t>(t), q);
    }
    return pool.float_(v, 53);
}

}  // namespace

std::optional<ExprId> f64_to_expr(double v, const ExprPool& pool) { return to_exact(v, 24, pool); }
std::optional<ExprId> f64_to_expr_coarse(double v, const ExprPool& pool) { return to_exact(v, 12, pool); }

std::optional<ExprId> scale_f64_coarse(double c, ExprId e, const ExprPool& pool) {
    auto k = f64_to_expr_coarse(c, pool);
    if (!k) return std::nullopt;
    return ode_simplify(pool.mul({*k, e}), pool);
}

// The exponent goes through the coarse conversion so that 0.5 becomes the exact 1/2 and the power
// can combine with other exact powers instead of carrying a Float.
std::optional<ExprId> pow_f64(ExprId a, double r, const ExprPool& pool) {
    auto k = f64_to_expr_coarse(r, pool);
    if (!k) return std::nullopt;
    return ode_simplify(pool.pow(a, *k), pool);
}

std::optional<ExprId> exp_scaled(double r, ExprId x, const ExprPool& pool) {
    if (r == 0.0) return pool.integer(1);
    auto w = scale_f64_coarse(r, x, pool);
    if (!w) return std::nullopt;
    return ode_simplify(func1(kernel::Head::Exp, *w, pool), pool);
}

std::optional<ExprId> linear_coefficient(ExprId e, ExprId x, const ExprPool& pool) {
    auto r = derivative(e, x, pool);
    if (!r) return std::nullopt;
    // The derivative as the simplifier leaves it: x·(−1/2) differentiates to
    // a product, not a number node, and an exact root's frequency √3/2 is
    // a constant expression.
    ExprId d = ode_simplify(*r, pool);
    if (involves(d, x, pool)) return std::nullopt;
    // A constant derivative alone would also admit an offset: 2x + 3 has derivative 2, but
    // subtracting 2x leaves 3, so it is refused. An undecided remainder is refused too. The
    // expression 0 passes with coefficient 0.
    if (!ode_is_zero(pool.add({e, pool.mul({pool.integer(-1), ode_simplify(pool.mul({d, x}), pool)})}), pool))
        return std::nullopt;
    return d;
}

std::optional<double> linear_coefficient_f64(ExprId e, ExprId x, const ExprPool& pool) {
    auto c = linear_coefficient(e, x, pool);
    if (!c) return std::nullopt;
    // A constant expression counts by the number it evaluates to.
    const ExprId d = *c;
    if (is_number_node(d, pool)) return kernel::const_f64(d, pool);
    auto v = eval_f64_with_bindings(d, {}, pool);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> polynomial_degree(ExprId e, ExprId x, std::uint64_t max, PowerBases bases,
                                               const ExprPool& pool) {
    // One entry per id, bottom-up: whether x occurs (through the children that
    // the occurrence test follows) and the degree, if any.
    struct Info {
        bool has_x;
        std::optional<std::uint64_t> degree;
    };
    // post_order fills the memo with children before parents, which the at() lookups below depend
    // on; a subexpression shared by several parents is read once.
    SafeHashMap<ExprId, Info> memo;
    kernel::post_order(pool, e, memo, [&](ExprId id, const std::vector<ExprId>& kids) {
        bool has_x = id == x;
        for (ExprId k : kids) has_x = has_x || memo.at(k).has_x;
        Info info{has_x, std::nullopt};
        const kernel::ExprData& d = pool.node(id);
        // A part without x is a coefficient of degree 0 whatever its form, so sin(a) or a^(1/2)
        // does not spoil the polynomial.
        if (!has_x) {
            info.degree = 0;
        } else if (id == x) {
            info.degree = 1;
        } else if (std::holds_alternative<kernel::Add>(d) || std::holds_alternative<kernel::Mul>(d)) {
            // A sum takes the largest degree of its terms and a product adds those of its factors.
            // For the product, v never exceeds max, so max − v cannot wrap around and the
            // comparison runs before the addition could overflow.
            const bool is_add = std::holds_alternative<kernel::Add>(d);
            std::optional<std::uint64_t> v = 0;
            for (ExprId k : kids) {
                const auto& kd = memo.at(k).degree;
                if (!kd || (!is_add && *kd > max - *v)) {
                    v.reset();  // no polynomial, or the degree passes max
                    break;
                }
                v = is_add ? std::max(*v, *kd) : *v + *kd;
            }
            info.degree = v;
        } else if (const auto* p = std::get_if<kernel::Pow>(&d);
                   p != nullptr && (p->base == x || bases == PowerBases::Polynomials)) {
            // Only a literal non-negative integer exponent keeps a polynomial; x^a and x^(−1) get
            // no degree. Dividing max by the base degree avoids overflow in the product: with max
            // = 64 and base degree 3, exponent 21 gives 63, and 22 is refused because 64/3 is 21.
            // The zero test guards that division.
            const auto& bd = memo.at(p->base).degree;
            if (const auto* n = std::get_if<kernel::Integer>(&pool.node(p->exp));
                bd && n != nullptr && sgn(n->value) >= 0 && n->value <= max && (*bd == 0 || n->value.get_ui() <= max / *bd))
                info.degree = *bd * n->value.get_ui();
        }
        return info;
    });
    return memo.at(e).degree;
}

std::optional<std::uint64_t> poly_degree_in(ExprId e, ExprId x, const ExprPool& pool) {
    return polynomial_degree(e, x, std::numeric_limits<std::int64_t>::max(), PowerBases::Variable, pool);
}

// Expects a square matrix with one rhs entry per row; both are taken by value and reduced in
// place. For rows {0, 2}, {4, 0} and rhs {6, 8}, the pivot search swaps the rows, and the result
// is 8/4 = 2 and 6/2 = 3.
std::optional<std::vector<double>> solve_dense_f64(std::vector<std::vector<double>> rows, std::vector<double> rhs) {
    const std::size_t n = rows.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t best = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(rows[r][c]) > std::fabs(rows[best][c])) best = r;
        // A NaN pivot compares false everywhere: refuse it like a tiny one.
        if (!(std::fabs(rows[best][c]) >= 1e-12)) return std::nullopt;
        std::swap(rows[best], rows[c]);
        std::swap(rhs[best], rhs[c]);
        // Eliminating above the pivot as well as below leaves a diagonal matrix, so the final
        // division needs no back substitution. Columns left of c are already zero in the pivot
        // row, which is why m starts at c.
        for (std::size_t j = 0; j < n; ++j) {
            if (j == c) continue;
            double l = rows[j][c] / rows[c][c];
            for (std::size_t m = c; m < n; ++m) rows[j][m] -= l * rows[c][m];
            rhs[j] -= l * rhs[c];
        }
    }
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = rhs[i] / rows[i][i];
    return out;
}

ExprId sum_of_terms(std::vector<ExprId> terms, const ExprPool& pool) {
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    return pool.add(std::move(terms));
}

ExprId product_of_factors(std::vector<ExprId> factors, const ExprPool& pool) {
    if (factors.empty()) return pool.integer(1);
    if (factors.size() == 1) return factors[0];
    return pool.mul(std::move(factors));
}

ExprId func1(kernel::Head head, ExprId arg, const ExprPool& pool) { return pool.func(head, {arg}); }

bool is_number_node(ExprId e, const ExprPool& pool) {
    auto t = pool.tag(e);
    return t == kernel::Tag::Integer || t == kernel::Tag::Rational || t == kernel::Tag::Float;
}

// Rates of several exponentials add up: x²·exp(2x)·exp(−x) reads as rate 1, degree 2. Arguments
// must be a pure multiple of x, so exp(x + 1) makes the whole reading fail.
std::optional<ExpTrigPoly> read_exp_trig_poly(ExprId f, ExprId x, const ExprPool& pool) {
    ExpTrigPoly out;
    std::vector<ExprId> collected;
    for (ExprId m : ode_factors(f, pool)) {
        if (auto u = kernel::unary_func_arg(pool, m, kernel::Head::Exp)) {
            auto c = linear_coefficient_f64(*u, x, pool);
            if (!c) return std::nullopt;
            out.rate += *c;
        } else if (auto u = kernel::unary_func_arg(pool, m, kernel::Head::Cos), v = kernel::unary_func_arg(pool, m, kernel::Head::Sin);
                   u || v) {
            auto c = linear_coefficient_f64(u ? *u : *v, x, pool);
            if (!c) return std::nullopt;
            out.freq = std::fabs(*c);
        } else {
            // Factors such as 1/x are refused at once; the remaining ones, constants included, are
            // multiplied and simplified before the degree is read, so x·(x + 1) counts as x² + x.
            // With nothing collected the product is 1 and the degree 0.
            if (involves(m, x, pool) && !poly_degree_in(m, x, pool)) return std::nullopt;
            collected.push_back(m);
        }
    }
    auto d = poly_degree_in(ode_simplify(product_of_factors(collected, pool), pool), x, pool);
    if (!d) return std::nullopt;
    out.degree = *d;
    return out;
}

std::vector<ExprId> ode_factors(ExprId e, const ExprPool& pool) {
    if (const auto* m = std::get_if<kernel::Mul>(&pool.node(e))) return m->factors;
    return {e};
}

std::vector<ExprId> ode_terms(ExprId e, const ExprPool& pool) {
    if (const auto* a = std::get_if<kernel::Add>(&pool.node(e))) return a->terms;
    return {e};
}

void collect_equation_symbols(ExprId e, std::set<std::string>& out, const ExprPool& pool) {
    kernel::collect_symbol_names(pool, e, out);
}

bool is_or_contains(ExprId a, ExprId b, const ExprPool& pool) { return a == b || kernel::contains(pool, a, b); }

namespace {

std::optional<ExprId> antiderivative_of_terms(ExprId f, ExprId x, const ExprPool& pool, bool rewrite_angles);

// ∫ of the terms of P(x)·exp(a·x)·(products of sines and cosines) by
// undetermined coefficients over the constants; none for another form.
std::optional<ExprId> exp_trig_antiderivative(ExprId t, ExprId x, const ExprPool& pool) {
    // Coefficients of y and y′ in the equation 0·y + 1·y′ = u: an antiderivative of u is a
    // particular solution of it, so the undetermined-coefficient solver serves as an integrator.
    const std::vector<ExprId> derivative{pool.integer(0), pool.integer(1)};
    std::vector<ExprId> parts;
    for (ExprId u : single_trig_terms(t, x, pool)) {
        auto form = read_exp_trig_term(u, x, TermScale::Linear, pool);
        if (!form) return std::nullopt;
        auto r = exp_trig_particular(derivative, *form, x, TermScale::Linear, pool);
        if (!r) return std::nullopt;
        parts.push_back(*r);
    }
    return ode_simplify(sum_of_terms(std::move(parts), pool), pool);
}

// ∫t dx for one term: the integrator; undetermined coefficients; the term
// with its multiple angles written through one; the integrator's
// substitutions.
std::optional<ExprId> term_antiderivative(ExprId t, ExprId x, const ExprPool& pool, bool rewrite_angles) {
    if (auto r = integrate::front_end::integrate(t, x, pool)) return ode_simplify(r->value, pool);
    if (auto r = exp_trig_antiderivative(t, x, pool)) return r;
    if (rewrite_angles) {
        // Equal ids mean the rewrite changed nothing and a retry would repeat the steps above.
        // Passing false stops the nested call from rewriting again, which bounds the mutual
        // recursion to one extra level.
        const ExprId g = same_angle_form(t, x, pool);
        if (g != t)
            if (auto r = antiderivative_of_terms(g, x, pool, false)) return r;
    }
    if (auto r = integrate::front_end::integrate_heuristic(t, x, pool, 0)) return ode_simplify(r->value, pool);
    return std::nullopt;
}

// One term without an antiderivative fails the whole sum, since a partial result is of no use to
// the caller.
std::optional<ExprId> antiderivative_of_terms(ExprId f, ExprId x, const ExprPool& pool, bool rewrite_angles) {
    auto terms = spread_terms(f, x, pool);
    if (!terms) return std::nullopt;
    std::vector<ExprId> parts;
    for (ExprId t : *terms) {
        auto r = term_antiderivative(t, x, pool, rewrite_angles);
        if (!r) return std::nullopt;
        parts.push_back(*r);
    }
    return ode_simplify(sum_of_terms(std::move(parts), pool), pool);
}

// Whether F' = f: decided by the zero decision; where f holds a Float the
// decision may not see the cancellation of rounded numbers, and agreement at
// sample points stands in for it.
bool is_antiderivative(ExprId big_f, ExprId f, ExprId x, const ExprPool& pool) {
    auto d = ode_diff(big_f, x, pool);
    if (!d) return false;
    // The residue F′ − f, on which both tests below work. A NonZero answer is final; only an
    // Unknown one with a Float in f goes on to sampling, so an exact integrand is never accepted
    // on numerical agreement.
    const ExprId r = ode_sub(ode_simplify(*d, pool), f, pool);
    const zero::ZeroAnswer z = zero::decide_zero(r, pool);
    if (z == zero::ZeroAnswer::Zero) return true;
    if (z == zero::ZeroAnswer::NonZero || !involves_float(f, pool)) return false;
    for (double p : kVerifySamplePoints) {
        auto u = eval_f64_with_bindings(r, F64Bindings{{x, p}}, pool);
        auto v = eval_f64_with_bindings(f, F64Bindings{{x, p}}, pool);
        // The allowance scales with 1 + |f|, so it is relative for large values and absolute near
        // zeros of f. A point where either side has no value refuses the candidate, and the
        // negated comparison also rejects NaN.
        if (!u || !v || !(std::fabs(*u) <= kVerifyRelativeTolerance * (1 + std::fabs(*v)))) return false;
    }
    return true;
}

}  // namespace

DExpr integrate_with_fallback(ExprId f, ExprId x, const ExprPool& pool) {
    auto r = integrate::front_end::integrate(f, x, pool);
    if (r) return ode_simplify(r->value, pool);
    // The integrator's refusal of a sum or a product it does not read is no
    // proof: the terms are taken one by one, each by the integrator or by
    // exact undetermined coefficients, and the sum is accepted only when its
    // derivative is shown to be f.
    if (auto big_f = antiderivative_of_terms(f, x, pool, true); big_f && is_antiderivative(*big_f, f, x, pool))
        return *big_f;
    // The message reports the integrator's refusal of the whole integrand, whether the
    // term-by-term attempt found nothing or its candidate failed the derivative check.
    return std::unexpected(DsolveError::unsupported("required integral did not close: " + r.error().display()));
}

}  // namespace quenlith::ode
