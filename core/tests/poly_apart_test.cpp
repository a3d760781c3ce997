/*
 * Checks partial fraction decomposition by properties instead of fixed answers: the result must
 * equal the input as a rational function, and its fractions must be proper. Both fixed inputs and
 * seeded random ones go through these two checks. A few exact shapes are pinned as well, and the
 * error test compares the full message for inputs that cannot be decomposed.
 */
#include <gtest/gtest.h>

#include <random>

#include "poly/qpoly.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/partial_fractions.hpp"

using namespace quenlith::kernel;
using namespace quenlith::poly;
using quenlith::poly::apart;
using quenlith::poly::ApartError;

namespace {
// a/b == c/d as rational functions.
bool same_ratfn(ExprId a, ExprId b, ExprId x, const ExprPool& p) {
    // Reads each side as a numerator and denominator pair; an expression that cannot be read
    // counts as unequal.
    auto u = expr_to_ratfn(a, x, p), v = expr_to_ratfn(b, x, p);
    if (!u || !v) return false;
    // Cross-multiplying avoids reducing to lowest terms: (x + 1)/(x + 1)² against 1/(x + 1) gives
    // (x + 1)² on both sides.
    return qpoly_eq(qpoly_mul(u->first, v->second), qpoly_mul(v->first, u->second));
}
// Each term c·f^(−j) has deg c < deg f: the fractions are proper.
void check_proper(ExprId r, ExprId x, const ExprPool& p) {
    std::vector<ExprId> terms;
    // A result with a single term is not an Add, so it is wrapped to go through the same loop.
    if (auto* a = std::get_if<Add>(&p.node(r))) terms = a->terms; else terms = {r};
    for (ExprId t : terms) {
        auto* m = std::get_if<Mul>(&p.node(t));
        // Terms that are not products, such as x² in a polynomial part, have no separate numerator
        // to check.
        if (!m) continue;
        for (ExprId f : m->factors) {
            auto* pw = std::get_if<Pow>(&p.node(f));
            if (!pw) continue;
            auto base = expr_to_ratfn(pw->base, x, p);
            for (ExprId g : m->factors)
                if (g != f) {
                    auto num = expr_to_ratfn(g, x, p);
                    // The bound is the degree of the base, not of the whole power: over (x + 1)³
                    // the numerator must be a constant, though degree 2 would already make the
                    // fraction proper.
                    EXPECT_LT(qpoly_degree(num->first), qpoly_degree(base->first));
                }
        }
    }
}
}  // namespace

TEST(Apart, DecompositionsSumBackToTheInput) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId one = p.integer(1), m1 = p.integer(-1), two = p.integer(2);
    auto inv = [&](ExprId e) { return p.pow(e, m1); };
    auto sq = [&](ExprId e) { return p.pow(e, two); };
    // Entries 2, 4, 5 and 7 are picked out by index further down, so new inputs belong at the end.
    const std::vector<ExprId> inputs = {
        inv(p.add({sq(x), m1})),                                             // 1/(x² − 1)
        p.mul({p.pow(x, p.integer(3)), inv(p.add({sq(x), m1}))}),            // x³/(x² − 1)
        p.mul({p.add({x, one}), inv(p.add({sq(x), p.mul({two, x}), one}))}), // (x + 1)/(x + 1)²
        inv(p.mul({sq(x), p.add({x, one})})),
        p.pow(p.add({x, one}), p.integer(-3)),
        inv(p.add({p.mul({two, x}), two})),
        p.add({sq(x), one}),
        p.mul({p.integer(0), inv(p.add({x, one}))}),
        inv(p.add({sq(x), one})),
        p.mul({p.add({p.pow(x, p.integer(5)), p.rational(1, 3)}),
               inv(p.mul({p.pow(p.add({x, m1}), p.integer(3)), p.add({sq(x), two}), p.add({p.mul({p.integer(3), x}), one})}))}),
        // Integers of any size.
        inv(p.mul({p.add({x, p.integer_big(mpz_class(1) << 70)}), sq(p.add({x, m1}))})),
        p.mul({p.integer_big(mpz_class(3) << 64), inv(p.add({sq(x), p.integer_big(mpz_class(1) << 63)}))}),
        // Factors the numerator cancels: (x − 1)³/((x² − 1)²·(x + 1)·x²).
        p.mul({p.pow(p.add({x, m1}), p.integer(3)),
               inv(p.mul({sq(p.add({sq(x), m1})), p.add({x, one}), sq(x)}))}),
    };
    for (ExprId e : inputs) {
        auto r = apart(e, x, p);
        ASSERT_TRUE(r);
        // This alone would also hold if the input came back unchanged, which is why the degrees
        // and some exact shapes are checked too.
        EXPECT_TRUE(same_ratfn(*r, e, x, p));
        check_proper(*r, x, p);
    }
    // Shapes: a single term with the Integer 1 kept, lower digits dropped.
    EXPECT_EQ(*apart(inputs[4], x, p), p.mul({one, p.pow(p.add({x, one}), p.integer(-3))}));
    EXPECT_EQ(*apart(inputs[2], x, p), p.mul({one, inv(p.add({x, one}))}));
    // The factor 2x + 2 is made monic and its 2 moves into the coefficient: 1/(2x + 2) becomes 1/2
    // · 1/(x + 1).
    EXPECT_EQ(*apart(inputs[5], x, p), p.mul({p.rational(1, 2), inv(p.add({x, one}))}));
    EXPECT_EQ(*apart(inputs[7], x, p), p.integer(0));
}

TEST(Apart, RandomRationalFunctionsSumBack) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    // The fixed seed makes each run use the same polynomials, so a failing trial number can be
    // reproduced.
    std::mt19937 rng(2);
    for (int it = 0; it < 15; ++it) {
        QPoly num(1 + rng() % 6), den{1};
        // The cast to int comes before the subtraction because the generator's values are
        // unsigned, and 0 - 5 would wrap around. Coefficients run from -5 to 5.
        for (auto& c : num) c = int(rng() % 11) - 5;
        for (int k = 0; k < 3; ++k) {
            QPoly f(2 + rng() % 2);
            for (auto& c : f) c = int(rng() % 7) - 3;
            // A leading coefficient from 1 to 3 guarantees that each factor has its full degree, 1
            // or 2, and that the denominator is not zero.
            f.back() = 1 + rng() % 3;
            // Three factors, each to the power 1 or 2, give a denominator of degree 3 to 12. With
            // numerators up to degree 5, both proper and improper inputs can occur.
            den = qpoly_mul(den, qpoly_pow(f, 1 + rng() % 2));
        }
        if (qpoly_degree(den) < 0) continue;
        // The denominator is passed multiplied out, so the factors it was built from are not
        // visible in the expression.
        ExprId e = p.mul({qpoly_to_expr(num, x, p), p.pow(qpoly_to_expr(den, x, p), p.integer(-1))});
        auto r = apart(e, x, p);
        ASSERT_TRUE(r);
        EXPECT_TRUE(same_ratfn(*r, e, x, p)) << it;
        check_proper(*r, x, p);
    }
}

TEST(Apart, Errors) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
    ExprId m1 = p.integer(-1);
    // Each input is paired with its exact message. The last has degree 10^12, so it has to be
    // refused without being expanded.
    const std::vector<std::pair<ExprId, const char*>> bad = {
        {p.mul({p.func("sin", {x}), p.pow(x, m1)}), "apart: input is not a rational function of the variable"},
        {p.pow(y, m1),
         "apart: the coefficients must be rational numbers, and the input holds the symbol y besides the variable"},
        {p.pow(p.add({p.mul({x, x}), p.mul({m1, y, y})}), m1),
         "apart: the coefficients must be rational numbers, and the input holds the symbol y besides the variable"},
        {p.mul({x, p.pow(p.integer(0), m1)}), "apart: zero denominator"},
        {p.mul({x, p.pow(p.add({x, p.mul({m1, x})}), p.integer(-2))}), "apart: zero denominator"},
        {p.pow(p.add({x, p.integer(1)}), p.integer_i64(1000000000000LL)),
         "apart: numerator or denominator degree exceeds the limit 2000"},
    };
    for (auto [e, text] : bad) {
        auto r = apart(e, x, p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), text);
    }
    // 1/(x − x) has a zero denominator once read.
    auto z = apart(p.pow(p.add({x, p.mul({m1, x})}), m1), x, p);
    // Only the refusal is required here; the message for a zero denominator is compared in the
    // table above, with exponent -2.
    ASSERT_FALSE(z);
}
