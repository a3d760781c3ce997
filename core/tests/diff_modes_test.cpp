/*
 * Checks three ways of differentiating an expression, diff, diff_forward and grad, against finite
 * differences, hand-computed values and one another. Seeded random expressions from Gen go through
 * the modes, and the derivatives are evaluated by the interpreter at sample points, because equal
 * derivatives may come out as different expressions. Refusals count as results too: grad has to
 * fail with the error that diff gives. Further tests fix forward mode's own error texts, repeated
 * and absent variables, zero powers and the depth bound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "diff/diff.hpp"
#include "jit/interpreter.hpp"
#include "kernel/display.hpp"
#include "kernel/views.hpp"

using namespace quenlith;
using namespace quenlith::kernel;
using diff::DiffErrorKind;

namespace {

// Random expression source over x and y. The pool is held by reference and must outlive it. A
// single engine drives all draws, so an added or removed pick changes every expression generated
// after it.
struct Gen {
    ExprPool& pool;
    ExprId x, y;
    std::mt19937_64 rng;

    // Uniform in 0..n-1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    ExprId f(const char* n, ExprId a) { return pool.func(n, {a}); }
    // A positive expression built from u.
    ExprId positive(ExprId u) { return pool.add({pool.pow(u, pool.integer(2)), pool.integer(1)}); }

    // Builds expressions meant to be differentiable wherever they have a value. Depth 0 forces a
    // leaf and other levels stop with probability 1/5, so recursion ends. Number leaves are the
    // integers -3 to 3 and the thirds 1/3 to 5/3.
    ExprId expr(int depth) {
        if (depth == 0 || pick(5) == 0) {
            switch (pick(4)) {
                case 0: return x;
                case 1: return y;
                case 2: return pool.integer(pick(7) - 3);
                default: return pool.rational(pick(5) + 1, 3);
            }
        }
        ExprId a = expr(depth - 1);
        switch (pick(12)) {
            case 0: return pool.add({a, expr(depth - 1)});
            case 1: return pool.add({a, expr(depth - 1), expr(depth - 1)});
            case 2: return pool.mul({a, expr(depth - 1)});
            // The exponent is -1 a quarter of the time, otherwise 2 or 3. With -1 the base can
            // vanish at a sample point, which is why callers filter out missing and non-finite
            // values.
            case 3: return pool.pow(a, pool.integer(pick(4) == 0 ? -1 : 2 + pick(2)));
            // The base is a square plus one, hence at least 1, so the exponents 1/2 and -3/2 never
            // meet a negative or zero base. The log and sqrt case relies on the same bound.
            case 4: return pool.pow(positive(a), pool.rational(pick(2) == 0 ? 1 : -3, 2));
            case 5: return f(pick(2) ? "sin" : "cos", a);
            // The inner sine keeps the exponent in [-1, 1]; nested exponentials would otherwise
            // overflow quickly.
            case 6: return f("exp", f("sin", a));
            case 7: return f(pick(2) ? "log" : "sqrt", positive(a));
            case 8: return f(pick(2) ? "atan" : "tanh", a);
            case 9: return f(pick(2) ? "sinh" : "cosh", f("sin", a));
            // Half a sine lies in [-1/2, 1/2], which keeps tan away from its poles and asin away
            // from ±1, where its derivative is infinite. The acos case below uses half a cosine
            // likewise.
            case 10: return f(pick(2) ? "tan" : "asin", pool.mul({pool.rational(1, 2), f("sin", a)}));
            default: return f(pick(2) ? "erf" : "acos", pool.mul({pool.rational(1, 2), f("cos", a)}));
        }
    }

    // Expressions mixing in what differentiation treats apart: zero and
    // negative powers of undefined or refused bases, functions it refuses
    // for some variables or all, Landau terms, symbolic exponents,
    // piecewise values.
    ExprId edgy(int depth) {
        // Leaves come from expr(1), so ordinary subexpressions are mixed in with the awkward ones.
        if (depth == 0 || pick(6) == 0) return expr(1);
        ExprId a = edgy(depth - 1);
        // Thirteen cases are spelled out; 13, 14 and 15 fall to the default, making a plain sum
        // the likeliest choice at 3 in 16.
        switch (pick(16)) {
            case 0: return pool.pow(f("sinh", pool.integer(0)), pool.integer(pick(3) - 1));
            case 1: return pool.pow(pool.func("atan2", {a, pool.integer(2)}), pool.integer(0));
            case 2: return pool.pow(a, pool.integer(0));
            case 3: return pick(3) == 0 ? pool.big_o(a) : pool.pow(a, pick(2) ? y : pool.float_(0.5, 53));
            case 4: return pool.func("atan2", {a, pool.integer(2)});
            case 5: return pool.func("EllipticPi", {pick(2) ? x : pool.rational(1, 3), a, pool.rational(1, 2)});
            case 6: return pool.piecewise({{pool.lt(x, y), a}}, edgy(depth - 1));
            case 7: return pool.pow(pool.integer(0), pool.integer(-1));
            case 8: return f("sinh", a);
            case 9: return pool.func("g", {pool.integer(1)});
            // The numeric factor is 0, 1 or 2, so a third of these products carry an explicit zero
            // next to operands that may be refused or undefined.
            case 10: return pool.mul({a, edgy(depth - 1), pool.integer(pick(3))});
            case 11: return pool.pow(a, pool.integer(pick(3) - 1));
            case 12: return f(pick(2) ? "sin" : "tan", a);
            default: return pool.add({a, edgy(depth - 1)});
        }
    }
};

// Evaluates e with x and y bound, giving an empty optional where the interpreter has no value.
std::optional<double> at(const ExprPool& pool, ExprId e, ExprId x, ExprId y, double xv, double yv) {
    jit::Bindings b{{x, xv}, {y, yv}};
    return jit::eval_expr(e, b, pool);
}

}  // namespace

// The symbolic derivative is the reference: finite differences check it loosely, then forward mode
// and the gradient are held to it much more tightly, since they should differ from it only by
// rounding.
TEST(DiffModes, AgreeWithFiniteDifferencesAndWithEachOther) {
    ExprPool pool;
    Gen g{pool, pool.symbol("x", Domain::Real), pool.symbol("y", Domain::Real), std::mt19937_64(3)};
    std::uniform_real_distribution<double> pt(-1, 1);
    int checked = 0;
    for (int trial = 0; trial < 300; ++trial) {
        ExprId e = g.expr(4);
        auto d = diff::diff(e, g.x, pool);
        ASSERT_TRUE(d) << display(pool, e) << ": " << d.error().display();
        // Not asserted, because forward mode refuses some functions that Gen produces, such as
        // tan; it is compared below only where it succeeded.
        auto fw = diff::diff_forward(e, g.x, pool);
        std::vector<ExprId> vars{g.x, g.y};
        auto gr = diff::grad(e, vars, pool);
        ASSERT_TRUE(gr) << display(pool, e);
        auto dy = diff::diff(e, g.y, pool);
        ASSERT_TRUE(dy);
        for (int k = 0; k < 3; ++k) {
            // Points are drawn before anything can skip the sample, so skipped samples do not
            // shift the later random expressions.
            double xv = pt(g.rng), yv = pt(g.rng);
            const double h = 1e-5;
            auto f1 = at(pool, e, g.x, g.y, xv + h, yv), f2 = at(pool, e, g.x, g.y, xv - h, yv);
            auto f3 = at(pool, e, g.x, g.y, xv + 2 * h, yv), f4 = at(pool, e, g.x, g.y, xv - 2 * h, yv);
            auto dv = at(pool, d->value, g.x, g.y, xv, yv);
            if (!f1 || !f2 || !f3 || !f4 || !dv) continue;
            // An infinity or NaN among the samples makes their sum non-finite, so one test covers
            // all five. Very steep points are dropped as well, since the difference quotient is
            // unreliable there.
            if (!std::isfinite(*f1 + *f2 + *f3 + *f4 + *dv) || std::fabs(*dv) > 1e4) continue;
            // Four-point central difference with error of order h^4. For x^3 the near difference
            // is 6x²h + 2h³ and the far one 12x²h + 16h³; eight times the first minus the second
            // is 36x²h, and dividing by 12h gives exactly 3x².
            const double fd = (8 * (*f1 - *f2) - (*f3 - *f4)) / (12 * h);
            // The sampled values enter the scale because their rounding errors are divided by h: a
            // value near 1e6 is rounded by about 1e-10, which becomes about 1e-5 in the quotient.
            const double scale = 1 + std::fabs(*dv) + std::fabs(*f1) + std::fabs(*f3) + std::fabs(*f4);
            EXPECT_NEAR(*dv, fd, 1e-4 * scale) << display(pool, e) << " at " << xv << ", " << yv;
            const double tol = 1e-9 * (1 + std::fabs(*dv));
            if (fw) EXPECT_NEAR(*at(pool, fw->value, g.x, g.y, xv, yv), *dv, tol) << display(pool, e);
            EXPECT_NEAR(*at(pool, (*gr)[0], g.x, g.y, xv, yv), *dv, tol) << display(pool, e);
            auto dyv = at(pool, dy->value, g.x, g.y, xv, yv);
            // The filters above looked only at the derivative by x, so the one by y may still be
            // missing or infinite here.
            if (dyv && std::isfinite(*dyv))
                EXPECT_NEAR(*at(pool, (*gr)[1], g.x, g.y, xv, yv), *dyv, 1e-9 * (1 + std::fabs(*dyv)));
            ++checked;
        }
    }
    // Of at most 900 samples, enough must survive the skips for the agreement to mean something.
    EXPECT_GT(checked, 400);
}

TEST(DiffModes, ForwardMode) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
    auto r = diff::diff_forward(x, x, pool);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->steps[0].rule, "diff_forward");
    EXPECT_EQ(r->steps[0].before, x);
    EXPECT_EQ(r->steps[0].after, r->value);
    // Returns the error text, or "ok" on an unexpected success so that the comparison fails with a
    // readable value.
    auto bad = [&](ExprId e) {
        auto q = diff::diff_forward(e, x, pool);
        EXPECT_FALSE(q);
        return q ? std::string("ok") : q.error().display();
    };
    EXPECT_EQ(bad(pool.pow(x, y)), "diff_forward: non-integer exponent");
    EXPECT_EQ(bad(pool.pow(x, pool.float_(2.5, 53))), "diff_forward: non-integer exponent");
    EXPECT_EQ(bad(pool.func("tan", {x})), "diff_forward: unknown function 'tan'");
    // Forward mode visits the base even under a zero exponent, so the unknown function is still
    // reported.
    EXPECT_EQ(bad(pool.pow(pool.func("f", {x}), pool.integer(0))), "diff_forward: unknown function 'f'");
    // Refusal goes by the function's name, not by dependence: neither argument contains x.
    EXPECT_EQ(bad(pool.func("atan2", {y, y})), "diff_forward: unknown function 'atan2'");
    // The Landau error keeps diff's wording, without the diff_forward prefix.
    EXPECT_EQ(bad(pool.big_o(x)), "cannot differentiate a Landau O term");
    // The first error in depth-first order wins.
    EXPECT_EQ(bad(pool.add({pool.func("g", {x}), pool.pow(x, y)})),
              std::string(pool.func("g", {x}) < pool.pow(x, y) ? "diff_forward: unknown function 'g'"
                                                               : "diff_forward: non-integer exponent"));
    // Piecewise branches are differentiated, conditions unchanged.
    ExprId pw = pool.piecewise({{pool.lt(x, pool.integer(0)), pool.mul({pool.integer(-1), x})}},
                               pool.pow(x, pool.integer(2)));
    auto p = diff::diff_forward(pw, x, pool);
    ASSERT_TRUE(p);
    // One point on each side of the condition: at -2 the branch -x gives -1, at 3 the default x²
    // gives 6.
    for (double xv : {-2.0, 3.0}) {
        jit::Bindings b{{x, xv}};
        EXPECT_DOUBLE_EQ(*jit::eval_expr(p->value, b, pool), xv < 0 ? -1.0 : 2 * xv);
    }
    // Rational exponents are accepted, despite the wording "non-integer exponent" used for the
    // symbolic and floating ones above.
    EXPECT_TRUE(diff::diff_forward(pool.pow(x, pool.rational(1, 2)), x, pool));
}

TEST(DiffModes, Gradient) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
    // The entries follow the variable list, so a repeated x gets its own entry and z, absent from
    // the product, gets zero. At x = 2, y = 5 the four values are 5, 2, 5 and 0.
    auto g = diff::grad(pool.mul({x, y}), std::vector<ExprId>{x, y, x, pool.symbol("z", Domain::Real)}, pool);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 4u);
    jit::Bindings b{{x, 2.0}, {y, 5.0}};
    EXPECT_EQ(*jit::eval_expr((*g)[0], b, pool), 5.0);
    EXPECT_EQ(*jit::eval_expr((*g)[1], b, pool), 2.0);
    EXPECT_EQ((*g)[2], (*g)[0]);
    EXPECT_EQ(*jit::eval_expr((*g)[3], b, pool), 0.0);
    EXPECT_TRUE(diff::grad(x, std::vector<ExprId>{}, pool)->empty());
    // The node is interned directly so that it holds x twice; both occurrences must add their
    // contribution, 1 + 1 = 2.
    auto twice = diff::grad(pool.intern(Add{{x, x}}), std::vector<ExprId>{x}, pool);
    EXPECT_EQ(*jit::eval_expr((*twice)[0], b, pool), 2.0);
    // What diff refuses, grad refuses with the same error.
    for (ExprId e : {pool.pow(x, y), pool.func("f", {x}), pool.big_o(x)}) {
        auto r = diff::grad(e, std::vector<ExprId>{x, y}, pool);
        auto d = diff::diff(e, x, pool);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), d.error());
    }
    // Constructs beyond the seven table functions get diff's derivative.
    ExprId two = pool.integer(2);
    for (ExprId e : {pool.func("sinh", {pool.mul({two, x})}), pool.func("erf", {pool.mul({x, y})}),
                     pool.func("EllipticF", {x, pool.rational(1, 3)}), pool.func("heaviside", {y}),
                     pool.piecewise({{pool.lt(x, y), pool.pow(x, pool.integer(3))}}, pool.mul({x, y})),
                     pool.pow(pool.func("sinh", {x}), pool.integer(2))}) {
        auto r = diff::grad(e, std::vector<ExprId>{x, y}, pool);
        ASSERT_TRUE(r) << display(pool, e);
        for (int k = 0; k < 2; ++k) {
            auto d = diff::diff(e, k == 0 ? x : y, pool);
            ASSERT_TRUE(d);
            jit::Bindings bb{{x, 0.3}, {y, 0.7}};
            auto gv = jit::eval_expr((*r)[k], bb, pool), dv = jit::eval_expr(d->value, bb, pool);
            // Having no value must also agree between the two, so the comparison below runs only
            // when both have one.
            ASSERT_EQ(gv.has_value(), dv.has_value()) << display(pool, e);
            if (gv) EXPECT_NEAR(*gv, *dv, 1e-12) << display(pool, e);
        }
    }
}

// Whatever the input, each gradient entry is the symbolic derivative by that
// entry's variable, and where a derivative is refused the gradient is
// refused with the error of the first variable refused.
TEST(DiffModes, GradientIsTheDerivativeForEveryInput) {
    ExprPool pool;
    Gen g{pool, pool.symbol("x", Domain::Real), pool.symbol("y", Domain::Real), std::mt19937_64(11)};
    const ExprId z = pool.symbol("z", Domain::Real);
    int values = 0, errors = 0, compared = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const ExprId e = g.edgy(4);
        // A subexpression and a number stand as variables too: to the
        // derivative they are constants.
        const std::vector<ExprId> kids = children(pool, e);
        // A leaf has no children, so the number 3 takes the place of the subexpression.
        const ExprId sub = kids.empty() ? pool.integer(3) : kids[0];
        const std::vector<ExprId> vars{g.x, g.y, z, sub, g.x};
        std::vector<ExprId> want;
        std::optional<diff::DiffError> refused;
        // Stops at the first refusal, which is the error grad must report. The list in want is
        // complete only if no variable was refused, and the refused branch leaves the trial before
        // indexing it.
        for (ExprId v : vars) {
            auto d = diff::diff(e, v, pool);
            if (!d) {
                refused = d.error();
                break;
            }
            want.push_back(d->value);
        }
        auto got = diff::grad(e, vars, pool);
        if (refused) {
            ++errors;
            ASSERT_FALSE(got) << display(pool, e);
            EXPECT_EQ(got.error(), *refused) << display(pool, e);
            continue;
        }
        ++values;
        ASSERT_TRUE(got) << display(pool, e) << ": " << got.error().display();
        ASSERT_EQ(got->size(), vars.size());
        EXPECT_EQ((*got)[4], (*got)[0]);
        // Gen never produces z, so its entry must be the zero node itself, not merely something
        // that evaluates to zero.
        EXPECT_EQ((*got)[2], pool.integer(0)) << display(pool, e);
        EXPECT_EQ((*got)[3], want[3]) << display(pool, e);
        for (std::size_t k : {0, 1}) {
            // Identical ids need no evaluation, so compared counts only entries whose form differs
            // from diff's.
            if ((*got)[k] == want[k]) continue;
            // Where the derivative has a value, the entry has the same one.
            // (The derivative keeps forms like 0 * 0^-2 from an undefined
            // constant that the adjoints never multiply in.)
            for (double xv : {0.3, -0.8}) {
                jit::Bindings b{{g.x, xv}, {g.y, 0.6}, {z, 1.7}};
                auto gv = jit::eval_expr((*got)[k], b, pool), dv = jit::eval_expr(want[k], b, pool);
                // The check runs one way: where diff's form has no finite value, nothing is
                // required of the gradient.
                if (!dv || !std::isfinite(*dv)) continue;
                ASSERT_TRUE(gv && std::isfinite(*gv)) << display(pool, e) << " by " << display(pool, vars[k])
                                                      << ": " << display(pool, (*got)[k]) << " vs "
                                                      << display(pool, want[k]);
                EXPECT_NEAR(*gv, *dv, 1e-9 * (1 + std::fabs(*dv))) << display(pool, e);
                ++compared;
            }
        }
    }
    // These floors ensure that the generator reaches successes, refusals and differing forms often
    // enough; otherwise a branch above could pass without being run.
    EXPECT_GT(values, 100);
    EXPECT_GT(errors, 40);
    EXPECT_GT(compared, 20);
}

TEST(DiffModes, GradientOfAZeroPowerIsZero) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
    const ExprId zero = pool.integer(0);
    for (ExprId base : {pool.func("sinh", {zero}), pool.func("atan2", {zero, pool.integer(2)}), pool.big_o(x),
                        pool.pow(x, y)}) {
        // Interning Pow directly puts a node with exponent 0 before grad whatever pool.pow does
        // with one. Bases such as x^y and the Landau term are refused on their own, yet under a
        // zero exponent they must yield zero entries and no error.
        auto g = diff::grad(pool.intern(Pow{base, zero}), std::vector<ExprId>{x, y}, pool);
        ASSERT_TRUE(g) << display(pool, base);
        EXPECT_EQ(*g, (std::vector<ExprId>{zero, zero})) << display(pool, base);
    }
}

// The depth bound counts the path down to a node, not the siblings waiting
// beside it: a flat sum wider than the bound, and a product holding one, are
// shallow, while a chain one node past the bound is refused by every mode.
TEST(DiffModes, WideExpressionsAreShallowDeepChainsAreRefused) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
    const std::size_t width = diff::kMaxDiffDepth + 1;
    std::vector<ExprId> terms;
    for (std::size_t k = 1; k <= width; ++k)
        terms.push_back(pool.mul({pool.integer(static_cast<long>(k % 7) + 1),
                                  pool.func("sin", {pool.add({x, pool.integer(static_cast<long>(k))})})}));
    const ExprId sum = pool.add(std::move(terms));
    // The 40 factors are x + 1/8 up to x + 5, giving a product of 41 factors with the wide sum
    // among them.
    constexpr int kLinear = 40;
    std::vector<ExprId> factors{sum};
    for (int i = 1; i <= kLinear; ++i) factors.push_back(pool.add({x, pool.rational(i, 8)}));
    const ExprId product = pool.mul(std::move(factors));

    // The term-wise derivatives, summed in doubles.
    auto sum_at = [&](double xv, bool derivative) {
        // The sum of absolute terms is kept beside the sum itself because sines of mixed sign
        // cancel: rounding error follows the size of the terms, not that of the result.
        double s = 0, scale = 0;
        for (std::size_t k = 1; k <= width; ++k) {
            const double c = static_cast<double>(k % 7 + 1), a = xv + static_cast<double>(k);
            const double t = derivative ? c * std::cos(a) : c * std::sin(a);
            s += t;
            scale += std::abs(t);
        }
        return std::pair{s, scale};
    };
    // Uses the logarithmic derivative: with S the sum and L the product of linear factors, (S·L)'
    // = L·(S' + S·Σ 1/(x + i/8)). It divides by each factor, so none may be zero.
    auto product_derivative_at = [&](double xv) {
        double lin = 1, inv = 0;
        for (int i = 1; i <= kLinear; ++i) {
            lin *= xv + i / 8.0;
            inv += 1 / (xv + i / 8.0);
        }
        const auto [s, s_scale] = sum_at(xv, false);
        const auto [ds, ds_scale] = sum_at(xv, true);
        return std::pair{lin * (ds + s * inv), std::abs(lin) * (ds_scale + s_scale * inv)};
    };

    std::mt19937_64 rng(59);
    // With x at least 0.1 the smallest factor is 0.225, which keeps the reciprocals above finite.
    std::uniform_real_distribution<double> point(0.1, 1.5);
    for (const auto& [e, is_sum] : {std::pair{sum, true}, std::pair{product, false}}) {
        auto symbolic = diff::diff(e, x, pool);
        ASSERT_TRUE(symbolic) << symbolic.error().display();
        auto forward = diff::diff_forward(e, x, pool);
        ASSERT_TRUE(forward) << forward.error().display();
        auto gradient = diff::grad(e, std::vector<ExprId>{x}, pool);
        ASSERT_TRUE(gradient) << gradient.error().display();
        for (int trial = 0; trial < 3; ++trial) {
            const double xv = point(rng);
            const auto [want, scale] = is_sum ? sum_at(xv, true) : product_derivative_at(xv);
            for (ExprId d : {symbolic->value, forward->value, (*gradient)[0]}) {
                const auto got = at(pool, d, x, y, xv, 0);
                ASSERT_TRUE(got);
                EXPECT_NEAR(*got, want, 1e-12 * scale) << "x = " << xv;
            }
        }
    }

    ExprId chain = x;
    // Wrapping x in kMaxDiffDepth sines makes a path of kMaxDiffDepth + 1 nodes, the shortest
    // chain that must be refused.
    for (std::size_t i = 0; i < diff::kMaxDiffDepth; ++i) chain = pool.func("sin", {chain});
    auto symbolic = diff::diff(chain, x, pool);
    ASSERT_FALSE(symbolic);
    EXPECT_EQ(symbolic.error().kind, DiffErrorKind::TooDeep);
    auto forward = diff::diff_forward(chain, x, pool);
    ASSERT_FALSE(forward);
    EXPECT_EQ(forward.error().kind, DiffErrorKind::TooDeep);
    auto gradient = diff::grad(chain, std::vector<ExprId>{x}, pool);
    ASSERT_FALSE(gradient);
    EXPECT_EQ(gradient.error().kind, DiffErrorKind::TooDeep);
}
