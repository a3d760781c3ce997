/*
 * Pins the exact LaTeX that the pool prints. The first test compares a table of small expressions
 * with their full texts, one or more rows for each printing rule. The second builds two towers of
 * 100000 levels and checks mainly the length of the text, which shows that depth neither breaks
 * the printer nor drops a level.
 */
#include <gtest/gtest.h>

#include "kernel/latex.hpp"

using namespace quenlith::kernel;

// Some rows matter for what they must not do. A power of -2 stays an exponent when alone but moves
// to the denominator inside a product. A known function name with an unexpected number of
// arguments falls back to \operatorname, and a symbol named oo or inf prints as its name, since
// only pos_infinity gives \infty.
TEST(Latex, Texts) {
    ExprPool p;
    // The order of creation matters: add and mul sort commuting children by id, and x is older
    // than the integers, so x + 1 prints x first. Rows that call intern store the order as given,
    // as in (x + 1) y, where sorting would put the older y in front.
    ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
    ExprId a = p.symbol("a", Domain::Real), b = p.symbol("b", Domain::Real), m = p.symbol("m", Domain::Real);
    ExprId one = p.integer(1), two = p.integer(2), m1 = p.integer(-1);
    struct Case {
        ExprId e;
        const char* text;
    } cases[] = {
        {p.mul({x, p.pow(y, m1)}), "\\frac{x}{y}"},
        {p.mul({two, x, p.pow(y, p.integer(-2))}), "\\frac{2 x}{{y}^{2}}"},
        {p.intern(Mul{{p.pow(x, m1), p.pow(y, m1)}}), "\\frac{1}{x y}"},
        {p.mul({p.integer(-3), p.pow(p.add({x, y}), m1)}), "-\\frac{3}{\\left(x + y\\right)}"},
        {p.mul({x, p.rational(1, 2)}), "\\frac{1}{2} x"},
        {p.intern(Mul{{p.add({x, one}), y}}), "\\left(x + 1\\right) y"},
        {p.mul({p.rational(1, 2), p.integer(2)}), "1"},
        {p.add({x, p.mul({m1, y})}), "x - y"},
        {p.intern(Add{{x, p.rational(-1, 3), p.integer(-4)}}), "x - \\frac{1}{3} - 4"},
        {p.rational(-3, 4), "-\\frac{3}{4}"},
        {p.rational(5, 1), "\\frac{5}{1}"},
        {p.pow(x, p.rational(1, 2)), "\\sqrt{x}"},
        {p.pow(x, p.rational(1, 3)), "\\sqrt[3]{x}"},
        {p.pow(p.add({x, one}), p.rational(1, 2)), "\\sqrt{\\left(x + 1\\right)}"},
        {p.pow(x, m1), "\\frac{1}{x}"},
        {p.pow(p.add({x, one}), m1), "\\frac{1}{\\left(x + 1\\right)}"},
        {p.pow(x, two), "x^2"},
        {p.pow(x, one), "x^1"},
        {p.pow(x, p.integer(10)), "x^{10}"},
        {p.pow(x, p.integer(-2)), "x^{-2}"},
        {p.pow(x, p.add({a, b})), "x^{a + b}"},
        {p.pow(p.add({a, b}), x), "\\left(a + b\\right)^x"},
        {p.pow(x, p.rational(2, 3)), "x^{\\frac{2}{3}}"},
        {p.func("sin", {x}), "\\sin\\!\\left(x\\right)"},
        {p.func("log", {x}), "\\ln\\!\\left(x\\right)"},
        {p.func("gamma", {x}), "\\Gamma\\!\\left(x\\right)"},
        {p.func("erf", {x}), "\\operatorname{erf}\\!\\left(x\\right)"},
        {p.func("f", {x, y}), "\\operatorname{f}\\!\\left(x, y\\right)"},
        {p.func("f", {}), "\\operatorname{f}\\!\\left(\\right)"},
        {p.func("exp", {two}), "e^2"},
        {p.func("exp", {p.add({x, one})}), "e^{x + 1}"},
        {p.func("abs", {x}), "\\left|x\\right|"},
        {p.func("sqrt", {p.add({x, one})}), "\\sqrt{x + 1}"},
        {p.func("floor", {x}), "\\lfloor x \\rfloor"},
        {p.func("ceil", {x}), "\\lceil x \\rceil"},
        {p.func("EllipticK", {m}), "K\\!\\left(m\\right)"},
        {p.func("EllipticE", {m}), "E\\!\\left(m\\right)"},
        {p.func("EllipticE", {x, m}), "E\\!\\left(x\\,\\middle|\\,m\\right)"},
        {p.func("EllipticF", {x, m}), "F\\!\\left(x\\,\\middle|\\,m\\right)"},
        {p.func("EllipticPi", {a, x, m}), "\\Pi\\!\\left(a;x\\,\\middle|\\,m\\right)"},
        {p.func("EllipticF", {x}), "\\operatorname{EllipticF}\\!\\left(x\\right)"},
        {p.func("abs", {}), "\\operatorname{abs}\\!\\left(\\right)"},
        {p.symbol("alpha", Domain::Real), "\\alpha"},
        {p.symbol("lamda", Domain::Real), "\\lambda"},
        {p.symbol("Eta", Domain::Real), "\\mathrm{H}"},
        {p.symbol("inf", Domain::Real), "inf"},
        {p.symbol("oo", Domain::Positive), "oo"},
        {p.symbol("oo2", Domain::Real), "{oo}_{2}"},
        {p.pos_infinity(), "\\infty"},
        {p.mul({m1, p.pos_infinity()}), "-\\infty"},
        {p.pow(p.pow(x, two), p.integer(3)), "\\left(x^2\\right)^3"},
        {p.symbol("x_1", Domain::Real), "{x}_{1}"},
        {p.symbol("alpha_0", Domain::Real), "{\\alpha}_{0}"},
        {p.symbol("a_b_c", Domain::Real), "{a}_{b_c}"},
        {p.symbol("y12", Domain::Real), "{y}_{12}"},
        {p.symbol("alpha12", Domain::Real), "{\\alpha}_{12}"},
        {p.symbol("x1y", Domain::Real), "x1y"},
        {p.symbol("1x", Domain::Real), "1x"},
        {p.symbol("th\u00e9ta", Domain::Real), "th\u00e9ta"},
        {p.lt(x, one), "x < 1"},
        {p.pred_and({p.le(x, one), p.ge(y, two)}), "x \\le 1 \\land y \\ge 2"},
        {p.pred_or({p.pred_ne(x, y), p.pred_eq(x, two)}), "x \\ne y \\lor x = 2"},
        {p.pred_not(p.gt(x, y)), "\\lnot \\left(x > y\\right)"},
        {p.pred_true(), "\\top"},
        {p.pred_false(), "\\bot"},
        {p.predicate(PredicateKind::Not, {}), "\\lnot"},
        {p.func("EllipticPi", {a, x}), "\\operatorname{EllipticPi}\\!\\left(a, x\\right)"},
        {p.piecewise({{p.gt(x, p.integer(0)), x}, {p.lt(x, m1), y}}, p.integer(0)),
         "\\begin{cases} x & \\text{if } x > 0 \\\\ y & \\text{if } x < -1 \\\\ 0 & \\text{otherwise} \\end{cases}"},
        {p.forall(x, p.gt(x, y)), "\\forall x \\, . \\, x > y"},
        {p.exists(x, x), "\\exists x \\, . \\, x"},
        {p.big_o(p.pow(x, two)), "\\mathcal{O}\\!\\left(x^2\\right)"},
        {p.root_sum(p.intern(Add{{p.pow(x, two), one}}), x, x), "\\sum_{x \\, : \\, x^2 + 1 = 0} x"},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const auto& c : cases) EXPECT_EQ(p.display_latex(c.e), c.text);
}

TEST(Latex, DeepExpressions) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real), one = p.integer(1);
    // Deep enough that a printer calling itself once per level could exhaust the stack, and one
    // recopying the text at each level would move about 95 GB for a result of 1.9 MB.
    constexpr int kDepth = 100000;
    ExprId e = x, q = x;
    for (int i = 0; i < kDepth; ++i) {
        // intern keeps e in front of 1. From the second level on e is newer than one, so add would
        // sort the 1 first and change the text.
        e = p.pow(p.intern(Add{{e, one}}), p.integer(2));
        // The first level adds "e^", 2 characters, and each later one adds "e^{" and "}", 4
        // characters. Two levels give e^{e^x}, 7 characters, which is 2 * 4 - 2 + 1.
        q = p.func("exp", {q});
    }
    // A level costs 19 characters: 6 for "\left(", 4 for " + 1", 7 for "\right)" and 2 for "^2".
    // The innermost x adds the final 1.
    std::string t = p.display_latex(e);
    // Each level adds "\left(" and " + 1\right)^2" around the previous text.
    EXPECT_EQ(t.size(), static_cast<std::size_t>(kDepth) * 19 + 1);
    // These 15 characters span the end of the last level but one and all that the last level
    // appends, so they check the order of the pieces, which the length cannot show.
    EXPECT_EQ(t.substr(t.size() - 15), "^2 + 1\\right)^2");
    // e^x, e^{e^x}, ...: braces appear from the second level on.
    EXPECT_EQ(p.display_latex(q).size(), static_cast<std::size_t>(kDepth) * 4 - 2 + 1);
}
