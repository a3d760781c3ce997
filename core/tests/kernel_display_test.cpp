/*
 * Pins the exact texts of expressions in plain, Unicode and LaTeX form, and those of derivation
 * logs and their side conditions. Expressions are built in a pool, written, and compared byte for
 * byte with literals. The three forms share the limit kMaxDisplayBytes: the checked writers return
 * an error past it, while the plain display functions cut the text and end it with an ellipsis.
 * Other tests compare least_display_size, which measures a text without writing it, with the text
 * itself, and check that rule names own their characters across threads.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kernel/derivation.hpp"
#include "kernel/display.hpp"
#include "kernel/latex.hpp"
#include "kernel/unicode.hpp"

using namespace quenlith::kernel;

TEST(Display, PlainTexts) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
    ExprId a = p.symbol("a", Domain::Real), b = p.symbol("b", Domain::Real);
    ExprId two = p.integer(2), zero = p.integer(0), one = p.integer(1);
    // The table includes degenerate shapes: a sum or conjunction without operands prints "()", a
    // less-than with three operands shows the first two, and 6/3 is reduced to 2. Plain text does
    // not bracket a power used as a base, so (x^2)^3 prints as x^2^3.
    struct Case {
        ExprId e;
        const char* text;
    } cases[] = {
        {p.pow(x, p.add({a, b})), "x^(a + b)"},
        {p.pow(p.mul({x, y}), two), "(x * y)^2"},
        {p.pow(p.pow(x, two), p.integer(3)), "x^2^3"},
        {p.intern(Mul{{p.integer(-1), x}}), "(-1 * x)"},
        {p.pred_eq(p.add({x, y}), zero), "((x + y) = 0)"},
        {p.pred_and({p.lt(x, one), p.gt(y, zero)}), "((x < 1) \u2227 (y > 0))"},
        {p.pred_or({x, y}), "(x \u2228 y)"},
        {p.pred_not(x), "\u00ac(x)"},
        {p.add({}), "()"},
        {p.mul({x}), "(x)"},
        {p.func("f", {}), "f()"},
        {p.piecewise({}, a), "Piecewise(; default=a)"},
        {p.piecewise({{x, y}, {a, b}}, one), "Piecewise((x, y), (a, b); default=1)"},
        {p.pred_and({}), "()"},
        {p.predicate(PredicateKind::Lt, {x, y, a}), "(x < y)"},
        {p.rational(-7, 2), "-7/2"},
        {p.rational(6, 3), "2"},
        {p.forall(x, p.gt(x, zero)), "\u2200 x . (x > 0)"},
        {p.exists(x, x), "\u2203 x . x"},
        {p.big_o(p.pow(x, two)), "O(x^2)"},
        {p.root_sum(p.add({x, one}), x, x), "RootSum((x + 1), x . x)"},
        {p.pred_true(), "True"},
        {p.pred_false(), "False"},
        {p.le(x, y), "(x \u2264 y)"},
        {p.pred_ne(x, y), "(x \u2260 y)"},
        {p.ge(x, y), "(x \u2265 y)"},
    };
    for (const auto& c : cases) {
        // Lengths below are in bytes, so a sign such as the conjunction counts as three. The
        // measure is only bounded from above because it may count a number short.
        EXPECT_EQ(display(p, c.e), c.text);
        // A writer refuses what the measure says is past its bound.
        EXPECT_LE(least_display_size(p, c.e, std::uint64_t{1} << 40), std::strlen(c.text)) << c.text;
    }
}

TEST(Display, TheMeasureOfASharedTextIsItsLength) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
    ExprId e = p.piecewise({{p.lt(x, y), p.pow(x, y)}}, p.pred_or({x, p.pred_not(y)}));
    // Each round uses e twice, so the pool gains a few nodes while the text doubles. The starting
    // text has 48 bytes, and 2^15 copies of it alone make 1572864 bytes, past the 2^20 required
    // below. With no numbers in the text, the measure must be exact.
    for (int i = 0; i < 15; ++i) e = p.add({p.func("sin", {e}), p.mul({e, p.big_o(y)})});
    const std::string text = display(p, e);
    EXPECT_GT(text.size(), std::size_t{1} << 20);
    EXPECT_EQ(least_display_size(p, e, std::uint64_t{1} << 40), text.size());
    // The last argument caps the measure: once the cap is reached, the cap is the answer.
    EXPECT_EQ(least_display_size(p, e, 1000), 1000u);
    // A number is counted at the length its text is sure to reach: without
    // its sign, its bar and a digit of each part.
    ExprId n = p.add({p.pow(p.integer(-2), x), p.rational(-7, 12), p.mul({p.integer(123456), y})});
    EXPECT_LE(least_display_size(p, n, 1000), display(p, n).size());
    // By that rule -2 may lose 2 bytes, -7/12 may lose 4 and 123456 may lose 1. That makes 7,
    // within the 12 allowed here.
    EXPECT_GE(least_display_size(p, n, 1000) + 3 * 4, display(p, n).size());
}

TEST(Display, FloatTexts) {
    ExprPool p;
    // At 53 bits a finite nonzero value gets 17 significant digits, enough to tell any two doubles
    // apart, which is why 0.1 ends in a 1. 100 keeps 14 digits after its point, a 17-digit whole
    // number has no point at all, and 0.1 and 1e20 are written with an exponent. Zero keeps its
    // sign.
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {1.5, "1.5000000000000000"},   {100, "100.00000000000000"},  {0.1, "1.0000000000000001e-1"},
        {0.001, "1.0000000000000000e-3"}, {1e20, "1.0000000000000000e20"}, {-2.5, "-2.5000000000000000"},
        {12345678901234568.0, "12345678901234568"}, {0.0, "0"}, {-0.0, "-0"},
        {1.0 / 0.0, "inf"}, {-1.0 / 0.0, "-inf"},
    };
    for (const auto& c : cases) {
        quenlith::MpFloat f(c.v, 53);
        EXPECT_EQ(fmt_float(f), c.text) << c.v;
    }
    EXPECT_EQ(display(p, p.float_(0.1, 53)), "1.0000000000000001e-1");
    quenlith::MpFloat nan(53);
    mpfr_set_nan(nan.get());
    EXPECT_EQ(fmt_float(nan), "NaN");
    // MPFR keeps a sign bit even on NaN; setting it in place is what brings out the minus.
    mpfr_setsign(nan.get(), nan.get(), 1, MPFR_RNDN);
    EXPECT_EQ(fmt_float(nan), "-NaN");
}

TEST(Display, NamesAndOrdering) {
    ExprPool p;
    EXPECT_EQ(fmt_domain(Domain::NonNegative), "NonNegative");
    EXPECT_EQ(fmt_predicate_kind(PredicateKind::Not), "\u00ac");
    EXPECT_EQ(fmt_expr_id(42), "ExprId(42)");
    ExprId x = p.symbol("x", Domain::Real), a = p.symbol("a", Domain::Real), b = p.symbol("b", Domain::Real);
    // "x" is a prefix of "x^2" and so sorts first. In the next check "(a + b)" comes before "a"
    // because an opening bracket has a lower code than a letter.
    EXPECT_TRUE(cmp_by_display(p, x, p.pow(x, p.integer(2))));
    EXPECT_TRUE(cmp_by_display(p, p.add({a, b}), a));
    // The order must be strict, as sorting algorithms require: nothing comes before itself.
    EXPECT_FALSE(cmp_by_display(p, a, a));
}

TEST(Derivation, Texts) {
    ExprPool p;
    // The order of creation matters: x gets id 0 and one gets id 1, and the brief texts below
    // print these ids.
    ExprId x = p.symbol("x", Domain::Real), one = p.integer(1);
    DerivationLog empty;
    EXPECT_EQ(fmt_derivation(empty, p), "(no steps)");
    EXPECT_EQ(fmt_steps_brief(empty), "(no steps)");
    DerivationLog log;
    push_step(log, {"rule_a", x, one, {SideCondition::non_zero(x), SideCondition::positive(x)}});
    push_step(log, {"rule_b", one, x, {}});
    EXPECT_EQ(fmt_derivation(log, p),
              "step 1: rule_a applied to x \u2192 1  [x \u2260 0]  [x > 0]\nstep 2: rule_b applied to 1 \u2192 x");
    EXPECT_EQ(fmt_steps_brief(log), "step 1: rule_a (ExprId(0) \u2192 ExprId(1))\nstep 2: rule_b (ExprId(1) \u2192 ExprId(0))");
    // Without a pool only the raw id can be printed, so the 7 need not belong to an expression.
    EXPECT_EQ(SideCondition::in_domain(7, Domain::Real).fmt(), "in_domain(ExprId(7), Real)");
    EXPECT_EQ(SideCondition::in_domain(x, Domain::Integer).fmt_with_pool(p), "x \u2208 Integer");
    DerivationLog three = {{"a", x, x, {}}, {"b", x, x, {}}, {"c", x, x, {}}};
    EXPECT_EQ(concat_steps({}, three).size(), 3u);
    EXPECT_EQ(concat_steps(three, {}).size(), 3u);
    auto joined = concat_steps(log, three);
    ASSERT_EQ(joined.size(), 5u);
    // The steps of log come first, so index 2 is the first step of three.
    EXPECT_EQ(joined[2].rule, "a");
    EXPECT_EQ(DerivedResult::from_step(one, log[0]).steps.size(), 1u);
}

// A step keeps the text of a name made at run time after the text it was
// made from is gone, on any thread; names of one text are equal.
TEST(Derivation, NamesMadeAtRunTimeOutliveTheirText) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    const std::vector<std::string> texts = {"r", "pattern_rule", "a name longer than a short string keeps in place",
                                            std::string(300, 'q'), "diff_univariate_poly"};
    DerivationLog log;
    for (const std::string& t : texts) {
        std::string made = t;
        log.push_back(RewriteStep{made, x, x, {}});
        // Overwrites the characters with as many '#' signs. A rule that merely pointed at the
        // string's buffer would now read those instead of its name.
        made.assign(made.size(), '#');
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(log[i].rule, texts[i]);
        EXPECT_EQ(fmt_steps_brief({log[i]}), "step 1: " + texts[i] + " (ExprId(0) \u2192 ExprId(0))");
    }
    EXPECT_EQ(log[1].rule, RuleName("pattern_rule"));
    const RuleName viewed{std::string_view("diff_univariate_poly")};
    EXPECT_EQ(log[4].rule, viewed);
    EXPECT_FALSE(log[0].rule == log[1].rule);

    // Sized before the threads start, so the outer vector never moves, and each thread appends to
    // its own element without a lock.
    std::vector<std::vector<RuleName>> made(4);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < made.size(); ++k) {
        threads.emplace_back([&, k] {
            // 7 and 50 share no factor, so 200 rounds run through all 50 names four times. The
            // threads start at different offsets but make the same names, so equal texts are
            // created at the same time.
            for (int i = 0; i < 200; ++i) made[k].emplace_back(std::to_string((i * 7 + k) % 50) + "_rule");
        });
    }
    for (auto& t : threads) t.join();
    for (std::size_t k = 0; k < made.size(); ++k) {
        for (int i = 0; i < 200; ++i) EXPECT_EQ(made[k][i], std::to_string((i * 7 + k) % 50) + "_rule");
    }
}

namespace {

// Checks the byte structure only, not which code points are encoded. The lead byte gives the
// length, and each byte after it must have the form 10xxxxxx. The ellipsis e2 80 a6 passes with
// length 3; cut after 80 it fails, because i + len runs past the end. A continuation byte in lead
// position gets length 0 and fails too, which also keeps the loop from standing still.
bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

TEST(Display, TextsPastTheBoundFailOrAreCut) {
    ExprPool p;
    // A conjunction of itself 60 times over: 2^60 copies of the leaf, each
    // beside a three-byte sign, so a cut can fall inside a character.
    ExprId e = p.lt(p.symbol("x", Domain::Real), p.integer(1));
    for (int i = 0; i < 60; ++i) e = p.pred_and({e, p.pred_not(e)});
    auto checked = display_checked(p, e);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().display(), "expression text exceeds 67108864 bytes");
    // Quoted in a message or a log, the text is cut at a character boundary.
    std::string quoted = display(p, e);
    // The 3 extra bytes are the ellipsis, which is added after the cut and not counted in the
    // bound.
    EXPECT_LE(quoted.size(), kMaxDisplayBytes + 3);
    // The cut may give up a few bytes to end on a whole character, but not a larger piece of the
    // text.
    EXPECT_GT(quoted.size(), kMaxDisplayBytes - 8);
    EXPECT_TRUE(quoted.ends_with("\u2026"));
    EXPECT_TRUE(valid_utf8(quoted));
    EXPECT_TRUE(SideCondition::non_zero(e).fmt_with_pool(p).ends_with("\u2026 \u2260 0"));
    // Even when the text is too long to be written in full, an expression does not sort before
    // itself.
    EXPECT_FALSE(cmp_by_display(p, e, e));
    for (TextForm form : {TextForm::Unicode, TextForm::Latex}) {
        auto r = form == TextForm::Unicode ? render_unicode(p, e) : render_latex(p, e);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().display(), form == TextForm::Unicode ? "Unicode text exceeds 67108864 bytes"
                                                                 : "LaTeX text exceeds 67108864 bytes");
        // These two return a string rather than a result, so they have to cut where the renderers
        // above refuse.
        std::string cut = form == TextForm::Unicode ? p.display_unicode(e) : p.display_latex(e);
        EXPECT_LE(cut.size(), kMaxDisplayBytes + 3);
        EXPECT_TRUE(cut.ends_with("\u2026"));
        EXPECT_TRUE(valid_utf8(cut));
    }
}

TEST(Display, NumbersPastTheBoundFailBeforeTheirDigitsAreMade) {
    ExprPool p;
    // 2^(2^28): 80 million decimal digits, whose conversion alone would take
    // far longer than the refusal.
    mpz_class big = 1;
    big <<= (1u << 28);
    ExprId x = p.symbol("x", Domain::Real);
    // One number of each kind: an integer, a fraction with a huge denominator, and a float whose
    // value is just 1.0 but whose 2^28 bits of precision call for about as many digits.
    ExprId huge[] = {p.integer_big(big), p.rational_big(1, big),
                     p.float_mp(quenlith::MpFloat(1.0, 1 << 28), 1u << 28)};
    for (ExprId n : huge) {
        ExprId e = p.add({x, n});
        EXPECT_FALSE(display_checked(p, e).has_value());
        EXPECT_FALSE(render_unicode(p, e).has_value());
        EXPECT_FALSE(render_latex(p, e).has_value());
        // The number is left out whole. A text cut in the middle of its digits would need the very
        // conversion that is being avoided.
        EXPECT_EQ(display(p, e), "(x + \u2026");
    }
}

TEST(Display, TheBoundItselfIsReached) {
    ExprPool p;
    // A symbol's text is its name alone, so the length of the name sets the length of the text,
    // and one more letter passes the bound.
    std::string name(kMaxDisplayBytes, 'a');
    ExprId at = p.symbol(name, Domain::Real);
    ExprId past = p.symbol(name + "a", Domain::Real);
    EXPECT_EQ(display_checked(p, at).value().size(), kMaxDisplayBytes);
    EXPECT_EQ(render_unicode(p, at).value().text.size(), kMaxDisplayBytes);
    EXPECT_EQ(render_latex(p, at).value().text.size(), kMaxDisplayBytes);
    EXPECT_FALSE(display_checked(p, past).has_value());
    EXPECT_FALSE(render_unicode(p, past).has_value());
    EXPECT_FALSE(render_latex(p, past).has_value());
    // A number ending the text is written when its digits fit exactly.
    std::string shorter(kMaxDisplayBytes - 23, 'b');
    ExprId fits = p.symbol(shorter, Domain::Real), too_long = p.symbol(shorter + "b", Domain::Real);
    ExprId half = p.float_(1.5, 53);
    ExprId sum_at = p.add({fits, half});
    ExprId sum_past = p.add({too_long, half});
    auto text = display_checked(p, sum_at);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), kMaxDisplayBytes);
    EXPECT_TRUE(text->ends_with(" + 1.5000000000000000)"));
    EXPECT_FALSE(display_checked(p, sum_past).has_value());
}

namespace {

// An expression and its plain, Unicode and LaTeX texts.
struct ThreeTexts {
    ExprId e;
    const char* plain;
    const char* unicode;
    const char* latex;
};

// The plain text is added to the other two checks so that a failure names its case.
void expect_texts(const ExprPool& p, std::span<const ThreeTexts> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(display(p, c.e), c.plain);
        EXPECT_EQ(p.display_unicode(c.e), c.unicode) << c.plain;
        EXPECT_EQ(p.display_latex(c.e), c.latex) << c.plain;
    }
}

}  // namespace

// A sign or a fraction bar in a power's base reads as binding looser than
// the power unless the base is bracketed: -2^2 is taken for -4, 1/2^2 for
// 1/(2^2). Each form brackets such a base and no other.
TEST(Display, SignedAndFractionalPowerBasesAreBracketed) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId two = p.integer(2), m2 = p.integer(-2);
    // Unicode writes whole exponents as superscripts and puts others in "^(...)". One half has a
    // character of its own, while 3/7 has none and is spelled out. Moved into a denominator, the
    // exponent -3 becomes 3. Under a LaTeX root the braces already enclose -2, so it needs no
    // brackets.
    const ThreeTexts cases[] = {
        {p.pow(m2, two), "(-2)^2", "(-2)\u00b2", "\\left(-2\\right)^2"},
        {p.pow(p.rational(-1, 2), two), "(-1/2)^2", "(-\u00bd)\u00b2", "\\left(-\\frac{1}{2}\\right)^2"},
        {p.pow(p.rational(3, 7), x), "(3/7)^x", "(3/7)^(x)", "\\left(\\frac{3}{7}\\right)^x"},
        {p.pow(p.float_(-2.5, 53), two), "(-2.5000000000000000)^2", "(-2.5000000000000000)\u00b2",
         "\\left(-2.5000000000000000\\right)^2"},
        {p.pow(m2, p.rational(2, 3)), "(-2)^2/3", "(-2)^(\u2154)", "\\left(-2\\right)^{\\frac{2}{3}}"},
        // In a product the power goes to the denominator with its base.
        {p.intern(Mul{{x, p.pow(m2, p.integer(-3))}}), "(x * (-2)^-3)", "x/(-2)\u00b3",
         "\\frac{x}{{\\left(-2\\right)}^{3}}"},
        // Unchanged: positive integer bases, symbols, roots, and 1/base.
        {p.pow(two, x), "2^x", "2^(x)", "2^x"},
        {p.pow(x, m2), "x^-2", "x\u207b\u00b2", "x^{-2}"},
        {p.pow(m2, p.rational(1, 2)), "(-2)^1/2", "\u221a(-2)", "\\sqrt{-2}"},
        {p.pow(p.rational(1, 2), p.integer(-1)), "(1/2)^-1", "(\u00bd)\u207b\u00b9", "\\frac{1}{\\frac{1}{2}}"},
    };
    expect_texts(p, cases);
}

// The typeset texts read one way only: a sign inside a product comes out in
// front, a power of a power, an exponential or a root is bracketed as a
// base, juxtaposed digits are set apart, and predicates, quantifiers, sums
// over roots and piecewise values are bracketed where the next token would
// be read into them. The plain text of each shape is as it always was.
TEST(Display, TypesetTextsReadOneWay) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real), t = p.symbol("t", Domain::Real);
    ExprId a = p.symbol("a", Domain::Real), b = p.symbol("b", Domain::Real), c = p.symbol("c", Domain::Real);
    ExprId one = p.integer(1), two = p.integer(2), m1 = p.integer(-1), zero = p.integer(0);
    // raw_mul and raw_add intern the node directly with its operands in the order given, so shapes
    // such as a factor -1 in last place reach the writers as they stand.
    auto raw_mul = [&](std::vector<ExprId> f) { return p.intern(Mul{std::move(f)}); };
    auto raw_add = [&](std::vector<ExprId> f) { return p.intern(Add{std::move(f)}); };
    // The sign sits inside a nested product. x * (y * -1) must come out as -x y, and with a
    // further -1 in front the two signs cancel, so a sum joins the term with a plus.
    ExprId minus_y = raw_mul({y, m1});
    ExprId roots = p.root_sum(raw_add({p.pow(t, two), one}), t, raw_add({t, one}));
    // Some cases show what a missing mark would do. 2 * 3^x needs a dot in LaTeX, since a mere
    // space would let it read as 23^x. a * (b/c) * x is bracketed in Unicode, where x could
    // otherwise be taken into the denominator. A quantifier's body runs on to the right, so one
    // inside a conjunction is closed off. LaTeX has no command for a capital Alpha, so an upright
    // A stands in.
    const ThreeTexts cases[] = {
        {raw_mul({x, minus_y}), "(x * (y * -1))", "-x\u00b7y", "-x y"},
        {raw_mul({raw_mul({x, m1}), two}), "((x * -1) * 2)", "-2\u00b7x", "-2 x"},
        {raw_add({raw_mul({p.pow(x, two), p.pow(two, m1)}), raw_mul({m1, raw_mul({x, minus_y})})}),
         "((x^2 * 2^-1) + (-1 * (x * (y * -1))))", "x\u00b2/2 + x\u00b7y", "\\frac{x^2}{2} + x y"},
        {p.pow(p.pow(x, y), two), "x^y^2", "(x^(y))\u00b2", "\\left(x^y\\right)^2"},
        {p.pow(x, p.pow(y, two)), "x^y^2", "x^(y\u00b2)", "x^{y^2}"},
        {p.pow(p.func("exp", {x}), two), "exp(x)^2", "(e^(x))\u00b2", "\\left(e^x\\right)^2"},
        {p.pow(p.func("sqrt", {x}), two), "sqrt(x)^2", "(\u221ax)\u00b2", "\\left(\\sqrt{x}\\right)^2"},
        {p.pow(p.pow(x, p.rational(1, 2)), p.integer(3)), "x^1/2^3", "(\u221ax)\u00b3", "\\left(\\sqrt{x}\\right)^3"},
        {raw_mul({x, p.float_(-1.5, 53)}), "(x * -1.5000000000000000)", "x\u00b7(-1.5000000000000000)",
         "x \\left(-1.5000000000000000\\right)"},
        {raw_mul({two, p.pow(p.integer(3), x)}), "(2 * 3^x)", "2\u00b73^(x)", "2 \\cdot 3^x"},
        {raw_mul({p.pow(two, p.integer(-3)), p.pow(p.integer(3), p.integer(-2))}), "(2^-3 * 3^-2)",
         "(1)/(2\u00b3\u00b73\u00b2)", "\\frac{1}{{2}^{3} \\cdot {3}^{2}}"},
        {raw_mul({p.rational(3, 7), x, p.pow(y, m1)}), "(3/7 * x * y^-1)", "(3/7)\u00b7x/y",
         "\\frac{\\frac{3}{7} x}{y}"},
        {raw_mul({p.rational(3, 7), p.pow(y, m1)}), "(3/7 * y^-1)", "(3/7)/y", "\\frac{\\frac{3}{7}}{y}"},
        {raw_mul({a, raw_mul({b, p.pow(c, m1)}), x}), "(a * (b * c^-1) * x)", "a\u00b7(b/c)\u00b7x",
         "a \\frac{b}{c} x"},
        {p.pred_not(p.lt(x, y)), "\u00ac((x < y))", "\u00ac(x < y)", "\\lnot \\left(x < y\\right)"},
        {p.pred_not(p.pred_not(x)), "\u00ac(\u00ac(x))", "\u00ac\u00acx", "\\lnot \\lnot x"},
        {p.intern(Predicate{PredicateKind::And, {p.pred_or({a, b}), c}}), "((a \u2228 b) \u2227 c)",
         "(a \u2228 b) \u2227 c", "\\left(a \\lor b\\right) \\land c"},
        {p.intern(Predicate{PredicateKind::Or, {p.pred_and({a, b}), c}}), "((a \u2227 b) \u2228 c)",
         "(a \u2227 b) \u2228 c", "\\left(a \\land b\\right) \\lor c"},
        {p.intern(Predicate{PredicateKind::And, {p.forall(x, p.gt(x, zero)), a}}),
         "(\u2200 x . (x > 0) \u2227 a)", "(\u2200x.x > 0) \u2227 a",
         "\\left(\\forall x \\, . \\, x > 0\\right) \\land a"},
        {p.pred_eq(p.lt(x, y), p.pred_true()), "((x < y) = True)", "(x < y) = \u22a4",
         "\\left(x < y\\right) = \\top"},
        {raw_add({x, p.lt(y, one)}), "(x + (y < 1))", "x + (y < 1)", "x + \\left(y < 1\\right)"},
        {raw_add({roots, x}), "(RootSum((t^2 + 1), t . (t + 1)) + x)", "\u2211_{t:t\u00b2 + 1=0} (t + 1) + x",
         "\\sum_{t \\, : \\, t^2 + 1 = 0} \\left(t + 1\\right) + x"},
        {raw_mul({two, roots}), "(2 * RootSum((t^2 + 1), t . (t + 1)))", "2\u00b7(\u2211_{t:t\u00b2 + 1=0} (t + 1))",
         "2 \\left(\\sum_{t \\, : \\, t^2 + 1 = 0} \\left(t + 1\\right)\\right)"},
        {p.pow(p.piecewise({{p.lt(x, zero), y}}, x), two), "Piecewise(((x < 0), y); default=x)^2",
         "({ y  if x < 0\n  x  otherwise)\u00b2",
         "\\begin{cases} y & \\text{if } x < 0 \\\\ x & \\text{otherwise} \\end{cases}^2"},
        {p.symbol("Alpha", Domain::Real), "Alpha", "\u0391", "\\mathrm{A}"},
    };
    expect_texts(p, cases);
}
