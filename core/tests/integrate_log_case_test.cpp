/*
 * Tests the algebraic stages: rational functions over Q(√2), the logarithmic case with its base
 * field, the dispatcher, and the substitution for radicals over exp. The field tests work on
 * coefficient lists and compare exactly, while the others build expressions in F's pool and hand
 * front_end::integrate to the stage as a callback. Answers are mostly checked through numeric
 * samples, which leaves their form free. Refusals are checked by kind or text, since NonElementary
 * claims that no elementary answer exists and NotImplemented only gives up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrate/front_end/integrate.hpp"
#include "integrate/risch/exp_algebraic.hpp"
#include "integrate/risch/k_rational_integrate.hpp"
#include "integrate/risch/log_case.hpp"
#include "integrate/risch/radical_subst.hpp"
#include "integrate/risch/risch_dispatch.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/display.hpp"
#include "simplify/engine.hpp"

using namespace quenlith::integrate;
using namespace quenlith::integrate::risch;
using namespace quenlith::field;
using namespace quenlith::kernel;
using quenlith::integrate::IntegrationError;

namespace {

struct F {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId i(long n) { return p.integer_i64(n); }
    ExprId f(const char* name, ExprId a) { return p.func(name, {a}); }
    ExprId log(ExprId a) { return f("log", a); }
    ExprId exp(ExprId a) { return f("exp", a); }
    ExprId sqrt(ExprId a) { return f("sqrt", a); }
    ExprId pw(ExprId b, long n) { return p.pow(b, i(n)); }
    ExprId add(ExprId a, ExprId b) { return p.add({a, b}); }
    ExprId mul(ExprId a, ExprId b) { return p.mul({a, b}); }
    ExprId inv(ExprId a) { return pw(a, -1); }
    // The fields are kind, argument and node, in that order; the node must be the logarithm of the
    // same u.
    TowerGenerator log_gen(ExprId u) { return {TowerGenerator::Log, u, log(u)}; }
};

// Q(√2) = Q[z]/(z² − 2); [a, b] is a + b·√2.
const NumberField& q_sqrt2() {
    // The modulus is listed from the constant term up, so -2, 0, 1 is z² − 2. Being static, the
    // field is built once and the returned reference stays valid across tests.
    static const NumberField k(quenlith::field::Rational{}, {mpq_class(-2), 0, 1});
    return k;
}
// Describes the generator of q_sqrt2 as the square root of d. The tag and d must agree with the
// modulus there, or coefficients would be read in another field.
ConstantRadicals sqrt2_radicals() {
    ConstantRadicals r;
    r.tag = ConstantRadicals::Tag::Sqrt;
    r.d = 2;
    return r;
}
// The arguments are the rational part and the factor of √2, so e(0, 1) is √2. Going through reduce
// puts the value in the field's own form, which the exact comparisons below rely on.
NfElem e(long a, long b = 0) { return q_sqrt2().reduce(NfElem{mpq_class(a), mpq_class(b)}); }
NfElem eq(mpq_class a, mpq_class b) { return q_sqrt2().reduce(NfElem{a, b}); }

}  // namespace

TEST(IntegrateRationalOverK, Table) {
    const NumberField& k = q_sqrt2();
    const ConstantRadicals rad = sqrt2_radicals();
    // A row without an answer is no proof that the integral is not elementary: 1/(x² + 1) has an
    // arctangent but no pole in Q(√2). Zero and quotients that cancel to a polynomial, such as (x²
    // − 2)/(x + √2) = x − √2, are refused as well.
    struct Case {
        const char* name;
        KPoly a, d;
        bool answers;
        std::vector<KLogTerm> logs;
    };
    // Polynomials run from the constant term up, and a log term pairs a residue with its pole. For
    // 1/(x² − 2) the residue at √2 is 1/(2√2) = √2/4, written eq(0, 1/4), and at −√2 it is the
    // negative of that.
    const Case cases[] = {
        {"1/(x + √2)", {e(1)}, {e(0, 1), e(1)}, true, {{e(1), e(0, -1)}}},
        {"1/(x² − 2)",
         {e(1)},
         {e(-2), e(0), e(1)},
         true,
         {{eq(0, mpq_class(1, 4)), e(0, 1)}, {eq(0, mpq_class(-1, 4)), e(0, -1)}}},
        {"1/(x² + 1)", {e(1)}, {e(1), e(0), e(1)}, false, {}},
        {"1/(x³ − 2)", {e(1)}, {e(-2), e(0), e(0), e(1)}, false, {}},
        {"x² + 1 (polynomial)", {e(1), e(0), e(1)}, {e(1)}, false, {}},
        {"(x² − 2)/(x + √2) (polynomial after cancelling)", {e(-2), e(0), e(1)}, {e(0, 1), e(1)}, false, {}},
        {"zero", {}, {e(0, 1), e(1)}, false, {}},
    };
    for (const auto& c : cases) {
        auto r = integrate_rational_over_k(k, rad, c.a, c.d);
        ASSERT_EQ(r.has_value(), c.answers) << c.name;
        if (!r) continue;
        // The answered rows have only simple poles, so no rational part may appear.
        EXPECT_TRUE(kpoly_trim(r->numerator).empty()) << c.name;
        EXPECT_EQ(r->log_terms, c.logs) << c.name;
    }
}

TEST(IntegrateRationalOverK, HermiteGivesTheRationalPart) {
    const NumberField& k = q_sqrt2();
    // 1/(x − √2)² = (−1/(x − √2))'.
    const KPoly lin{e(0, -1), e(1)};
    auto r = integrate_rational_over_k(k, sqrt2_radicals(), {e(1)}, kpoly_mul(k, lin, lin));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->log_terms.empty());
    // Cross-multiplied form of numerator/denominator = −1/(x − √2). It holds whatever common
    // factor or scale the fraction is returned with.
    EXPECT_TRUE(kpoly_eq(kpoly_mul(k, r->numerator, lin), kpoly_scale(k, r->denominator, e(-1))));
    // (x + 1)/((x − √2)²·(x + √2)): the rational and log parts differentiate back.
    const KPoly lin2{e(0, 1), e(1)};
    const KPoly den = kpoly_mul(k, kpoly_mul(k, lin, lin), lin2);
    auto h = kpoly_hermite_reduce(k, {e(1), e(1)}, den);
    ASSERT_TRUE(h);
    // The double pole at √2 drops to one rational term with exponent 1, and the denominator left
    // for the logarithms holds x − √2 and x + √2 once each.
    ASSERT_EQ(h->terms.size(), 1u);
    EXPECT_EQ(h->terms[0].exponent, 1u);
    EXPECT_TRUE(kpoly_eq(h->log_denominator, kpoly_mul(k, lin, lin2)));
}

TEST(IntegrateRationalOverK, QuadraticRootsNeedSqrtField) {
    const NumberField k(quenlith::field::Rational{}, {mpq_class(-2), 0, 0, 1});  // Q(∛2)
    const KPoly split{NfElem{}, NfElem{mpq_class(-1)}, NfElem{mpq_class(1)}};  // x² − x
    // x² − x has the roots 0 and 1 even in Q, yet the call refuses, because the tag is Root and
    // not Sqrt.
    EXPECT_FALSE(kpoly_roots_quadratic(k, split, ConstantRadicals::Tag::Root, 2));
    auto r = kpoly_roots_quadratic(q_sqrt2(), KPoly{e(-2), e(0), e(1)}, ConstantRadicals::Tag::Sqrt, 2);
    ASSERT_TRUE(r);
    // The discriminant is 8 = (2√2)², so the roots are ±√2. The vectors are compared in order,
    // with the plus root first.
    EXPECT_EQ(*r, (std::vector<NfElem>{e(0, 1), e(0, -1)}));
    // x² − 2√2·x + 2 = (x − √2)² has one root twice: no answer.
    EXPECT_FALSE(kpoly_roots_quadratic(q_sqrt2(), KPoly{e(2), e(0, -2), e(1)}, ConstantRadicals::Tag::Sqrt, 2));
}

TEST(IntegrateLogTower, Refusals) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x, lx = t.log(x);
    DerivationLog log;
    auto non_log = integrate_log_tower(lx, {TowerGenerator::Exp, x, t.exp(x)}, x, p, log, &front_end::integrate);
    ASSERT_FALSE(non_log);
    EXPECT_EQ(non_log.error(), IntegrationError::not_implemented("integrate_log_tower called with non-Log level"));
    struct Case {
        ExprId f;
        std::string text;
    };
    // An exponent of 10^9 has to be refused from its value, before a coefficient is made for each
    // power. The last row is the first degree past the bound.
    const Case cases[] = {
        {t.f("sin", lx), "could not decompose sin(log(x)) as a polynomial in log(x)"},
        {t.mul(x, p.pow(lx, t.i(1000000000))), "could not decompose (x * log(x)^1000000000) as a polynomial in log(x)"},
        {t.mul(x, t.pw(lx, kMaxLogCaseDegree + 1)),
         "could not decompose (x * log(x)^" + std::to_string(kMaxLogCaseDegree + 1) + ") as a polynomial in log(x)"},
    };
    for (const auto& c : cases) {
        auto r = integrate_log_tower(c.f, t.log_gen(x), x, p, log, &front_end::integrate);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), IntegrationError::not_implemented(c.text));
    }
    // Refusals leave the caller's log untouched. This check has to come before the next call,
    // which succeeds and may add steps to the same log.
    EXPECT_TRUE(log.empty());
    // At the bound the polynomial part runs.
    auto at_bound = integrate_log_tower(t.mul(t.inv(x), t.pw(lx, kMaxLogCaseDegree)), t.log_gen(x), x, p, log, &front_end::integrate);
    ASSERT_TRUE(at_bound);
}

TEST(IntegrateLogTower, NonElementaryOnlyOverAField) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x, lx2 = t.pw(t.log(x), 2);
    auto root = [&](long a, long n) { return p.pow(t.i(a), p.rational_i64(1, n)); };
    // 1/(x + √2)·log(x)²: the top coefficient has the pole −√2, not a
    // constant multiple of 1/x.
    DerivationLog log;
    auto r = integrate_log_tower(t.mul(t.inv(t.add(x, t.sqrt(t.i(2)))), lx2), t.log_gen(x), x, p, log, &front_end::integrate);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IntegrationError::Kind::NonElementary);
    EXPECT_NE(r.error().message.find("log(x)^k dx: the top coefficient has a K-irrational pole"), std::string::npos);
    // √2 beside √8 and 4^(1/4) build moduli that factor over Q; a failed
    // search there proves nothing.
    const ExprId reducible[] = {
        t.add(x, t.add(t.sqrt(t.i(2)), t.sqrt(t.i(8)))),
        t.add(x, root(4, 4)),
    };
    for (ExprId den : reducible) {
        auto s = integrate_log_tower(t.mul(t.inv(den), lx2), t.log_gen(x), x, p, log, &front_end::integrate);
        // An answer or another kind of error is acceptable here; only the claim of a proof is not.
        if (!s) EXPECT_NE(s.error().kind, IntegrationError::Kind::NonElementary) << s.error().display();
    }
    // Radicals only in the constant factor skip the test.
    auto c = integrate_log_tower(t.mul(t.mul(t.sqrt(t.i(2)), t.log(x)), t.inv(t.add(x, t.i(1)))), t.log_gen(x), x,
                                 p, log, &front_end::integrate);
    if (!c) EXPECT_NE(c.error().kind, IntegrationError::Kind::NonElementary);
}

TEST(IntegrateLogTower, BaseRoutesOverQSqrt2) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x, s2 = t.sqrt(t.i(2));
    // log(x)/(x + √2)... too hard; the K-rational routes of the base field:
    const ExprId cases[] = {
        t.inv(t.add(x, s2)),                                  // a logarithm over K
        t.pw(t.add(x, t.mul(t.i(-1), s2)), -2),               // a rational part over K
        t.inv(t.add(t.pw(x, 2), t.i(-2))),                     // two logarithms at ±√2
    };
    for (ExprId f : cases) {
        DerivationLog log;
        auto r = integrate_base(f, x, std::nullopt, p, log, &front_end::integrate);
        ASSERT_TRUE(r) << r.error().display();
        // The antiderivative goes first and the integrand second. Its derivative is compared by
        // value, so the logarithms may be written in any equivalent form.
        EXPECT_TRUE(verify_by_f64_samples(*r, f, x, p)) << fmt_plain(p, *r);
    }
    // A guard refuses an antiderivative holding the generator.
    DerivationLog log;
    // The integral of 1/x is log(x), the guarded node itself. The refusal is NotImplemented rather
    // than NonElementary, because an answer exists and only falls outside what this call may
    // return.
    auto g = integrate_base(t.inv(x), x, t.log(x), p, log, &front_end::integrate);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().kind, IntegrationError::Kind::NotImplemented);
}

TEST(RischDispatcher, GivesUpListingTheGenerators) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x;
    const ExprId f = t.exp(t.pw(t.log(x), 2));
    auto r = risch_integrate(f, x, p, &front_end::integrate);
    ASSERT_FALSE(r);
    // The whole error is compared, so the listing order counts: the outer exp comes before the
    // log(x) inside it.
    EXPECT_EQ(r.error(), IntegrationError::not_implemented(
                             "Risch: generators [\"exp(log(x)^2)\", \"log(x)\"] involve interactions not yet supported "
                             "(Bronstein 2005, \u00a75.8\u20135.9, \u00a78)"));
    // No generator at all: two brackets.
    auto none = risch_integrate(t.f("sin", t.pw(x, 2)), x, p, &front_end::integrate);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().message.find("generators [] involve"), std::string::npos);
}

TEST(RadicalSubstStage, AppliesWithItsOwnStep) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x, ex = t.exp(x), e2x = t.exp(t.mul(t.i(2), x));
    // With v = 1 + e^x the first is the integral of √v, which is (2/3)·v^(3/2). With v = e^(2x) +
    // 3 the second is half the integral of v^(−1/3), which is (3/4)·v^(2/3).
    const ExprId cases[] = {
        t.mul(ex, t.sqrt(t.add(t.i(1), ex))),
        t.mul(e2x, p.pow(t.add(e2x, t.i(3)), p.rational_i64(-1, 3))),
    };
    for (ExprId f : cases) {
        auto r = risch_radical_over_exp_subst(f, x, p, &front_end::integrate);
        ASSERT_TRUE(r) << fmt_plain(p, f);
        // The stage reports one step that starts from the whole integrand, so steps of the
        // substituted integral must not show up in the result.
        ASSERT_EQ(r->steps.size(), 1u);
        EXPECT_EQ(r->steps[0].rule, "risch_radical_over_exp_subst");
        EXPECT_EQ(r->steps[0].before, f);
        EXPECT_TRUE(verify_by_f64_samples(r->value, f, x, p));
        // Through the dispatcher an earlier radical stage may answer first;
        // whichever does, the answer differentiates back in one step.
        auto d = risch_integrate(f, x, p, &front_end::integrate);
        ASSERT_TRUE(d);
        EXPECT_TRUE(verify_by_f64_samples(d->value, f, x, p));
        EXPECT_EQ(d->steps.size(), 1u);
    }
}

TEST(RadicalSubstStage, DoesNotApply) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x, ex = t.exp(x), r = t.add(t.i(1), ex);
    // The numerator 2^62 + 1 is odd, so the fraction does not reduce. With u^4 = 1 + e^x, the
    // power (1 + e^x)^big is u^(4·(2^62 + 1)/2) = u^(2^63 + 2), past the largest signed 64-bit
    // value 2^63 − 1.
    const ExprId big = p.rational_i64((std::int64_t{1} << 62) + 1, 2);
    const ExprId cases[] = {
        t.mul(t.sqrt(r), t.f("cbrt", r)),                                  // two radicals
        t.mul(t.log(x), t.sqrt(t.add(t.i(1), t.log(x)))),                  // a logarithm
        t.mul(t.exp(t.pw(x, 2)), t.sqrt(t.add(t.i(1), t.exp(t.pw(x, 2))))),  // exp(x²)
        t.mul(t.exp(t.mul(t.i(2), x)), t.sqrt(r)),                         // exp(x) and exp(2x)
        t.sqrt(t.add(t.pw(ex, 2), t.i(1))),                                // quadratic in exp(x)
        t.sqrt(t.add(x, ex)),                                              // x left in the radicand
        // (1 + e^x)^(1/4)·2^((1 + e^x)^(p/2)): the power of u would pass 64 bits.
        t.mul(p.pow(r, p.rational_i64(1, 4)), p.pow(t.i(2), p.pow(r, big))),
    };
    for (ExprId f : cases) EXPECT_FALSE(risch_radical_over_exp_subst(f, x, p, &front_end::integrate)) << fmt_plain(p, f);
}

TEST(RadicalSubstStage, SampleCheck) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x;
    // (log(x − 1))' = 1/(x − 1): NaN at 0.35 and 0.7, agreement at 1.3, 2.1.
    const ExprId xm1 = t.add(x, t.i(-1));
    EXPECT_TRUE(verify_by_f64_samples(t.log(xm1), t.inv(xm1), x, p));
    // The points without a value do not count for or against. At 1.3 the derivative 1/(x − 1) is
    // about 3.33 while 1/x is about 0.77, so the usable points expose the mismatch.
    EXPECT_FALSE(verify_by_f64_samples(t.log(xm1), t.inv(x), x, p));
    // The result is empty for sin, not a NaN, so it has to be tested before it is dereferenced.
    // The power 4^(1/2) is exactly 2 in a double, which allows the plain comparison below.
    EXPECT_FALSE(eval_f64_at(t.f("sin", x), x, 1.0, p));
    EXPECT_EQ(*eval_f64_at(p.pow(x, p.rational(1, 2)), x, 4.0, p), 2.0);
}
