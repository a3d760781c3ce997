/*
 * Checks the integration of radicals over one exponential or logarithm θ, from the helpers up to
 * the integrators. Expressions are turned into rational functions of θ over Q(x), then into
 * coefficient vectors in powers of y with y^n = R, on which the residue criterion works. The two
 * integrators answer in two layers: an empty optional means the integrand is not taken and nothing
 * is claimed, while a filled one holds either an antiderivative, which the tests differentiate, or
 * an error. Expressions are ids in the pool of the test's own fixture, so they are compared within
 * that one pool.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "integrate/front_end/integrate.hpp"
#include "integrate/risch/tower_integrate.hpp"
#include "integrate/risch/exp_case_field.hpp"
#include "poly/qpoly_expr.hpp"
#include "risch_exp_fixture.hpp"
#include "risch_radical_check.hpp"

using namespace quenlith;
using namespace quenlith::integrate::risch;
using namespace quenlith::field;
using integrate::IntegrationError;
using kernel::ExprId;
using poly::QPoly;
using test_support::derivative_of;
using test_support::differentiates_to;

namespace {

struct Fx : test_support::RischExpPool {
    ExprId th = e("exp(x)");
    ExprId lg = e("log(x)");
    // Reads id as a rational function of theta over Q(x); the result is empty when it is not
    // recognised as one.
    std::optional<TExpr> tx(ExprId id, ExprId theta) { return expr_to_texpr(id, x, theta, p); }
    std::optional<TExpr> tx(const std::string& s) { return tx(e(s), th); }
    ExprId pw(ExprId base, std::int64_t num, std::int64_t den) { return p.pow(base, p.rational_i64(num, den)); }
};

// Entry k is the coefficient of θ^k and is itself in Q(x): T({Q({0}), Q({0, 0, 1})}) is x²·θ.
TExpr T(std::vector<RatFn> num, std::vector<RatFn> den = {RatFn::from_i64(1)}) {
    return TExpr::create(std::move(num), std::move(den));
}
RatFn Q(std::initializer_list<mpq_class> n) { return RatFn::from_poly(QPoly(n)); }

// Compared byte for byte. The text has 141 characters, but ∤ takes three bytes and κ two in UTF-8,
// which gives the 144 checked below.
const char* kResidue =
    "radical-over-transcendental integrand fails the residue criterion (Bronstein eq 16): R ∤ κ(R) in K[z], so no "
    "elementary antiderivative exists";

}  // namespace

TEST(RischRadicalTower, Texpr) {
    Fx t;
    auto& p = t.p;
    EXPECT_EQ(t.tx("exp(x)*x^2"), T({Q({0}), Q({0, 0, 1})}));
    // exp(2*x) equals θ², yet it is a different node from exp(x) and is not rewritten.
    EXPECT_FALSE(t.tx("exp(2*x)"));
    EXPECT_EQ(t.tx(p.pow(t.th, p.integer(-2)), t.th), T({Q({1})}, {Q({0}), Q({0}), Q({1})}));
    EXPECT_FALSE(t.tx(p.pow(p.integer(0), p.integer(-1)), t.th));
    EXPECT_FALSE(t.tx("1.5*exp(x)"));
    EXPECT_FALSE(t.tx("y*exp(x)"));
    EXPECT_FALSE(t.tx(t.th, t.lg));
    // Over the common denominator this is (θ + 1 + 2θ − 2)/(θ − 1) = (3θ − 1)/(θ − 1).
    EXPECT_EQ(t.tx("(exp(x) + 1)/(exp(x) - 1) + 2"), T({Q({-1}), Q({3})}, {Q({-1}), Q({1})}));
    // Sizes: powers and shared squarings past the bounds are refused.
    EXPECT_FALSE(t.tx("(exp(x) + 1)^1000000000000"));
    // INT64_MIN has no positive counterpart in 64 bits, so this exponent cannot simply be negated.
    EXPECT_FALSE(texpr_pow(TExpr::theta(), INT64_MIN));
    EXPECT_EQ(texpr_pow(TExpr::theta(), 3), T({Q({0}), Q({0}), Q({0}), Q({1})}));
    ExprId sq = t.e("exp(x) + x");
    // 64 squarings stand for (θ + x)^(2^64): a small expression to build, but hopeless to expand.
    for (int i = 0; i < 64; ++i) sq = p.mul({sq, sq});
    EXPECT_FALSE(t.tx(sq, t.th));
    ExprId deep = t.th;
    // A long chain of additions is no reason to refuse: the value is just θ + 20000.
    for (int i = 0; i < 20000; ++i) deep = p.add({deep, p.integer(1)});
    EXPECT_EQ(t.tx(deep, t.th), T({Q({20000}), Q({1})}));
    // Back to expressions.
    EXPECT_EQ(theta_poly_to_expr({}, t.x, t.th, p), p.integer(0));
    const ExprId one_theta = theta_poly_to_expr(std::vector<RatFn>{Q({0}), Q({1})}, t.x, t.th, p);
    // The expected form keeps the factor 1 and the exponent 1, so the Pow node is interned
    // directly.
    EXPECT_EQ(one_theta, p.mul({p.integer(1), p.intern(kernel::Pow{t.th, p.integer(1)})}));
    EXPECT_EQ(texpr_to_expr(T({Q({0, 1})}), t.x, t.th, p), ratfn_to_expr(QPoly{0, 1}, QPoly{1}, t.x, p));
    const TExpr q = T({Q({1})}, {Q({1}), Q({1})});
    EXPECT_EQ(t.tx(texpr_to_expr(q, t.x, t.th, p), t.th), q);
}

TEST(RischRadicalTower, RadicalElements) {
    Fx t;
    auto& p = t.p;
    const ExprId R = t.e("exp(x) + 1");
    const TExpr Rt = *t.tx(R, t.th);
    const TowerField<Exp> level{Q({1})};
    const auto c2 = radical_context(level, Rt, 2);
    auto in2 = [&](ExprId e) { return expr_to_radical_elem<Exp>(e, 2, R, c2, t.x, t.th, p); };
    // With y² = R, y³ = R·y, which is R in the y entry. R^(3/2) below must give the same vector.
    EXPECT_EQ(in2(p.pow(p.func("sqrt", {R}), p.integer(3))), (RadicalElem{TExpr::from_i64(0), Rt}));
    EXPECT_EQ(in2(t.pw(R, 3, 2)), (RadicalElem{TExpr::from_i64(0), Rt}));
    // A cube root of R is no integer power of y when y² = R, so index 2 cannot hold it.
    EXPECT_FALSE(in2(t.pw(R, 1, 3)));
    EXPECT_FALSE(in2(p.func("cbrt", {R})));
    // Radicand powers are recognised by the radicand's node only.
    EXPECT_FALSE(in2(p.func("sqrt", {t.e("2*(exp(x) + 1)")})));
    const auto c6 = radical_context(level, Rt, 6);
    auto in6 = [&](ExprId e) { return expr_to_radical_elem<Exp>(e, 6, R, c6, t.x, t.th, p); };
    const RadicalElem y = radical_generator_y();
    // With y^6 = R, R^(p/q) is y^(p·6/q): the cube root is y², the square root y³, and R^(−1/2)
    // the inverse of y³.
    EXPECT_EQ(in6(p.func("cbrt", {R})), *radical_elem_pow<Exp>(c6, y, 2));
    EXPECT_EQ(in6(p.func("sqrt", {R})), *radical_elem_pow<Exp>(c6, y, 3));
    EXPECT_EQ(in6(t.pw(R, -1, 2)), *c6.inverse(*radical_elem_pow<Exp>(c6, y, 3)));
    // The empty vector is zero. Its power 0 is taken as 1, while power −1 would need an inverse
    // that zero does not have.
    EXPECT_EQ(radical_elem_pow<Exp>(c2, {}, 0), c2.from_int(1));
    EXPECT_FALSE(radical_elem_pow<Exp>(c2, {}, -1));
    // Past the bounds: a huge power, a p·(n/q) that overflows, and an index
    // past the radical bound are refused.
    EXPECT_FALSE(in2(p.pow(p.func("sqrt", {R}), p.integer_i64(1000000000000))));
    EXPECT_FALSE(in2(t.pw(R, INT64_MAX, 1)));
    // INT64_MAX / 2 is 2^62 − 1, which is odd, so the exponent stays a fraction over 2. With 6/2 =
    // 3 the product 3·(2^62 − 1) exceeds 2^63 − 1.
    EXPECT_FALSE(in6(t.pw(R, INT64_MAX / 2, 2)));
    EXPECT_FALSE(expr_to_radical_elem<Exp>(t.pw(R, 1, 2), 1000000000000, R, c2, t.x, t.th, p));
}

TEST(RischRadicalTower, SampleCheck) {
    Fx t;
    auto& p = t.p;
    // The candidate antiderivative comes first and the integrand second; swapping them would
    // compare the wrong derivative.
    EXPECT_TRUE(antiderivative_matches_at_samples(t.e("exp(x)*x"), t.e("exp(x)*x + exp(x)"), t.x, p));
    EXPECT_FALSE(antiderivative_matches_at_samples(t.e("exp(x)*x"), t.e("exp(x)*x"), t.x, p));
    EXPECT_FALSE(antiderivative_matches_at_samples(t.e("x^2"), t.e("sin(x)"), t.x, p));
    EXPECT_FALSE(antiderivative_matches_at_samples(t.e("x^2"), t.e("2*y"), t.x, p));
    // NaN at every point is no evidence: a wrong candidate is not accepted.
    EXPECT_FALSE(antiderivative_matches_at_samples(t.e("sqrt(x - 5)"), t.e("7*sqrt(x - 5)"), t.x, p));
    // The root is real only from x = 1 on. Points where it is NaN do not spoil the match as long
    // as others remain.
    EXPECT_TRUE(antiderivative_matches_at_samples(t.e("2*sqrt(x - 1)"), t.e("1/sqrt(x - 1)"), t.x, p));
}

TEST(RischRadicalTower, RadicalOverTranscendental) {
    Fx t;
    auto& p = t.p;
    {
        const ExprId f = t.e("exp(x)/sqrt(exp(x) + 1)");
        auto a = risch_radical_over_transcendental(f, t.x, p, &integrate::front_end::integrate);
        ASSERT_TRUE(a && *a);
        ASSERT_EQ((*a)->steps.size(), 1u);
        EXPECT_EQ((*a)->steps[0].rule, "risch_radical_over_transcendental");
        EXPECT_EQ((*a)->steps[0].before, f);
        EXPECT_TRUE(differentiates_to((*a)->value, f, t.x, p));
    }
    // Residues ±x·i and ±√2·x are not constants: proved non-elementary on an
    // exact cross product. √(exp(x) + 1)/(exp(x) + 2) has constant residues
    // (it is elementary) and is left to the equations.
    for (const char* s : {"sqrt(log(x) + 1)/(log(x) + 2)", "sqrt(log(x))/(log(x) + 1)",
                          "x*sqrt(exp(x) + 1)/(exp(x) - 1)"}) {
        // In the third integrand the pole is θ = 1, where y = ±√2 and (θ − 1)' = θ = 1, so the
        // factor x stays in the residue. In the first, θ = −2 gives y = ±i, and dividing by θ' =
        // 1/x brings in x.
        auto a = risch_radical_over_transcendental(t.e(s), t.x, p, &integrate::front_end::integrate);
        ASSERT_TRUE(a && !*a) << s;
        EXPECT_EQ(a->error().kind, IntegrationError::Kind::NonElementary);
        EXPECT_EQ(a->error().message, kResidue);
        EXPECT_EQ(std::string(kResidue).size(), 144u);
    }
    {
        auto a = risch_radical_over_transcendental(t.e("sqrt(exp(x) + 1)/(exp(x) + 2)"), t.x, p, &integrate::front_end::integrate);
        // Both declining and solving are accepted here; only a claim that no elementary
        // antiderivative exists would be wrong.
        EXPECT_TRUE(!a || *a);
    }
    // Declined cases include two different radicands, exp and log under one root, a foreign symbol
    // y and an integrand without a radical. Declining is no verdict: √(exp(x) + 1) alone has an
    // elementary antiderivative.
    for (const char* s : {"sqrt(exp(x) + 1)", "sqrt(exp(x) + 1) + sqrt(exp(x) + 2)", "sqrt(exp(x) + log(x))",
                          "sqrt(exp(x) + y)", "y/sqrt(exp(x) + 1)", "sqrt(exp(1/x) + 1)", "exp(x)*sqrt(log(x) + 1)",
                          "x^2"})
        EXPECT_FALSE(risch_radical_over_transcendental(t.e(s), t.x, p, &integrate::front_end::integrate)) << s;
    // An index past the radical bound is not taken.
    EXPECT_FALSE(risch_radical_over_transcendental(t.pw(t.e("exp(x) + 1"), 1, 1000000000000), t.x, p, &integrate::front_end::integrate));
}

// d/dx(w·√(exp(x) + 1)) for w in Q(x)(exp(x)) has an elementary
// antiderivative: neither stage calls it non-elementary, large or
// cancelling coefficients included.
TEST(RischRadicalTower, DerivativesAreNeverNonElementary) {
    Fx t;
    auto& p = t.p;
    // The seed is fixed, but uniform_int_distribution may map the same bits to other numbers in
    // another standard library.
    std::mt19937_64 rng(2029);
    std::uniform_int_distribution<int> c(-4, 4), big(0, 1);
    const ExprId root = t.e("sqrt(exp(x) + 1)");
    int solved = 0;
    for (int round = 0; round < 16; ++round) {
        std::vector<ExprId> terms;
        for (int i = 0; i < 3; ++i) {
            const int a = c(rng);
            if (a == 0) continue;
            const ExprId coeff = big(rng) ? p.integer_i64(a * 100000007LL) : p.integer(a);
            // x gets the exponents 0, 1, 0 and θ one from −2 to 2, since % keeps the sign. The
            // first and last terms can therefore meet in the same power and cancel.
            terms.push_back(p.mul({coeff, p.pow(t.x, p.integer(i % 2)), p.pow(t.th, p.integer(c(rng) % 3))}));
        }
        // Three zero draws leave no w to differentiate.
        if (terms.empty()) continue;
        const ExprId w = p.add(std::move(terms));
        const ExprId f = derivative_of(p.mul({w, root}), t.x, p);
        SCOPED_TRACE(t.show(f));
        for (int stage = 0; stage < 2; ++stage) {
            auto a = stage == 0 ? risch_radical_over_transcendental(f, t.x, p, &integrate::front_end::integrate)
                                : try_exp_times_radical(f, t.x, p);
            // A stage may decline, but once it answers, the answer must be an antiderivative.
            if (!a) continue;
            ASSERT_TRUE(*a) << a->error().message;
            ++solved;
            EXPECT_TRUE(differentiates_to((*a)->value, f, t.x, p));
        }
    }
    // Without this the test would also pass if both stages declined in every round.
    EXPECT_GE(solved, 1);
}

TEST(RischRadicalTower, ExpTimesRadical) {
    Fx t;
    auto& p = t.p;
    // This is the derivative of exp(x)·√log(x), so a correct answer exists.
    const ExprId f = t.e("exp(x)*(sqrt(log(x)) + 1/(2*x*sqrt(log(x))))");
    auto a = try_exp_times_radical(f, t.x, p);
    ASSERT_TRUE(a && *a);
    ASSERT_EQ((*a)->steps.size(), 1u);
    EXPECT_EQ((*a)->steps[0].rule, "risch_exp_times_radical_over_tower");
    // Both bounds lie above x = 1, where √log(x) is real and its reciprocal finite.
    EXPECT_TRUE(differentiates_to((*a)->value, f, t.x, p, 1.2, 4.0));
    // Each breaks the expected shape: θ = exp(x) inside the root, a second exponential, the
    // exponent 1/x, a sum in place of a product, or no exponential factor.
    for (const char* s : {"exp(x)*sqrt(exp(x) + 1)", "exp(x)*exp(x^2)*sqrt(log(x) + 1)", "exp(1/x)*sqrt(log(x) + 1)",
                          "exp(x) + sqrt(log(x) + 1)", "sqrt(log(x) + 1)"})
        EXPECT_FALSE(try_exp_times_radical(t.e(s), t.x, p)) << s;
    // (exp(x) + 1)^(1/10^12) would need a modulus of 10^12 + 1 entries.
    EXPECT_FALSE(try_exp_times_radical(p.mul({t.e("exp(x^2)"), t.pw(t.e("exp(x) + 1"), 1, 1000000000000)}), t.x, p));
}

TEST(RischRadicalTower, ResidueCriterion) {
    Fx t;
    auto& p = t.p;
    const TExpr R1 = *t.tx("exp(x) + 1");
    // No θ in a denominator, a square denominator, θ dividing D over exp:
    // no conclusion.
    EXPECT_FALSE(residue_criterion_fails(std::vector<TExpr>{TExpr::from_i64(0), T({Q({1}), Q({1})})}, R1, t.th, 2,
                                         t.x, p));
    // The denominator 1 + 2θ + θ² is (θ + 1)², the square case.
    EXPECT_FALSE(residue_criterion_fails(
        std::vector<TExpr>{TExpr::from_i64(0), T({Q({1})}, {Q({1}), Q({2}), Q({1})})}, R1, t.th, 2, t.x, p));
    EXPECT_FALSE(residue_criterion_fails(std::vector<TExpr>{TExpr::from_i64(0), T({Q({1})}, {Q({0}), Q({1})})}, R1,
                                         t.th, 2, t.x, p));
    // The elementary exp(x)/√(exp(x) + 1): R(z) is free of x.
    EXPECT_FALSE(residue_criterion_fails(std::vector<TExpr>{TExpr::from_i64(0), T({Q({0}), Q({1})}, {Q({1}), Q({1})})},
                                         R1, t.th, 2, t.x, p));
    // The auxiliary symbols are apart from the integration variable, also
    // when that is the first bound symbol: the same answer as in x.
    const ExprId ts = p.bound_symbol(kernel::Domain::Complex, {});
    // Stands for y/(θ + 1), which is 1/y because y² = θ + 1.
    const std::vector<TExpr> a1{TExpr::from_i64(0), T({Q({1})}, {Q({1}), Q({1})})};
    EXPECT_EQ(residue_criterion_fails(a1, R1, p.func("exp", {ts}), 2, ts, p),
              residue_criterion_fails(a1, R1, p.func("exp", {t.x}), 2, t.x, p));
    // numer_denom and the Taylor coefficients.
    auto nd = numer_denom(t.e("1/x + 2/(x + 1)"), p);
    ASSERT_TRUE(nd);
    auto r = poly::expr_to_ratfn(p.mul({nd->first, p.pow(nd->second, p.integer(-1))}), t.x, p);
    auto s = poly::expr_to_ratfn(t.e("1/x + 2/(x + 1)"), t.x, p);
    ASSERT_TRUE(r && s);
    // numer_denom may return any common multiple as denominator, so the two fractions are compared
    // by cross products.
    EXPECT_TRUE(poly::qpoly_eq(poly::qpoly_mul(r->first, s->second), poly::qpoly_mul(s->first, r->second)));
    std::vector<ExprId> many;
    // The 399 distinct linear denominators would need a common one of degree 399, which is
    // refused.
    for (int i = 1; i < 400; ++i) many.push_back(p.pow(p.add({t.x, p.integer(i)}), p.integer(-1)));
    EXPECT_FALSE(numer_denom(p.add(std::move(many)), p));
    const ExprId z = p.bound_symbol(kernel::Domain::Complex, {t.x});
    // Order 3 asks for z^0 to z^3, four entries; the last is zero and is still kept.
    const auto cs = maclaurin_coefficients(p.add({p.integer(3), p.mul({t.x, z}), p.pow(z, p.integer(2))}), z, 3, p);
    ASSERT_EQ(cs.size(), 4u);
    EXPECT_EQ(cs[0], p.integer(3));
    EXPECT_EQ(cs[2], p.integer(1));
    EXPECT_EQ(cs[3], p.integer(0));
}
