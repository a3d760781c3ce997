/*
 * Builds the polynomial systems that the Gröbner tests run on and checks the bases they get back.
 * Systems are summed up term by term with GbPoly's own arithmetic, so equal monomials merge and
 * may cancel. A result is then judged in two ways: expect_reduced_gb holds it against the
 * definition of a reduced basis, with no reference result, and as_set turns two bases into values
 * that compare equal whatever the order of their elements.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "poly/groebner/buchberger.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace quenlith::poly::groebner {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in GbPoly's namespace. The
// term 3/2·x·y² in two variables prints as { 3/2*[1,2] }.
inline void PrintTo(const GbPoly& p, std::ostream* os) {
    *os << "{";
    for (const auto& [e, c] : p.terms) {
        *os << " " << c.get_str() << "*[";
        for (std::size_t i = 0; i < e.size(); ++i) *os << (i ? "," : "") << e[i];
        *os << "]";
    }
    *os << " }";
}
}  // namespace quenlith::poly::groebner

namespace gbtest {

using quenlith::poly::groebner::GbPoly;
using quenlith::poly::groebner::Monomial;
using quenlith::poly::groebner::MonomialOrder;

struct T {
    mpq_class c;
    Monomial e;
};

// Terms with the same monomial add up. The variable count is set last, so that a polynomial with
// no terms left still carries n.
inline GbPoly P(std::size_t n, std::initializer_list<T> ts) {
    GbPoly p = GbPoly::zero(n);
    for (const T& t : ts) p = GbPoly::add(p, GbPoly::from_term(t.e, t.c));
    p.n_vars = n;
    return p;
}

inline GbPoly var(std::size_t n, std::size_t i) {
    Monomial e(n, 0);
    e[i] = 1;
    return GbPoly::from_term(e, 1);
}

// For n = 3 this gives x0 + x1 + x2, x0·x1 + x1·x2 + x2·x0 and x0·x1·x2 − 1. The last generator is
// the only inhomogeneous one, so dropping it leaves a homogeneous system.
inline std::vector<GbPoly> cyclic(std::size_t n) {
    std::vector<GbPoly> out;
    for (std::size_t k = 1; k < n; ++k) {
        GbPoly s = GbPoly::zero(n);
        for (std::size_t i = 0; i < n; ++i) {
            GbPoly m = GbPoly::constant(1, n);
            for (std::size_t j = 0; j < k; ++j) m = GbPoly::mul(m, var(n, (i + j) % n));
            s = GbPoly::add(s, m);
        }
        out.push_back(s);
    }
    GbPoly m = GbPoly::constant(1, n);
    for (std::size_t i = 0; i < n; ++i) m = GbPoly::mul(m, var(n, i));
    out.push_back(GbPoly::sub(m, GbPoly::constant(1, n)));
    return out;
}

// A random system in 3 variables: 2 to max_gens generators of 2 to 4 terms,
// exponents up to 2, numerators in [−max_coeff, max_coeff] over den().
template <class Rng, class Den>
std::vector<GbPoly> random_system(Rng& rng, int max_coeff, int max_gens, Den den) {
    std::uniform_int_distribution<int> coeff(-max_coeff, max_coeff), exp(0, 2), count(2, 4), gens(2, max_gens);
    std::vector<GbPoly> f;
    for (int k = gens(rng); k > 0; --k) {
        GbPoly p = GbPoly::zero(3);
        for (int t = count(rng); t > 0; --t) {
            int c = coeff(rng);
            // A zero numerator drops the term before its exponents are drawn, and equal monomials
            // merge, so a generator can end up with fewer terms than count drew, even none.
            if (c == 0) continue;
            p = GbPoly::add(p, GbPoly::monomial({std::uint32_t(exp(rng)), std::uint32_t(exp(rng)),
                                                 std::uint32_t(exp(rng))},
                                                mpq_class(c, den())));
        }
        f.push_back(p);
    }
    return f;
}

// Arnborg–Lazard in x, y, z.
inline std::vector<GbPoly> arnborg_lazard() {
    auto m = [](int c, std::uint32_t a, std::uint32_t b, std::uint32_t d) { return T{c, {a, b, d}}; };
    return {
        P(3, {m(1, 2, 1, 1), m(1, 1, 2, 1), m(1, 1, 1, 2), m(1, 1, 1, 1), m(1, 1, 1, 0), m(1, 1, 0, 1), m(1, 0, 1, 1)}),
        P(3, {m(1, 2, 2, 1), m(1, 1, 2, 2), m(1, 2, 1, 1), m(1, 1, 1, 1), m(1, 0, 1, 1), m(1, 1, 0, 0), m(1, 0, 0, 1)}),
        P(3, {m(1, 2, 2, 2), m(1, 2, 2, 1), m(1, 1, 2, 1), m(1, 1, 1, 1), m(1, 1, 0, 1), m(1, 0, 0, 1), m(1, 0, 0, 0)})};
}

// Variables u_0..u_n; u_{-l} = u_l and u_l = 0 beyond n.
inline std::vector<GbPoly> katsura(std::size_t n) {
    // There are n + 1 variables, n quadratic equations and a linear one. For n = 1 the result is
    // u_0² + 2·u_1² − u_0 and u_0 + 2·u_1 − 1.
    std::size_t nv = n + 1;
    auto u = [&](long l) { long a = std::labs(l); return a > static_cast<long>(n) ? GbPoly::zero(nv) : var(nv, a); };
    std::vector<GbPoly> out;
    for (long m = 0; m < static_cast<long>(n); ++m) {
        GbPoly s = GbPoly::zero(nv);
        for (long l = -static_cast<long>(n); l <= static_cast<long>(n); ++l) s = GbPoly::add(s, GbPoly::mul(u(l), u(m - l)));
        out.push_back(GbPoly::sub(s, u(m)));
    }
    GbPoly s = GbPoly::zero(nv);
    for (long l = -static_cast<long>(n); l <= static_cast<long>(n); ++l) s = GbPoly::add(s, u(l));
    out.push_back(GbPoly::sub(s, GbPoly::constant(1, nv)));
    return out;
}

inline bool divides(const Monomial& a, const Monomial& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] > b[i]) return false;
    return true;
}

// The defining properties of the reduced Gröbner basis of the ideal of
// `gens`, checked one by one: membership of the generators, Buchberger's
// S-polynomial test, monic leading terms, minimal and fully reduced.
inline void expect_reduced_gb(const std::vector<GbPoly>& g, const std::vector<GbPoly>& gens, MonomialOrder order) {
    // Zero remainders here show that the generators lie in the ideal of g. That g lies in theirs
    // is not shown by these checks and needs a comparison of its own.
    for (const GbPoly& f : gens) EXPECT_TRUE(GbPoly::reduce_by(f, g, order).is_zero());
    for (std::size_t i = 0; i < g.size(); ++i)
        for (std::size_t j = i + 1; j < g.size(); ++j)
            EXPECT_TRUE(GbPoly::reduce_by(GbPoly::s_polynomial(g[i], g[j], order), g, order).is_zero()) << i << "," << j;
    for (std::size_t i = 0; i < g.size(); ++i) {
        // A zero element has no leading term to read below, so the check stops here. ASSERT
        // returns from this helper only; the calling test goes on.
        ASSERT_FALSE(g[i].is_zero());
        EXPECT_EQ(*g[i].leading_coefficient(order), 1);
        Monomial lm = *g[i].leading_monomial(order);
        for (std::size_t j = 0; j < g.size(); ++j) {
            if (i == j) continue;
            Monomial lj = *g[j].leading_monomial(order);
            // One test covers two properties: at the leading term it is minimality, at the tail
            // terms full reduction. With leads x and y² in lex, x + y² fails because of its tail.
            for (const auto& [e, c] : g[i].terms) EXPECT_FALSE(divides(lj, e)) << "element " << i << " reducible by " << j;
        }
    }
}

// Coefficients are compared as text and duplicates collapse, so a basis that repeats an element
// equals the one that does not.
inline std::set<std::vector<std::pair<Monomial, std::string>>> as_set(const std::vector<GbPoly>& g) {
    std::set<std::vector<std::pair<Monomial, std::string>>> out;
    for (const GbPoly& p : g) {
        std::vector<std::pair<Monomial, std::string>> ts;
        for (const auto& [e, c] : p.terms) ts.emplace_back(e, c.get_str());
        out.insert(ts);
    }
    return out;
}

}  // namespace gbtest
