/*
 * Checks the rules behind the Laplace, Z and Fourier transforms on expressions assembled by hand
 * in an ExprPool. Expressions are compared by id, so both sides must come from the same pool and
 * be in the same form; that is why expected values are usually passed through simp, and in the
 * Fourier tests through canonical_rebuild. The rest pins down limits: recursion depth, the largest
 * power, degree overflow, and the exact message for each input a table cannot handle.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "simplify/engine.hpp"
#include "transform/fourier.hpp"
#include "transform/laplace.hpp"
#include "transform/ztransform.hpp"

using namespace quenlith::transform;
using namespace quenlith::kernel;

namespace {

// p has to stay the first member: the symbols below are created from it, and members are
// initialized in the order of their declaration.
struct Fixture {
    ExprPool p;
    ExprId t = p.symbol("t", Domain::Real);
    ExprId s = p.symbol("s", Domain::Real);
    ExprId x = p.symbol("x", Domain::Real);
    ExprId z = p.symbol("z", Domain::Real);
    ExprId n = p.symbol("n", Domain::Real);
    ExprId f0 = p.symbol("f0", Domain::Real);
    ExprId big_f = p.symbol("F", Domain::Real);
    ExprId i(std::int64_t k) { return p.integer_i64(k); }
    ExprId simp(ExprId e) { return quenlith::simplify::simplify(e, p).value; }
};

}  // namespace

TEST(TransformLaplace, DerivativeRuleDropsZeroInitialValues) {
    Fixture f;
    auto& p = f.p;
    const ExprId one_term[] = {f.f0};
    // The full rule is s^2·F - s·f(0) - f'(0). Only the first initial value is passed, so the last
    // term is absent and not an error.
    const ExprId want = f.simp(p.add({p.mul({p.pow(f.s, f.i(2)), f.big_f}), p.mul({f.i(-1), f.s, f.f0})}));
    EXPECT_EQ(laplace_derivative_rule(p, f.big_f, f.s, 2, one_term), want);
    const ExprId zeros[] = {f.i(0), f.i(0)};
    EXPECT_EQ(laplace_derivative_rule(p, f.big_f, f.s, 2, zeros), f.simp(p.add({p.mul({p.pow(f.s, f.i(2)), f.big_f})})));
    // Order 0 needs no initial values and reduces to F after simplification.
    EXPECT_EQ(laplace_derivative_rule(p, f.big_f, f.s, 0, {}), f.simp(p.add({p.mul({p.pow(f.s, f.i(0)), f.big_f})})));
}

TEST(TransformLaplace, DepthLimitAndPowerBound) {
    Fixture f;
    auto& p = f.p;
    // The depth is passed in directly, so the limit can be tested with a plain constant: 32 is the
    // last depth accepted.
    EXPECT_EQ(laplace_transform_rec(p, f.i(5), f.t, f.s, 33).error(), LaplaceError::no_rule(too_deep_text()));
    EXPECT_TRUE(laplace_transform_rec(p, f.i(5), f.t, f.s, 32).has_value());
    EXPECT_EQ(laplace_transform(p, p.pow(f.t, f.i(1001)), f.t, f.s).error(),
              LaplaceError::no_rule("power above 1000: 1001"));
    EXPECT_TRUE(laplace_transform(p, p.pow(f.t, f.i(1000)), f.t, f.s).has_value());
}

TEST(TransformZ, ShiftTheorems) {
    Fixture f;
    auto& p = f.p;
    const ExprId big_x = p.symbol("X", Domain::Real);
    const ExprId raw = p.mul({big_x, f.i(1)});
    // A delay of 0 hands back the very same node; even the factor 1 in raw is not simplified away.
    EXPECT_EQ(z_delay_theorem(p, raw, f.z, 0), raw);
    EXPECT_EQ(z_delay_theorem(p, big_x, f.z, 3), f.simp(p.mul({p.pow(f.z, f.i(-3)), big_x})));
    const ExprId x0[] = {f.f0};
    // Advancing by 2 gives z^2·X - z^2·x(0) - z·x(1). With one initial value supplied, the term in
    // x(1) is left out.
    EXPECT_EQ(z_advance_theorem(p, big_x, f.z, 2, x0),
              f.simp(p.add({p.mul({p.pow(f.z, f.i(2)), big_x}), p.mul({f.i(-1), p.pow(f.z, f.i(2)), f.f0})})));
    // 2^40 does not fit in 32 bits, so the message also shows that the exponent is not narrowed
    // before it is compared with 1000.
    EXPECT_EQ(z_transform(p, p.mul({f.i(2), p.pow(f.n, p.integer_big(mpz_class(1) << 40))}), f.n, f.z).error(),
              ZTransformError::no_rule("power above 1000: 1099511627776"));
}

TEST(TransformZ, PartialFractionTermTable) {
    Fixture f;
    auto& p = f.p;
    // Builds num/den^k as a product with a negative power, leaving it unsimplified.
    auto over = [&](ExprId num, ExprId den, std::int64_t k) { return p.mul({num, p.pow(den, f.i(-k))}); };
    const ExprId zm2 = p.add({f.z, f.i(-2)});
    struct Case {
        ExprId w;
        const char* error;  // nullptr: succeeds
    };
    // The table covers A·z over a power of a linear factor and simple complex pole pairs. z/(z -
    // 2) is the transform of 2^n, and higher orders of that pole are accepted up to the power
    // limit. A pole at 0 or a numerator of another degree has no entry. For z^2 + a the sign of
    // the discriminant -4a is unknown, so the kind of pole cannot be decided.
    const Case cases[] = {
        {over(f.z, zm2, 1), nullptr},
        {over(f.z, zm2, 2), nullptr},
        {over(f.z, zm2, 3), nullptr},
        {over(f.z, zm2, 7), nullptr},
        {over(f.z, zm2, 1001), "power above 1000: 1001"},
        {over(f.z, f.z, 3), "A·z/z^3 term has no causal-sequence inverse in the table"},
        {over(f.z, f.z, 1), "A·z/z term reduces to a Kronecker delta (no discrete-impulse primitive)"},
        {over(f.z, f.z, 2), "A·z/z² term has no causal-sequence inverse in the table"},
        {p.pow(zm2, f.i(-1)), "numerator power of z (0) not in the table (expected A·z)"},
        {over(p.pow(f.z, f.i(2)), zm2, 1), "numerator power of z (2) not in the table (expected A·z)"},
        {over(f.z, p.add({p.mul({f.i(2), f.z}), f.i(-1)}), 1), "non-monic linear denominator"},
        {over(f.z, p.add({p.pow(f.z, f.i(3)), f.i(1)}), 1),
         "denominator factor of degree 3 (only linear poles are tabulated): (z^3 + 1)"},
        {over(f.z, p.add({p.mul({f.i(2), p.pow(f.z, f.i(2))}), f.i(1)}), 1),
         "non-monic / non-quadratic denominator: (1 + (2 * z^2))"},
        {over(p.add({f.z, f.i(1)}), p.add({p.pow(f.z, f.i(2)), f.i(1)}), 1),
         "complex-pole numerator not of the form P·z² + Q·z: (z + 1)"},
        {over(f.z, p.add({p.pow(f.z, f.i(2)), f.i(1)}), 2),
         "repeated complex-conjugate pole of order 2 (only k = 1 is tabulated)"},
        {over(p.pow(f.z, f.i(2)), p.add({p.pow(f.z, f.i(2)), p.symbol("a", Domain::Real)}), 1),
         "quadratic denominator with non-literal discriminant: (z^2 + a)"},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        auto r = inverse_z_partial_fractions(p, cases[k].w, f.z, f.n);
        if (cases[k].error == nullptr) {
            EXPECT_TRUE(r.has_value()) << k;
        } else {
            ASSERT_FALSE(r.has_value()) << k;
            // The row index in the output identifies the case, as the rows carry no names.
            EXPECT_EQ(r.error(), ZTransformError::cannot_invert(cases[k].error)) << k << " " << r.error().display();
        }
    }
    // A constant has no pole at all and is turned down before the pole table applies.
    EXPECT_EQ(inverse_z_partial_fractions(p, f.i(3), f.z, f.n).error(),
              ZTransformError::cannot_invert("constant term 3 (Kronecker delta δ[n] — no discrete-impulse primitive)"));
}

TEST(TransformDegree, DeepAndSharedProductsAndOverflow) {
    Fixture f;
    auto& p = f.p;
    // A product nested 100000 deep: no recursion on its depth.
    ExprId e = f.s;
    // The added factors are constants, so the degree in s stays 1 however deep the nesting gets.
    for (int k = 0; k < 100000; ++k) e = p.mul({e, f.i(2)});
    EXPECT_EQ(monomial_degree(p, e, f.s), 1u);
    EXPECT_EQ(polynomial_degree(p, p.add({e, f.i(1)}), f.s), 1u);
    // Each level squares the one below: 2^62 as a degree, shared nodes walked once.
    ExprId sq = f.s;
    // Both factors are the same node. A walk that visited it once for each use would take about
    // 2^62 steps, so this finishes only if results are remembered.
    for (int k = 0; k < 62; ++k) sq = p.mul({sq, sq});
    EXPECT_EQ(monomial_degree(p, sq, f.s), std::uint64_t{1} << 62);
    // This exponent is 2^64 - 1, the largest 64-bit value. One more factor s would wrap the sum to
    // 0, so the degree is reported as unknown.
    ExprId big = p.pow(f.s, p.integer_big(mpz_class("18446744073709551615")));
    EXPECT_EQ(monomial_degree(p, p.mul({big, f.s}), f.s), std::nullopt);
    // The cofactor is what remains beside s^2. The degree has to match exactly, so 3s has none for
    // degree 2.
    EXPECT_EQ(monomial_cofactor(p, p.mul({f.i(3), p.pow(f.s, f.i(2))}), f.s, 2), f.i(3));
    EXPECT_EQ(monomial_cofactor(p, p.mul({f.i(3), f.s}), f.s, 2), std::nullopt);
}

TEST(TransformFourier, CanonicalRebuildTable) {
    Fixture f;
    auto& p = f.p;
    const ExprId x = f.x, y = p.symbol("y", Domain::Real), m1 = f.i(-1), one = f.i(1);
    const ExprId neg_x = p.mul({m1, x});
    struct Case {
        ExprId in, want;
    };
    // A sign is dropped only where the function is even: even powers, diracdelta and abs. It stays
    // in odd and fractional powers, exp and sin. The exponent 2^70 is even as well, but such a
    // large one is left as it is.
    const Case cases[] = {
        {p.mul({one, x}), x},
        {p.mul({one, one}), one},
        {p.pow(neg_x, f.i(2)), p.pow(x, f.i(2))},
        {p.pow(neg_x, f.i(-2)), p.pow(x, f.i(-2))},
        {p.pow(neg_x, f.i(3)), p.pow(neg_x, f.i(3))},
        {p.pow(neg_x, p.rational(1, 2)), p.pow(neg_x, p.rational(1, 2))},
        {p.pow(neg_x, p.integer_big(mpz_class(1) << 70)), p.pow(neg_x, p.integer_big(mpz_class(1) << 70))},
        {p.pow(one, y), one},
        {p.func("exp", {f.i(0)}), one},
        {p.func("exp", {neg_x}), p.func("exp", {neg_x})},
        {p.func("diracdelta", {neg_x}), p.func("diracdelta", {x})},
        {p.func("abs", {p.mul({m1, f.i(2), x})}), p.func("abs", {p.mul({f.i(2), x})})},
        {p.func("sin", {neg_x}), p.func("sin", {neg_x})},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(canonical_rebuild(p, cases[k].in), cases[k].want) << k << " " << display(p, cases[k].in);
    // Terms stored out of order come back sorted.
    const ExprId unsorted = p.intern(quenlith::kernel::Add{{y, x}});
    EXPECT_EQ(canonical_rebuild(p, unsorted), p.add({x, y}));
    // The branch keeps its factor 1, which shows that the rebuild returns a piecewise node whole
    // without descending into it.
    const ExprId pw = p.piecewise({{p.lt(x, one), p.mul({one, x})}}, one);
    EXPECT_EQ(canonical_rebuild(p, pw), pw);
}

TEST(TransformFourier, CanonicalRebuildOfDeepExpressionDoesNotRecurse) {
    Fixture f;
    auto& p = f.p;
    ExprId e = f.x;
    // Each level carries a redundant factor 1 that the rebuild must remove, so the work reaches
    // down to the innermost node. A recursive walk this deep could exhaust the stack.
    for (int k = 0; k < 100000; ++k) e = p.func("sin", {p.mul({f.i(1), e})});
    ExprId want = f.x;
    for (int k = 0; k < 100000; ++k) want = p.func("sin", {want});
    EXPECT_EQ(canonical_rebuild(p, e), want);
}

TEST(TransformFourier, DerivativeRuleAndDepth) {
    Fixture f;
    auto& p = f.p;
    const ExprId xi = p.symbol("xi", Domain::Real);
    // Differentiating twice multiplies the transform by (2πi·xi)^2. The expected value takes both
    // normalizing steps because ids match only for identical forms.
    const ExprId want = canonical_rebuild(p, f.simp(p.mul({p.pow(p.mul({two_pi_i(p), xi}), f.i(2)), f.big_f})));
    EXPECT_EQ(fourier_derivative_rule(p, f.big_f, xi, 2), want);
    // Order 0 returns the transform itself, without a factor to the power 0.
    EXPECT_EQ(fourier_derivative_rule(p, f.big_f, xi, 0), f.big_f);
    // The depth limit is the same as for Laplace: 32 passes and 33 is refused.
    EXPECT_EQ(fourier_transform_rec(p, f.i(5), f.x, xi, 33).error(), FourierError::no_rule(too_deep_text()));
    EXPECT_TRUE(fourier_transform_rec(p, f.i(5), f.x, xi, 32).has_value());
}
