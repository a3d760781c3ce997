/*
 * Checks the Unicode text a pool renders for its expressions, mostly as exact strings from a
 * table, along with precedence numbers, superscript conversion and the behaviour on huge integers,
 * deep chains, shared nodes and cycles. Some nodes are interned directly to fix their operand
 * order, because the pool's add and mul may reorder what they are given. Lengths are counted in
 * UTF-8 bytes, not in characters.
 */
#include <gtest/gtest.h>

#include "kernel/unicode.hpp"

using namespace quenlith::kernel;

namespace {

struct Fixture {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
    // The tests build x - y as x + (-1)·y with m1, and the renderer turns the negative coefficient
    // back into a minus sign.
    ExprId one = p.integer(1), two = p.integer(2), m1 = p.integer(-1);
    std::string u(ExprId e) const { return p.display_unicode(e); }
};

}  // namespace

TEST(Unicode, Texts) {
    Fixture f;
    auto& p = f.p;
    ExprId x = f.x, y = f.y, one = f.one, two = f.two, m1 = f.m1;
    struct Case {
        // Products gather their numbers into one coefficient, so 2/3 times 3/2 renders as 1.
        // Negative powers move under one slash: x^-1 times y^-2 gives (1)/(x·y²), with the
        // denominator bracketed because it has two factors.
        ExprId e;
        // A small integer exponent turns into superscripts, but 10^20 is written out after a caret
        // in brackets. Exponents 1/2, 1/3 and 1/4 have root signs of their own, 1/5 puts a
        // superscript 5 before √, and 2/3 stays a bracketed exponent.
        const char* text;
    } cases[] = {
        {p.add({x, p.mul({m1, y})}), "x - y"},
        {p.intern(Add{{p.mul({m1, x}), y}}), "-x + y"},
        {p.intern(Add{{x, p.integer(-3)}}), "x - 3"},
        {p.intern(Add{{x, p.rational(-1, 2)}}), "x - \u00bd"},
        {p.mul({two, p.pow(x, two)}), "2\u00b7x\u00b2"},
        {p.mul({x, p.rational(1, 2)}), "\u00bd\u00b7x"},
        {p.mul({x, p.pow(y, m1)}), "x/y"},
        {p.mul({p.pow(x, m1), p.pow(y, p.integer(-2))}), "(1)/(x\u00b7y\u00b2)"},
        {p.intern(Mul{{p.integer(3), p.add({x, one}), p.pow(x, m1)}}), "3\u00b7(x + 1)/x"},
        {p.mul({p.rational(2, 3), p.rational(3, 2)}), "1"},
        {p.mul({p.integer(-2), p.rational(1, 2)}), "-1"},
        {p.mul({p.rational(-7, 3), x}), "-(7/3)\u00b7x"},
        {p.pow(x, p.rational(1, 2)), "\u221ax"},
        {p.pow(p.add({x, one}), p.rational(1, 2)), "\u221a(x + 1)"},
        {p.pow(x, p.rational(1, 3)), "\u221bx"},
        {p.pow(x, p.rational(1, 4)), "\u221cx"},
        {p.pow(x, p.rational(1, 5)), "\u2075\u221ax"},
        {p.pow(p.pow(x, two), p.rational(1, 2)), "\u221a(x\u00b2)"},
        // A radicand past one symbol, number or call is bracketed.
        {p.pow(p.rational(5, 7), p.rational(1, 2)), "\u221a(5/7)"},
        {p.pow(p.rational(1, 2), p.rational(1, 2)), "\u221a\u00bd"},
        {p.mul({p.pow(p.integer(-3), p.rational(1, 2)), x}), "x\u00b7\u221a(-3)"},
        {p.func("sqrt", {p.integer(-3)}), "\u221a(-3)"},
        {p.func("sqrt", {p.func("sin", {x})}), "\u221asin(x)"},
        {p.pow(p.mul({x, y}), p.rational(1, 3)), "\u221b(x\u00b7y)"},
        {p.intern(Mul{{p.rational(1, 2), p.pow(p.func("sqrt", {x}), m1)}}), "\u00bd/\u221ax"},
        {p.pow(x, p.rational(2, 3)), "x^(\u2154)"},
        {p.pow(p.pow(x, two), p.integer(3)), "(x\u00b2)\u00b3"},
        {p.pow(p.integer(-2), two), "(-2)\u00b2"},
        {p.pow(x, one), "x"},
        {p.pow(x, p.integer(0)), "x\u2070"},
        {p.pow(x, p.integer(-10)), "x\u207b\u00b9\u2070"},
        {p.pow(p.add({x, one}), two), "(x + 1)\u00b2"},
        {p.pow(p.mul({x, y}), two), "(x\u00b7y)\u00b2"},
        {p.pow(x, p.add({x, one})), "x^(x + 1)"},
        {p.pow(x, p.integer_big(mpz_class("100000000000000000000"))), "x^(100000000000000000000)"},
        {p.func("exp", {two}), "e\u00b2"},
        {p.func("exp", {m1}), "e\u207b\u00b9"},
        {p.func("exp", {one}), "e"},
        {p.pow(p.func("exp", {one}), two), "e\u00b2"},
        {p.func("exp", {x}), "e^(x)"},
        {p.func("exp", {p.intern(Add{{p.integer(-5)}})}), "e\u207b\u2075"},
        {p.func("abs", {x}), "|x|"},
        {p.func("floor", {x}), "\u230ax\u230b"},
        {p.func("ceil", {x}), "\u2308x\u2309"},
        {p.func("sqrt", {p.add({x, one})}), "\u221a(x + 1)"},
        {p.func("log", {x}), "ln(x)"},
        {p.func("asin", {x}), "arcsin(x)"},
        {p.func("gamma", {x}), "\u0393(x)"},
        {p.func("atan2", {y, x}), "atan2(y, x)"},
        {p.func("sqrt", {}), "sqrt()"},
        {p.symbol("lambda", Domain::Real), "\u03bb"},
        {p.symbol("lamda", Domain::Real), "\u03bb"},
        {p.symbol("Lambda", Domain::Real), "\u039b"},
        {p.symbol("Lambda2", Domain::Real), "Lambda2"},
        {p.symbol("omicron", Domain::Real), "omicron"},
        // A user's name is written as it is; only the pool's ∞ is one.
        {p.symbol("oo", Domain::Real), "oo"},
        {p.symbol("inf", Domain::Positive), "inf"},
        {p.pos_infinity(), "\u221e"},
        {p.rational(-3, 4), "-\u00be"},
        {p.rational(3, 1), "3/1"},
        {p.rational(7, 11), "7/11"},
        {p.pred_and({p.lt(x, one), p.gt(y, two)}), "x < 1 \u2227 y > 2"},
        {p.pred_or({p.le(x, one), p.ge(y, two), p.pred_ne(x, y)}), "x \u2264 1 \u2228 y \u2265 2 \u2228 x \u2260 y"},
        {p.pred_not(p.pred_eq(x, y)), "\u00ac(x = y)"},
        {p.pred_true(), "\u22a4"},
        {p.pred_false(), "\u22a5"},
        {p.piecewise({{p.gt(x, p.integer(0)), x}}, p.integer(0)), "{ x  if x > 0\n  0  otherwise"},
        {p.forall(x, p.gt(x, y)), "\u2200x.x > y"},
        {p.exists(x, x), "\u2203x.x"},
        {p.big_o(p.pow(x, two)), "O(x\u00b2)"},
        {p.root_sum(p.intern(Add{{p.pow(x, two), one}}), x, x), "\u2211_{x:x\u00b2 + 1=0} x"},
        {p.add({}), ""},
        // Malformed nodes only a foreign pool file holds still render.
        {p.predicate(PredicateKind::Not, {}), "\u00ac"},
        {p.predicate(PredicateKind::Lt, {x}), "x"},
        {p.func("exp", {}), "exp()"},
    };
    // u returns a std::string, so the comparison with a const char* is by content, not by address.
    for (const auto& c : cases) EXPECT_EQ(f.u(c.e), c.text);
}

TEST(Unicode, Precedences) {
    Fixture f;
    auto& p = f.p;
    struct Case {
        ExprId e;
        // A higher number binds tighter; a part is bracketed when its number is too low for its
        // place, as a sum (10) is inside a power (30).
        unsigned prec;
    } cases[] = {
        {f.x, 100}, {p.integer(-4), 100}, {p.rational(-1, 2), 100}, {p.add({f.x, f.y}), 10},
        {p.mul({f.m1, f.x}), 20}, {p.pow(f.x, f.two), 30}, {p.lt(f.x, f.y), 10}, {p.func("sin", {f.x}), 100},
    };
    // Negative numbers rate 100 like a symbol, although the table above expects (-2)² with
    // brackets, so precedence alone does not settle that case.
    for (const auto& c : cases) EXPECT_EQ(render_unicode(p, c.e)->prec, c.prec) << f.u(c.e);
}

TEST(Unicode, BigIntegersKeepAllDigits) {
    Fixture f;
    auto& p = f.p;
    // Thirty digits do not fit in 64 bits, so a detour through a machine word would lose some.
    mpz_class big("123456789012345678901234567890");
    ExprId b = p.integer_big(big);
    EXPECT_EQ(f.u(p.add({f.x, b})), "x + 123456789012345678901234567890");
    EXPECT_EQ(f.u(p.intern(Add{{f.x, p.integer_big(-big)}})), "x - 123456789012345678901234567890");
    // Coefficients are multiplied exactly, not in machine words.
    EXPECT_EQ(f.u(p.mul({b, b, f.x})), mpz_class(big * big).get_str() + "\u00b7x");
    // A product whose coefficient is negative shows its sign in a sum.
    EXPECT_EQ(f.u(p.intern(Add{{f.x, p.mul({p.integer_big(-big), f.y})}})),
              "x - 123456789012345678901234567890\u00b7y");
}

TEST(Unicode, Superscripts) {
    EXPECT_EQ(to_superscript("-1234567890+"), "\u207b\u00b9\u00b2\u00b3\u2074\u2075\u2076\u2077\u2078\u2079\u2070\u207a");
    EXPECT_EQ(to_superscript(""), "");
    // One character without a superscript form fails the whole string; the 2 is not returned on
    // its own.
    EXPECT_FALSE(to_superscript("2x").has_value());
}

// A 100,000-deep chain of each shape renders without exhausting the stack,
// and the text has exactly the expected length.
TEST(Unicode, DeepExpressions) {
    Fixture f;
    auto& p = f.p;
    constexpr int kDepth = 100000;
    ExprId s = f.x, q = f.x, n = f.x;
    for (int i = 0; i < kDepth; ++i) {
        s = p.func("sin", {s});
        // Each level adds a plus, a 1 and two spaces, four bytes whichever side q lands on:
        // 400,001 in all with x.
        q = p.add({q, f.one});
        n = p.pred_not(n);
    }
    std::string ts = f.u(s);
    // The name, its two brackets and nothing else make five bytes per level, and x adds one:
    // 500,001.
    EXPECT_EQ(ts.size(), static_cast<std::size_t>(kDepth) * 5 + 1);
    EXPECT_EQ(ts.substr(0, 10), "sin(sin(si");
    // Nested sums carry no parentheses: x + 1 + 1 ...
    EXPECT_EQ(f.u(q).size(), static_cast<std::size_t>(kDepth) * 4 + 1);
    // ¬ takes two bytes in UTF-8 and nested negations get no brackets, so the text has 200,001
    // bytes.
    EXPECT_EQ(f.u(n).size(), static_cast<std::size_t>(kDepth) * 2 + 1);
}

// Shared subexpressions are rendered once; the text still repeats them.
TEST(Unicode, SharedSubexpressions) {
    Fixture f;
    auto& p = f.p;
    ExprId e = p.add({f.x, f.y});
    // Both factors are the same id, and mul keeps them as two factors rather than a square.
    ExprId prod = p.mul({e, e});
    EXPECT_EQ(f.u(prod), "(x + y)\u00b7(x + y)");
}

TEST(Unicode, CyclicNodesPanic) {
    // A bare pool rather than the fixture, whose symbols and integers would already have taken the
    // first ids.
    ExprPool p;
    // The constructors do not check ids, so a node may name one not yet
    // handed out; the renderer must not loop on the cycle that results.
    ExprId a = p.func("f", {1});
    ExprId b = p.func("g", {a});
    // The child id 1 named by a must be b for the cycle 0, 1, 0 to exist; the test stops here if
    // ids are handed out differently.
    ASSERT_EQ(b, 1u);
    EXPECT_THROW(p.display_unicode(a), quenlith::Panic);
}
