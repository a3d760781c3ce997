/*
 * Checks the expression parser by the nodes it builds, the symbols it adds to the variable map,
 * and the exact text and byte range of its errors. Wanted nodes are made in the same pool as the
 * parsed ones, so comparing ids compares whole expressions. The map goes in and out of parse:
 * names found there are reused and new names are added. The last tests cover the list of known
 * functions and the nesting limit.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "kernel/display.hpp"
#include "parse/parser.hpp"

using namespace quenlith::kernel;
using quenlith::parse::kMaxParseDepth;
using quenlith::parse::parse;
using quenlith::parse::VarMap;

namespace {

// A fresh pool and map keep the inputs independent. If the input parses after all, the text starts
// with "ok: ", so a failed comparison shows what was built.
std::string error_text(const std::string& input) {
    ExprPool p;
    VarMap vars;
    auto r = parse(input, p, vars);
    if (r) return "ok: " + display(p, *r);
    return r.error().fmt();
}

}  // namespace

// Each input against the node built directly with the constructors: the
// parser's own forms (a signed operand as a product with -1, a quotient as a
// power -1, binary sums) are what these pin down.
TEST(Parser, ResultsMatchConstructedNodes) {
    ExprPool p;
    VarMap vars;
    // Parsing a bare name enters its symbol in vars. The cases below use the same map and pool, so
    // a there is the same id as here.
    auto v = [&](const char* name) {
        auto r = parse(name, p, vars);
        EXPECT_TRUE(r.has_value());
        return *r;
    };
    ExprId a = v("a"), b = v("b"), c = v("c"), x = v("x"), y = v("y");
    ExprId m1 = p.integer(-1);
    auto neg = [&](ExprId e) { return p.mul({m1, e}); };
    // Interns a sum of exactly two operands with the smaller id first. Thus a + b + c and c + (a +
    // b) are one node, while a longer chain stays nested and does not become one flat sum.
    auto add2 = [&](ExprId l, ExprId r) { return p.intern(Add{{std::min(l, r), std::max(l, r)}}); };
    auto inv = [&](ExprId e) { return p.intern(Pow{e, m1}); };
    // The table fixes how operators bind: minus is weaker than a power, so -x^2 is -(x^2), but
    // stronger than a product, so -a*b is (-a)*b. Powers group to the right, making 2^3^2 equal to
    // 2^(3^2). A float literal too large for a double becomes HUGE_VAL and is no error. Calls are
    // not checked for their number of arguments: sin(x, y) and gamma() both parse.
    struct Case {
        const char* input;
        ExprId want;
    } cases[] = {
        {"42", p.integer(42)},
        {"9223372036854775807", p.integer_i64(9223372036854775807LL)},
        {"-1", neg(p.integer(1))},
        {"b^-1", p.pow(b, neg(p.integer(1)))},
        {"-3/4", p.mul({neg(p.integer(3)), inv(p.integer(4))})},
        {"a - b", add2(a, neg(b))},
        {"a / b", p.mul({a, inv(b)})},
        {"a + b + c", add2(add2(a, b), c)},
        {"c + (a + b)", add2(c, add2(a, b))},
        {"a * b * c", p.mul({p.mul({a, b}), c})},
        {"-x^2", neg(p.pow(x, p.integer(2)))},
        {"-a*b", p.mul({neg(a), b})},
        {"2^3^2", p.pow(p.integer(2), p.pow(p.integer(3), p.integer(2)))},
        {"x**y**2", p.pow(x, p.pow(y, p.integer(2)))},
        {"+x", x},
        {"--x", neg(neg(x))},
        {"(x)", x},
        {"a*b+c", add2(p.mul({a, b}), c)},
        {"a+b*c", add2(a, p.mul({b, c}))},
        {"\t(a +\r\n b)*c ", p.mul({add2(a, b), c})},
        {"sin(x, y)", p.func("sin", {x, y})},
        {"gamma()", p.func("gamma", {})},
        {"atan2(y, x) + EllipticPi(a, b, c)", add2(p.func("atan2", {y, x}), p.func("EllipticPi", {a, b, c}))},
        {"exp(-x)", p.func("exp", {neg(x)})},
        {"1.5", p.float_(1.5, 53)},
        {".5", p.float_(0.5, 53)},
        {"1.", p.float_(1.0, 53)},
        {"1e3", p.float_(1000.0, 53)},
        {"2.5E-2", p.float_(0.025, 53)},
        {"0.1", p.float_(0.1, 53)},
        {"1e999", p.float_(HUGE_VAL, 53)},
        {"x_1 + _y2", add2(p.symbol("x_1", Domain::Real), p.symbol("_y2", Domain::Real))},
    };
    // c now names the table row and hides the symbol c from above.
    for (const auto& c : cases) {
        auto r = parse(c.input, p, vars);
        ASSERT_TRUE(r.has_value()) << c.input << ": " << r.error().fmt();
        EXPECT_EQ(*r, c.want) << c.input << " gave " << display(p, *r) << ", want " << display(p, c.want);
    }
}

TEST(Parser, VariableMap) {
    ExprPool p;
    // t is in the map beforehand with another domain than the parser's own Real. The sum must hold
    // this very symbol, so the parser has to look in the map before it creates one.
    ExprId pos = p.symbol("t", Domain::Positive);
    VarMap vars{{"t", pos}};
    auto r = parse("t + u", p, vars);
    ASSERT_TRUE(r.has_value());
    ExprId u = vars.at("u");
    EXPECT_EQ(*r, p.intern(Add{{std::min(pos, u), std::max(pos, u)}}));
    const auto& s = std::get<Symbol>(p.node(u));
    EXPECT_EQ(s.domain, Domain::Real);
    EXPECT_TRUE(s.commutative);
    EXPECT_EQ(vars.size(), 2u);
    // Symbols made before a failure stay in the map.
    EXPECT_FALSE(parse("w + )", p, vars).has_value());
    EXPECT_TRUE(vars.contains("w"));
}

TEST(Parser, ErrorTexts) {
    struct Case {
        const char* input;
        const char* text;
    } cases[] = {
        {"", "[E-PARSE-002] empty expression (bytes 0\u20130)"},
        {"   ", "[E-PARSE-002] empty expression (bytes 0\u20130)"},
        {"x + $", "[E-PARSE-001] unexpected character '$' (bytes 4\u20135)"},
        {"x # y", "[E-PARSE-001] unexpected character '#' (bytes 2\u20133)"},
        {"x + \u00e9", "[E-PARSE-001] unexpected character '\u00e9' (bytes 4\u20135)"},
        {"x\xff", "[E-PARSE-001] unexpected character '\\xff' (bytes 1\u20132)"},
        {"foo(x)", "[E-PARSE-003] unknown function 'foo' (bytes 0\u20133)"},
        {"1 + Sin(x)", "[E-PARSE-003] unknown function 'Sin' (bytes 4\u20137)"},
        {"(x", "[E-PARSE-002] expected RParen but reached end of input (bytes 2\u20132)"},
        {"(x y", "[E-PARSE-002] expected RParen (bytes 3\u20134)"},
        {"sin(x", "[E-PARSE-002] expected RParen but reached end of input (bytes 5\u20135)"},
        {"()", "[E-PARSE-002] empty parentheses (bytes 0\u20131)"},
        {"2 x", "[E-PARSE-002] unexpected token Ident(\"x\") (bytes 2\u20133)"},
        {"1.5 2", "[E-PARSE-002] unexpected token Num(\"2\") (bytes 4\u20135)"},
        {"x )", "[E-PARSE-002] unexpected token RParen (bytes 2\u20133)"},
        {"x +", "[E-PARSE-002] unexpected token Eof (bytes 3\u20134)"},
        {"* x", "[E-PARSE-002] unexpected token Star (bytes 0\u20131)"},
        {"sin(x,)", "[E-PARSE-002] unexpected token RParen (bytes 6\u20137)"},
        {"9223372036854775808", "[E-PARSE-001] integer literal out of range: 9223372036854775808 (bytes 0\u201319)"},
        {"1 + 99999999999999999999", "[E-PARSE-001] integer literal out of range: 99999999999999999999 (bytes 4\u201324)"},
        {"1e", "[E-PARSE-001] invalid float literal: 1e (bytes 0\u20132)"},
        {"x * 2E+", "[E-PARSE-001] invalid float literal: 2E+ (bytes 4\u20137)"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(c.input), c.text) << c.input;
}

// The functions the parser knows read as a Func of their head; names with a
// head the parser does not take (ln, cbrt, the inverse hyperbolics, min, max,
// heaviside, diracdelta) and names one byte off a known one stay unknown.
TEST(Parser, KnownFunctionNames) {
    const char* known[] = {"abs",       "acos",       "asin",  "atan",  "atan2", "ceil", "cos",  "cosh", "erf",
                           "erfc",      "EllipticE",  "EllipticF", "EllipticK", "EllipticPi", "exp", "floor",
                           "gamma",     "log",        "round", "sign",  "sin",   "sinh", "sqrt", "tan",  "tanh"};
    for (const char* name : known) {
        ExprPool p;
        VarMap vars;
        auto r = parse(fmt::format("{}(x)", name), p, vars);
        ASSERT_TRUE(r.has_value()) << name;
        EXPECT_EQ(p.head(*r), head_of_name(name)) << name;
        // Without this line a name missing from the head table could pass, with Other on both
        // sides of the comparison above.
        EXPECT_NE(p.head(*r), Head::Other) << name;
    }
    // Names are case-sensitive and must match in full: Exp and Ellipticpi fail, and so do sinn and
    // co. The error range covers the name without its bracket.
    const char* unknown[] = {"ln",  "cbrt", "asinh", "acosh", "atanh",  "min",        "max", "heaviside",
                             "diracdelta", "Exp", "sinn", "co", "sqr", "gammas", "Ellipticpi", "f"};
    for (const char* name : unknown)
        EXPECT_EQ(error_text(fmt::format("{}(x)", name)),
                  fmt::format("[E-PARSE-003] unknown function '{}' (bytes 0\u2013{})", name, std::string(name).size()))
            << name;
}

// Nesting past the limit is an ordinary positioned error, whatever nests;
// nesting up to it parses, and long flat chains are not nesting.
TEST(Parser, DeepInput) {
    constexpr int kDeep = 100000;
    struct Case {
        std::string input;
        // The first operand past the limit is reported. A bracket or a minus takes one byte, so
        // with a limit of 1000 that is byte 1000; "sin(" takes four, which makes it byte 4000.
        std::size_t offset;  // where the limit is hit
    } cases[] = {
        {std::string(kDeep, '(') + "x", static_cast<std::size_t>(kMaxParseDepth)},
        {std::string(kDeep, '-') + "x", static_cast<std::size_t>(kMaxParseDepth)},
        {[] {
             std::string s;
             for (int i = 0; i < kDeep; ++i) s += "sin(";
             return s + "x";
         }(),
         static_cast<std::size_t>(kMaxParseDepth) * 4},
    };
    for (const auto& c : cases) {
        std::string want = fmt::format("[E-PARSE-002] expression nested more than {} levels deep (bytes {}\u2013{})",
                                       kMaxParseDepth, c.offset, c.offset + 1);
        EXPECT_EQ(error_text(c.input), want) << c.input.substr(0, 8);
    }
    std::string pow = "x";
    for (int i = 0; i < kDeep; ++i) pow += "^x";
    // Powers group to the right, so a long chain of them nests too. Only the start of the message
    // is compared, which leaves the byte position open.
    EXPECT_EQ(error_text(pow).substr(0, 53), "[E-PARSE-002] expression nested more than 1000 levels");

    ExprPool p;
    VarMap vars;
    auto nested = [](int n) { return std::string(n, '(') + "x" + std::string(n, ')'); };
    // The innermost x takes a level of its own: with a limit of 1000, 999 brackets still fit and
    // 1000 do not. Brackets leave no node behind, so the result is x itself.
    auto r = parse(nested(kMaxParseDepth - 1), p, vars);
    ASSERT_TRUE(r.has_value()) << r.error().fmt();
    EXPECT_EQ(*r, vars.at("x"));
    EXPECT_FALSE(parse(nested(kMaxParseDepth), p, vars).has_value());
    std::string flat = "x";
    // Sums group to the left and do not use up nesting levels while being read, so 100000 of them
    // parse although the resulting tree is just as deep.
    for (int i = 0; i < kDeep; ++i) flat += " + x";
    auto f = parse(flat, p, vars);
    ASSERT_TRUE(f.has_value());
    // Left-nested binary sums: "(" and " + x)" per level.
    EXPECT_EQ(display(p, *f).size(), static_cast<std::size_t>(kDeep) * 6 + 1);
}
