/*
 * Checks that integrands built with heavy sharing are normalised and integrated in work that
 * follows the number of distinct nodes, not the size of the written-out tree. Normalisation has to
 * collect equal factors and terms, flatten nested sums and settle on one spelling for square
 * roots. The later tests put bounds on pool growth, log length, message length and function
 * nesting.
 */
#include <gtest/gtest.h>

#include <string>

#include "integrate/front_end/integrate.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/display.hpp"

using namespace quenlith::integrate;
using namespace quenlith::integrate::front_end;
using namespace quenlith::kernel;

namespace {
struct F {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId i(int n) { return p.integer(n); }
    ExprId sqrt(ExprId a) { return p.func("sqrt", {a}); }
    // Used for failure messages; it normalises without naming an integration variable, as the
    // comparison in the first test does.
    std::string norm(ExprId e) { return display(p, normalise_integrand(e, p)); }
};
}  // namespace

TEST(IntegrateSharedDag, EqualFactorsAndTermsAreCollected) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x, u = p.add({x, t.i(1)}), s = t.sqrt(u);
    auto pw = [&](ExprId b, int n) { return p.pow(b, t.i(n)); };
    struct Case {
        ExprId e, want;
    };
    // Expected values are built in the same pool, so equal structure is checked by comparing ids.
    // Powers of s = sqrt(u) give their even part to u and keep at most one s: s³ becomes u·s, and
    // s⁻³ becomes u⁻¹·s⁻¹.
    const Case cases[] = {
        {p.mul({x, x}), pw(x, 2)},
        {p.mul({p.mul({x, x}), p.mul({x, x})}), pw(x, 4)},
        {p.mul({pw(x, 3), x, t.i(2)}), p.mul({t.i(2), pw(x, 4)})},
        // Exponents of opposite signs stay apart: no cancellation hides x = 0.
        {p.mul({x, pw(x, -1)}), p.mul({x, pw(x, -1)})},
        {p.mul({s, s}), u},
        {pw(s, 3), p.mul({u, s})},
        {pw(s, -3), p.mul({pw(u, -1), pw(s, -1)})},
        {p.mul({s, pw(s, 3)}), pw(u, 2)},
        {p.mul({u, pw(s, 3)}), p.mul({pw(u, 2), s})},
        {pw(p.pow(u, p.rational(1, 2)), 4), pw(u, 2)},
        {p.add({x, x}), p.mul({t.i(2), x})},
        {p.add({p.mul({t.i(3), x}), p.mul({t.i(3), x})}), p.mul({t.i(6), x})},
        {p.add({t.i(3), t.i(3), x}), p.add({t.i(6), x})},
        // Nested sums are spliced in and numbers combined, however built.
        {p.add({p.add({x, t.i(1)}), p.add({pw(x, 2), t.i(2)})}), p.add({x, pw(x, 2), t.i(3)})},
        {p.add({p.mul({t.i(1), t.i(-1)}), p.mul({x, t.i(-1)})}), p.add({t.i(-1), p.mul({t.i(-1), x})})},
        {p.mul({t.i(1), p.pow(s, t.i(-1))}), p.pow(s, t.i(-1))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalise_integrand(c.e, p), c.want) << display(p, c.e) << " gave " << t.norm(c.e);
}

TEST(IntegrateSharedDag, SquareRootsHaveOneSpelling) {
    F t;
    auto& p = t.p;
    const ExprId u = p.add({p.mul({t.i(-1), p.pow(t.x, t.i(4))}), t.i(16)}), s = t.sqrt(u);
    struct Case {
        ExprId e, want;
    };
    // Half-integer exponents split into a whole power of u and one root with the same sign: 3/2 is
    // 1 + 1/2, and −3/2 is −1 − 1/2. Passing the variable lets a radicand without x be told apart,
    // as in the last case.
    const Case cases[] = {
        {p.pow(u, p.rational(-1, 2)), p.pow(s, t.i(-1))},
        {p.pow(u, p.rational(3, 2)), p.mul({u, s})},
        {p.pow(u, p.rational(-3, 2)), p.mul({p.pow(u, t.i(-1)), p.pow(s, t.i(-1))})},
        {p.pow(s, t.i(-1)), p.pow(s, t.i(-1))},
        // A constant radicand keeps its spelling.
        {p.pow(t.i(2), p.rational(1, 2)), p.pow(t.i(2), p.rational(1, 2))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalise_integrand(c.e, t.x, p), c.want) << display(p, c.e) << " gave "
                                                            << display(p, normalise_integrand(c.e, t.x, p));
}

TEST(IntegrateSharedDag, ChainsOfSumsFlattenOnce) {
    // x + x^2 + ... built by +, 5000 levels: one flat sum, the levels below
    // never flattened on their own (that would intern 5000²/2 term ids).
    F t;
    auto& p = t.p;
    ExprId r = t.x;
    for (int k = 2; k <= 5000; ++k) r = p.add({r, p.pow(t.x, t.i(k))});
    // Taken after the chain is built, so the difference below counts only the nodes that
    // normalisation adds.
    const std::uint64_t before = p.len();
    const ExprId n = normalise_integrand(r, t.x, p);
    const auto* a = std::get_if<Add>(&p.node(n));
    ASSERT_NE(a, nullptr);
    // The terms are x and the 4999 powers from x² to x^5000.
    EXPECT_EQ(a->terms.size(), 5000u);
    EXPECT_LE(p.len() - before, 10u);
}

TEST(IntegrateSharedDag, SquaresAndDoublingsStayOneNode) {
    F t;
    auto& p = t.p;
    ExprId prod = t.x, sum = t.x, root = t.sqrt(p.add({t.x, t.i(1)}));
    // Each pass doubles the exponent or the coefficient, so a walk over the unfolded tree would
    // meet 2^64 leaves, and the counts no longer fit in 64 bits.
    for (int k = 0; k < 64; ++k) {
        prod = p.mul({prod, prod});
        sum = p.add({sum, sum});
        root = p.mul({root, root});
    }
    const mpz_class two64 = mpz_class(1) << 64;
    EXPECT_EQ(normalise_integrand(prod, p), p.pow(t.x, p.integer_big(two64)));
    EXPECT_EQ(normalise_integrand(sum, p), p.mul({p.integer_big(two64), t.x}));
    // The square root is raised to 2^64, and each pair of roots gives one x + 1, so the exponent
    // is half of that, 2^63.
    EXPECT_EQ(normalise_integrand(root, p), p.pow(p.add({t.x, t.i(1)}), p.integer_big(two64 / 2)));
}

TEST(IntegrateSharedDag, RuleTableLogsASharedTermOnce) {
    F t;
    auto& p = t.p;
    // r ↦ r + (r + 1): 2^60 leaves as a tree, 120 nodes as a DAG.
    ExprId r = t.x;
    // Each pass adds two sum nodes, one for r + 1 and one for the outer sum, which use the same r.
    for (int k = 0; k < 60; ++k) r = p.add({r, p.add({r, t.i(1)})});
    DerivationLog log;
    auto v = integrate_by_rules(r, t.x, p, log);
    ASSERT_TRUE(v);
    // Sixty passes make 120 sums, so the bound of 244 leaves about two log entries for each.
    // Logging a shared term at each use would go far past it.
    EXPECT_LE(log.size(), 4u * 60 + 4);
}

TEST(IntegrateSharedDag, QuotedTextsAreCut) {
    F t;
    auto& p = t.p;
    ExprId r = t.x;
    // r is used twice in each pass, so its full text would repeat x over 2^40 times; printing has
    // to stop at the limit instead of cutting a finished string.
    for (int k = 0; k < 40; ++k) r = p.add({r, p.mul({p.func("log", {t.x}), r})});
    EXPECT_LE(fmt_plain(p, r).size(), kMaxQuotedBytes + 3);
    auto e = integrate(r, t.x, p);
    ASSERT_FALSE(e);
    // Leaves room for two quoted expressions at full length plus 200 bytes of other wording.
    EXPECT_LE(e.error().message.size(), 2 * kMaxQuotedBytes + 200) << e.error().message.substr(0, 200);
}

TEST(IntegrateSharedDag, DeepFunctionChainsAreRefusedAtOnce) {
    F t;
    auto& p = t.p;
    ExprId e = t.x;
    // The loop includes its upper limit, so it nests one sine more than kMaxFunctionNesting.
    for (std::uint32_t k = 0; k <= kMaxFunctionNesting; ++k) e = p.func("sin", {e});
    auto r = integrate(e, t.x, p);
    ASSERT_FALSE(r);
    // The kind matters: the refusal reports a limit of the integrator and does not claim that no
    // elementary antiderivative exists.
    EXPECT_EQ(r.error().kind, quenlith::integrate::IntegrationError::Kind::NotImplemented);
    EXPECT_NE(r.error().message.find("deeper than"), std::string::npos);
}
