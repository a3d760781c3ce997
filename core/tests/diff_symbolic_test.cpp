/*
 * Checks symbolic differentiation by the rule names and nodes in the step log, by comparing
 * interned expression ids, and by numbers from central differences or closed forms. An expression
 * is built in the pool of an Fx, differentiated through diff::diff or a sibling entry point, and
 * its result is read from that same pool, because an id has meaning only in the pool that made it.
 * Non-commutative products are evaluated with 2x2 matrices in place of their symbols, since plain
 * numbers could not show a swapped factor.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

#include "diff/diff.hpp"
#include "jit/interpreter.hpp"
#include "kernel/display.hpp"

using namespace quenlith;
using namespace quenlith::kernel;
using diff::DiffErrorKind;

namespace {

// Members are initialised in declaration order, so pool has to stay ahead of the symbols interned
// from it. A test that needs a different interning order makes a second Fx instead of reusing the
// first.
struct Fx {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId y = pool.symbol("y", Domain::Real);
    ExprId n = pool.symbol("n", Domain::Real);
    ExprId m = pool.symbol("m", Domain::Real);
    ExprId I(int k) { return pool.integer(k); }
    ExprId f(const char* name, std::vector<ExprId> a) { return pool.func(name, std::move(a)); }

    // A failed diff is recorded as a test failure and gives an empty list, so the caller's
    // comparison fails as well and no step is read from an error.
    std::vector<std::string> rules(ExprId e, ExprId var) {
        auto r = diff::diff(e, var, pool);
        EXPECT_TRUE(r) << (r ? "" : r.error().display());
        std::vector<std::string> out;
        if (r)
            for (const auto& s : r->steps) out.emplace_back(s.rule);
        return out;
    }
    // An unexpected success returns TooDeep, a kind that no caller compares against, so the
    // caller's check fails too. In that case, name keeps its earlier value.
    DiffErrorKind error(ExprId e, ExprId var, std::string* name = nullptr) {
        auto r = diff::diff(e, var, pool);
        EXPECT_FALSE(r);
        if (r) return DiffErrorKind::TooDeep;
        if (name) *name = r.error().name;
        return r.error().kind;
    }
    // The first steps, up to the final simplification.
    std::vector<std::string> head(ExprId e, ExprId var, std::size_t k) {
        auto v = rules(e, var);
        // Cuts only when the log is longer than k. An unconditional resize would pad a short log
        // with empty strings.
        if (v.size() > k) v.resize(k);
        return v;
    }
};

using V = std::vector<std::string>;

}  // namespace

TEST(DiffSymbolic, StepLogs) {
    Fx t;
    EXPECT_EQ(t.head(t.x, t.x, 1), V{"diff_identity"});
    EXPECT_EQ(t.head(t.y, t.x, 1), V{"diff_const"});
    EXPECT_EQ(t.head(t.pool.rational(2, 3), t.x, 1), V{"diff_const"});
    // Operands are logged before the rule that combines them: x gives diff_identity, y gives
    // diff_const, and product_rule follows.
    EXPECT_EQ(t.head(t.pool.mul({t.x, t.y}), t.x, 3), (V{"diff_identity", "diff_const", "product_rule"}));
    EXPECT_EQ(t.head(t.f("tan", {t.x}), t.x, 2), (V{"diff_identity", "diff_primitive_registry"}));
    EXPECT_EQ(t.head(t.pool.pow(t.x, t.pool.rational(1, 2)), t.x, 2), (V{"diff_identity", "power_rule"}));
    // sin(x)*sin(x): the second factor is served by the memo.
    ExprId s = t.f("sin", {t.x});
    // The log reaches product_rule in third place only if s is differentiated once. A second visit
    // to s would add steps and push it further back.
    EXPECT_EQ(t.head(t.pool.intern(Mul{{s, s}}), t.x, 3), (V{"diff_identity", "diff_sin", "product_rule"}));
    // f(x)^0 needs no derivative of its base.
    EXPECT_EQ(t.head(t.pool.pow(t.f("f", {t.x}), t.I(0)), t.x, 1), V{"power_rule_n0"});
    // Comparisons and quantified formulas count as constants, even though x occurs in them.
    for (ExprId e : {t.pool.lt(t.x, t.I(1)), t.pool.forall(t.x, t.pool.gt(t.x, t.I(0)))})
        EXPECT_EQ(t.head(e, t.x, 1), V{"diff_const"});
}

TEST(DiffSymbolic, RawShapes) {
    Fx t;
    auto r = diff::diff(t.f("tan", {t.x}), t.x, t.pool);
    ASSERT_TRUE(r);
    // The registry's step carries tan's rule before any simplification.
    ExprId expected = t.pool.mul({t.pool.add({t.I(1), t.pool.pow(t.f("tan", {t.x}), t.I(2))}), t.I(1)});
    // Index 0 is diff_identity for the inner x, so the step for tan is at index 1. The trailing
    // factor 1 is the derivative of that x, left by the chain rule: (1 + tan(x)^2) * 1.
    EXPECT_EQ(r->steps[1].after, expected);
    auto p = diff::diff(t.pool.pow(t.x, t.pool.rational(1, 2)), t.x, t.pool);
    // The power_rule step is taken from the end of the log if it is there, otherwise from index 1.
    // For x^(1/2) it holds 1/2 * x^(1/2 - 1) * 1, with the inner derivative 1 still present.
    EXPECT_EQ(p->steps.back().rule == "power_rule" ? p->steps.back().after : p->steps[1].after,
              t.pool.mul({t.pool.rational(1, 2), t.pool.pow(t.x, t.pool.rational(-1, 2)), t.I(1)}));
    // Piecewise conditions stay as they are.
    ExprId c = t.pool.lt(t.x, t.I(0));
    auto pw = diff::diff(t.pool.piecewise({{c, t.f("sin", {t.x})}}, t.x), t.x, t.pool);
    ASSERT_TRUE(pw);
    // Two steps come before this one, although x is both inside sin(x) and the default value. The
    // second use of x and the condition add no step of their own.
    ASSERT_EQ(pw->steps[2].rule, "diff_piecewise");
    const auto* node = std::get_if<Piecewise>(&t.pool.node(pw->steps[2].after));
    ASSERT_NE(node, nullptr);
    // Ids are interned, so equal ids mean the very same condition node, not just an equivalent
    // one.
    EXPECT_EQ(node->branches[0].first, c);
}

// Each refusal is checked by its kind. For UnknownFunction the reported name is that of the
// function that could not be differentiated, so tan(f(x)) names f and not the outer tan.
TEST(DiffSymbolic, Errors) {
    Fx t;
    std::string name;
    EXPECT_EQ(t.error(t.pool.pow(t.x, t.y), t.x), DiffErrorKind::NonIntegerExponent);
    // A float exponent is refused even though the exact rational 1/2 is accepted in StepLogs, so
    // the error kind covers less than its name suggests.
    EXPECT_EQ(t.error(t.pool.pow(t.x, t.pool.float_(2.5, 53)), t.x), DiffErrorKind::NonIntegerExponent);
    EXPECT_EQ(t.error(t.f("f", {t.x}), t.x, &name), DiffErrorKind::UnknownFunction);
    EXPECT_EQ(name, "f");
    EXPECT_EQ(t.error(t.f("tan", {t.f("f", {t.x})}), t.x, &name), DiffErrorKind::UnknownFunction);
    EXPECT_EQ(name, "f");
    for (const char* fn : {"abs", "floor", "gamma"}) {
        EXPECT_EQ(t.error(t.f(fn, {t.x}), t.x, &name), DiffErrorKind::UnknownFunction);
        EXPECT_EQ(name, fn);
    }
    // A known name with no argument is reported like an unknown function, before any argument is
    // needed.
    EXPECT_EQ(t.error(t.f("sin", {}), t.x, &name), DiffErrorKind::UnknownFunction);
    // O(d/dx u) would be wrong for a constant u: a Landau term is refused.
    EXPECT_EQ(t.error(t.pool.big_o(t.x), t.x), DiffErrorKind::LandauTerm);
    // The refusal also holds when the Landau term is only one term of a larger sum.
    EXPECT_EQ(t.error(t.pool.add({t.x, t.pool.big_o(t.pool.pow(t.x, t.I(3)))}), t.x), DiffErrorKind::LandauTerm);
    ExprId pi = t.f("EllipticPi", {t.n, t.x, t.m});
    // The derivative is known for the second argument alone. Asking for n or m, the first and
    // third, is an error and not a silent zero.
    EXPECT_TRUE(diff::diff(pi, t.x, t.pool));
    EXPECT_EQ(t.error(pi, t.n), DiffErrorKind::UnknownFunction);
    EXPECT_EQ(t.error(pi, t.m), DiffErrorKind::UnknownFunction);
}

namespace {

// 2x2 matrices: non-commutative symbols become fixed matrices, x a scalar.
struct M2 {
    // Row-major order: a and b form the first row, c and d the second.
    double a, b, c, d;
    M2 operator+(const M2& o) const { return {a + o.a, b + o.b, c + o.c, d + o.d}; }
    M2 operator*(const M2& o) const {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
    }
};

// Evaluates an expression recursively as a matrix. Numbers and x become multiples of the identity,
// so they commute with everything, while the other symbols do not. Only symbols, integers, sums,
// products and integer powers are handled; any other node makes std::get throw.
M2 eval_m2(const ExprPool& pool, ExprId e, ExprId x, double xv) {
    const ExprData& d = pool.node(e);
    if (const auto* s = std::get_if<Symbol>(&d)) {
        if (e == x) return {xv, 0, 0, xv};
        // These values do not commute: A*B is {-2, 5, -4, 11} while B*A is {3, 4, 5, 6}, so a
        // derivative that swaps them gives different entries.
        if (s->name == "A") return {1, 2, 3, 4};
        if (s->name == "B") return {0, 1, -1, 2};
        // Any other name ends here, which for the test below means C.
        return {2, -1, 5, 1};
    }
    if (const auto* i = std::get_if<Integer>(&d)) {
        double v = i->value.get_d();
        return {v, 0, 0, v};
    }
    if (const auto* a = std::get_if<Add>(&d)) {
        M2 r{0, 0, 0, 0};
        for (ExprId t : a->terms) r = r + eval_m2(pool, t, x, xv);
        return r;
    }
    if (const auto* pw = std::get_if<Pow>(&d)) {
        M2 b = eval_m2(pool, pw->base, x, xv), r{1, 0, 0, 1};
        // Exponent 0 runs no round and leaves the identity. The exponent node has to be an
        // Integer.
        for (long k = std::get<Integer>(pool.node(pw->exp)).value.get_si(); k > 0; --k) r = r * b;
        return r;
    }
    const auto& m = std::get<Mul>(d);
    M2 r{1, 0, 0, 1};
    // Factors are multiplied from left to right in stored order, and that order is what the test
    // is about.
    for (ExprId f : m.factors) r = r * eval_m2(pool, f, x, xv);
    return r;
}

// Compares each entry of the derivative with a central difference. The expressions tested are at
// most quadratic in x, for which a central difference is exact apart from rounding, so 1e-6 leaves
// ample room.
void expect_matrix_derivative(const ExprPool& pool, ExprId e, ExprId de, ExprId x) {
    for (double xv : {-1.5, 0.25, 2.0}) {
        const double h = 1e-4;
        M2 p = eval_m2(pool, e, x, xv + h), q = eval_m2(pool, e, x, xv - h), g = eval_m2(pool, de, x, xv);
        EXPECT_NEAR(g.a, (p.a - q.a) / (2 * h), 1e-6);
        EXPECT_NEAR(g.b, (p.b - q.b) / (2 * h), 1e-6);
        EXPECT_NEAR(g.c, (p.c - q.c) / (2 * h), 1e-6);
        EXPECT_NEAR(g.d, (p.d - q.d) / (2 * h), 1e-6);
    }
}

}  // namespace

TEST(DiffSymbolic, NonCommutativeFactorsKeepTheirPlace) {
    Fx t;
    // The false flag makes the symbol non-commutative, so its position in a product has to be
    // kept.
    ExprId A = t.pool.intern(Symbol{"A", Domain::Real, false});
    ExprId B = t.pool.intern(Symbol{"B", Domain::Real, false});
    ExprId C = t.pool.intern(Symbol{"C", Domain::Real, false});
    ExprId xc = t.pool.mul({t.x, C});
    // The last case has x in two places, and its derivative is A*C*B*(x*C + A) + A*x*C*B*C: each
    // term replaces one factor where it stands.
    const ExprId cases[] = {t.pool.mul({A, t.pool.add({B, xc})}), t.pool.mul({t.x, A, B}),
                            t.pool.mul({t.pool.add({B, xc}), A}), t.pool.mul({A, xc, B, t.pool.add({xc, A})})};
    for (ExprId e : cases) {
        auto r = diff::diff(e, t.x, t.pool);
        ASSERT_TRUE(r);
        expect_matrix_derivative(t.pool, e, r->value, t.x);
        auto f = diff::diff_forward(e, t.x, t.pool);
        ASSERT_TRUE(f);
        expect_matrix_derivative(t.pool, e, f->value, t.x);
        auto g = diff::grad(e, std::vector<ExprId>{t.x}, t.pool);
        ASSERT_TRUE(g);
        expect_matrix_derivative(t.pool, e, (*g)[0], t.x);
    }
}

TEST(DiffSymbolic, DeepAndNestedInput) {
    Fx t;
    // 10^5 nested sines: a clear error, no crash.
    ExprId e = t.x;
    for (int i = 0; i < 100000; ++i) e = t.f("sin", {e});
    auto r = diff::diff(e, t.x, t.pool);
    // Both a derivative and TooDeep are accepted. What must not happen is another error kind or
    // running out of stack.
    if (!r) EXPECT_EQ(r.error().kind, DiffErrorKind::TooDeep);
    // tan(tan(...)) costs one derivative per level, not two.
    ExprId tn = t.x;
    // The rule for tan(u) mentions tan(u) again, so two derivatives per level would mean about
    // 2^300 of them. The time limit below is far too wide to trip on anything but such growth.
    for (int i = 0; i < 300; ++i) tn = t.f("tan", {tn});
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(diff::diff(tn, t.x, t.pool));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 20.0);
}

TEST(DiffSymbolic, PolynomialFastPath) {
    Fx t;
    ExprId p = t.pool.add({t.pool.mul({t.I(3), t.pool.pow(t.x, t.I(2))}), t.I(1)});
    auto r = diff::diff(p, t.x, t.pool);
    ASSERT_TRUE(r);
    // The fast path takes the sum whole, so its step is the first and no sum_rule appears.
    EXPECT_EQ(r->steps[0].rule, "diff_univariate_poly");
    EXPECT_EQ(r->steps[0].before, p);
    for (const auto& s : r->steps) EXPECT_NE(s.rule, "sum_rule");
    jit::Bindings b{{t.x, 1.75}};
    // 3x^2 + 1 gives 6x, and 6 * 1.75 = 10.5 is exact in binary, so plain equality is enough.
    EXPECT_EQ(*jit::eval_expr(r->value, b, t.pool), 6 * 1.75);
    Fx u;
    ExprId r12 = u.pool.rational(1, 2);  // interned before x^2, so stored first
    ExprId half = u.pool.mul({u.pool.pow(u.x, u.I(2)), r12});
    // With a rational coefficient the product is not taken whole: 1/2 is a constant, x^2 takes the
    // fast path, and product_rule joins them.
    EXPECT_EQ(u.head(half, u.x, 3), (V{"diff_const", "diff_univariate_poly", "product_rule"}));
    // A polynomial shared by a product with a function and by a negative
    // power, neither of them a polynomial, still takes the fast path once.
    Fx w;
    ExprId q = w.pool.add({w.pool.pow(w.x, w.I(2)), w.I(1)});
    ExprId shared = w.pool.add({w.pool.mul({w.f("sin", {w.x}), q}), w.pool.pow(q, w.I(-1))});
    auto rs = diff::diff(shared, w.x, w.pool);
    ASSERT_TRUE(rs);
    std::size_t fast = 0;
    for (const auto& s : rs->steps)
        if (s.rule == "diff_univariate_poly") {
            ++fast;
            EXPECT_EQ(s.before, q);
        }
    EXPECT_EQ(fast, 1u);
    // The closed form for sin(x)*q + 1/q with q = x^2 + 1 and q' = 2x.
    const double x0 = 0.7, q0 = x0 * x0 + 1;
    jit::Bindings b0{{w.x, x0}};
    EXPECT_NEAR(*jit::eval_expr(rs->value, b0, w.pool),
                std::cos(x0) * q0 + 2 * x0 * std::sin(x0) - 2 * x0 / (q0 * q0), 1e-12);
    // Huge powers skip the expansion and go through the power rule.
    for (ExprId big : {t.pool.pow(t.pool.add({t.x, t.I(1)}), t.I(1000000)),
                       t.pool.pow(t.x, t.pool.integer_i64(4000000000LL))}) {
        // Expanding (x + 1)^1000000 would make 1000001 terms. The other exponent, 4000000000, does
        // not fit in a signed 32-bit integer.
        auto t0 = std::chrono::steady_clock::now();
        auto d = diff::diff(big, t.x, t.pool);
        ASSERT_TRUE(d);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
        bool power_rule = false;
        for (const auto& s : d->steps) power_rule |= s.rule == "power_rule";
        EXPECT_TRUE(power_rule);
    }
}

// The fast path takes exactly the largest parts that are polynomials in x,
// whether what makes a part none stands one level down, two levels down,
// deeper, or below a list too long to glance at, and however long a
// polynomial's lists are; each derivative is checked against a central
// difference.
TEST(DiffSymbolic, FastPathTakesExactlyThePolynomialParts) {
    Fx t;
    auto& p = t.pool;
    // x1 and x2 are polynomials in x, while xy is not because of y.
    const ExprId x1 = p.add({t.x, t.I(1)}), x2 = p.add({t.x, t.I(2)}), xy = p.add({t.x, t.y});
    std::vector<ExprId> long_terms{t.x, t.y};
    // The sines have constant arguments, but together with y they keep the 11-term long_sum from
    // being a polynomial. long_poly, 1 + x + 2x^2 up to 10x^10, also has 11 terms and is one.
    for (int k = 1; k <= 9; ++k) long_terms.push_back(t.f("sin", {t.I(k)}));
    const ExprId long_sum = p.add(long_terms);
    std::vector<ExprId> poly_terms{t.I(1), t.x};
    for (int k = 2; k <= 10; ++k) poly_terms.push_back(p.mul({t.I(k), p.pow(t.x, t.I(k))}));
    const ExprId long_poly = p.add(poly_terms);
    const ExprId sx = t.f("sin", {t.x});
    struct Case {
        ExprId e;
        std::vector<ExprId> fast;  // the parts the fast path differentiates, in the order of their steps
    };
    // The expected lists name maximal parts: (x+1)*(x+2) is listed as the whole product, while
    // y*(x+1) lists just x+1.
    const std::vector<Case> cases = {
        {p.mul({x1, x2}), {p.mul({x1, x2})}},
        {p.mul({t.y, x1}), {x1}},
        {p.mul({xy, x2}), {x2}},
        {p.mul({p.mul({xy, t.I(3)}), x2}), {x2}},
        {p.mul({p.mul({x1, t.I(3)}), x2}), {p.mul({p.mul({x1, t.I(3)}), x2})}},
        {p.mul({p.pow(xy, t.I(2)), x1}), {x1}},
        {p.mul({long_sum, x1}), {x1}},
        {p.mul({long_poly, x1}), {p.mul({long_poly, x1})}},
        {p.add({p.mul({sx, x1}), p.mul({t.y, x2})}), {x1, x2}},
        // A part found none two levels down, and shared by two parents.
        {p.mul({p.mul({sx, x1}), p.add({p.mul({sx, x1}), x2})}), {x1, x2}},
        // A sum whose first term is none three levels down and whose last is
        // a polynomial deeper than a glance reads.
        {p.add({p.mul({p.mul({p.add({sx, t.I(1)}), t.I(2)}), t.I(3)}), p.mul({p.mul({x1, x2}), t.I(3)})}),
         {p.mul({p.mul({x1, x2}), t.I(3)})}},
        {p.pow(p.add({p.mul({t.x, t.y}), t.I(1)}), t.I(3)), {}},
    };
    for (const Case& c : cases) {
        auto r = diff::diff(c.e, t.x, p);
        ASSERT_TRUE(r);
        std::vector<ExprId> fast;
        for (const auto& s : r->steps)
            if (s.rule == "diff_univariate_poly") fast.push_back(s.before);
        // Comparing whole vectors checks the order too, and that a part shared by two parents is
        // listed once.
        EXPECT_EQ(fast, c.fast) << display(p, c.e);
        const double x0 = 0.37, y0 = -1.3, h = 1e-5;
        // y is held at y0 so that only x moves in the difference quotient.
        auto at = [&](ExprId e, double xv) { return *jit::eval_expr(e, jit::Bindings{{t.x, xv}, {t.y, y0}}, p); };
        const double numeric = (at(c.e, x0 + h) - at(c.e, x0 - h)) / (2 * h);
        // The tolerance grows with the derivative, and the added 1 keeps it useful near zero.
        EXPECT_NEAR(at(r->value, x0), numeric, 1e-5 * (1 + std::fabs(numeric))) << display(p, c.e);
    }
}

TEST(DiffSymbolic, DeepButAllowedNestingGoesThroughTheSimplifier) {
    Fx t;
    ExprId e = t.x;
    // Written as i + 10 rather than limit - 10, so the unsigned arithmetic cannot wrap. It nests
    // ten levels fewer than the limit.
    for (std::size_t i = 0; i + 10 < diff::kMaxDiffDepth; ++i) e = t.f("sin", {e});
    auto r = diff::diff(e, t.x, t.pool);
    ASSERT_TRUE(r);
    jit::Bindings b{{t.x, 0.5}};
    // Checks that the simplified derivative can still be evaluated, not its value.
    EXPECT_TRUE(jit::eval_expr(r->value, b, t.pool));
}

// full_arg_diff hands a primitive's forward rule the derivatives `diff`
// itself gives; with it the rule agrees with `diff` of the whole application.
TEST(DiffSymbolic, FullArgDiffFeedsThePrimitiveRule) {
    Fx t;
    const auto d = diff::full_arg_diff(t.x, t.pool);
    for (ExprId u : {t.x, t.y, t.pool.mul({t.x, t.x, t.y}), t.f("exp", {t.pool.mul({t.I(3), t.x})})}) {
        auto full = diff::diff(u, t.x, t.pool);
        ASSERT_TRUE(full);
        // The ids must match, so d returns the simplified derivative and not a raw form of it.
        EXPECT_EQ(d(u), full->value);
    }
    // A function without a known derivative gives nullopt here instead of a DiffError.
    EXPECT_EQ(d(t.f("f", {t.x})), std::nullopt);

    const auto* sinh = primitive::PrimitiveRegistry::shared().find("sinh");
    ASSERT_NE(sinh, nullptr);
    const ExprId u = t.pool.mul({t.x, t.x, t.y});
    const std::vector<ExprId> args{u};
    // The rule calls d to get the derivative of its argument x*x*y, and multiplies the derivative
    // of sinh by it.
    auto rule = sinh->diff_forward_with(args, t.x, t.pool, d);
    auto whole = diff::diff(t.f("sinh", {u}), t.x, t.pool);
    ASSERT_TRUE(rule && whole);
    for (double xv : {-1.25, 0.5, 2.0}) {
        jit::Bindings b{{t.x, xv}, {t.y, 0.75}};
        // With y = 0.75 this is cosh(x^2 * y) * 2xy. At x = 0.5 the argument is 0.1875 and the
        // inner derivative 0.75.
        const double want = std::cosh(xv * xv * 0.75) * 2 * xv * 0.75;
        EXPECT_NEAR(*jit::eval_expr(*rule, b, t.pool), want, 1e-12 * std::abs(want));
        EXPECT_NEAR(*jit::eval_expr(whole->value, b, t.pool), want, 1e-12 * std::abs(want));
    }
}
