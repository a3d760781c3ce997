/*
 * Builds a particular solution of a linear equation from its characteristic polynomial when the
 * right-hand side is a sum of terms constant · polynomial · exponential · one sine or cosine. The
 * right-hand side is first multiplied out and its trigonometric products turned into sums, then
 * each term is read into a record and solved by itself, and the solutions are added. A refusal at
 * any stage travels up as none, so no partial answer comes out. With the logarithmic scale the
 * same steps run in t = log x, where a power of x plays the exponential. Separate rewrites bring
 * tangents and multiple angles to sines and cosines of fewer angles.
 */
#include "ode/dsolve/exp_poly.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <variant>

#include "base/cancel.hpp"
#include "kernel/fold.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "ode/dsolve/toolkit.hpp"
#include "simplify/rules.hpp"
#include "zero/zero.hpp"

namespace quenlith::ode {

using kernel::Head;

namespace {

// polynomial_coefficients differentiates as many times as this says, so a value below the true
// degree would lose the top coefficients, while one above it only adds trailing zeros.
std::optional<std::uint64_t> degree_bound(ExprId e, ExprId v, std::uint64_t max, const ExprPool& pool) {
    return polynomial_degree(e, v, max, PowerBases::Polynomials, pool);
}

// False covers both a real dependence and an undecided one; read_exp_trig_term refuses the term in
// either case.
bool decided_free(ExprId e, ExprId x, const ExprPool& pool) {
    return !involves(e, x, pool) || ode_dependence(e, {x}, pool) == Dependence::Free;
}

// e decided free of x, written without it; none otherwise.
std::optional<ExprId> constant_part(ExprId e, ExprId x, const ExprPool& pool) {
    if (!involves(e, x, pool)) return e;
    // An undecided dependence is refused like a real one, since a rate that still moved with x
    // would make the ansatz wrong.
    if (ode_dependence(e, {x}, pool) != Dependence::Free) return std::nullopt;
    return ode_without(e, {x}, pool);
}

// The rate of u in the scale: u' for x itself, x·u' for log x; none when it
// is not decided constant.
std::optional<ExprId> scale_rate(ExprId u, ExprId x, TermScale scale, const ExprPool& pool) {
    auto d = ode_diff(u, x, pool);
    if (!d) return std::nullopt;
    // By the chain rule x·du/dx is du/dt for t = log x, so both scales give the rate in their own
    // variable. For u = 2x + 1 the linear rate is 2; for u = 3·log x the logarithmic one is x·3/x
    // = 3. A constant offset in u drops out here, which is why the callers keep the original
    // factor as well.
    ExprId r = scale == TermScale::Linear ? ode_simplify(*d, pool) : ode_simplify(pool.mul({x, *d}), pool);
    return constant_part(r, x, pool);
}

// ---- complex numbers over the constants -----------------------------------

// A simplified constant, as the number it is where it is rational: the
// simplifier leaves sqrt(2)^2 standing, and the coefficients would carry
// sqrt(2)^-2 for 1/2.
ExprId constant(ExprId e, const ExprPool& pool) {
    const ExprId s = ode_simplify(e, pool);
    if (is_number_node(s, pool)) return s;
    if (auto q = zero::exact_rational(s, pool)) return pool.number(*q);
    return s;
}

// The number re + i·im, both parts being expressions. The operations below pass each part they
// compute through constant(), so that the coefficients stay small over a long recurrence.
struct Cx {
    ExprId re, im;
};

Cx cx_add(const Cx& a, const Cx& b, const ExprPool& pool) {
    return {constant(pool.add({a.re, b.re}), pool), constant(pool.add({a.im, b.im}), pool)};
}

Cx cx_sub(const Cx& a, const Cx& b, const ExprPool& pool) {
    const ExprId m1 = pool.integer(-1);
    return {constant(pool.add({a.re, pool.mul({m1, b.re})}), pool), constant(pool.add({a.im, pool.mul({m1, b.im})}), pool)};
}

Cx cx_mul(const Cx& a, const Cx& b, const ExprPool& pool) {
    const ExprId m1 = pool.integer(-1);
    return {constant(pool.add({pool.mul({a.re, b.re}), pool.mul({m1, a.im, b.im})}), pool),
            constant(pool.add({pool.mul({a.re, b.im}), pool.mul({a.im, b.re})}), pool)};
}

Cx cx_scale(ExprId k, const Cx& a, const ExprPool& pool) {
    return {constant(pool.mul({k, a.re}), pool), constant(pool.mul({k, a.im}), pool)};
}

// Unknown is kept apart from NonZero because exp_trig_particular counts the multiplicity of a root
// by these answers, and a guess there would choose the wrong power of t.
enum class CxZero : std::uint8_t { Zero, NonZero, Unknown };

CxZero cx_zero(const Cx& a, const ExprPool& pool) {
    const auto re = zero::decide_zero(a.re, pool), im = zero::decide_zero(a.im, pool);
    // One part decided nonzero settles the matter even if the other is undecided, so this test
    // comes before the one for Zero, which needs both parts.
    if (re == zero::ZeroAnswer::NonZero || im == zero::ZeroAnswer::NonZero) return CxZero::NonZero;
    if (re == zero::ZeroAnswer::Zero && im == zero::ZeroAnswer::Zero) return CxZero::Zero;
    return CxZero::Unknown;
}

// 1/a for a decided nonzero: conj(a)/|a|².
std::optional<Cx> cx_inverse(const Cx& a, const ExprPool& pool) {
    const ExprId n2 = constant(pool.add({pool.pow(a.re, pool.integer(2)), pool.pow(a.im, pool.integer(2))}), pool);
    // Asked again for the sum of squares, since a decision about a part need not carry over to n2,
    // and the divisions below need it nonzero. For 3 + 4i, n2 is 25 and the inverse is 3/25 −
    // (4/25)·i.
    if (zero::decide_zero(n2, pool) != zero::ZeroAnswer::NonZero) return std::nullopt;
    return Cx{constant(ode_div(a.re, n2, pool), pool),
              constant(ode_div(pool.mul({pool.integer(-1), a.im}), n2, pool), pool)};
}

ExprId integer_node(const mpz_class& z, const ExprPool& pool) { return pool.integer_big(z); }

// ---- trigonometric products as sums -------------------------------------

struct Trig {
    // Stands for coeff·sin(arg) or coeff·cos(arg). A cosine with arg 0 is the plain number coeff,
    // and linearise_trig writes it without a function.
    mpq_class coeff;
    bool sine;
    ExprId arg;
};

// cos(a)cos(b) = (cos(a − b) + cos(a + b))/2 and its kin, the argument
// written with its sign taken out where it is a negation.
std::vector<Trig> times(const std::vector<Trig>& acc, bool sine, ExprId b, const ExprPool& pool) {
    std::vector<Trig> out;
    auto push = [&](const mpq_class& c, bool s, ExprId arg) {
        ExprId a = ode_simplify(arg, pool);
        mpq_class k = c;
        // cos(−u) = cos(u) and sin(−u) = −sin(u), so only a sine changes the sign of its
        // coefficient. Thus cos(x − 3x) is stored with the angle 2x.
        if (auto u = simplify::is_negation(a, pool)) {
            a = *u;
            if (s) k = -k;
        }
        if (kernel::is_integer_zero(pool, a)) {
            if (!s) out.push_back({k, false, a});  // cos 0 = 1; sin 0 drops
            return;
        }
        out.push_back({k, s, a});
    };
    const ExprId m1 = pool.integer(-1);
    for (const Trig& t : acc) {
        const ExprId diff = pool.add({t.arg, pool.mul({m1, b})}), sum = pool.add({t.arg, b});
        // Each term gives at most two, so the list can double with every further factor. For
        // sin(x)·sin(x), h is 1/2: the difference is 0 and leaves the number 1/2, the sum gives
        // −1/2·cos(2x).
        const mpq_class h = t.coeff / 2;
        if (!t.sine && !sine) {
            push(h, false, diff);
            push(h, false, sum);
        } else if (!t.sine && sine) {
            push(h, true, sum);
            push(-h, true, diff);
        } else if (t.sine && !sine) {
            push(h, true, sum);
            push(h, true, diff);
        } else {
            push(h, false, diff);
            push(-h, false, sum);
        }
    }
    return out;
}

// m as base^k with k from 1 to 8 (k = 1 for m itself); none for another
// power. Products of at most 8 such factors are spread, 2^8 terms at most.
std::optional<std::pair<ExprId, unsigned>> small_power(ExprId m, const ExprPool& pool) {
    const auto* p = std::get_if<kernel::Pow>(&pool.node(m));
    if (p == nullptr) return std::pair{m, 1u};
    // A symbolic or fractional exponent is no machine integer and is refused here together with
    // those outside 1 to 8.
    auto n = kernel::as_i64(pool, p->exp);
    if (!n || *n < 1 || *n > 8) return std::nullopt;
    return std::pair{p->base, static_cast<unsigned>(*n)};
}

// A sine or cosine of an argument holding x, to a power from 1 to 8: its
// kind, argument and power.
struct TrigFactor {
    bool sine;
    ExprId arg;
    unsigned power;
};
std::optional<TrigFactor> trig_factor(ExprId m, ExprId x, const ExprPool& pool) {
    auto bp = small_power(m, pool);
    // A power such as cos(x)^(−1) is not taken as a trigonometric factor; linearise_trig then
    // carries it along unchanged among the other factors.
    if (!bp) return std::nullopt;
    const auto [base, power] = *bp;
    auto c = kernel::unary_func_arg(pool, base, Head::Cos);
    auto s = kernel::unary_func_arg(pool, base, Head::Sin);
    if (!c && !s) return std::nullopt;
    const ExprId arg = c ? *c : *s;
    // A sine such as sin(2) is a mere coefficient here and must not enter the product formulas.
    if (!involves(arg, x, pool)) return std::nullopt;
    return TrigFactor{!c, arg, power};
}

// The term with its sines and cosines made one: a sum when it held two or
// more.
void linearise_trig(ExprId term, ExprId x, const ExprPool& pool, std::vector<ExprId>& out) {
    std::vector<ExprId> rest;
    std::vector<std::pair<bool, ExprId>> trig;
    for (ExprId m : ode_factors(term, pool)) {
        if (auto t = trig_factor(m, x, pool)) {
            // A power is unrolled into equal entries, so that times() has one plain sine or cosine
            // to multiply by at each step.
            for (unsigned k = 0; k < t->power; ++k) trig.emplace_back(t->sine, t->arg);
        } else {
            rest.push_back(m);
        }
    }
    // With no product to resolve, the term goes out exactly as it came, without another
    // simplification.
    if (trig.size() < 2) {
        out.push_back(term);
        return;
    }
    std::vector<Trig> acc{{mpq_class(1), trig[0].first, trig[0].second}};
    // For 3·cos(x)^2 the entries are cos(x) twice and rest is {3}. The product becomes 1/2 +
    // 1/2·cos(2x), and the loop below multiplies both pieces by rest, giving 3/2 and 3/2·cos(2x).
    for (std::size_t i = 1; i < trig.size(); ++i) acc = times(acc, trig[i].first, trig[i].second, pool);
    const ExprId body = product_of_factors(rest, pool);
    for (const Trig& t : acc) {
        std::vector<ExprId> fs{pool.number(t.coeff), body};
        if (!kernel::is_integer_zero(pool, t.arg)) fs.push_back(func1(t.sine ? Head::Sin : Head::Cos, t.arg, pool));
        out.push_back(ode_simplify(pool.mul(std::move(fs)), pool));
    }
}

bool is_polynomial(ExprId e, ExprId x, const ExprPool& pool) {
    return degree_bound(e, x, kMaxAnsatzDegree, pool).has_value();
}

// The base and power of a factor whose sum is to be spread: a sum holding x
// that is no polynomial in x, or such a sum to a power from 2 to 8.
std::optional<std::pair<ExprId, unsigned>> spread_factor(ExprId m, ExprId x, const ExprPool& pool) {
    auto bp = small_power(m, pool);
    if (!bp) return std::nullopt;
    const auto [base, power] = *bp;
    // A polynomial sum stays whole because polynomial_coefficients can read it unexpanded: (x +
    // 1)·exp(x) remains one term. A sum without x stays whole too, as a coefficient.
    if (!std::holds_alternative<kernel::Add>(pool.node(base)) || !involves(base, x, pool) ||
        is_polynomial(base, x, pool))
        return std::nullopt;
    return std::pair{base, power};
}

// x^k·(…) of a power series term, the product of the power and a factor.
ExprId power_of(ExprId t, std::uint64_t k, const ExprPool& pool) {
    if (k == 0) return pool.integer(1);
    if (k == 1) return t;
    return pool.pow(t, pool.integer_i64(static_cast<std::int64_t>(k)));
}

// ---- multiple angles ------------------------------------------------------

// cos(k·u) (sine false) or sin(k·u) through c = cos(u) and s = sin(u), by
// (c + i·s)^k.
ExprId multiple_angle(bool sine, unsigned k, ExprId c, ExprId s, const ExprPool& pool) {
    std::vector<ExprId> terms;
    mpz_class binom = 1;
    for (unsigned j = 0; j <= k; ++j) {
        // C(k, j) from C(k, j − 1). The multiplication comes first, which makes the integer
        // division exact.
        if (j > 0) binom = binom * (k - j + 1) / j;
        // Even j make up the real part of (c + i·s)^k, which is the cosine, and odd j the
        // imaginary part, the sine. For k = 3 the cosine takes j = 0 and 2, giving c^3 − 3·c·s^2,
        // and the sine takes j = 1 and 3, giving 3·c^2·s − s^3.
        if ((j % 2 == 1) == sine) {
            // i^j: real for even j (sign (−1)^(j/2)), i·(−1)^((j−1)/2) for odd.
            const bool negative = ((sine ? j - 1 : j) / 2) % 2 == 1;
            // The explicit mpz_class gives both arms of the conditional one type, as −binom alone
            // is a GMP expression object.
            terms.push_back(pool.mul({integer_node(negative ? mpz_class(-binom) : binom, pool), power_of(c, k - j, pool),
                                      power_of(s, j, pool)}));
        }
    }
    return sum_of_terms(std::move(terms), pool);
}

}  // namespace

// Reads the coefficients, lowest first, as e^(k)(0)/k!, so that e need not be expanded. For (v +
// 1)^2 the values at 0 of e and its derivatives are 1, 2 and 2, and dividing by 0!, 1! and 2!
// gives 1, 2, 1. None comes back when no degree within max_degree is found or a derivative fails.
std::optional<std::vector<ExprId>> polynomial_coefficients(ExprId e, ExprId v, std::uint64_t max_degree,
                                                           const ExprPool& pool) {
    auto d = degree_bound(e, v, max_degree, pool);
    if (!d) return std::nullopt;
    std::vector<ExprId> out;
    ExprId cur = e;
    mpz_class factorial = 1;
    for (std::uint64_t k = 0; k <= *d; ++k) {
        poll_cancel();
        if (k > 0) {
            auto dk = ode_diff(cur, v, pool);
            if (!dk) return std::nullopt;
            // cur is the k-th derivative from here on, and factorial is brought to k! in the same
            // step; the two must advance together for the quotient below to be right.
            cur = ode_simplify(*dk, pool);
            factorial *= k;
        }
        out.push_back(constant(ode_div(ode_subs_one(cur, v, pool.integer(0), pool), integer_node(factorial, pool), pool), pool));
    }
    return out;
}

// Multiplies out the sums that mix x into something other than a polynomial, so that each result
// is one product the term reader can sort by factors. Too many products give none, never a
// shortened list.
std::optional<std::vector<ExprId>> spread_terms(ExprId f, ExprId x, const ExprPool& pool) {
    std::vector<ExprId> out;
    for (ExprId term : ode_terms(f, pool)) {
        // Products of factors, the spread sums' terms taken one at a time.
        std::vector<std::vector<ExprId>> partial{{}};
        // partial begins with one empty product. A factor that is not spread is appended to each
        // product, while a spread one replaces each product by one copy per term of the sum.
        for (ExprId m : ode_factors(term, pool)) {
            auto spread = spread_factor(m, x, pool);
            if (!spread) {
                for (auto& p : partial) p.push_back(m);
                continue;
            }
            // A power is multiplied out one base at a time and like products are not merged:
            // (exp(x) + sin(x))^2 gives four products.
            for (unsigned k = 0; k < spread->second; ++k) {
                const std::vector<ExprId> parts = ode_terms(spread->first, pool);
                // Tested before the products are built, so that the copying itself stays within
                // the limit.
                if (partial.size() * parts.size() > kMaxExpTrigTerms) return std::nullopt;
                std::vector<std::vector<ExprId>> next;
                for (const auto& p : partial)
                    for (ExprId s : parts) {
                        next.push_back(p);
                        next.back().push_back(s);
                    }
                partial = std::move(next);
            }
        }
        for (auto& p : partial) {
            poll_cancel();
            const ExprId t = ode_simplify(product_of_factors(std::move(p), pool), pool);
            // Simplifying a product may leave a sum again, so the result is split into terms once
            // more.
            for (ExprId u : ode_terms(t, pool)) out.push_back(u);
            // out gathers the terms of the whole of f, so this limit holds for the total and not
            // for one term of f.
            if (out.size() > kMaxExpTrigTerms) return std::nullopt;
        }
    }
    return out;
}

// Works on one term as it stands: sums inside it are not spread, and the number of results is not
// held against kMaxExpTrigTerms.
std::vector<ExprId> single_trig_terms(ExprId term, ExprId x, const ExprPool& pool) {
    std::vector<ExprId> out;
    linearise_trig(term, x, pool, out);
    return out;
}

std::optional<std::vector<ExprId>> exp_trig_terms(ExprId f, ExprId x, const ExprPool& pool) {
    // Spreading has to come first: in (exp(x) + cos(x))·cos(x) the inner cosine is hidden in a
    // sum, and only after spreading does cos(x)·cos(x) show up as a product to linearise.
    auto spread = spread_terms(f, x, pool);
    if (!spread) return std::nullopt;
    std::vector<ExprId> out;
    for (ExprId t : *spread) {
        linearise_trig(t, x, pool, out);
        // Checked anew because linearising can turn one spread term into many.
        if (out.size() > kMaxExpTrigTerms) return std::nullopt;
    }
    return out;
}

// Sorts the factors into constants, exponentials, one sine or cosine, and a rest that must prove
// polynomial. In the linear scale 5·x^2·exp(3x)·sin(2x) gives the constant 5, rate 3, frequency 2
// and coefficients 0, 0, 1. In the logarithmic scale x^3·log(x) gives rate 3 and coefficients 0, 1
// in t.
std::optional<ExpTrigTerm> read_exp_trig_term(ExprId term, ExprId x, TermScale scale, const ExprPool& pool) {
    ExpTrigTerm out;
    std::vector<ExprId> constants, exps, poly;
    std::vector<ExprId> rates;
    for (ExprId m : ode_factors(term, pool)) {
        if (!involves(m, x, pool)) {
            constants.push_back(m);
            continue;
        }
        std::optional<ExprId> rate;
        bool exponential = false;
        if (auto u = kernel::unary_func_arg(pool, m, Head::Exp)) {
            exponential = true;
            rate = scale_rate(*u, x, scale, pool);
        } else if (const auto* p = std::get_if<kernel::Pow>(&pool.node(m)); p != nullptr) {
            if (auto u = kernel::unary_func_arg(pool, p->base, Head::Exp);
                u && pool.tag(p->exp) == kernel::Tag::Integer) {
                exponential = true;
                // exp(u)^n grows n times as fast as exp(u), so its rate is n·u'.
                if (auto r = scale_rate(*u, x, scale, pool)) rate = ode_simplify(pool.mul({p->exp, *r}), pool);
            } else if (scale == TermScale::Logarithmic && p->base == x) {
                exponential = true;
                // x^k is exp(k·t), whatever constant k is: x^(3/2) has rate 3/2. An exponent that
                // moves with x, as in x^x, leaves rate empty and the term is refused below.
                rate = constant_part(p->exp, x, pool);
            }
        } else if (scale == TermScale::Logarithmic && m == x) {
            exponential = true;
            rate = pool.integer(1);
        }
        if (exponential) {
            // The factor was seen to be an exponential but its rate is not decided constant, as
            // for exp(x^2) with 2x in the linear scale.
            if (!rate) return std::nullopt;
            rates.push_back(*rate);
            // The factor itself is kept beside its rate, so that a constant offset, as in exp(2x +
            // 1), returns in the solution through exp_part.
            exps.push_back(m);
            continue;
        }
        auto c = kernel::unary_func_arg(pool, m, Head::Cos);
        auto s = kernel::unary_func_arg(pool, m, Head::Sin);
        if (c || s) {
            // There is room for one angle, so products of sines and cosines have to pass
            // linearise_trig before they are read.
            if (out.angle) return std::nullopt;
            const ExprId w = c ? *c : *s;
            auto b = scale_rate(w, x, scale, pool);
            if (!b) return std::nullopt;
            // The angle is stored whole and its rate apart: for sin(2x + 1) the frequency is 2,
            // and the phase 1 survives in angle.
            out.angle = w;
            out.freq = *b;
            out.sine = !c;
            continue;
        }
        // Only provisionally polynomial; polynomial_coefficients decides below and its refusal
        // rejects the term.
        poly.push_back(m);
    }
    // A zero frequency makes λ real in exp_trig_particular, so one solver serves terms with and
    // without an angle.
    if (!out.angle) out.freq = pool.integer(0);
    out.constant = ode_simplify(product_of_factors(std::move(constants), pool), pool);
    out.rate = ode_simplify(sum_of_terms(std::move(rates), pool), pool);
    if (!exps.empty()) out.exp_part = product_of_factors(std::move(exps), pool);
    ExprId big_p = ode_simplify(product_of_factors(std::move(poly), pool), pool);
    ExprId v = x;
    if (scale == TermScale::Logarithmic) {
        // P in t = log x: nothing of x may stand outside log x.
        v = pool.internal_symbol("ode_log_t", kernel::Domain::Real);
        big_p = ode_simplify(kernel::subs(big_p, kernel::SubsMap{{func1(Head::Log, x, pool), v}}, pool), pool);
        if (!decided_free(big_p, x, pool)) return std::nullopt;
    }
    auto coeffs = polynomial_coefficients(big_p, v, kMaxAnsatzDegree, pool);
    if (!coeffs) return std::nullopt;
    out.poly = std::move(*coeffs);
    return out;
}

// Solves p(D)y = P(t)·e^(λt) with λ = rate + i·freq by y = Q(t)·e^(λt). Since p(D)y = e^(λt)·Σ
// q_j·Q^(j), comparing powers of t leaves a triangular system for the coefficients of Q. charpoly
// runs lowest first and must be written for D = d/dt, t being x or log x according to scale.
std::optional<ExprId> exp_trig_particular(const std::vector<ExprId>& charpoly, const ExpTrigTerm& term, ExprId x,
                                          TermScale scale, const ExprPool& pool) {
    if (charpoly.empty() || charpoly.size() - 1 > kMaxAnsatzDegree || term.poly.empty() ||
        term.poly.size() - 1 > kMaxAnsatzDegree)
        return std::nullopt;
    const std::size_t n = charpoly.size() - 1, d = term.poly.size() - 1;
    const ExprId zero = pool.integer(0);
    const Cx lambda{term.rate, term.freq};
    // q_j = p^(j)(λ)/j! = Σ_k c_k·C(k, j)·λ^(k − j).
    std::vector<Cx> powers{{pool.integer(1), zero}};
    // powers[m] is λ^m. The entry for m = 0 is set to 1 outright, so λ = 0 needs no case of its
    // own.
    for (std::size_t k = 1; k <= n; ++k) powers.push_back(cx_mul(powers.back(), lambda, pool));
    std::vector<Cx> q;
    for (std::size_t j = 0; j <= n; ++j) {
        poll_cancel();
        Cx acc{zero, zero};
        mpz_class binom = 1;  // C(k, j), k from j up
        for (std::size_t k = j; k <= n; ++k) {
            // C(k, j) from C(k − 1, j), multiplied before the exact division: for j = 1 the values
            // run 1, 2, 3.
            if (k > j) binom = binom * k / (k - j);
            acc = cx_add(acc, cx_scale(ode_simplify(pool.mul({integer_node(binom, pool), charpoly[k]}), pool),
                                       powers[k - j], pool),
                         pool);
        }
        q.push_back(acc);
    }
    // λ is a root of multiplicity s: Q starts at t^s.
    std::size_t s = 0;
    for (;; ++s) {
        // Reached when every q_j is zero, that is, when the characteristic polynomial vanishes
        // altogether; it also keeps q[s] in range.
        if (s > n) return std::nullopt;
        const CxZero z = cx_zero(q[s], pool);
        if (z == CxZero::Unknown) return std::nullopt;
        if (z == CxZero::NonZero) break;
    }
    auto inv = cx_inverse(q[s], pool);
    if (!inv) return std::nullopt;
    // (k + j)!/k!
    auto falling = [](std::size_t k, std::size_t j) {
        mpz_class r = 1;
        // The factor that j differentiations of t^(k + j) leave before t^k; 1 for j = 0, and 3·4·5
        // = 60 for k = 2, j = 3.
        for (std::size_t i = 1; i <= j; ++i) r *= k + i;
        return r;
    };
    // The entries below s stay zero: t^m·e^(λt) with m < s solves the homogeneous equation and
    // would contribute nothing.
    std::vector<Cx> a(s + d + 1, Cx{zero, zero});
    // Runs from the top power of P down to 0, because the equation for t^k uses the coefficients
    // a[k + j] with j > s, which belong to higher k and must already be known. The decrement
    // inside the test lets the unsigned k reach 0 without wrapping.
    for (std::size_t k = d + 1; k-- > 0;) {
        poll_cancel();
        Cx acc{term.poly[k], zero};
        for (std::size_t j = s + 1; j <= n && k + j <= s + d; ++j)
            acc = cx_sub(acc, cx_scale(integer_node(falling(k, j), pool), cx_mul(q[j], a[k + j], pool), pool), pool);
        // The t^k equation solved for its lowest unknown, whose factor is q_s·(k + s)!/k!.
        a[k + s] = cx_scale(pool.rational_big(1, falling(k, s)), cx_mul(acc, *inv, pool), pool);
    }
    const ExprId t = scale == TermScale::Linear ? x : func1(Head::Log, x, pool);
    std::vector<ExprId> re_terms, im_terms;
    for (std::size_t m = s; m <= s + d; ++m) {
        re_terms.push_back(pool.mul({a[m].re, power_of(t, m, pool)}));
        im_terms.push_back(pool.mul({a[m].im, power_of(t, m, pool)}));
    }
    const ExprId re_q = ode_simplify(sum_of_terms(std::move(re_terms), pool), pool);
    ExprId body = re_q;
    // For y'' + y = cos(x), λ is i, q_0 = 0 and q_1 = 2i, so s = 1 and a[1] = −i/2. Then re_q is
    // 0, im_q is −x/2, and the cosine branch gives x·sin(x)/2.
    if (term.angle) {
        const ExprId im_q = ode_simplify(sum_of_terms(std::move(im_terms), pool), pool);
        const ExprId c = func1(Head::Cos, *term.angle, pool), sn = func1(Head::Sin, *term.angle, pool);
        // Re(Q·e^(iw)) for a cosine, Im for a sine.
        body = term.sine ? pool.add({pool.mul({im_q, c}), pool.mul({re_q, sn})})
                         : pool.add({pool.mul({re_q, c}), pool.mul({pool.integer(-1), im_q, sn})});
    }
    // The constant was left out of P, and by linearity it multiplies the finished solution.
    std::vector<ExprId> fs{term.constant, body};
    if (term.exp_part) fs.push_back(*term.exp_part);
    return ode_simplify(pool.mul(std::move(fs)), pool);
}

std::optional<ExprId> exp_trig_particular_sum(const std::vector<ExprId>& charpoly, ExprId f, ExprId x, TermScale scale,
                                              const ExprPool& pool) {
    auto terms = exp_trig_terms(f, x, pool);
    if (!terms) return std::nullopt;
    std::vector<ExprId> parts;
    for (ExprId t : *terms) {
        auto form = read_exp_trig_term(t, x, scale, pool);
        // One term that cannot be read or solved rejects the whole sum, since the remaining parts
        // would solve an equation with another right-hand side.
        if (!form) return std::nullopt;
        auto y = exp_trig_particular(charpoly, *form, x, scale, pool);
        if (!y) return std::nullopt;
        parts.push_back(*y);
    }
    return ode_simplify(sum_of_terms(std::move(parts), pool), pool);
}

ExprId without_tan(ExprId e, ExprId x, const ExprPool& pool) {
    kernel::SubsMap m;
    kernel::any_node(pool, e, [&](ExprId id) {
        if (auto a = kernel::unary_func_arg(pool, id, Head::Tan); a && involves(*a, x, pool))
            m.emplace(id,
                      pool.mul({func1(Head::Sin, *a, pool), pool.pow(func1(Head::Cos, *a, pool), pool.integer(-1))}));
        // False each time, so that the walk goes on past the first tangent and gathers the others
        // too.
        return false;
    });
    return m.empty() ? e : ode_simplify(kernel::subs(e, m, pool), pool);
}

ExprId same_angle_form(ExprId e, ExprId x, const ExprPool& pool) {
    // tan(u) as sin(u)/cos(u) first, so that its angle counts with theirs.
    const ExprId g = without_tan(e, x, pool);
    std::vector<ExprId> args;
    kernel::any_node(pool, g, [&](ExprId id) {
        for (kernel::Head head : {Head::Sin, Head::Cos})
            if (auto a = kernel::unary_func_arg(pool, id, head);
                a && involves(*a, x, pool) && std::find(args.begin(), args.end(), *a) == args.end())
                args.push_back(*a);
        return false;
    });
    kernel::SubsMap multiples;
    for (ExprId w1 : args)
        for (ExprId w2 : args) {
            if (w1 == w2) continue;
            // Only a quotient that simplifies to an integer counts, so of x and 2x just the larger
            // is rewritten: 2x/x is 2, while x/(2x) is 1/2. In sin(2x) + cos(x) the sine becomes
            // 2·cos(x)·sin(x).
            auto k = kernel::as_i64(pool, ode_simplify(pool.mul({w1, pool.pow(w2, pool.integer(-1))}), pool));
            if (!k || *k < 2 || *k > 8) continue;
            const ExprId c = func1(Head::Cos, w2, pool), s = func1(Head::Sin, w2, pool);
            const auto kk = static_cast<unsigned>(*k);
            multiples.emplace(func1(Head::Cos, w1, pool), multiple_angle(false, kk, c, s, pool));
            multiples.emplace(func1(Head::Sin, w1, pool), multiple_angle(true, kk, c, s, pool));
            // One base per angle, the first that fits in the order the angles were found.
            break;
        }
    // g and not e, so that the tangents stay rewritten even where no angle is a multiple of
    // another.
    if (multiples.empty()) return g;
    return ode_simplify(kernel::subs(g, multiples, pool), pool);
}

}  // namespace quenlith::ode
