#include <gtest/gtest.h>

#include <gmpxx.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/heads.hpp"
#include "parse/parser.hpp"
#include "zero/complex_balls.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"
#include "zero_test_util.hpp"

using namespace quenlith;
using kernel::Domain;
using kernel::ExprId;
using kernel::ExprPool;
using zero::Definedness;

namespace {

struct Case {
    const char* text;
    Definedness want;
};

const char* name(Definedness d) {
    switch (d) {
        case Definedness::Undefined: return "Undefined";
        case Definedness::Defined: return "Defined";
        case Definedness::Unknown: return "Unknown";
    }
    return "?";
}

// `oo` is the pool's infinity and `I` the imaginary unit, `w` a symbol of
// the complex domain and `k` an integer one; every other name is a real
// symbol.
ExprId parse_in(ExprPool& p, const std::string& s) {
    parse::VarMap vars;
    vars.emplace("oo", p.pos_infinity());
    vars.emplace("I", p.imaginary_unit());
    vars.emplace("w", p.symbol("w", Domain::Complex));
    vars.emplace("k", p.symbol("k", Domain::Integer));
    auto r = parse::parse(s, p, vars);
    if (!r) throw std::runtime_error("parse: " + s);
    return *r;
}

}  // namespace

TEST(Definedness, Table) {
    const Case cases[] = {
        // Infinities, and everything that holds one.
        {"oo", Definedness::Undefined},
        {"1/(sqrt(2)*sqrt(3) - sqrt(6))", Definedness::Undefined},
        {"log(sqrt(8) - 2*sqrt(2))", Definedness::Undefined},
        {"oo - oo", Definedness::Undefined},
        {"0*oo", Definedness::Undefined},
        {"x + oo", Definedness::Undefined},
        {"exp(-oo)", Definedness::Undefined},
        // 0 to a negative power, the zero decided exactly.
        {"1/0", Definedness::Undefined},
        {"0^(-1/2)", Definedness::Undefined},
        {"(2 - 2)^(-3)", Definedness::Undefined},
        {"1/(sqrt(4) - 2)", Definedness::Undefined},
        {"tanh(0)^(-1)", Definedness::Undefined},
        {"0*tanh(0)^(-1)", Definedness::Undefined},
        {"1/sin(log(1))", Definedness::Undefined},
        {"2^(1/0)", Definedness::Undefined},
        // log 0, the poles of gamma and of tan.
        {"log(0)", Definedness::Undefined},
        {"log(1 - 1)", Definedness::Undefined},
        {"0*log(0)", Definedness::Undefined},
        {"log(0) - log(0)", Definedness::Undefined},
        {"EllipticK(1)", Definedness::Undefined},
        {"0*EllipticK(2 - 1)", Definedness::Undefined},
        {"sin(log(0))", Definedness::Undefined},
        {"gamma(0)", Definedness::Undefined},
        {"gamma(-2)", Definedness::Undefined},
        {"gamma(1 - sqrt(9))", Definedness::Undefined},
        {"gamma(log(2) - log(2))", Definedness::Undefined},
        {"tan(acos(0))", Definedness::Undefined},
        {"tan(asin(1))", Definedness::Undefined},
        {"tan(asin(-1))", Definedness::Undefined},
        {"x*tan(acos(0))", Definedness::Undefined},
        // atan at its poles ±i.
        {"atan(I)", Definedness::Undefined},
        {"atan(-sqrt(-1))", Definedness::Undefined},
        {"0*atan(I)", Definedness::Undefined},
        // A base or log argument with symbols that is 0 for every value of
        // them.
        {"1/(x - x)", Definedness::Undefined},
        {"0*(x + 1 - (x + 1))^(-1)", Definedness::Undefined},
        {"(x - x)^(-1/2)", Definedness::Undefined},
        {"y*((x + 1)^2 - x^2 - 2*x - 1)^(-2)", Definedness::Undefined},
        {"sin(1/(y*(x - x)))", Definedness::Undefined},
        {"log(x - x)", Definedness::Undefined},
        {"0*log((y + z) - (y + z))", Definedness::Undefined},
        {"x*log((x + 1)^2 - x^2 - 2*x - 1)", Definedness::Undefined},
        // Values at generic points of their symbols.
        {"x", Definedness::Defined},
        {"1/x", Definedness::Defined},
        {"0*x^(-1)", Definedness::Defined},
        {"log(x)", Definedness::Defined},
        {"x^y", Definedness::Defined},
        {"gamma(x)", Definedness::Defined},
        {"tan(x)", Definedness::Defined},
        {"tan(acos(x))", Definedness::Defined},
        {"sin(x)/(x^2 + 1)", Definedness::Defined},
        {"x^(1/2)", Definedness::Defined},
        // Exact constants with a value.
        {"0^(1/2)", Definedness::Defined},
        {"0^0", Definedness::Defined},
        {"1/sqrt(2)", Definedness::Defined},
        {"log(2)", Definedness::Defined},
        {"log(-1)", Definedness::Defined},
        {"1/I", Definedness::Defined},
        {"gamma(1/2)", Definedness::Defined},
        {"gamma(-3/2)", Definedness::Defined},
        {"gamma(sqrt(2))", Definedness::Defined},
        {"gamma(-sqrt(2))", Definedness::Defined},
        {"tan(1)", Definedness::Defined},
        {"tan(acos(1/2))", Definedness::Defined},
        {"atan(2*I)", Definedness::Defined},
        {"atan(x)", Definedness::Defined},
        // Neither: 0^x has a value at x > 0, and a constant whose zero the
        // decision cannot settle is not guessed.
        {"0^x", Definedness::Unknown},
        {"1/(atan(2) + atan(1/2) - acos(0))", Definedness::Unknown},
        {"log(atan(2) + atan(1/2) - acos(0))", Definedness::Unknown},
        {"1/(2*asin(1) - acos(-1))", Definedness::Undefined},
        {"log(2*asin(1) - acos(-1))", Definedness::Undefined},
        // The decision knows sin^2 + cos^2 = 1 and the double angle: these
        // bases are 0.
        {"1/(sin(1)^2 + cos(1)^2 - 1)", Definedness::Undefined},
        {"log(sin(2)^2 + cos(2)^2 - 1)", Definedness::Undefined},
        {"1/(sin(1/2)^2 - (1 - cos(1))/2)", Definedness::Undefined},
        // Poles at whole quarter turns, and 0 to powers without a value.
        {"tan(3*acos(0))", Definedness::Undefined},
        {"tan(2*atan(1))", Definedness::Undefined},
        {"tan(acos(1/2) + asin(1/2))", Definedness::Undefined},
        {"tan(atan(1))", Definedness::Defined},
        {"tanh(I*acos(0))", Definedness::Undefined},
        {"tanh(I*acos(-1))", Definedness::Defined},
        {"tanh(2)", Definedness::Defined},
        {"EllipticF(acos(0), 1)", Definedness::Undefined},
        {"EllipticF(acos(0), 1/2)", Definedness::Defined},
        {"EllipticPi(1, asin(-1), 1/3)", Definedness::Undefined},
        {"EllipticPi(1/2, acos(0), 1/3)", Definedness::Defined},
        {"0^I", Definedness::Undefined},
        {"0^(-2*I)", Definedness::Undefined},
        {"0^(-sqrt(2))", Definedness::Undefined},
        {"1/round(1/3)", Definedness::Undefined},
        {"1/acos(1)", Definedness::Undefined},
        // Poles and zeros behind a zero that only the identities show.
        {"tan(acos(0) + log(4) - 2*log(2))", Definedness::Undefined},
        {"tan(acos(0) + exp(1/2)^2 - exp(1))", Definedness::Undefined},
        {"tanh(I*acos(0) + log(4) - 2*log(2))", Definedness::Undefined},
        {"tanh(I*acos(0) + exp(1/2)^2 - exp(1))", Definedness::Undefined},
        {"1/sin(log(4) - 2*log(2))", Definedness::Undefined},
        {"1/(cos(exp(1/2)^2 - exp(1)) - 1)", Definedness::Undefined},
        {"1/cos(acos(0) + log(4) - 2*log(2))", Definedness::Undefined},
        {"1/sin(acos(-1) + exp(1/2)^2 - exp(1))", Definedness::Undefined},
        {"log(cos(acos(0) + log(4) - 2*log(2)))", Definedness::Undefined},
        {"exp(log(log(4) - 2*log(2)))", Definedness::Undefined},
        {"tan(acos(0) + log(4) - log(2))", Definedness::Defined},
        {"1/sin(log(4) - log(2))", Definedness::Defined},
        {"1/(cos(exp(1/2)^2 - exp(1/2)) - 1)", Definedness::Defined},
        // 0 to a power whose real part is not positive has no value; 0^0 is 1
        // and 0^u is 0 where Re u > 0.
        {"0^(-1 + I)", Definedness::Undefined},
        {"0^sqrt(-1)", Definedness::Undefined},
        {"0^(I - 1/2)", Definedness::Undefined},
        {"0^((-1)^(2/3))", Definedness::Undefined},
        {"0^(I*log(2))", Definedness::Undefined},
        {"0^(1 + I)", Definedness::Defined},
        {"0^((-1)^(1/3))", Definedness::Defined},
        {"0^(sqrt(-1)^2 + 1)", Definedness::Defined},
        // Functions of several arguments at their poles.
        {"EllipticPi(2, atan(1), 1/2)", Definedness::Undefined},
        {"EllipticPi(4, asin(1/2), 1/3)", Definedness::Undefined},
        {"EllipticPi(1/2, acos(0), 1)", Definedness::Undefined},
        {"EllipticPi(3, atan(1), 1/2)", Definedness::Defined},
        {"EllipticPi(x, y, z)", Definedness::Defined},
        {"atan2(0, 0)", Definedness::Undefined},
        {"atan2(sqrt(2)^2 - 2, 0)", Definedness::Undefined},
        {"atan2(0, 1)", Definedness::Defined},
        {"atan2(x, y)", Definedness::Defined},
        {"EllipticF(asin(1/2), 4)", Definedness::Defined},
        {"EllipticE(acos(0), 1)", Definedness::Defined},
        {"EllipticK(atan(2) + atan(1/2) - acos(0) + 1)", Definedness::Unknown},
        {"EllipticK(x)", Definedness::Defined},
        // Arguments with symbols that sit at a pole for every value of them:
        // the pole condition is decided over the normal form with the
        // symbols.
        {"gamma(x - x)", Definedness::Undefined},
        {"tan(acos(0) + x*(log(4) - 2*log(2)))", Definedness::Undefined},
        {"tan(acos(0) + x*(exp(1/2)^2 - exp(1)))", Definedness::Undefined},
        {"tan(acos(0) + sin(x)^2 + cos(x)^2 - 1)", Definedness::Undefined},
        {"tan(acos(0)*(1 + x*(log(4) - 2*log(2))))", Definedness::Undefined},
        {"tan(acos(sin(x)^2 + cos(x)^2 - 1))", Definedness::Undefined},
        {"tanh(I*acos(0) + x*(log(4) - 2*log(2)))", Definedness::Undefined},
        {"gamma(sin(x)^2 + cos(x)^2 - 1)", Definedness::Undefined},
        {"gamma(sin(x)^2 + cos(x)^2 - 3)", Definedness::Undefined},
        {"gamma(x*(log(4) - 2*log(2)))", Definedness::Undefined},
        {"atan(I + sin(x)^2 + cos(x)^2 - 1)", Definedness::Undefined},
        {"atan(sqrt(-1) + sin(x)^2 + cos(x)^2 - 1)", Definedness::Undefined},
        {"tanh(sqrt(-1)*acos(0) + sin(x)^2 + cos(x)^2 - 1)", Definedness::Undefined},
        {"EllipticK(sin(x)^2 + cos(x)^2)", Definedness::Undefined},
        {"atan2(sin(x)^2 + cos(x)^2 - 1, sin(x)^2 + cos(x)^2 - 1)", Definedness::Undefined},
        {"atan2(x*(log(4) - 2*log(2)), 0)", Definedness::Undefined},
        {"EllipticPi(2 + sin(x)^2 + cos(x)^2 - 1, atan(1), 1/2)", Definedness::Undefined},
        {"EllipticPi(sin(x)^2 + cos(x)^2, acos(0), y)", Definedness::Undefined},
        {"EllipticPi(y, acos(0), sin(x)^2 + cos(x)^2)", Definedness::Undefined},
        {"EllipticF(acos(0) + sin(x)^2 + cos(x)^2 - 1, 1 + x*(log(4) - 2*log(2)))", Definedness::Undefined},
        {"0^(I + sin(x)^2 + cos(x)^2 - 1)", Definedness::Undefined},
        {"0^(sin(x)^2 + cos(x)^2 - 2)", Definedness::Undefined},
        {"0^(I - 1 + x*(log(4) - 2*log(2)))", Definedness::Undefined},
        {"(x*(log(4) - 2*log(2)))^(I - 1)", Definedness::Undefined},
        // Their neighbours take a value at some point: not known undefined.
        {"tan(acos(0) + x)", Definedness::Defined},
        {"tan(acos(0) + sin(x)^2 + cos(x)^2 - 1 + x)", Definedness::Defined},
        {"tan(sin(x)^2 + cos(x)^2 + x)", Definedness::Defined},
        {"tanh(I*x)", Definedness::Defined},
        {"atan(I*x)", Definedness::Defined},
        {"gamma(sin(x)^2 + cos(x)^2)", Definedness::Defined},
        {"gamma(sin(x)^2 + cos(x)^2 - 3/2)", Definedness::Defined},
        {"EllipticK(sin(x)^2 + cos(x)^2 + 1)", Definedness::Defined},
        {"atan2(sin(x)^2 + cos(x)^2 - 1, x)", Definedness::Defined},
        {"EllipticPi(3 + sin(x)^2 + cos(x)^2 - 1, atan(1), 1/2)", Definedness::Defined},
        {"0^(sin(x)^2 + cos(x)^2 - 1)", Definedness::Unknown},
        {"0^(1 + I + sin(x)^2 + cos(x)^2 - 1)", Definedness::Unknown},
        {"(x*(log(4) - 2*log(2)))^(I + 1)", Definedness::Unknown},
    };
    for (const Case& c : cases) {
        ExprPool p;
        ExprId e = parse_in(p, c.text);
        zero::DefinednessDecider d(p);
        Definedness got = d.decide(e);
        EXPECT_EQ(got, c.want) << c.text << " gave " << name(got);
        // The quick question agrees with the full one, asked of a fresh
        // decider and of the one that has seen the expression.
        EXPECT_EQ(zero::known_undefined(e, p), c.want == Definedness::Undefined) << c.text;
        EXPECT_EQ(d.known_undefined(e), c.want == Definedness::Undefined) << c.text;
    }
}

TEST(Definedness, FloatsOrderTermsAndDeltas) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    EXPECT_EQ(zero::decide_definedness(p.float_(INFINITY, 53), p), Definedness::Undefined);
    EXPECT_EQ(zero::decide_definedness(p.add({x, p.float_(NAN, 53)}), p), Definedness::Undefined);
    EXPECT_EQ(zero::decide_definedness(p.float_(0.5, 53), p), Definedness::Defined);
    EXPECT_EQ(zero::decide_definedness(p.add({x, p.big_o(p.pow(x, p.integer(2)))}), p), Definedness::Unknown);
    EXPECT_EQ(zero::decide_definedness(p.func("diracdelta", {p.integer(0)}), p), Definedness::Unknown);
    EXPECT_EQ(zero::decide_definedness(p.func("diracdelta", {x}), p), Definedness::Defined);
}

TEST(Definedness, LargeBasesWithSymbolsAreDecidedAsPolynomialsOrKept) {
    // sum(f(x_k)) - sum(f(x_k)) under a negative exponent, with a tree of
    // 2n + 1 terms and about 4n + 2 nodes: f(x) = x is a polynomial, which
    // the decision expands at any size; f = sin is none, which past the
    // bound is left open, never read as having a value; and a large base a
    // ball at a point rules out is not looked at further.
    auto reciprocal_of = [](ExprPool& p, int n, const char* f, int offset) {
        std::vector<ExprId> terms{p.integer(offset)};
        for (int k = 0; k < n; ++k) {
            ExprId xk = p.symbol("x" + std::to_string(k), Domain::Real);
            ExprId t = *f == '\0' ? xk : p.func(f, {xk});
            terms.push_back(t);
            terms.push_back(p.mul({p.integer(-1), t}));
        }
        return p.mul({p.integer(0), p.pow(p.add(terms), p.integer(-1))});
    };
    const int small = static_cast<int>(zero::kMaxUndefinedBaseNodes) / 6 - 1;
    const int large = static_cast<int>(zero::kMaxUndefinedBaseNodes) / 2;
    struct Row {
        int n;
        const char* f;
        int offset;
        Definedness want;
    };
    const Row rows[] = {
        {small, "", 0, Definedness::Undefined},    {large, "", 0, Definedness::Undefined},
        {4 * large, "", 0, Definedness::Undefined}, {small, "sin", 0, Definedness::Undefined},
        {large, "sin", 0, Definedness::Unknown},    {large, "sin", 1, Definedness::Defined},
        {large, "", 1, Definedness::Defined},
    };
    for (const Row& row : rows) {
        ExprPool p;
        const ExprId e = reciprocal_of(p, row.n, row.f, row.offset);
        const std::string what = std::to_string(row.n) + " " + row.f + " " + std::to_string(row.offset);
        EXPECT_EQ(zero::known_undefined(e, p), row.want == Definedness::Undefined) << what;
        EXPECT_EQ(zero::has_value(e, p), row.want == Definedness::Defined) << what;
        EXPECT_EQ(zero::decide_definedness(e, p), row.want) << what;
    }
}

TEST(Definedness, BranchesMayHoldUndefinedValues) {
    // The branch with 1/0 need not be taken: the piecewise value is not
    // known undefined, nor proved defined.
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId undefined = p.pow(p.integer(0), p.integer(-1));
    ExprId pw = p.piecewise({{p.lt(x, p.integer(0)), undefined}}, x);
    EXPECT_EQ(zero::decide_definedness(pw, p), Definedness::Unknown);
    EXPECT_EQ(zero::decide_definedness(p.piecewise({{p.lt(x, p.integer(0)), p.integer(1)}}, x), p),
              Definedness::Defined);
}

TEST(Definedness, SharedDagIsLinearAndDeepNestingHasNoRecursion) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    // 2^60 paths to log(0) at the bottom, 61 distinct nodes.
    ExprId r = p.add({x, p.func("log", {p.integer(0)})});
    ExprId s = p.add({x, p.integer(1)});
    for (int i = 0; i < 60; ++i) {
        r = p.mul({r, r});
        s = p.mul({s, s});
    }
    EXPECT_TRUE(zero::known_undefined(r, p));
    EXPECT_EQ(zero::decide_definedness(s, p), Definedness::Defined);
    ExprId deep = x;
    for (int i = 0; i < 100000; ++i) deep = p.func("sin", {p.add({deep, p.integer(1)})});
    EXPECT_EQ(zero::decide_definedness(deep, p), Definedness::Defined);
    EXPECT_TRUE(zero::known_undefined(p.pow(deep, p.func("log", {p.integer(0)})), p));
}

TEST(Definedness, AnswersOfOnePoolDoNotLeakIntoAnother) {
    // The same ids stand for an undefined node in one pool and a defined
    // one in the other, over several thousand ids; the questions alternate
    // between the pools, each asked twice.
    ExprPool a, b;
    std::vector<ExprId> in_a, in_b;
    ExprId xa = a.symbol("x", Domain::Real), xb = b.symbol("x", Domain::Real);
    ExprId log0 = a.func("log", {a.integer(0)});
    b.func("sin", {b.integer(0)});
    for (int k = 0; k < 3000; ++k) {
        in_a.push_back(a.add({log0, a.mul({a.integer(k + 2), xa})}));
        in_b.push_back(b.add({xb, b.mul({b.integer(k + 2), xb})}));
    }
    ASSERT_EQ(in_a, in_b);
    for (int round = 0; round < 2; ++round) {
        for (std::size_t k = 0; k < in_a.size(); k += 7) {
            EXPECT_TRUE(zero::known_undefined(in_a[k], a)) << k;
            EXPECT_FALSE(zero::known_undefined(in_b[k], b)) << k;
        }
    }
    EXPECT_EQ(zero::decide_definedness(in_b.back(), b), Definedness::Defined);
    EXPECT_EQ(zero::decide_definedness(in_a.back(), a), Definedness::Undefined);
}

TEST(Definedness, BasesWithoutABallAreDecidedWithoutNewNodes) {
    // The real balls hold no i, so the point check cannot pass these bases
    // on; the decision that reads them makes canonical forms, such as
    // x^2 + 2x + 2 for the argument (x + 1)^2 + 1, which must not become
    // nodes of the caller's pool. (The same bases without i have balls at the
    // point, which pass on those that do not vanish there.)
    struct Row {
        const char* text;
        bool undefined;
        bool ball;
    };
    const Row rows[] = {
        {"0*(I*gamma(x + 1) - I*x*gamma(x))^-1", true, false},
        {"0*(I*gamma((x + 1)^2 + 1) - I*((x + 1)^2)*gamma((x + 1)^2))^-1", true, false},
        {"y*log(I*gamma(x + 2) - I*(x + 1)*x*gamma(x))", true, false},
        {"0*(exp(I*x) - cos(x) - I*sin(x))^-1", true, false},
        {"0*(exp(I*x) - cos(x) + I*sin(x))^-1", false, false},
        {"0*(gamma(x + 1) - x*gamma(x))^-1", true, true},
        {"0*(gamma((x + 1)^2 + 1) - ((x + 1)^2)*gamma((x + 1)^2))^-1", true, true},
        {"y*log(gamma(x + 2) - (x + 1)*x*gamma(x))", true, true},
        {"0*(gamma(x + 1) - gamma(x))^-1", false, true},
        {"0*(gamma(x + 1) - x*gamma(x) + 1)^-1", false, true},
    };
    for (const Row& row : rows) {
        ExprPool p;
        ExprId e = parse_in(p, row.text);
        const std::uint64_t before = p.len();
        EXPECT_EQ(zero::known_undefined(e, p), row.undefined) << row.text;
        EXPECT_EQ(zero::decide_definedness(e, p) == Definedness::Undefined, row.undefined) << row.text;
        if (!row.ball) EXPECT_EQ(p.len(), before) << row.text;
    }
}

TEST(Definedness, PartsThatVanishEverywhereAreDecidedApart) {
    // Asked by the rewrite rules of the factors they split: the caller's
    // pool gains no node, and a part a ball at a point excludes from 0 is
    // not decided at all.
    struct Row {
        const char* text;
        bool zero;
    };
    const Row rows[] = {
        {"y - y", true},
        {"sin(x)^2 + cos(x)^2 - 1", true},
        {"tan(sin(x)^2 + cos(x)^2 - 1)", true},
        {"(x + 1)^2 - x^2 - 2*x - 1", true},
        {"gamma(x + 1) - x*gamma(x)", true},
        {"x - 1", false},
        {"sin(x)^2 + cos(x)^2", false},
        {"gamma(x + 1) - gamma(x)", false},
    };
    for (const Row& row : rows) {
        ExprPool p;
        ExprId e = parse_in(p, row.text);
        const std::uint64_t before = p.len();
        EXPECT_EQ(zero::identically_zero(e, p), row.zero) << row.text;
        EXPECT_EQ(p.len(), before) << row.text;
    }
}

TEST(Definedness, TurnsOfIntegerSymbolsAreReadAtIntegers) {
    // sin(pi·k) is 0 at every integer k, as sin(pi·n) is at every integer
    // n; a part that is 0 at every other integer gives no value to its
    // reciprocal, and one that is ±1 at every integer does. The same parts
    // of a real symbol take the generic reading.
    struct Row {
        const char* text;
        Definedness integer, real;
    };
    const Row rows[] = {
        {"1/sin(acos(-1)*k)", Definedness::Undefined, Definedness::Defined},
        {"1/sin(2*acos(0)*k^2 - 3*acos(-1)*k)", Definedness::Undefined, Definedness::Defined},
        {"1/tan(acos(-1)*k + 1)", Definedness::Defined, Definedness::Defined},
        {"tan(acos(-1)*(k + 1/2))", Definedness::Undefined, Definedness::Defined},
        {"log(cos(acos(0) + acos(-1)*k))", Definedness::Undefined, Definedness::Defined},
        {"1/sin(acos(-1)*k/2)", Definedness::Unknown, Definedness::Defined},
        {"tan(acos(-1)*k/2)", Definedness::Unknown, Definedness::Defined},
        {"1/cos(acos(-1)*k)", Definedness::Defined, Definedness::Defined},
        {"1/sin(acos(-1)*k + acos(0))", Definedness::Defined, Definedness::Defined},
        {"tan(acos(-1)*k/3)", Definedness::Defined, Definedness::Defined},
        {"1/(k - 12)", Definedness::Defined, Definedness::Defined},
    };
    for (const Row& row : rows) {
        for (const bool integer : {true, false}) {
            std::string text = row.text;
            if (!integer)
                for (std::size_t at = text.find('k'); at != std::string::npos; at = text.find('k', at)) text[at] = 'y';
            const Definedness want = integer ? row.integer : row.real;
            // Alone, and in a pool that holds parts of it and of the
            // other symbol first.
            for (const bool crowded : {false, true}) {
                ExprPool p;
                if (crowded) {
                    parse_in(p, "sin(acos(-1)*y) + sin(acos(-1)*k/4) + 1/k + tan(acos(-1)*k)");
                    zero::decide_definedness(parse_in(p, "1/sin(acos(-1)*y/2)"), p);
                }
                const ExprId e = parse_in(p, text);
                const Definedness got = zero::decide_definedness(e, p);
                EXPECT_EQ(got, want) << text << " gave " << name(got) << (crowded ? " in a crowded pool" : "");
                EXPECT_EQ(zero::has_value(e, p), want != Definedness::Unknown && want != Definedness::Undefined)
                    << text;
            }
        }
    }
}

TEST(Definedness, ConstantsHaveAValueOnlyWhereItIsProven) {
    // h = sqrt(5 + 2·sqrt(6)) - sqrt(2) - sqrt(3) is 0, which the decision
    // does not see; hz = cos(acos(-1)/3) - 1/2 is 0, which it does.
    const std::string h = "(sqrt(5 + 2*sqrt(6)) - sqrt(2) - sqrt(3))";
    const std::string hz = "(cos(acos(-1)/3) - 1/2)";
    struct Row {
        std::string text;
        bool has_value;
    };
    const Row rows[] = {
        {"x + 0*sqrt(2)", true},
        {"1/" + h, false},
        {"log(" + h + ")", false},
        {"1/(" + h + " + 10^(-40))", true},
        {"gamma(" + h + " - 2)", false},
        {"gamma(" + h + " - 5/2)", true},
        {"tan(acos(0) + " + hz + ")", false},
        {"0*tan(acos(0) + " + hz + ")", false},
        {"x + 0*tan(acos(0) + " + h + ")", false},
        {"1/abs(log(8) - 3*log(2))", false},
        {"1/abs(log(8) - 3*log(2) + 1/3)", true},
        {"0^(" + h + " - 1)", false},
        {"0^(1 + I)", true},
        {"0^gamma(-1/2)", false},
        {"1/EllipticE(0, 1/2)", false},
        {"tanh(1) + atan(3) + 1/tan(1)", true},
        {"tanh(I*acos(0) + " + hz + ")", false},
        // Parts with symbols stand for generic values of them.
        {"0*tan(x)", true},
        {"x/x", true},
        {"0*x^(-1)", true},
        // unless a small base may be 0 at every value: its balls hold 0 at
        // every sample point and the decision does not show it nonzero.
        {"1/sqrt(sin(x)^2 + cos(x)^2 - 1)", false},
        {"log(abs(sin(x)^2 + cos(x)^2 - 1))", false},
        {"1/sqrt(sin(x)^2 + cos(x)^2)", true},
        {"1/sqrt(x - 2)", true},
    };
    for (const Row& row : rows) {
        ExprPool p;
        ExprId e = parse_in(p, row.text);
        EXPECT_EQ(zero::has_value(e, p), row.has_value) << row.text;
        // Asked again, the proof kept for the node answers alike.
        EXPECT_EQ(zero::has_value(e, p), row.has_value) << row.text;
        if (!row.has_value) EXPECT_NE(zero::decide_definedness(e, p), Definedness::Defined) << row.text;
    }
}

TEST(Definedness, ValuesShownByBallsAtPointsOffTheLineAndAtMoreBits) {
    // w is a symbol of the complex domain and k an integer one. K and E of
    // a complex argument have balls by the arithmetic-geometric mean, and
    // the parts with w are sampled at complex points, where K(w) is off its
    // cut; acos past 1, whose balls hold both sides of the cut and so 0, is
    // 0 only at 1; a base whose ball needs more than the first precision
    // (exp(200 + x^3) is past 2^280) is asked again at more bits. What is 0
    // or at a pole for every value, and what the points cannot show (they
    // are no integers), keeps its answer.
    const Case cases[] = {
        {"atan(EllipticE(1 + I))", Definedness::Defined},
        {"1/atan(EllipticK(2 - I))", Definedness::Defined},
        {"1/acos(atan(3/2))", Definedness::Defined},
        {"1/acos(atan(EllipticE(1/3)))", Definedness::Defined},
        {"atan(erf(EllipticK(EllipticK(w))))", Definedness::Defined},
        {"1/EllipticK(EllipticK(w))", Definedness::Defined},
        {"acos(atan(EllipticE(asin(sin(w + 1)))))^(-3)", Definedness::Defined},
        {"1/acos(atan(x + 3/2))", Definedness::Defined},
        {"1/acos(x + 3/2)", Definedness::Defined},
        {"1/(3 + log(sin(exp(200 + x^3))))", Definedness::Defined},
        {"1/(EllipticK(w) - EllipticK(w))", Definedness::Undefined},
        {"atan(I + EllipticK(w) - EllipticK(w))", Definedness::Undefined},
        {"1/acos(atan(x)/atan(x))", Definedness::Undefined},
        {"1/sin(acos(-1)*k)", Definedness::Undefined},
        {"1/(EllipticE(1 + I) - EllipticE(1 + I))", Definedness::Undefined},
    };
    // Each in a pool of its own, and all in one pool that holds the others
    // first, asked in the other order: the symbols then sit at other points.
    ExprPool shared;
    std::vector<ExprId> in_shared;
    for (const Case& c : cases) in_shared.push_back(parse_in(shared, c.text));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ExprPool p;
        const ExprId e = parse_in(p, c.text);
        EXPECT_EQ(zero::decide_definedness(e, p), c.want) << c.text << " gave " << name(zero::decide_definedness(e, p));
        if (c.want != Definedness::Unknown)
            EXPECT_EQ(zero::has_value(e, p), c.want == Definedness::Defined) << c.text;
    }
    zero::DefinednessDecider d(shared);
    for (std::size_t i = std::size(cases); i-- > 0;)
        EXPECT_EQ(d.decide(in_shared[i]), cases[i].want) << cases[i].text << " in the shared pool";
}

TEST(Definedness, ReciprocalsOfPartsAreDefinedWhereMpmathFindsThemNonzero) {
    // Parts with w, a symbol of the complex domain, and constants; beside
    // each, mpmath's value (40 digits) at w = 3/10 + 7/10·i, or 0 where the
    // part is 0 for every w (mpmath then finds a rounding error). The ball
    // of the part at that w meets the value, and 1/part is Defined exactly
    // where it is not 0: where it is 0 everywhere no ball can show it
    // nonzero, nor can one where it is 0 only near the points sampled
    // (log(exp(w)) - w is 0 wherever |Im w| < pi).
    struct Row {
        const char* part;
        const char* re;
        const char* im;
        bool defined;
    };
    const Row rows[] = {
        {"atan(EllipticE(w + 1))", "0.888277967307934426196824298282", "-0.219151091665077119974045355408", true},
        {"acos(atan(EllipticK(w)))", "0.273897440785205360028162235975", "-0.322418083320964944199169693098", true},
        {"acos(atan(3/2 + w))", "0.270360246968789235353722321396", "-0.54397376599750294194139155019", true},
        {"EllipticK(EllipticK(w)) - 2", "-0.402755958075457483354750684023", "1.13649970247681702709915210211", true},
        {"atan(sqrt(w - 1/4))", "0.666112116871555774776888615981", "0.406195431435267761055775896666", true},
        {"erf(EllipticE(w)) - 1", "-0.0192682535430338406003938300007", "-0.0323031733096371484228289264059", true},
        {"acos(atan(3/2))", "0.185773233127830200111596427513", "0", true},
        {"atan(EllipticE(1 + I))", "0.9593259731744272688891179887", "-0.190089928248762044983072792125", true},
        {"acos(cos(w)^2 + sin(w)^2)", "0", "0", false},
        {"log(exp(w)) - w", "0", "0", false},
        {"acos(atan(tan(1)))", "0", "0", false},
        {"atan(EllipticE(w) - EllipticE(w))", "0", "0", false},
    };
    const std::uint32_t prec = 256;
    auto meets = [&](const ball::ArbBall& b, const char* want) {
        const ball::ArbBall d = ball::ArbBall::sub(b, ball::ArbBall::from_rational(zero_test::decimal(want), prec));
        return std::fabs(d.mid_f64()) <= d.rad_f64() + 1e-28;
    };
    // Each in a pool of its own and all in one that holds the others.
    ExprPool shared;
    for (const Row& r : rows) parse_in(shared, std::string("1/(") + r.part + ")");
    for (ExprPool* p : {static_cast<ExprPool*>(nullptr), &shared}) {
        for (const Row& r : rows) {
            ExprPool own;
            ExprPool& pool = p == nullptr ? own : *p;
            const ExprId u = parse_in(pool, r.part);
            const ExprId inv = parse_in(pool, std::string("1/(") + r.part + ")");
            const Definedness got = zero::decide_definedness(inv, pool);
            if (r.defined)
                EXPECT_EQ(got, Definedness::Defined) << r.part << " gave " << name(got);
            else
                EXPECT_NE(got, Definedness::Defined) << r.part;
            const ExprId w = pool.symbol("w", Domain::Complex);
            SafeHashMap<ExprId, zero::ComplexBall> at;
            at.insert_or_assign(w, zero::ComplexBall{ball::ArbBall::from_rational(mpq_class(3, 10), prec),
                                                     ball::ArbBall::from_rational(mpq_class(7, 10), prec)});
            zero::ComplexBalls balls(pool, prec, {}, std::move(at));
            auto v = balls.value(u);
            ASSERT_TRUE(v && v->finite()) << r.part;
            EXPECT_TRUE(meets(v->re, r.re) && meets(v->im, r.im)) << r.part;
        }
    }
}

TEST(Definedness, TheZeroDecisionAnswersOnlyForAProvenValue) {
    const std::string h = "(sqrt(5 + 2*sqrt(6)) - sqrt(2) - sqrt(3))";
    struct Row {
        std::string text;
        zero::ZeroAnswer want;
    };
    const Row rows[] = {
        {"0*tan(acos(0) + cos(acos(-1)/3) - 1/2)", zero::ZeroAnswer::Unknown},
        {"0*" + h + "^(-1)", zero::ZeroAnswer::Unknown},
        {"gamma(" + h + " - 2)", zero::ZeroAnswer::Unknown},
        {"gamma(" + h + " - 5/2)", zero::ZeroAnswer::NonZero},
        {"EllipticE(0, 1/2)", zero::ZeroAnswer::Zero},
        {"EllipticF(0, 1/3) + EllipticPi(2, 0, 1/2)", zero::ZeroAnswer::Zero},
        {"abs((-1)^(1/3)) - 1", zero::ZeroAnswer::Zero},
        {"0*x", zero::ZeroAnswer::Zero},
    };
    for (const Row& row : rows) {
        ExprPool p;
        EXPECT_EQ(zero::decide_zero(parse_in(p, row.text), p), row.want) << row.text;
    }
}

namespace {

// The points of each kind of pole of the head table, as arguments: the
// roots of the condition (through cos and cosh, the odd multiples of
// acos(0) and i·acos(0)), 0, -1 and -3 for gamma, (0, 0), and the unit
// parameter and the end of the third kind at an amplitude of acos(0).
std::vector<std::vector<ExprId>> poles_of_kind(ExprPool& p, const kernel::PoleFacts& pf) {
    using kernel::Head;
    using kernel::PoleKind;
    const ExprId a0 = p.func("acos", {p.integer(0)});
    auto roots = [&]() {
        std::vector<ExprId> out;
        const int c0 = pf.poly[0], c1 = pf.poly[1], c2 = pf.poly[2];
        if (pf.through == Head::Cos) return std::vector<ExprId>{a0, p.mul({p.integer(-3), a0})};
        if (pf.through == Head::Cosh) return std::vector<ExprId>{p.mul({p.imaginary_unit(), a0})};
        if (c2 == 0) return std::vector<ExprId>{p.rational(-c0, c1)};
        // c0 + c2·t^2 with c1 = 0: t = ±1 or ±i.
        EXPECT_EQ(c1, 0);
        const bool real = -c0 * c2 > 0;
        for (int s : {1, -1}) out.push_back(real ? p.integer(s) : p.mul({p.integer(s), p.imaginary_unit()}));
        return out;
    };
    switch (pf.kind) {
        case PoleKind::Root: {
            std::vector<std::vector<ExprId>> out;
            for (ExprId r : roots()) out.push_back({r});
            return out;
        }
        case PoleKind::NonPositiveInteger: return {{p.integer(0)}, {p.integer(-1)}, {p.integer(-3)}};
        case PoleKind::BothZero: return {{p.integer(0), p.integer(0)}};
        case PoleKind::UnitParameter: return {{a0, p.integer(1)}, {p.mul({p.integer(-1), a0}), p.integer(1)}};
        case PoleKind::ThirdKind:
            return {{p.integer(1), a0, p.rational(1, 2)},
                    {p.integer(2), p.mul({p.rational(1, 2), a0}), p.rational(1, 3)},
                    {p.rational(1, 2), a0, p.integer(1)}};
        case PoleKind::None: break;
    }
    return {};
}

}  // namespace

TEST(Definedness, EveryPoleOfTheHeadTableIsRefusedAndAGenericArgumentIsNot) {
    // The decision reads its poles from the head table alone: each head at
    // each point of its kind of pole has no value (a distribution at its
    // point none shown), and the same head at a symbol has one.
    int heads_with_poles = 0;
    for (std::size_t k = 1; k < kernel::kHeadCount; ++k) {
        const auto h = static_cast<kernel::Head>(k);
        const kernel::PoleFacts& pf = kernel::head_facts(h).pole;
        if (pf.kind == kernel::PoleKind::None) continue;
        ++heads_with_poles;
        const std::string name(kernel::head_name(h));
        ExprPool p;
        const auto at = poles_of_kind(p, pf);
        ASSERT_FALSE(at.empty()) << name;
        for (const auto& args : at) {
            const ExprId e = p.func(name, args);
            const Definedness want = pf.distribution ? Definedness::Unknown : Definedness::Undefined;
            EXPECT_EQ(zero::decide_definedness(e, p), want) << kernel::head_name(h);
            EXPECT_FALSE(zero::has_value(p.mul({p.integer(0), e}), p)) << name;
        }
        std::vector<ExprId> generic;
        for (std::size_t i = 0; i < pf.arity(); ++i) generic.push_back(p.symbol("x" + std::to_string(i), Domain::Real));
        EXPECT_EQ(zero::decide_definedness(p.func(name, generic), p), Definedness::Defined) << name;
    }
    EXPECT_EQ(heads_with_poles, 12);
}

TEST(Definedness, TheRealDomainsOfTheHeadTableAreWhereTheRealValuesAre) {
    // The signs by shape and the real parts read the real domains from the
    // head table: inside each, the double evaluator is a number; outside,
    // none (NaN).
    for (std::size_t k = 1; k < kernel::kHeadCount; ++k) {
        const auto h = static_cast<kernel::Head>(k);
        if (!kernel::has_real_value(h)) continue;
        const kernel::RealDomain& d = kernel::real_domain(h);
        for (int i = -12; i <= 12; ++i) {
            const double x = 0.25 * i;
            const double v = kernel::real_value(h, x);
            // The ends with a pole (log 0, atanh(±1)) are outside.
            if (d.contains(mpq_class(i, 4))) EXPECT_FALSE(std::isnan(v)) << kernel::head_name(h) << " at " << x;
            else EXPECT_TRUE(std::isnan(v) || std::isinf(v)) << kernel::head_name(h) << " at " << x;
        }
    }
    // A sign by shape only inside the domain.
    ExprPool p;
    EXPECT_EQ(zero::sign_by_shape(p.func("asin", {p.rational(-1, 2)}), p), -1);
    EXPECT_EQ(zero::sign_by_shape(p.func("asin", {p.rational(3, 2)}), p), 0);
    EXPECT_EQ(zero::sign_by_shape(p.func("acos", {p.integer(1)}), p), 0);
    EXPECT_EQ(zero::sign_by_shape(p.func("acos", {p.integer(-1)}), p), 1);
    EXPECT_EQ(zero::sign_by_shape(p.func("atanh", {p.integer(1)}), p), 0);
    EXPECT_EQ(zero::sign_by_shape(p.func("log", {p.rational(1, 3)}), p), -1);
    EXPECT_EQ(zero::sign_by_shape(p.func("EllipticK", {p.integer(1)}), p), 0);
    EXPECT_EQ(zero::sign_by_shape(p.func("EllipticK", {p.integer(-7)}), p), 1);
}
