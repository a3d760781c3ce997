/*
 * Integrates products of an exponential with an algebraic exponent and a factor from the same
 * radical field, and sorts the outcomes. The result has two layers: an empty outer optional means
 * the stage does not apply, and otherwise the inner value holds either an antiderivative with its
 * derivation step or an error. The outer layer must be tested before the inner one is read.
 * Answers are differentiated and compared with the integrand at sample points, and random
 * integrands made by differentiation guard against false claims of non-elementarity. The helpers
 * that find such exponentials and check an answer numerically are tested last.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "integrate/risch/exp_algebraic.hpp"
#include "risch_exp_fixture.hpp"
#include "risch_radical_check.hpp"

using namespace quenlith;
using namespace quenlith::integrate::risch;
using integrate::IntegrationError;
using kernel::ExprId;
using test_support::derivative_of;
using test_support::differentiates_to;

namespace {

struct Fx : test_support::RischExpPool {
    ExprId root(std::int64_t num, std::int64_t den, const std::string& base = "x") {
        return p.pow(e(base), p.rational_i64(num, den));
    }
    // Wraps an exponent that is already built; the string parser is used for the simpler rows.
    ExprId ex(ExprId u) { return p.func("exp", {u}); }
};

enum class Want { Solved, NotApplicable, NonElementary, NotImplemented };

}  // namespace

TEST(RischRadicalExpAlg, Table) {
    Fx t;
    auto& p = t.p;
    const ExprId sx = t.e("sqrt(x)"), cx = t.root(1, 3);
    struct Row {
        ExprId g;
        Want want;
    };
    // Some answers by hand: exp(√x) integrates to 2(√x - 1)·exp(√x), and exp(x^(1/3) +
    // x)·(x^(-2/3) + 3) to 3·exp(x^(1/3) + x). The stage declines rational exponents, two
    // different exponentials, a term without the exponential, and a factor √(x + 1) that is not in
    // the field of √x.
    const std::vector<Row> rows = {
        {t.e("exp(sqrt(x))/sqrt(x)"), Want::Solved},
        {t.e("exp(sqrt(x))"), Want::Solved},
        {p.mul({t.ex(cx), t.root(-2, 3)}), Want::Solved},
        {p.mul({t.ex(p.add({cx, t.x})), p.add({t.root(-2, 3), p.integer(3)})}), Want::Solved},
        {t.e("exp(x)"), Want::NotApplicable},
        {t.e("exp(x^2)"), Want::NotApplicable},
        {t.e("exp(sqrt(x)) + exp(sqrt(x + 1))"), Want::NotApplicable},
        {t.e("exp(sqrt(x)) + x"), Want::NotApplicable},
        {t.e("exp(sqrt(x))*sqrt(x + 1)"), Want::NotApplicable},
        {t.e("exp(sqrt(x - 5))/sqrt(x - 5)"), Want::NotApplicable},
        {t.e("exp(sqrt(x))/x"), Want::NonElementary},
        {p.mul({t.ex(sx), sx}), Want::Solved},
        {p.mul({t.ex(cx), t.x}), Want::Solved},
    };
    for (const auto& r : rows) {
        auto a = risch_exp_of_algebraic(r.g, t.x, p);
        SCOPED_TRACE(t.show(r.g));
        switch (r.want) {
            case Want::NotApplicable: EXPECT_FALSE(a); break;
            case Want::Solved:
                // The outer test comes first because *a may not be read when the stage declined;
                // the assertion also stops the test before the value is used below.
                ASSERT_TRUE(a && *a);
                ASSERT_EQ((*a)->steps.size(), 1u);
                EXPECT_EQ((*a)->steps[0].rule, "risch_exp_of_algebraic");
                EXPECT_EQ((*a)->steps[0].before, r.g);
                EXPECT_EQ((*a)->steps[0].after, (*a)->value);
                EXPECT_TRUE(differentiates_to((*a)->value, r.g, t.x, p));
                break;
            case Want::NonElementary:
                ASSERT_TRUE(a && !*a);
                EXPECT_EQ(a->error().kind, IntegrationError::Kind::NonElementary);
                EXPECT_EQ(a->error().message,
                          "∫ " + t.show(r.g) +
                              " dx: the Risch differential equation D(v)+D(β)·v=R over ℚ(x)(α) has no rational "
                              "solution, so no antiderivative of the form v·exp(β) exists");
                break;
            case Want::NotImplemented: ADD_FAILURE(); break;
        }
    }
    // The simplest answers come out whole.
    auto a = risch_exp_of_algebraic(t.e("exp(sqrt(x))/sqrt(x)"), t.x, p);
    // Compared by node id against the simplified 2·exp(√x), which is stricter than the numeric
    // check: an equal but longer form would fail.
    EXPECT_EQ((*a)->value, simplify::simplify(t.e("2*exp(sqrt(x))"), p).value);
}

// exp(√x)·(50x⁴⁹ + x⁴⁹·√x/2) = (x⁵⁰·exp(√x))' asks for x-degree 50, past the
// search: a failure there is no proof.
TEST(RischRadicalExpAlg, SearchBoundIsNoProof) {
    Fx t;
    const ExprId g = t.e("exp(sqrt(x))*(50*x^49 + x^49*sqrt(x)/2)");
    auto a = risch_exp_of_algebraic(g, t.x, t.p);
    ASSERT_TRUE(a);
    ASSERT_FALSE(*a);  // the search does not reach degree 50
    {
        EXPECT_EQ(a->error().kind, IntegrationError::Kind::NotImplemented);
        EXPECT_EQ(a->error().message,
                  "the algebraic Risch DE for ∫ " + t.show(g) + " dx needs a degree above the search bound");
    }
}

// d/dx(v·exp(u)) for u, v in Q(x)(√x) or Q(x)(x^(1/3)) always has an
// answer of that form: the stage never calls it non-elementary.
TEST(RischRadicalExpAlg, DerivativesComeBack) {
    Fx t;
    auto& p = t.p;
    // One seeded generator feeds all the draws, so changing the order or number of draws changes
    // every later round.
    std::mt19937_64 rng(29);
    std::uniform_int_distribution<int> c(-3, 3), deg(0, 2);
    auto poly_in = [&](ExprId y, int dmax) {
        std::vector<ExprId> terms;
        for (int i = 0; i <= dmax; ++i) {
            const int a = c(rng);
            // Zero terms are left out, and no exponent is drawn for them.
            if (a == 0) continue;
            terms.push_back(p.mul({p.integer(a), p.pow(t.x, p.integer(deg(rng))), p.pow(y, p.integer(i))}));
        }
        // If every term dropped out, v becomes 1, so the integrand is never the derivative of
        // zero.
        if (terms.empty()) return p.integer(1);
        return p.add(std::move(terms));
    };
    int solved = 0;
    for (int round = 0; round < 24; ++round) {
        const bool cube = round % 2 == 1;
        const ExprId y = cube ? t.root(1, 3) : t.e("sqrt(x)");
        // The radical has coefficient 1, 2 or 3, so it is present in every exponent; the
        // coefficient of x is between -3 and 3 and may be zero.
        const ExprId u = p.add({p.mul({p.integer(1 + round % 3), y}), p.mul({p.integer(c(rng)), t.x})});
        // Powers of y stop at 2 for the cube root and 1 for the square root, the highest that are
        // independent over ℚ(x).
        const ExprId v = poly_in(y, cube ? 2 : 1);
        const ExprId g = derivative_of(p.mul({v, t.ex(u)}), t.x, p);
        SCOPED_TRACE(t.show(g));
        auto a = risch_exp_of_algebraic(g, t.x, p);
        // The stage may decline or give up on a round. What it may not do is call the integrand
        // non-elementary, since v·exp(u) is an antiderivative by construction.
        if (!a) continue;
        if (!*a) {
            EXPECT_NE(a->error().kind, IntegrationError::Kind::NonElementary) << a->error().message;
            continue;
        }
        ++solved;
        EXPECT_TRUE(differentiates_to((*a)->value, g, t.x, p));
    }
    // At least half of the 24 rounds must be solved, otherwise a stage that declined everything
    // would pass.
    EXPECT_GE(solved, 12);
}

TEST(RischRadicalExpAlg, NumericCheck) {
    Fx t;
    auto& p = t.p;
    // Points where either side is not a finite number are skipped; two must
    // be left.
    EXPECT_TRUE(verify_antiderivative_numerically(t.e("x^2"), t.e("2*x"), t.x, p));
    // The derivative is off by the constant 1, which has to be noticed.
    EXPECT_FALSE(verify_antiderivative_numerically(t.e("x^2"), t.e("2*x + 1"), t.x, p));
    // The derivative is right, but too few sample points lie where √(x - 5) is real. With √(x - 2)
    // enough remain.
    EXPECT_FALSE(verify_antiderivative_numerically(t.e("sqrt(x - 5)"), t.e("1/(2*sqrt(x - 5))"), t.x, p));
    EXPECT_TRUE(verify_antiderivative_numerically(t.e("sqrt(x - 2)"), t.e("1/(2*sqrt(x - 2))"), t.x, p));
    // cos is the true derivative of sin, yet the result is false: it means the answer was not
    // confirmed, not that it is wrong.
    EXPECT_FALSE(verify_antiderivative_numerically(t.e("sin(x)"), t.e("cos(x)"), t.x, p));
    std::vector<ExprId> out;
    collect_algebraic_exps(t.e("exp(sqrt(x))*exp(sqrt(x)) + exp(x) + sin(exp(sqrt(x+1)))"), t.x, p, out);
    // The repeated exponential is listed once, exp(x) is left out because its exponent is
    // rational, and the one inside sin is not reached.
    EXPECT_EQ(out, std::vector<ExprId>{t.e("exp(sqrt(x))")});
    EXPECT_TRUE(is_algebraic_exponent(t.e("sqrt(x) + x"), t.x, p));
    // √2 is a constant, and an algebraic exponent needs a root that involves x; a logarithm beside
    // such a root also rules it out.
    EXPECT_FALSE(is_algebraic_exponent(t.e("sqrt(2)"), t.x, p));
    EXPECT_FALSE(is_algebraic_exponent(t.e("sqrt(x) + log(x)"), t.x, p));
}
