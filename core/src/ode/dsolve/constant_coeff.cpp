/*
 * Solves linear equations with constant coefficients through their characteristic polynomial.
 * check_linear_ode splits an equation into coefficients and right-hand side;
 * solve_constant_coefficient turns the roots into a basis, gives each basis function a constant,
 * adds a particular solution where needed and checks the sum by substitution. Roots are found
 * exactly when the coefficients are rational and in doubles otherwise, by two searches that must
 * try candidates in the same order, because root order fixes which constant goes with which
 * function. Polynomials are stored with the constant term first, so index i is the coefficient of
 * z^i and of the i-th derivative.
 */
#include "ode/dsolve/constant_coeff.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/panic.hpp"
#include "flint/poly.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/views.hpp"
#include "ode/dsolve/exp_poly.hpp"
#include "ode/dsolve/verify.hpp"
#include "zero/zero.hpp"

namespace quenlith::ode {

using kernel::Head;

namespace {

ExprId x_power(ExprId x, std::uint64_t k, const ExprPool& pool) {
    if (k == 0) return pool.integer(1);
    return pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(k)));
}

// Roots closer than 1e-7 count as one, and the first value found is kept. The multiplicity matters
// later: a root 1 counted twice gives both e^x and x·e^x, whereas two separate entries would give
// e^x twice and lose a solution.
void merge_real(std::vector<CharRoot>& roots, double r) {
    for (auto& e : roots)
        if (auto* x = std::get_if<CharRootReal>(&e); x != nullptr && std::fabs(x->value - r) < 1e-7) {
            ++x->multiplicity;
            return;
        }
    roots.push_back(CharRootReal{r, 1});
}

// One entry stands for re ± i·im, so callers pass im as an absolute value; otherwise 1 + 2i and 1
// − 2i would be stored as different pairs.
void merge_pair(std::vector<CharRoot>& roots, double re, double im) {
    for (auto& e : roots)
        if (auto* x = std::get_if<CharRootComplexPair>(&e);
            x != nullptr && std::fabs(x->re - re) < 1e-7 && std::fabs(x->im - im) < 1e-7) {
            ++x->multiplicity;
            return;
        }
    roots.push_back(CharRootComplexPair{re, im, 1});
}

// A leading coefficient that is only rounding noise would overstate the degree and then be divided
// by. At least one coefficient stays, so size() - 1 cannot wrap around.
void trim_top(std::vector<double>& p) {
    while (p.size() > 1 && std::fabs(p.back()) < 1e-12) p.pop_back();
}

double horner(const std::vector<double>& p, double z) {
    double v = 0.0;
    for (std::size_t i = p.size(); i-- > 0;) v = v * z + p[i];
    return v;
}

// Each round divides out one linear or quadratic factor and starts again on the quotient, so a
// repeated root is met again at the same candidate and its multiplicity grows by merging. Degrees
// one and two are solved by formula. The argument must hold at least one coefficient, and a
// constant polynomial yields no roots.
std::expected<std::vector<CharRoot>, DsolveError> find_roots(std::vector<double> p) {
    std::vector<CharRoot> roots;
    for (;;) {
        const std::size_t d = p.size() - 1;
        if (d == 0) return roots;
        if (d == 1) {
            merge_real(roots, -p[0] / p[1]);
            return roots;
        }
        if (d == 2) {
            push_quadratic_roots(roots, p[2], p[1], p[0]);
            return roots;
        }
        bool found = false;
        for (int k = -12; k <= 12 && !found; ++k)
            for (int q = 1; q <= 6 && !found; ++q) {
                double z = static_cast<double>(k) / q;
                // The negated comparison also rejects NaN, which a plain >= test would let through
                // as a root.
                if (!(std::fabs(horner(p, z)) < 1e-7)) continue;
                found = true;
                merge_real(roots, z);
                std::vector<double> quot(d);
                quot[d - 1] = p[d];
                // Synthetic division, from the top coefficient down; the remainder is dropped
                // because z is already taken as a root. For {-6, 11, -6, 1} and z = 1 the quotient
                // is {6, -5, 1}, that is z² − 5z + 6.
                for (std::size_t i = d - 1; i-- > 0;) quot[i] = p[i + 1] + z * quot[i + 1];
                trim_top(quot);
                p = std::move(quot);
            }
        if (found) continue;
        // With no root among the candidates k/q, monic quadratics with integer s and t from −12 to
        // 12 are tried. For z⁴ + 3z² + 2 the first hit is s = 0, t = 1, which leaves z² + 2 for
        // the next round.
        for (int s = -12; s <= 12 && !found; ++s)
            for (int t = -12; t <= 12 && !found; ++t) {
                auto [quot, rem] = divide_by_quadratic_f64(p, s, t);
                if (!(std::fabs(rem[0]) < 1e-6 && std::fabs(rem[1]) < 1e-6)) continue;
                found = true;
                push_quadratic_roots(roots, 1.0, s, t);
                trim_top(quot);
                p = std::move(quot);
            }
        if (!found)
            return std::unexpected(
                DsolveError::unsupported("characteristic polynomial has an irreducible factor of degree \u2265 3"));
    }
}

// ---------------------------------------------------------------------------
// Exact roots, for a characteristic polynomial with rational coefficients.
// The search mirrors find_roots (so the roots come in the same order), in
// exact arithmetic; the roots of a quadratic factor are written with one
// square root, and what the bounded searches miss FLINT's factorisation
// finds.

using QVec = std::vector<mpq_class>;

// p + q·√d (real), or the pair p ± i·q·√d (complex, q > 0); d ≥ 1 has no
// small square factor, and d = 1 with q = 0 is a rational root.
struct ExactRoot {
    mpq_class p, q;
    mpz_class d = 1;
    bool complex = false;
    unsigned multiplicity = 1;
    // Multiplicity is left out because merging is what builds it. This compares representations,
    // so it works only while p and q are canonical fractions and d always comes from split_square.
    bool same(const ExactRoot& o) const { return complex == o.complex && p == o.p && q == o.q && d == o.d; }
};

void merge_exact(std::vector<ExactRoot>& roots, ExactRoot r) {
    for (auto& e : roots)
        if (e.same(r)) {
            ++e.multiplicity;
            return;
        }
    roots.push_back(std::move(r));
}

void trim_exact(QVec& p) {
    while (p.size() > 1 && p.back() == 0) p.pop_back();
}

// The coefficients' exact rational values, trailing zeros trimmed; none
// when one is no rational constant.
std::optional<QVec> exact_coefficients(const std::vector<ExprId>& coeffs, const ExprPool& pool) {
    QVec exact;
    for (ExprId a : coeffs) {
        auto q = zero::exact_rational(a, pool);
        if (!q) return std::nullopt;
        exact.push_back(*q);
    }
    trim_exact(exact);
    return exact;
}

mpq_class horner_exact(const QVec& p, const mpq_class& z) {
    mpq_class v = 0;
    for (std::size_t i = p.size(); i-- > 0;) v = v * z + p[i];
    return v;
}

// n = s²·d with the square factors of the primes below 1000 moved into s;
// a perfect square that is left over goes into s too.
std::pair<mpz_class, mpz_class> split_square(mpz_class n) {
    // n must be positive: zero is divisible by every f², and the inner loop would not end.
    // Composite f find nothing, since their prime factors were removed earlier. For n = 72, f = 2
    // leaves 18 with s = 2, then f = 3 leaves 2 with s = 6, giving {6, 2}.
    mpz_class s = 1;
    for (unsigned long f = 2; f < 1000; ++f) {
        const unsigned long f2 = f * f;
        while (mpz_divisible_ui_p(n.get_mpz_t(), f2)) {
            n /= f2;
            s *= f;
        }
    }
    // Catches squares of large primes, such as 1009², and also a leftover of 1. As a result d == 1
    // holds exactly when n was a perfect square, which the caller uses to recognise rational
    // roots.
    if (mpz_perfect_square_p(n.get_mpz_t())) {
        mpz_class r;
        mpz_sqrt(r.get_mpz_t(), n.get_mpz_t());
        return {s * r, 1};
    }
    return {s, n};
}

// a·r² + b·r + c at the root, in Q(√d) or Q(i√d): both parts must vanish.
void check_quadratic_root(const mpq_class& a, const mpq_class& b, const mpq_class& c, const ExactRoot& r) {
    // Squaring p + q·√d gives p² + q²·d plus 2pq·√d, with the sign of q²·d turned for a complex
    // pair. For z² − 2z − 1 and the root 1 + √2 the rational part is (1 + 2) − 2 − 1 = 0 and the
    // radical part (2 − 2)·1 = 0. A failure would mean wrong arithmetic rather than bad input,
    // hence the panic.
    const mpq_class d(r.d);
    const mpq_class sq = r.complex ? mpq_class(-(r.q * r.q * d)) : mpq_class(r.q * r.q * d);
    const mpq_class rational = a * (r.p * r.p + sq) + b * r.p + c;
    const mpq_class radical = (2 * a * r.p + b) * r.q;
    if (rational != 0 || radical != 0) panic("exact characteristic root fails its quadratic factor");
}

// The roots of a·z² + b·z + c, a ≠ 0, merged in the order push_quadratic_roots uses.
void push_quadratic_exact(std::vector<ExactRoot>& roots, const mpq_class& a, const mpq_class& b, const mpq_class& c) {
    const mpq_class disc = b * b - 4 * a * c;
    const mpq_class mid = -b / (2 * a);
    // The double root is merged twice so that its multiplicity becomes 2. Returning here also
    // keeps zero away from split_square.
    if (disc == 0) {
        merge_exact(roots, {mid, 0});
        merge_exact(roots, {mid, 0});
        return;
    }
    // √|disc| = √(num·den)/den; num·den = s²·d.
    const mpz_class nd = abs(disc.get_num()) * disc.get_den();
    // For 2z² + 2z − 1 the discriminant is 12, split into s = 2 and d = 3; scale is 2 and half is
    // 2/4 = 1/2, so the roots are −1/2 ± (1/2)·√3.
    auto [sq, d] = split_square(nd);
    mpq_class scale(sq, disc.get_den() * 1);
    // A fraction built from a numerator and a denominator is not reduced by GMP, while its
    // arithmetic and equality expect reduced operands.
    scale.canonicalize();
    mpq_class half = scale / (2 * a);
    if (disc > 0) {
        // (√disc − b)/(2a) first, then (−b − √disc)/(2a).
        for (const mpq_class& q : {mpq_class(half), mpq_class(-half)}) {
            // With d = 1 the root is rational and is folded into p with q = 0, the form in which
            // the linear factors store theirs, so equal roots merge. For 6z² − 5z + 1, mid is 5/12
            // and half 1/12, giving 1/2 and then 1/3.
            ExactRoot r{mid, d == 1 ? mpq_class(0) : q, d, false, 1};
            if (d == 1) r.p = mid + q;
            check_quadratic_root(a, b, c, r);
            merge_exact(roots, std::move(r));
        }
    } else {
        // The sign of half follows that of a, but a conjugate pair has no sign, so q is made
        // positive to give each pair a single representation.
        ExactRoot r{mid, abs(half), d, true, 1};
        check_quadratic_root(a, b, c, r);
        merge_exact(roots, std::move(r));
    }
}

// p divided by z − z0, which divides it.
QVec deflate(const QVec& p, const mpq_class& z0) {
    // The degree must be at least one. The remainder is not computed, so calling this with a z0
    // that is no root would silently change the polynomial.
    const std::size_t d = p.size() - 1;
    QVec quot(d);
    quot[d - 1] = p[d];
    for (std::size_t i = d - 1; i-- > 0;) quot[i] = p[i + 1] + z0 * quot[i + 1];
    return quot;
}

// Quotient and remainder of p by z² + s·z + t.
std::pair<QVec, QVec> divide_quadratic_exact(const QVec& p, const mpq_class& s, const mpq_class& t) {
    // The degree must be at least two. Each step cancels the current top coefficient, and the two
    // lowest entries of work end up as the remainder. Dividing {-1, 0, 0, 1} by z² + z + 1 gives
    // the quotient {-1, 1} and the remainder {0, 0}, so z³ − 1 = (z − 1)(z² + z + 1).
    QVec work = p;
    const std::size_t d = p.size() - 1;
    QVec quot(d - 1);
    for (std::size_t i = d; i >= 2; --i) {
        mpq_class q = work[i];
        quot[i - 2] = q;
        work[i - 1] -= q * s;
        work[i - 2] -= q * t;
    }
    return {quot, {work[0], work[1]}};
}

// The factors over Q of what the bounded searches left: linear and quadratic
// ones give roots, a larger irreducible one the solver's refusal.
std::expected<void, DsolveError> factor_rest(const QVec& p, std::vector<ExactRoot>& roots) {
    // Multiplying by the common denominator gives the integer coefficients the factorisation takes
    // and leaves the roots unchanged: {1/2, 1/3, 1} becomes {3, 2, 6} with l = 6.
    mpz_class l = 1;
    for (const auto& c : p) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
    std::vector<mpz_class> ints;
    for (const auto& c : p) ints.push_back(mpz_class(c * mpq_class(l)));
    auto fac = flint::FlintPoly::from_integers(ints).factor();
    if (!fac) panic("characteristic polynomial vanished while being factored");
    for (const auto& [f, mult] : fac->second) {
        if (f.degree() > 2)
            return std::unexpected(
                DsolveError::unsupported("characteristic polynomial has an irreducible factor of degree \u2265 3"));
        std::vector<mpq_class> cs;
        for (std::int64_t i = 0; i <= f.degree(); ++i) cs.emplace_back(f.coefficient(i).to_integer());
        // A factor is pushed once per multiplicity, and merging adds these up with roots the
        // bounded searches already found.
        for (std::uint32_t m = 0; m < mult; ++m) {
            if (f.degree() == 1)
                merge_exact(roots, {-cs[0] / cs[1], 0});
            else
                push_quadratic_exact(roots, cs[2], cs[1], cs[0]);
        }
    }
    return {};
}

// Follows the same rounds as find_roots, with exact tests for zero in place of tolerances. It
// differs at the end: where find_roots gives up, the remaining polynomial is factored over the
// rationals, which also ends the search.
std::expected<std::vector<ExactRoot>, DsolveError> find_exact_roots(QVec p) {
    std::vector<ExactRoot> roots;
    for (;;) {
        const std::size_t d = p.size() - 1;
        if (d == 0) return roots;
        if (d == 1) {
            merge_exact(roots, {-p[0] / p[1], 0});
            return roots;
        }
        if (d == 2) {
            push_quadratic_exact(roots, p[2], p[1], p[0]);
            return roots;
        }
        bool found = false;
        for (int k = -12; k <= 12 && !found; ++k)
            for (int q = 1; q <= 6 && !found; ++q) {
                mpq_class z(k, q);
                // Candidates such as 2/4 have to be reduced before GMP computes with them.
                z.canonicalize();
                if (horner_exact(p, z) != 0) continue;
                found = true;
                merge_exact(roots, {z, 0});
                p = deflate(p, z);
                trim_exact(p);
            }
        if (found) continue;
        for (int s = -12; s <= 12 && !found; ++s)
            for (int t = -12; t <= 12 && !found; ++t) {
                auto [quot, rem] = divide_quadratic_exact(p, s, t);
                if (rem[0] != 0 || rem[1] != 0) continue;
                found = true;
                push_quadratic_exact(roots, 1, s, t);
                trim_exact(quot);
                p = std::move(quot);
            }
        if (found) continue;
        // Reached for factors outside the candidate ranges, for example when a root is 13 or 1/7
        // and the rest has no small factor either.
        if (auto r = factor_rest(p, roots); !r) return std::unexpected(r.error());
        return roots;
    }
}

// q·√d, or q when d = 1.
ExprId radical_part(const ExactRoot& r, const ExprPool& pool) {
    if (r.d == 1) return pool.number(r.q);
    return ode_simplify(pool.mul({pool.number(r.q), pool.pow(pool.integer_big(r.d), pool.rational(1, 2))}),
                        pool);
}

// exp(v·x), 1 for v = 0.
ExprId exp_of(ExprId v, ExprId x, const ExprPool& pool) {
    // A zero root thus contributes 1, and with multiplicity the plain powers x, x² and so on.
    if (kernel::is_integer_zero(pool, v)) return pool.integer(1);
    return ode_simplify(func1(Head::Exp, ode_simplify(pool.mul({v, x}), pool), pool), pool);
}

// Produces as many functions as the polynomial's degree: a real root of multiplicity m gives m of
// them, a complex pair 2m. The pair 1 ± 2i (p = 1, q = 2, d = 1) gives e^x·cos(2x) and
// e^x·sin(2x), and each further multiplicity repeats both with another factor x.
std::vector<ExprId> exact_basis(const std::vector<ExactRoot>& roots, ExprId x, const ExprPool& pool) {
    std::vector<ExprId> basis;
    for (const ExactRoot& r : roots) {
        if (!r.complex) {
            ExprId v = pool.number(r.p);
            if (r.q != 0) v = ode_simplify(pool.add({v, radical_part(r, pool)}), pool);
            ExprId e = exp_of(v, x, pool);
            for (unsigned j = 0; j < r.multiplicity; ++j)
                basis.push_back(j == 0 ? e : ode_simplify(pool.mul({x_power(x, j, pool), e}), pool));
            continue;
        }
        ExprId e = exp_of(pool.number(r.p), x, pool);
        ExprId w = ode_simplify(pool.mul({radical_part(r, pool), x}), pool);
        ExprId ec = ode_simplify(pool.mul({e, func1(Head::Cos, w, pool)}), pool);
        ExprId es = ode_simplify(pool.mul({e, func1(Head::Sin, w, pool)}), pool);
        for (unsigned j = 0; j < r.multiplicity; ++j) {
            basis.push_back(j == 0 ? ec : ode_simplify(pool.mul({x_power(x, j, pool), ec}), pool));
            basis.push_back(j == 0 ? es : ode_simplify(pool.mul({x_power(x, j, pool), es}), pool));
        }
    }
    return basis;
}

// Rate of the exponential factors and frequency of a sine or cosine factor.
struct Shape {
    double rate = 0.0;
    std::optional<double> freq;
};

// Powers of x are ignored, because only rate and frequency decide whether a basis function
// resonates with the right-hand side. For x·e^(2x)·cos(3x) this gives rate 2 and frequency 3.
// Rates of several exponential factors add up, and the frequency is taken without sign since the
// sign changes neither the cosine nor, up to a factor −1, the sine.
Shape basis_shape(ExprId h, ExprId x, const ExprPool& pool) {
    Shape out;
    for (ExprId m : ode_factors(h, pool)) {
        if (auto u = kernel::unary_func_arg(pool, m, Head::Exp)) {
            if (auto c = linear_coefficient_f64(*u, x, pool)) out.rate += *c;
        } else if (auto u = kernel::unary_func_arg(pool, m, Head::Cos), v = kernel::unary_func_arg(pool, m, Head::Sin);
                   u || v) {
            if (auto c = linear_coefficient_f64(u ? *u : *v, x, pool)) out.freq = std::fabs(*c);
        }
    }
    return out;
}

std::optional<ExpTrigPoly> read_rhs(ExprId f, ExprId x, const ExprPool& pool) {
    // A sum that is a polynomial in x, such as x² + 1, has rate 0 and no frequency, so its degree
    // is enough to describe it.
    if (std::holds_alternative<kernel::Add>(pool.node(f)))
        if (auto d = poly_degree_in(f, x, pool)) return ExpTrigPoly{0.0, std::nullopt, *d};
    return read_exp_trig_poly(f, x, pool);
}

// The floating-point counterpart of exact_basis, giving the functions in the same arrangement:
// cosine before sine, rising powers of x for repeated roots. It also fails where a root cannot be
// written back as an expression.
std::expected<std::vector<ExprId>, DsolveError> double_basis(const std::vector<ExprId>& coeffs, ExprId x,
                                                             const ExprPool& pool) {
    std::vector<double> p;
    for (ExprId a : coeffs) {
        auto v = ode_numeric_value(a, pool);
        if (!v) return std::unexpected(DsolveError::unsupported("non-numeric constant coefficient"));
        p.push_back(*v);
    }
    while (p.size() > 1 && p.back() == 0.0) p.pop_back();
    trim_top(p);
    auto roots = find_roots(p);
    if (!roots) return std::unexpected(roots.error());
    const auto non_finite = [] { return std::unexpected(DsolveError::unsupported("non-finite coefficient")); };
    std::vector<ExprId> basis;
    for (const CharRoot& root : *roots) {
        if (const auto* r = std::get_if<CharRootReal>(&root)) {
            auto e = exp_scaled(r->value, x, pool);
            if (!e) return non_finite();
            for (unsigned j = 0; j < r->multiplicity; ++j)
                basis.push_back(j == 0 ? *e : ode_simplify(pool.mul({x_power(x, j, pool), *e}), pool));
        } else {
            const auto& c = std::get<CharRootComplexPair>(root);
            auto e = exp_scaled(c.re, x, pool);
            auto beta = f64_to_expr_coarse(c.im, pool);
            if (!e || !beta) return non_finite();
            ExprId w = ode_simplify(pool.mul({*beta, x}), pool);
            ExprId ec = ode_simplify(pool.mul({*e, func1(Head::Cos, w, pool)}), pool);
            ExprId es = ode_simplify(pool.mul({*e, func1(Head::Sin, w, pool)}), pool);
            for (unsigned j = 0; j < c.multiplicity; ++j) {
                if (j == 0) {
                    basis.push_back(ec);
                    basis.push_back(es);
                } else {
                    basis.push_back(ode_simplify(pool.mul({x_power(x, j, pool), ec}), pool));
                    basis.push_back(ode_simplify(pool.mul({x_power(x, j, pool), es}), pool));
                }
            }
        }
    }
    return basis;
}

}  // namespace

// The roots of the indicial polynomial are the exponents of x. For x²·y'' + x·y' − y = 0 the
// indicial coefficients are {-1, 0, 1}, the roots 1 and −1, and the result is a·x + b·x⁻¹.
std::optional<ExprId> euler_cauchy_exact(const std::vector<mpq_class>& indicial, ExprId x, ExprId a, ExprId b,
                                         const ExprPool& pool) {
    if (indicial.size() != 3 || indicial[2] == 0) return std::nullopt;
    auto roots = find_exact_roots(indicial);
    if (!roots) return std::nullopt;
    const ExprId logx = func1(Head::Log, x, pool);
    // The size and leading coefficient checks make this a true quadratic, which find_exact_roots
    // solves by formula, so there is at least one root here.
    const ExactRoot& r = roots->front();
    if (r.complex) {
        ExprId w = ode_simplify(pool.mul({radical_part(r, pool), logx}), pool);
        return pool.mul({pool.add({pool.mul({a, func1(Head::Cos, w, pool)}), pool.mul({b, func1(Head::Sin, w, pool)})}),
                         pool.pow(x, pool.number(r.p))});
    }
    // x^v for a rational v; exp(v·log x), the same principal value, for an
    // irrational one, which differentiation reads.
    auto power = [&](const ExactRoot& e) {
        ExprId v = pool.number(e.p);
        if (e.q == 0) return pool.pow(x, v);
        v = ode_simplify(pool.add({v, radical_part(e, pool)}), pool);
        return func1(Head::Exp, ode_simplify(pool.mul({v, logx}), pool), pool);
    };
    // A double root r has only one power of x, and the second solution is log(x)·x^r, just as
    // x·e^(r·t) is in t = log x.
    if (r.multiplicity == 2) return pool.mul({pool.add({a, pool.mul({b, logx})}), power(r)});
    if (roots->size() != 2) return std::nullopt;
    return pool.add({pool.mul({a, power(r)}), pool.mul({b, power((*roots)[1])})});
}

void push_quadratic_roots(std::vector<CharRoot>& roots, double a, double b, double c) {
    double disc = b * b - 4 * a * c;
    // Rounding seldom leaves an exact zero, so a tiny discriminant counts as a double root and is
    // merged twice.
    if (std::fabs(disc) < 1e-10) {
        merge_real(roots, -b / (2 * a));
        merge_real(roots, -b / (2 * a));
    } else if (disc > 0) {
        double sq = std::sqrt(disc);
        // The root with +√disc comes first, and push_quadratic_exact keeps to the same order;
        // changing one without the other would swap the constants between exact and floating-point
        // answers.
        merge_real(roots, (sq - b) / (2 * a));
        merge_real(roots, (-b - sq) / (2 * a));
    } else {
        merge_pair(roots, -b / (2 * a), std::fabs(std::sqrt(-disc) / (2 * a)));
    }
}

std::pair<std::vector<double>, std::vector<double>> divide_by_quadratic_f64(const std::vector<double>& p, double s,
                                                                           double t) {
    // Below degree two the quotient is zero and p itself is the remainder, which may then have
    // fewer than two entries.
    if (p.size() < 3) return {{0.0}, p};
    std::vector<double> work = p;
    const std::size_t d = p.size() - 1;
    std::vector<double> quot(d - 1);
    for (std::size_t i = d; i >= 2; --i) {
        double q = work[i];
        quot[i - 2] = q;
        work[i - 1] -= q * s;
        work[i - 2] -= q * t;
    }
    return {quot, {work[0], work[1]}};
}

// The coefficient of each of y, y', … is the partial derivative of the equation by that symbol,
// and the equation is linear when none of these still depends on the symbols. For y'' + 4y − x = 0
// the coefficients are {4, 0, 1} and the right-hand side is x.
std::expected<LinearOde, DsolveError> check_linear_ode(const ScalarOde& problem, const ExprPool& pool) {
    std::vector<ExprId> vs{problem.y};
    vs.insert(vs.end(), problem.derivs.begin(), problem.derivs.end());
    LinearOde out;
    // Whether a coefficient or the remainder still depends on y and its
    // derivatives is decided, not read off the simplifier's form: it leaves
    // y/4 − y/4 standing.
    for (ExprId v : vs) {
        auto d = ode_diff(problem.equation, v, pool);
        if (!d) return std::unexpected(d.error());
        switch (ode_dependence(*d, vs, pool)) {
            case Dependence::Free: break;
            case Dependence::Depends:
                return std::unexpected(DsolveError::unsupported("equation is not linear in y and its derivatives"));
            case Dependence::Undecided:
                return std::unexpected(
                    DsolveError::unsupported("could not decide whether the equation is linear in y and its derivatives"));
        }
        out.coeffs.push_back(ode_without(*d, vs, pool));
    }
    // Taking each coefficient times its symbol away must leave something free of y and its
    // derivatives.
    ExprId r = problem.equation;
    for (std::size_t k = 0; k < vs.size(); ++k) r = ode_sub(r, ode_simplify(pool.mul({out.coeffs[k], vs[k]}), pool), pool);
    switch (ode_dependence(r, vs, pool)) {
        case Dependence::Free: break;
        case Dependence::Depends: return std::unexpected(DsolveError::unsupported("equation is not affine in derivatives"));
        case Dependence::Undecided:
            return std::unexpected(DsolveError::unsupported("could not decide whether the equation is affine in derivatives"));
    }
    // The equation reads L(y) + r = 0, so the right-hand side of L(y) = f is −r.
    out.rhs = ode_simplify(pool.mul({pool.integer(-1), ode_without(r, vs, pool)}), pool);
    return out;
}

// Uses y_p = −y1·∫(y2·g/W) + y2·∫(y1·g/W), where W is the Wronskian y1·y2' − y2·y1'. For y'' + y =
// 1 with cos x and sin x, W is 1, the integrals are −cos x and sin x, and the sum cos² x + sin² x
// equals 1. Only second order is handled.
DExpr variation_of_parameters(std::size_t order, ExprId x, const std::vector<ExprId>& coeffs,
                              const std::vector<ExprId>& basis, ExprId f, const ExprPool& pool) {
    if (order != 2 || basis.size() != 2) return std::unexpected(DsolveError::unsupported(kNoParticularSolution));
    // The formula assumes a leading coefficient of 1, so f is divided by that of y''.
    ExprId g = ode_div(f, coeffs[2], pool);
    ExprId y1 = basis[0], y2 = basis[1];
    auto d1 = ode_diff(y1, x, pool);
    if (!d1) return d1;
    auto d2 = ode_diff(y2, x, pool);
    if (!d2) return d2;
    ExprId w = ode_sub(ode_simplify(pool.mul({y1, *d2}), pool), ode_simplify(pool.mul({y2, *d1}), pool), pool);
    if (ode_is_zero(w, pool)) return std::unexpected(DsolveError::unsupported(kNoParticularSolution));
    // A Wronskian decided constant is its value: the simplifier keeps
    // sin(x)² + cos(x)², which the integrands would carry as a divisor.
    if (involves(w, x, pool) && ode_dependence(w, {x}, pool) == Dependence::Free) w = ode_without(w, {x}, pool);
    auto u1 = integrate_with_fallback(ode_div(ode_simplify(pool.mul({y2, g}), pool), w, pool), x, pool);
    if (!u1) return u1;
    auto u2 = integrate_with_fallback(ode_div(ode_simplify(pool.mul({y1, g}), pool), w, pool), x, pool);
    if (!u2) return u2;
    return ode_simplify(pool.add({pool.mul({pool.integer(-1), y1, *u1}), pool.mul({y2, *u2})}), pool);
}

DExpr undetermined_coefficients(std::size_t order, ExprId x, const std::vector<ExprId>& coeffs,
                                const std::vector<ExprId>& basis, ExprId f, const ExprPool& pool) {
    // An exact equation gets an exact particular solution, each term of f
    // solved over the constants it holds (e^(√2·x), sin(x + 1)), or by the
    // exact integrals of variation of parameters; doubles are fitted only
    // where a Float stands in the equation.
    const bool floats = involves_float(f, pool) ||
                        std::any_of(coeffs.begin(), coeffs.end(), [&](ExprId a) { return involves_float(a, pool); });
    if (!floats) {
        if (auto yp = exp_trig_particular_sum(coeffs, f, x, TermScale::Linear, pool)) return *yp;
        return variation_of_parameters(order, x, coeffs, basis, f, pool);
    }
    auto form = read_rhs(f, x, pool);
    if (!form) return variation_of_parameters(order, x, coeffs, basis, f, pool);
    // Counts the basis functions with the rate and frequency of f. That many extra factors x lift
    // the ansatz out of the homogeneous solutions, which the operator would map to zero and so
    // make the system singular. For y'' − 2y' + y = e^x both e^x and x·e^x match, so the ansatz is
    // x²·e^x.
    std::uint64_t s = 0;
    for (ExprId h : basis) {
        Shape sh = basis_shape(h, x, pool);
        if (!(std::fabs(sh.rate - form->rate) < 1e-7)) continue;
        if (sh.freq.has_value() != form->freq.has_value()) continue;
        if (sh.freq && !(std::fabs(*sh.freq - *form->freq) < 1e-7)) continue;
        ++s;
    }
    // Each resonance with a frequency is counted twice, once for the cosine and once for the sine.
    if (form->freq) s /= 2;
    const std::uint64_t per_degree = form->freq ? 2 : 1;
    // Too large an ansatz counts as a singular system.
    if (form->degree >= kMaxFitBasis / per_degree) return variation_of_parameters(order, x, coeffs, basis, f, pool);
    std::optional<ExprId> big_e;
    if (form->rate != 0.0) {
        auto w = scale_f64_coarse(form->rate, x, pool);
        if (!w) return variation_of_parameters(order, x, coeffs, basis, f, pool);
        big_e = ode_simplify(func1(Head::Exp, *w, pool), pool);
    }
    std::vector<ExprId> ts{pool.integer(1)};
    if (form->freq) {
        auto w = scale_f64_coarse(*form->freq, x, pool);
        if (!w) return variation_of_parameters(order, x, coeffs, basis, f, pool);
        // Both functions are needed even when f holds just one, since differentiation turns each
        // into the other.
        ts = {func1(Head::Cos, *w, pool), func1(Head::Sin, *w, pool)};
    }
    std::vector<ExprId> phis, lphis;
    for (std::uint64_t k = 0; k <= form->degree; ++k)
        for (ExprId t : ts) {
            std::vector<ExprId> fs{x_power(x, k + s, pool), t};
            if (big_e) fs.push_back(*big_e);
            ExprId phi = ode_simplify(product_of_factors(fs, pool), pool);
            phis.push_back(phi);
            std::vector<ExprId> terms;
            ExprId cur = phi;
            // Applies the operator to phi: cur holds the i-th derivative at step i, and coeffs[i]
            // belongs to that derivative.
            for (std::size_t i = 0; i < coeffs.size(); ++i) {
                if (i > 0) {
                    auto d = ode_diff(cur, x, pool);
                    if (!d) return d;
                    cur = *d;
                }
                terms.push_back(pool.mul({coeffs[i], cur}));
            }
            lphis.push_back(ode_simplify(sum_of_terms(terms, pool), pool));
        }
    const std::size_t n = phis.size();
    std::vector<std::vector<double>> rows(n, std::vector<double>(n));
    std::vector<double> rhs(n);
    for (std::size_t k = 0; k < n; ++k) {
        // The coefficients come from requiring the equation at as many points as there are
        // unknowns: x = 0.37, 0.90, 1.43 and so on. Row k holds the operator's images at point k,
        // and the right side holds f there.
        const F64Bindings b{{x, 0.53 * static_cast<double>(k) + 0.37}};
        for (std::size_t i = 0; i < n; ++i) {
            auto v = eval_f64_with_bindings(lphis[i], b, pool);
            if (!v) return std::unexpected(DsolveError::unsupported("ansatz evaluation failed"));
            rows[k][i] = *v;
        }
        auto v = eval_f64_with_bindings(f, b, pool);
        if (!v) return std::unexpected(DsolveError::unsupported("rhs evaluation failed"));
        rhs[k] = *v;
    }
    auto c = solve_dense_f64(std::move(rows), std::move(rhs));
    if (!c) return variation_of_parameters(order, x, coeffs, basis, f, pool);
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < n; ++i) {
        auto k = f64_to_expr_coarse((*c)[i], pool);
        if (!k) return variation_of_parameters(order, x, coeffs, basis, f, pool);
        terms.push_back(pool.mul({*k, phis[i]}));
    }
    return ode_simplify(sum_of_terms(terms, pool), pool);
}

// The characteristic polynomial takes its coefficients straight from the equation's. A refusal by
// the exact search is final and does not fall back to doubles.
DsolveResult solve_constant_coefficient(const ScalarOde& problem, const std::vector<ExprId>& coeffs, ExprId f,
                                        ConstantNamer& namer, const ExprPool& pool) {
    const ExprId x = problem.x;
    std::vector<ExprId> basis;
    // Rational coefficients give exact roots; with a Float among them the
    // roots are found in doubles and made exact where small denominators
    // allow.
    if (auto exact = exact_coefficients(coeffs, pool)) {
        auto roots = find_exact_roots(std::move(*exact));
        if (!roots) return std::unexpected(roots.error());
        basis = exact_basis(*roots, x, pool);
    } else {
        auto b = double_basis(coeffs, x, pool);
        if (!b) return std::unexpected(b.error());
        basis = std::move(*b);
    }
    std::vector<ExprId> constants, products;
    for (ExprId b : basis) {
        ExprId c = fresh_constant(namer, pool);
        constants.push_back(c);
        products.push_back(pool.mul({c, b}));
    }
    ExprId y = ode_simplify(sum_of_terms(products, pool), pool);
    if (!ode_is_zero(f, pool)) {
        // The basis is passed on because resonance and variation of parameters both depend on the
        // homogeneous solutions.
        auto yp = undetermined_coefficients(problem.derivs.size(), x, coeffs, basis, f, pool);
        if (!yp) return std::unexpected(yp.error());
        y = ode_simplify(pool.add({y, *yp}), pool);
    }
    // The answer leaves this function only after substitution into the equation succeeds, which
    // also covers coefficients that were fitted numerically.
    auto ok = verify_ode_solution(problem, y, constants, pool);
    if (!ok) return std::unexpected(ok.error());
    return std::vector<OdeSolution>{{y, std::move(constants), "constant_coefficient"}};
}

}  // namespace quenlith::ode
