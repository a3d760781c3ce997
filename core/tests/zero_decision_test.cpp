#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "parse/parser.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"

using namespace quenlith;
using kernel::Domain;
using kernel::ExprId;
using kernel::ExprPool;
using zero::ZeroAnswer;

namespace {

ExprId parse_in(ExprPool& p, parse::VarMap& vars, const std::string& s) {
    auto r = parse::parse(s, p, vars);
    if (!r) throw std::runtime_error("parse: " + s);
    return *r;
}

struct Case {
    const char* text;
    ZeroAnswer want;
};

const char* name(ZeroAnswer a) {
    switch (a) {
        case ZeroAnswer::Zero: return "Zero";
        case ZeroAnswer::NonZero: return "NonZero";
        case ZeroAnswer::Unknown: return "Unknown";
    }
    return "?";
}

// The decision on a text where I is the imaginary unit, a a positive and z
// a complex symbol (the others real).
ZeroAnswer decide_text(const std::string& text) {
    ExprPool p;
    parse::VarMap vars;
    vars.emplace("I", p.imaginary_unit());
    vars.emplace("a", p.symbol("a", Domain::Positive));
    vars.emplace("z", p.symbol("z", Domain::Complex));
    return zero::decide_zero(parse_in(p, vars, text), p);
}

// A form that is an identity is never NonZero, one that is not never Zero;
// counts the identities decided Zero.
void expect_sound(const std::string& text, bool identity, int& zeros) {
    const ZeroAnswer got = decide_text(text);
    if (identity) {
        EXPECT_NE(got, ZeroAnswer::NonZero) << text;
        zeros += got == ZeroAnswer::Zero;
    } else {
        EXPECT_NE(got, ZeroAnswer::Zero) << text;
    }
}

}  // namespace

TEST(ZeroDecision, Table) {
    const Case cases[] = {
        // Rational normal forms over the atoms.
        {"y/4 - y/4", ZeroAnswer::Zero},
        {"x/3 + x/3 + x/3 - x", ZeroAnswer::Zero},
        {"-1 + x^2 - (x+1)*(x-1)", ZeroAnswer::Zero},
        {"x/2 + x/3 - 5*x/6", ZeroAnswer::Zero},
        {"1/x + 1/y - (x + y)/(x*y)", ZeroAnswer::Zero},
        {"(x^2 - 1)/(x - 1) - x - 1", ZeroAnswer::Zero},
        {"sin(x)^2 + 2*sin(x)*cos(x) + cos(x)^2 - (sin(x) + cos(x))^2", ZeroAnswer::Zero},
        {"sin(x + x) - sin(2*x)", ZeroAnswer::Zero},
        {"exp(x/2 + x/2) - exp(x)", ZeroAnswer::Zero},
        {"2.0*y - 2*y", ZeroAnswer::Zero},
        {"0.5*x - x/2", ZeroAnswer::Zero},
        // Special values at exact arguments.
        {"sqrt(0)", ZeroAnswer::Zero},
        {"sqrt(1) - 1", ZeroAnswer::Zero},
        {"sqrt(4) - 2", ZeroAnswer::Zero},
        {"exp(0) - 1", ZeroAnswer::Zero},
        {"log(1)", ZeroAnswer::Zero},
        {"sin(0) + tan(0) + sinh(0) + tanh(0) + asin(0) + atan(0) + erf(0) + abs(0)", ZeroAnswer::Zero},
        {"cos(0) + cosh(0) - 2", ZeroAnswer::Zero},
        {"0^(3/2)", ZeroAnswer::Zero},
        {"tanh(x - x)", ZeroAnswer::Zero},
        {"abs(-3) - 3", ZeroAnswer::Zero},
        {"floor(7/2) - 3", ZeroAnswer::Zero},
        {"ceil(-5/2) + 2", ZeroAnswer::Zero},
        {"exp(log(x)) - x", ZeroAnswer::Zero},
        {"log(exp(2)) - 2", ZeroAnswer::Zero},
        {"cos(acos(x)) - x", ZeroAnswer::Zero},
        {"cos(acos(0))", ZeroAnswer::Zero},
        {"cos(asin(1))", ZeroAnswer::Zero},
        {"cos(asin(x))^2 + x^2 - 1", ZeroAnswer::Zero},
        // Identities of exp, the trigonometric functions and log.
        {"sin(x)^2 + cos(x)^2 - 1", ZeroAnswer::Zero},
        {"(sin(x)^2 + cos(x)^2 - 1)/x", ZeroAnswer::Zero},
        {"sin(1)^2 + cos(1)^2 - 1", ZeroAnswer::Zero},
        {"sin(x)^4 - cos(x)^4 - sin(x)^2 + cos(x)^2", ZeroAnswer::Zero},
        {"exp(x)*exp(y) - exp(x + y)", ZeroAnswer::Zero},
        {"exp(2*x) - exp(x)^2", ZeroAnswer::Zero},
        {"exp(x/2)^2 - exp(x)", ZeroAnswer::Zero},
        {"exp(3*x/2) - exp(x/2)*exp(x)", ZeroAnswer::Zero},
        {"exp(-x)*exp(x) - 1", ZeroAnswer::Zero},
        {"1/exp(x) - exp(-x)", ZeroAnswer::Zero},
        {"exp(x + 1) - exp(1)*exp(x)", ZeroAnswer::Zero},
        {"exp(2) - exp(1)^2", ZeroAnswer::Zero},
        {"exp(2*x*y + 3)*exp(-x*y) - exp(x*y)*exp(1)^3", ZeroAnswer::Zero},
        {"exp(log(6)) - 6", ZeroAnswer::Zero},
        {"exp(2*log(x)) - x^2", ZeroAnswer::Zero},
        {"exp(log(x)/2)^2 - x", ZeroAnswer::Zero},
        {"sin(2*x) - 2*sin(x)*cos(x)", ZeroAnswer::Zero},
        {"cos(2*x) - 1 + 2*sin(x)^2", ZeroAnswer::Zero},
        {"sin(3*x) - 3*sin(x) + 4*sin(x)^3", ZeroAnswer::Zero},
        {"sin(x + y) - sin(x)*cos(y) - cos(x)*sin(y)", ZeroAnswer::Zero},
        {"sin(x/2)^2 - (1 - cos(x))/2", ZeroAnswer::Zero},
        {"cos(1/2)^2 - sin(1/2)^2 - cos(1)", ZeroAnswer::Zero},
        {"sin(x/3)*cos(x/2) + cos(x/3)*sin(x/2) - sin(5*x/6)", ZeroAnswer::Zero},
        {"exp(x/2)*exp(x/3) - exp(5*x/6)", ZeroAnswer::Zero},
        // exp(x/3) is found only in the base of exp(log(exp(x/3))/2).
        {"exp(log(exp(x/3))/2)^2*exp(x/2) - exp(5*x/6)", ZeroAnswer::Zero},
        {"cos(x/sqrt(-1))^2 - (1 + cos(2*x/sqrt(-1)))/2", ZeroAnswer::Zero},
        {"sin(16*x) - 2*sin(8*x)*cos(8*x)", ZeroAnswer::Zero},
        {"cos(x - y) - cos(x)*cos(y) - sin(x)*sin(y)", ZeroAnswer::Zero},
        {"sin(-x) + sin(x)", ZeroAnswer::Zero},
        {"cos(-x) - cos(x)", ZeroAnswer::Zero},
        {"sin(2) - 2*sin(1)*cos(1)", ZeroAnswer::Zero},
        {"tan(x)*cos(x) - sin(x)", ZeroAnswer::Zero},
        {"1 + tan(x)^2 - 1/cos(x)^2", ZeroAnswer::Zero},
        {"tan(x + y) - (tan(x) + tan(y))/(1 - tan(x)*tan(y))", ZeroAnswer::Zero},
        {"cosh(x)^2 - sinh(x)^2 - 1", ZeroAnswer::Zero},
        {"sinh(2*x) - 2*sinh(x)*cosh(x)", ZeroAnswer::Zero},
        {"tanh(x) - sinh(x)/cosh(x)", ZeroAnswer::Zero},
        {"cosh(x) + sinh(x) - exp(x)", ZeroAnswer::Zero},
        // tanh(i·pi) = i·tan(pi) = 0.
        {"tanh(log(-1))", ZeroAnswer::Zero},
        {"log(6) - log(2) - log(3)", ZeroAnswer::Zero},
        {"log(8) - 3*log(2)", ZeroAnswer::Zero},
        {"log(1/2) + log(2)", ZeroAnswer::Zero},
        {"log(12/5) - 2*log(2) - log(3) + log(5)", ZeroAnswer::Zero},
        {"log(2*10007) - log(2) - log(10007)", ZeroAnswer::Zero},
        {"exp(log(2) + log(3)) - 6", ZeroAnswer::Zero},
        // Near-identities.
        {"sin(x)^2 + cos(x)^2 - 1 + 10^(-30)", ZeroAnswer::NonZero},
        {"exp(x)*exp(y) - exp(x + y) + 1", ZeroAnswer::NonZero},
        {"sin(2*x) - sin(x)", ZeroAnswer::NonZero},
        {"cosh(x)^2 - sinh(x)^2", ZeroAnswer::NonZero},
        {"log(6) - log(2)", ZeroAnswer::NonZero},
        {"log(6) - log(2) - log(3) + 10^(-40)", ZeroAnswer::NonZero},
        {"tan(x)", ZeroAnswer::NonZero},
        {"exp(-x)", ZeroAnswer::NonZero},
        // Radicals tied to their bases.
        {"sqrt(2)^2 - 2", ZeroAnswer::Zero},
        {"sqrt(x)^2 - x", ZeroAnswer::Zero},
        {"(1 + sqrt(2))*(1 - sqrt(2)) + 1", ZeroAnswer::Zero},
        {"((sqrt(5) - 1)/2)^2 + (sqrt(5) - 1)/2 - 1", ZeroAnswer::Zero},
        {"x^(1/2) - sqrt(x)", ZeroAnswer::Zero},
        {"8^(1/3) - 2", ZeroAnswer::Zero},
        {"x^(3/2) - x*sqrt(x)", ZeroAnswer::Zero},
        // Radicands of rationals split into their small primes.
        {"sqrt(8) - 2*sqrt(2)", ZeroAnswer::Zero},
        {"sqrt(2)*sqrt(3) - sqrt(6)", ZeroAnswer::Zero},
        {"sqrt(1/2) - sqrt(2)/2", ZeroAnswer::Zero},
        {"(3/4)^(1/2) - sqrt(3)/2", ZeroAnswer::Zero},
        {"24^(1/3) - 2*3^(1/3)", ZeroAnswer::Zero},
        {"12^(2/3) - 2*2^(1/3)*3^(2/3)", ZeroAnswer::Zero},
        {"8^(-1/2) - sqrt(2)/4", ZeroAnswer::Zero},
        {"1/sqrt(2) - sqrt(2)/2", ZeroAnswer::Zero},
        {"sqrt(2) - 2/sqrt(2)", ZeroAnswer::Zero},
        {"1/(x*sqrt(3)) - sqrt(3)/(3*x)", ZeroAnswer::Zero},
        {"1/(1 + sqrt(2)) - sqrt(2) + 1", ZeroAnswer::Zero},
        {"sqrt(2*10007) - sqrt(2)*sqrt(10007)", ZeroAnswer::Zero},
        {"sqrt(9*10007) - 3*sqrt(10007)", ZeroAnswer::Zero},
        {"(-8)^(1/2) - 2*sqrt(2)*(-1)^(1/2)", ZeroAnswer::Zero},
        {"sqrt(12) - sqrt(3) - 1", ZeroAnswer::NonZero},
        // Roots of negative numbers are principal: (-8)^(1/3) = 2·e^(i·pi/3).
        {"((-1)^(1/3))^3 + 1", ZeroAnswer::Zero},
        {"((-1)^(1/3))^2 - (-1)^(1/3) + 1", ZeroAnswer::Zero},
        {"(-8)^(1/3) - 2*(-1)^(1/3)", ZeroAnswer::Zero},
        {"(-1)^(2/3) - ((-1)^(1/3))^2", ZeroAnswer::Zero},
        {"((-3)^(1/2))^2 + 3", ZeroAnswer::Zero},
        {"sqrt(-4) - 2*(-1)^(1/2)", ZeroAnswer::Zero},
        {"((-1)^(1/5))^5 + 1", ZeroAnswer::Zero},
        // Proven nonzero.
        {"x - y", ZeroAnswer::NonZero},
        {"1/3", ZeroAnswer::NonZero},
        {"x^2 + 1", ZeroAnswer::NonZero},
        {"sqrt(2) - 1", ZeroAnswer::NonZero},
        {"sin(1)", ZeroAnswer::NonZero},
        {"tanh(1)", ZeroAnswer::NonZero},
        {"erf(1/2)", ZeroAnswer::NonZero},
        {"sin(x)", ZeroAnswer::NonZero},
        {"sqrt(x^2) - x", ZeroAnswer::NonZero},
        {"exp(x) - 1", ZeroAnswer::NonZero},
        {"0.1 + 0.2 - 0.3", ZeroAnswer::NonZero},
        // Nonzero at the principal value, though a real cube root of -1 or
        // -8 would make them vanish.
        {"(-1)^(1/3) + 1", ZeroAnswer::NonZero},
        {"(-8)^(1/3) + 2", ZeroAnswer::NonZero},
        {"1/((-1)^(1/3) + 1)", ZeroAnswer::NonZero},
        {"(-2)^(1/3) + 2^(1/3)", ZeroAnswer::NonZero},
        {"((-1)^(1/3))^3 - 1", ZeroAnswer::NonZero},
        {"(-1)^(1/3)*x + 1", ZeroAnswer::NonZero},
        // One term of atoms that never vanish, where no real ball exists.
        {"log(-1)", ZeroAnswer::NonZero},
        {"2*log(-3/2)^3*exp(sqrt(-2))", ZeroAnswer::NonZero},
        {"(-1)^(1/2)*x", ZeroAnswer::NonZero},
        {"log(-1)*x^2", ZeroAnswer::NonZero},
        // Not decided: true identities the normal form does not see, and
        // values that are undefined.
        {"1/(x - x)", ZeroAnswer::Unknown},
        {"1/sqrt(0)", ZeroAnswer::Unknown},
        {"0^(-1/2)", ZeroAnswer::Unknown},
        {"log(0)", ZeroAnswer::Unknown},
        {"1/(sqrt(2)^2 - 2)", ZeroAnswer::Unknown},
        {"(x - x)/(sqrt(3)^2 - 3)", ZeroAnswer::Unknown},
        // A quotient needs its denominator proved nonzero too.
        {"1/(sqrt(2)*sqrt(3) - sqrt(6))", ZeroAnswer::Unknown},
        {"(sqrt(2)*sqrt(3) - sqrt(6))/(sqrt(2)*sqrt(3) - sqrt(6))", ZeroAnswer::Unknown},
        {"x/(sqrt(2)*sqrt(3) - sqrt(6)) + 1", ZeroAnswer::Unknown},
        // Not an identity off the positive reals: at negative x and y the
        // principal roots differ in sign.
        {"sqrt(x)*sqrt(y) - sqrt(x*y)", ZeroAnswer::NonZero},
        // log(exp(u)) = u only where the imaginary part of u is small.
        {"log(exp(x)) - x", ZeroAnswer::Unknown},
        // log of a negative number or a root of -1 on the principal
        // branch: log(-1) is i*pi, log(i) is i*pi/2.
        {"log(-1) - 2*log((-1)^(1/2))", ZeroAnswer::Zero},
        {"log(-1) + log(2)", ZeroAnswer::NonZero},
        {"log(-2) - log(2) - 2*sqrt(-1)*acos(0)", ZeroAnswer::Zero},
        {"7*log((-1)^(1/7)) - log(-1)", ZeroAnswer::Zero},
        {"log((-1)^(8/7)) + 6*log(-1)/7", ZeroAnswer::Zero},
        {"log((-1)^(8/7)) - 8*log(-1)/7", ZeroAnswer::NonZero},
        {"log(-sqrt(2)) - log(2)/2 - log(-1)", ZeroAnswer::Zero},
        {"log(2*(-1)^(1/3)) - log(2) - log(-1)/3", ZeroAnswer::Zero},
        // Powers of such numbers on the principal branch.
        {"((-27)^(3/5))^(1/2) - 27^(3/10)*(-1)^(3/10)", ZeroAnswer::Zero},
        {"((-1)^(4/3))^(1/2) - (-1)^(-1/3)", ZeroAnswer::Zero},
        {"((-1)^(4/3))^(1/2) - (-1)^(2/3)", ZeroAnswer::NonZero},
        // pi, pi/2, pi/3, pi/4, ... are multiples of acos(0), and whole
        // quarter turns have exact sines, cosines and exps; other values of
        // the inverse functions stay unrelated: both sides are pi/2.
        {"2*asin(1) - acos(-1)", ZeroAnswer::Zero},
        {"4*atan(1) - acos(-1)", ZeroAnswer::Zero},
        {"3*acos(1/2) - 6*asin(1/2)", ZeroAnswer::Zero},
        {"acos(-1/2) - 2*acos(1/2)", ZeroAnswer::Zero},
        {"acos(-1/2) - acos(1/2)", ZeroAnswer::NonZero},
        {"cos(2*atan(1))", ZeroAnswer::Zero},
        {"atan(2) + atan(1/2) - acos(0)", ZeroAnswer::Unknown},
        // Past the multiple bound the shared denominator is given up.
        {"cos(17*x) - cos(x/17)", ZeroAnswer::NonZero},
        {"cos(x) - 2*cos(x/17)^2 + 1", ZeroAnswer::NonZero},
        // Products and powers under log and radicals are split only for
        // positive rationals: these hold on the positive reals only, and
        // differ by 2·i·pi at negative x and y.
        {"log(x*y) - log(x) - log(y)", ZeroAnswer::NonZero},
        {"log(x^2) - 2*log(x)", ZeroAnswer::NonZero},
        {"log(-2) + log(-3) - log(6)", ZeroAnswer::NonZero},
        {"sqrt(exp(2*x)) - exp(x)", ZeroAnswer::Unknown},
        {"exp(log(exp(x/3))/2) - exp(x/6)", ZeroAnswer::Unknown},
        // gamma of arguments that differ by integers, through one atom.
        {"gamma(x + 1) - x*gamma(x)", ZeroAnswer::Zero},
        {"gamma(x + 3) - (x + 2)*(x + 1)*x*gamma(x)", ZeroAnswer::Zero},
        {"gamma(x - 1) - gamma(x)/(x - 1)", ZeroAnswer::Zero},
        {"gamma(x + 2)/gamma(x) - x^2 - x", ZeroAnswer::Zero},
        {"gamma(x + 1/2) - (x - 1/2)*gamma(x - 1/2)", ZeroAnswer::Zero},
        {"gamma(x - y + 1) - (x - y)*gamma(x - y)", ZeroAnswer::Zero},
        {"gamma(5) - 24", ZeroAnswer::Zero},
        {"gamma(5/2) - 3*gamma(1/2)/4", ZeroAnswer::Zero},
        {"gamma(-1/2) + 2*gamma(1/2)", ZeroAnswer::Zero},
        // Pascal's rule C(x+1, y) = C(x, y) + C(x, y-1).
        {"gamma(x + 2)/(gamma(y + 1)*gamma(x - y + 2)) - gamma(x + 1)/(gamma(y + 1)*gamma(x - y + 1))"
         " - gamma(x + 1)/(gamma(y)*gamma(x - y + 2))",
         ZeroAnswer::Zero},
        // gamma never vanishes.
        {"gamma(x + 1) - (x + 1)*gamma(x)", ZeroAnswer::NonZero},
        {"gamma(x + 1) - x*gamma(x) - 1", ZeroAnswer::NonZero},
        {"1/gamma(x + 2)", ZeroAnswer::NonZero},
        {"gamma(x + 1)/gamma(x) - 1", ZeroAnswer::NonZero},
        // A power of a positive rational is exp of its exponent times the log.
        {"2^(x + 1) - 2*2^x", ZeroAnswer::Zero},
        {"3^(2*x) - (3^x)^2", ZeroAnswer::Zero},
        {"(2^(x/2))^2 - 2^x", ZeroAnswer::Zero},
        {"2^(x + y) - 2^x*2^y", ZeroAnswer::Zero},
        {"2^(x + 1) - 2^x", ZeroAnswer::NonZero},
        {"2^(x + 1) - 3*2^x", ZeroAnswer::NonZero},
        // Arguments that are integers by the identities: a factorial, a pole.
        {"gamma(x*sin(x)^2 + x*cos(x)^2 - x + 3) - 2", ZeroAnswer::Zero},
        {"gamma(x*sin(x)^2 + x*cos(x)^2 - x + 3)", ZeroAnswer::NonZero},
        {"gamma(x*sin(x)^2 + x*cos(x)^2 - x)", ZeroAnswer::Unknown},
        {"gamma(x*sin(x)^2 + x*cos(x)^2 - x - 2)", ZeroAnswer::Unknown},
        {"gamma(sin(x)^2 + cos(x)^2 - 1)", ZeroAnswer::Unknown},
        {"gamma(log(6) - log(2) - log(3))", ZeroAnswer::Unknown},
        // Past the shift bound the two stay independent atoms.
        {"gamma(x + 300) - (x + 299)*gamma(x + 299)", ZeroAnswer::Unknown},
        // sin and cos of the principal inverses, for every complex argument.
        {"sin(asin(x)) - x", ZeroAnswer::Zero},
        {"sin(acos(x)) - sqrt(1 - x^2)", ZeroAnswer::Zero},
        {"sin(acos(x))^2 + cos(acos(x))^2 - 1", ZeroAnswer::Zero},
        {"sin(asin(x*y + 1))*cos(acos(x)) - x^2*y - x", ZeroAnswer::Zero},
        {"sin(asin(x)) - cos(acos(x))", ZeroAnswer::Zero},
        {"sin(asin(x)) - x - 1", ZeroAnswer::NonZero},
        {"sin(acos(x))*sin(asin(x)) - x*sqrt(1 - x^2)", ZeroAnswer::Zero},
        {"sin(asin(x)) - x^2", ZeroAnswer::NonZero},
        {"sin(asin(2)) - 2", ZeroAnswer::Zero},
        // asin(sin(x)) is x only on a strip: not at x = 11/4.
        {"asin(sin(x)) - x", ZeroAnswer::NonZero},
        // Whole quarter turns, written through acos and asin of -1, 0, 1.
        {"cos(3*acos(0))", ZeroAnswer::Zero},
        {"cos(acos(0) + acos(-1))", ZeroAnswer::Zero},
        {"sin(asin(1) + acos(-1)) + 1", ZeroAnswer::Zero},
        {"tan(2*asin(-1)) - tan(acos(-1))", ZeroAnswer::Zero},
        // A pole of tan is no value.
        {"tan(5*asin(-1)) - tan(asin(1))", ZeroAnswer::Unknown},
        {"exp(acos(-1)) - exp(asin(1))^2", ZeroAnswer::Zero},
        {"cos(x + acos(-1)) + cos(x)", ZeroAnswer::Zero},
        // Other rational multiples of pi read through unit roots.
        {"cos(acos(0)/2)^2 - 1/2", ZeroAnswer::Zero},
        {"2*sin(atan(1))^2 - 1", ZeroAnswer::Zero},
        {"2*sin(atan(1))^2 - 1 + 10^(-30)", ZeroAnswer::NonZero},
        {"cos(acos(1/2)) - 1/2", ZeroAnswer::Zero},
        {"sin(acos(1/2))^2 - 3/4", ZeroAnswer::Zero},
        {"sin(acos(0)/3) - 1/2", ZeroAnswer::Zero},
        {"sin(acos(0)/3) - sin(5*acos(0)/3)", ZeroAnswer::Zero},
        {"cos(acos(0)/3) - 1/2", ZeroAnswer::NonZero},
        {"exp(sqrt(-1)*acos(0)/2)^4 + 1", ZeroAnswer::Zero},
        {"tan(acos(0)/2) - 1", ZeroAnswer::Zero},
        // Terms free of symbols inside sin, cos, tan and exp read in the
        // normal form: log(4) - 2*log(2) and exp(1/2)^2 - exp(1) are 0 there.
        {"cos(acos(0) + log(4) - 2*log(2))", ZeroAnswer::Zero},
        {"cos(acos(0) + exp(1/2)^2 - exp(1))", ZeroAnswer::Zero},
        {"sin(log(4) - 2*log(2))", ZeroAnswer::Zero},
        {"cos(exp(1/2)^2 - exp(1)) - 1", ZeroAnswer::Zero},
        {"sin(acos(-1) + log(4) - 2*log(2))", ZeroAnswer::Zero},
        {"cosh(sqrt(-1)*acos(0) + log(4) - 2*log(2))", ZeroAnswer::Zero},
        {"cos(x + log(4) - 2*log(2)) - cos(x)", ZeroAnswer::Zero},
        {"exp(log(4) - 2*log(2)) - 1", ZeroAnswer::Zero},
        {"tan(acos(0) + log(4) - 2*log(2))", ZeroAnswer::Unknown},
        {"cos(acos(0) + log(4) - log(2))", ZeroAnswer::NonZero},
        {"sin(log(4) - log(2) - log(3))", ZeroAnswer::NonZero},
        // Exact values of the piecewise functions at rationals.
        {"acos(1)", ZeroAnswer::Zero},
        {"round(1/3)", ZeroAnswer::Zero},
        {"round(-5/2) + 3", ZeroAnswer::Zero},
        {"round(5/2) - 3", ZeroAnswer::Zero},
        {"atan2(0, 2)", ZeroAnswer::Zero},
        {"EllipticE(1) - 1", ZeroAnswer::Zero},
        // exp(n*log(v)/d) is the principal root (v^(1/d))^n, and only
        // where v is not 0.
        {"exp(log(3)/2) - sqrt(3)", ZeroAnswer::Zero},
        {"exp(3*log(2)/2) - 2*sqrt(2)", ZeroAnswer::Zero},
        {"exp(log(-8)/3) - 2*(-1)^(1/3)", ZeroAnswer::Zero},
        {"exp(log(3)/2) + sqrt(3)", ZeroAnswer::NonZero},
        {"exp(log(x)/2)^2 - x", ZeroAnswer::Zero},
        {"exp(log(x))", ZeroAnswer::NonZero},
        {"exp(log(x - x))", ZeroAnswer::Unknown},
        {"exp(log(x - x)/2)", ZeroAnswer::Unknown},
        {"exp(3*log(x - x))", ZeroAnswer::Unknown},
        // No value, no answer: parts the definedness predicate knows
        // undefined.
        {"exp(log(log(4) - 2*log(2)))", ZeroAnswer::Unknown},
        {"exp(log(log(4) - 2*log(2))/2)", ZeroAnswer::Unknown},
        {"log(log(4) - 2*log(2)) - log(log(4) - 2*log(2))", ZeroAnswer::Unknown},
        {"0*log(log(4) - 2*log(2))", ZeroAnswer::Unknown},
        {"0*gamma(-3)", ZeroAnswer::Unknown},
        {"0*atan(sqrt(-1))", ZeroAnswer::Unknown},
        {"0*EllipticK(sqrt(2)^2 - 1)", ZeroAnswer::Unknown},
        {"0*EllipticPi(1, acos(0), 1/2)", ZeroAnswer::Unknown},
        {"0*tan(acos(0) + exp(1/2)^2 - exp(1))", ZeroAnswer::Unknown},
        {"0*gamma(-5/2)", ZeroAnswer::Zero},
        {"0*atan(2*sqrt(-1))", ZeroAnswer::Zero},
    };
    for (const Case& c : cases) {
        ExprPool p;
        parse::VarMap vars;
        ExprId e = parse_in(p, vars, c.text);
        EXPECT_EQ(zero::decide_zero(e, p), c.want) << c.text << " gave " << name(zero::decide_zero(e, p));
    }
}

TEST(ZeroDecision, InfinityAndOrderTermsAreNotNumbers) {
    ExprPool p;
    ExprId inf = p.pos_infinity();
    EXPECT_EQ(zero::decide_zero(p.add({inf, p.mul({p.integer(-1), inf})}), p), ZeroAnswer::Unknown);
    ExprId x = p.symbol("x", Domain::Real);
    ExprId o = p.big_o(x);
    EXPECT_EQ(zero::decide_zero(p.add({o, p.mul({p.integer(-1), o})}), p), ZeroAnswer::Unknown);
}

TEST(ZeroDecision, ImaginaryUnit) {
    ExprPool p;
    ExprId i = p.imaginary_unit();
    EXPECT_EQ(zero::decide_zero(p.add({p.mul({i, i}), p.integer(1)}), p), ZeroAnswer::Zero);
    EXPECT_EQ(zero::decide_zero(p.add({p.pow(i, p.integer(4)), p.integer(-1)}), p), ZeroAnswer::Zero);
}

TEST(ZeroDecision, IntegerSymbolsAreSampledAtIntegers) {
    // sin(pi*n) style identities hold only at integers: a symbol of the
    // integer domain is never sampled between them.
    ExprPool p;
    ExprId n = p.symbol("n", Domain::Integer);
    ExprId e = p.func("sin", {p.mul({p.integer(2), p.func("acos", {p.integer(-1)}), n})});
    EXPECT_NE(zero::decide_zero(e, p), ZeroAnswer::NonZero);
}

TEST(ZeroDecision, IntegerMultiplesOfPiTimesIntegerSymbols) {
    // tan has period pi and sin, cos change sign by (-1)^n over n·pi, for
    // every integer n: a multiple with integer symbols reads as one of
    // constant turns. Where the multiplier is no integer, or the symbol is
    // real, no term is shed.
    const Case cases[] = {
        {"sin(acos(-1)*n)", ZeroAnswer::Zero},
        {"sin(n*acos(-1) + 2*m*acos(-1))", ZeroAnswer::Zero},
        {"sin(acos(-1)*n*m^2)", ZeroAnswer::Zero},
        {"tan(3*acos(-1)*n)", ZeroAnswer::Zero},
        {"cos(acos(-1)*(n + 1/2))", ZeroAnswer::Zero},
        {"cos(2*acos(0)*n + acos(0))", ZeroAnswer::Zero},
        {"cos(acos(-1)*n) - (-1)^n", ZeroAnswer::Zero},
        {"sin(acos(-1)*(n + 1/2)) - (-1)^n", ZeroAnswer::Zero},
        {"cos(acos(-1)*(n + m)) - (-1)^n*(-1)^m", ZeroAnswer::Zero},
        {"tan(acos(-1)*n + x) - tan(x)", ZeroAnswer::Zero},
        {"sin(2*acos(-1)*n + x) - sin(x)", ZeroAnswer::Zero},
        {"sin(acos(-1)*n + x) + sin(x)", ZeroAnswer::Unknown},
        {"cos(acos(-1)*n)", ZeroAnswer::NonZero},
        {"sin(acos(-1)*x)", ZeroAnswer::NonZero},
        {"sin(acos(-1)*n*x)", ZeroAnswer::NonZero},
    };
    for (const Case& c : cases) {
        // Alone, and after the other texts in one pool.
        for (const bool crowded : {false, true}) {
            ExprPool p;
            parse::VarMap vars;
            vars.emplace("n", p.symbol("n", Domain::Integer));
            vars.emplace("m", p.symbol("m", Domain::Integer));
            if (crowded)
                for (const Case& other : cases) zero::decide_zero(parse_in(p, vars, other.text), p);
            const ZeroAnswer got = zero::decide_zero(parse_in(p, vars, c.text), p);
            if (c.want == ZeroAnswer::Unknown) EXPECT_NE(got, ZeroAnswer::Zero) << c.text;
            else EXPECT_EQ(got, c.want) << c.text << " gave " << name(got);
        }
    }
}

TEST(ZeroDecision, ExactRationalValues) {
    ExprPool p;
    parse::VarMap vars;
    auto v = zero::exact_rational(parse_in(p, vars, "sqrt(9/4) + x - x + exp(0)/3"), p);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, mpq_class(11, 6));
    EXPECT_FALSE(zero::exact_rational(parse_in(p, vars, "sqrt(2)"), p));
    EXPECT_FALSE(zero::exact_rational(parse_in(p, vars, "x"), p));
    // The principal cube root of -8 is not real.
    EXPECT_FALSE(zero::exact_rational(parse_in(p, vars, "(-8)^(1/3)"), p));
    EXPECT_FALSE(zero::exact_rational(parse_in(p, vars, "(-1)^(1/3)"), p));
    auto w = zero::exact_rational(parse_in(p, vars, "((-8)^(1/3))^3"), p);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, mpq_class(-8));
}

TEST(ZeroDecision, ShapesOfRadicalsAndLogsDecideWithoutANormalForm) {
    struct RationalCase {
        const char* text;
        std::optional<mpq_class> want;
    };
    const RationalCase cases[] = {
        {"sqrt(4/9)", mpq_class(2, 3)},
        {"(8/27)^(2/3)", mpq_class(4, 9)},
        {"(8/27)^(-2/3)", mpq_class(9, 4)},
        {"64^(1/3)", mpq_class(4)},
        {"sqrt(8)", std::nullopt},
        {"sqrt(-4)", std::nullopt},
        {"(-8)^(2/3)", std::nullopt},
        {"log(3) + sqrt(2)", std::nullopt},
        {"1 + 3*(1 + sqrt(2))*log(2/5)", std::nullopt},
        // Two logs, or one whose coefficient has no sign by its shape, go
        // to the normal form, which finds the rational value.
        {"log(4) - 2*log(2) + 1/2", mpq_class(1, 2)},
        {"(1 + sqrt(2))*log(3) - log(3) - sqrt(2)*log(3) + 2", mpq_class(2)},
        {"(sqrt(2) - 1)*log(3)", std::nullopt},
        // A quotient of such forms in logs of independent rationals is no
        // rational; in logs of dependent ones it may be.
        {"(sqrt(2) + log(3))/(sqrt(3) + log(4))", std::nullopt},
        {"log(6)/log(2)", std::nullopt},
        {"log(4)/log(2)", mpq_class(2)},
        {"(1 + log(3))/(2 + 2*log(3))", mpq_class(1, 2)},
        // A sum of rational multiples of logs is no rational where its log
        // part over the primes is not 0, and goes to the normal form where
        // it is.
        {"sqrt(2) + log(3) - (sqrt(3) + log(4))/6 + 2*(1 + log(5))", std::nullopt},
        {"log(12) - 2*log(2) - log(3) + 1/2", mpq_class(1, 2)},
        {"log(6) - log(2) - log(3) + sqrt(4)", mpq_class(2)},
    };
    for (const RationalCase& c : cases) {
        ExprPool p;
        parse::VarMap vars;
        EXPECT_EQ(zero::exact_rational(parse_in(p, vars, c.text), p), c.want) << c.text;
    }
    struct ShapeCase {
        const char* text;
        int want;
    };
    const ShapeCase shapes[] = {
        {"sqrt(2) + log(3)", 1},     {"-sqrt(3)*log(2)", -1}, {"log(3)*(2 + sqrt(5))", 1},
        {"(-2)^3*exp(sqrt(2))", -1}, {"acos(0)*gamma(3)", 1}  , {"atan(-2) - erf(sqrt(3))", -1},
        {"sqrt(2) - 1", 0},          {"x + 1", 0},            {"asin(2)", 0},
        {"log(-2)", 0},
    };
    for (const ShapeCase& c : shapes) {
        ExprPool p;
        parse::VarMap vars;
        EXPECT_EQ(zero::sign_by_shape(parse_in(p, vars, c.text), p), c.want) << c.text;
    }
    const Case decisions[] = {
        {"sqrt(2) + log(3) - (sqrt(3) + log(4))/6", ZeroAnswer::NonZero},
        {"log(12) - 2*log(2) - log(3)", ZeroAnswer::Zero},
        {"(log(12) - log(3))/2 - log(2) + sqrt(2)*sqrt(3) - sqrt(6)", ZeroAnswer::Zero},
        {"log(2)*log(3) - log(6)", ZeroAnswer::NonZero},
    };
    for (const Case& c : decisions) EXPECT_EQ(decide_text(c.text), c.want) << c.text;
}

TEST(ZeroDecision, SignsOfConstants) {
    struct SignCase {
        const char* text;
        zero::Sign want;
    };
    const SignCase cases[] = {
        {"-1 + -1", zero::Sign::Negative},
        {"sqrt(2) - 1", zero::Sign::Positive},
        {"1 - sqrt(2)", zero::Sign::Negative},
        {"1/(1 - sqrt(2))", zero::Sign::Negative},
        {"log(1/2)", zero::Sign::Negative},
        {"sqrt(2)^2 - 2", zero::Sign::Zero},
        {"sqrt(-1)", zero::Sign::NonReal},
        {"sqrt(-1)^3", zero::Sign::NonReal},
        {"(-8)^(1/3)", zero::Sign::NonReal},
        {"(-1)^(1/3) + 1", zero::Sign::NonReal},
        {"((-1)^(1/3))^2 + (-1)^(1/3)", zero::Sign::NonReal},
        {"((-1)^(1/3))^2 - (-1)^(1/3)", zero::Sign::Negative},
        // 2·cos(pi/5) is real, but the reading does not show it.
        {"(-1)^(1/5) + (-1)^(9/5)", zero::Sign::Unknown},
        {"x + 1", zero::Sign::Unknown},
        {"sqrt(2)*sqrt(3) - sqrt(6)", zero::Sign::Zero},
        {"sqrt(8) - 3", zero::Sign::Negative},
        // A symbol inside an atom leaves the sign open, whatever the sample
        // point shows.
        {"sin(x + 1)", zero::Sign::Unknown},
        {"exp(log(x)/2)", zero::Sign::Unknown},
        // Principal branches: not real.
        {"log(-1)", zero::Sign::NonReal},
        {"log((-1)^(1/7))", zero::Sign::NonReal},
        {"((-27)^(3/5))^(1/2)", zero::Sign::NonReal},
        {"log(-2) - log(2)", zero::Sign::NonReal},
        {"sin(acos(1/2))", zero::Sign::Positive},
        {"cos(4*acos(0)/3)", zero::Sign::Negative},
        // exp(i·t) read as cos(t) + i·sin(t), whose atoms have balls.
        {"exp(sqrt(-1))", zero::Sign::NonReal},
        {"exp(sqrt(-1)) + exp(-sqrt(-1))", zero::Sign::Positive},
        {"cosh(sqrt(-4))", zero::Sign::Negative},
        {"cosh(sqrt(-1)/2)", zero::Sign::Positive},
        {"sinh(sqrt(-1))", zero::Sign::NonReal},
        {"exp(sqrt(-1)*log(2)) - 1", zero::Sign::NonReal},
        {"exp(2*sqrt(-1)*acos(-1))", zero::Sign::Positive},
    };
    for (const SignCase& c : cases) {
        ExprPool p;
        parse::VarMap vars;
        EXPECT_EQ(zero::constant_sign(parse_in(p, vars, c.text), p), c.want) << c.text;
    }
    // The sign of the real part, where the value is not real.
    const SignCase real_parts[] = {
        {"sqrt(-1)", zero::Sign::Zero},
        {"sqrt(-1)*log(2)", zero::Sign::Zero},
        {"-1 + sqrt(-1)", zero::Sign::Negative},
        {"sqrt(-1) - 1/2", zero::Sign::Negative},
        {"(-1)^(2/3)", zero::Sign::Negative},
        {"(-1)^(1/3)", zero::Sign::Positive},
        {"2 - sqrt(2)", zero::Sign::Positive},
        {"x*sqrt(-1)", zero::Sign::Unknown},
    };
    for (const SignCase& c : real_parts) {
        ExprPool p;
        parse::VarMap vars;
        zero::ZeroDecider d(p);
        EXPECT_EQ(d.real_part_sign(parse_in(p, vars, c.text)), c.want) << c.text;
    }
}

TEST(ZeroDecision, SharedDagIsLinear) {
    // 60 levels of r = r + r unfold to 2^60 terms; the walk sees 61 nodes.
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId r = x;
    for (int i = 0; i < 60; ++i) r = p.add({r, r});
    mpz_class two60 = mpz_class(1) << 60;
    ExprId diff = p.add({r, p.mul({p.integer_big(-two60), x})});
    EXPECT_EQ(zero::decide_zero(diff, p), ZeroAnswer::Zero);
    // Squaring 60 times passes the degree bound: Unknown, quickly.
    ExprId s = p.add({x, p.integer(1)});
    for (int i = 0; i < 60; ++i) s = p.mul({s, s});
    EXPECT_EQ(zero::decide_zero(p.add({s, p.integer(-1)}), p), ZeroAnswer::Unknown);
}

TEST(ZeroDecision, DeepNestingHasNoRecursion) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId a = x, b = x;
    for (int i = 0; i < 100000; ++i) {
        a = p.func("sin", {a});
        b = p.func("sin", {p.add({b, p.integer(0)})});
    }
    EXPECT_EQ(zero::decide_equal(a, a, p), ZeroAnswer::Zero);
    ExprId c = x;
    for (int i = 0; i < 100000; ++i) c = p.add({c, p.integer(1)});
    EXPECT_EQ(zero::decide_zero(p.add({c, p.mul({p.integer(-1), x}), p.integer(-100000)}), p), ZeroAnswer::Zero);
}

TEST(ZeroDecision, HugeSizesGiveUnknown) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId big = p.pow(x, p.integer_big(mpz_class(1) << 62));
    EXPECT_EQ(zero::decide_zero(p.add({big, p.mul({p.integer(-1), big})}), p), ZeroAnswer::Zero);
    ExprId sum_pow = p.pow(p.add({x, p.integer(1)}), p.integer_big(mpz_class(1) << 62));
    EXPECT_EQ(zero::decide_zero(p.add({sum_pow, p.integer(-1)}), p), ZeroAnswer::Unknown);
    ExprId c = p.pow(p.integer(3), p.integer_big(mpz_class(1) << 40));
    EXPECT_EQ(zero::decide_zero(p.add({c, p.integer(-1)}), p), ZeroAnswer::Unknown);
    mpz_class digits;
    mpz_ui_pow_ui(digits.get_mpz_t(), 10, 100000);
    EXPECT_EQ(zero::decide_zero(p.add({p.integer_big(digits), p.integer(-1)}), p), ZeroAnswer::NonZero);
}

TEST(ZeroDecision, ReusedDeciderStaysBounded) {
    // A decider that has read a long chain already skips reading it again;
    // the arithmetic over it must still stop at its bounds, not exhaust
    // memory building 10^5 polynomials of growing size.
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId e = x;
    for (int i = 0; i < 100000; ++i) e = p.mul({p.add({e, p.integer(1)}), x});
    // The same polynomial written the other way round: x·e' + x.
    ExprId f = x;
    for (int i = 0; i < 100000; ++i) f = p.add({p.mul({f, x}), x});
    zero::ZeroDecider z(p);
    // A ball at a point of x shows e and 1 - e·x nonzero without their
    // normal forms; e - f is 0 there within its ball, and the normal form
    // it needs is past the bounds.
    EXPECT_EQ(z.decide(e), ZeroAnswer::NonZero);
    EXPECT_EQ(z.decide(p.add({p.integer(1), p.mul({p.integer(-1), e, x})})), ZeroAnswer::NonZero);
    EXPECT_EQ(z.decide(p.add({e, p.mul({p.integer(-1), f})})), ZeroAnswer::Unknown);
    // Small questions on the same decider are still answered.
    EXPECT_EQ(z.decide(p.add({x, p.mul({p.integer(-1), x})})), ZeroAnswer::Zero);
}

TEST(ZeroDecision, SharedSquaresAreRefusedBeforeTheirProducts) {
    // r = r·r + r sixty times expands past every bound; each decision over
    // it gives up on the estimate of the expansion, before any product, so a
    // hundred of them on one decider stay quick. Small ones still decide.
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId r = x;
    for (int i = 0; i < 60; ++i) r = p.add({p.mul({r, r}), r});
    zero::ZeroDecider z(p);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(z.decide(p.add({r, p.integer(i)})), ZeroAnswer::Unknown);
    EXPECT_EQ(z.decide(p.func("sin", {r})), ZeroAnswer::Unknown);
    ExprId r8 = x;
    for (int i = 0; i < 8; ++i) r8 = p.add({p.mul({r8, r8}), r8});
    ExprId expanded = p.add({p.pow(r8, p.integer(2)), p.mul({p.integer(-1), r8, r8})});
    EXPECT_EQ(z.decide(expanded), ZeroAnswer::Zero);
    EXPECT_EQ(z.decide(p.add({r8, p.integer(-1)})), ZeroAnswer::NonZero);
}

// The shift identities of gamma and of powers with random arguments
// substituted: true ones are never NonZero, those with one factor off by one
// never Zero.
TEST(ZeroDecision, ShiftIdentitiesWithRandomArguments) {
    const char* args[] = {"x", "x*y", "x^2 + 3*y", "2*x - y/3", "x + 1/2", "exp(x)", "sin(y) + x", "1/(x + 1)"};
    std::mt19937 rng(7);
    int zeros = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const std::string r = std::string("(") + args[rng() % std::size(args)] + ")";
        const int m = 1 + static_cast<int>(rng() % 4);
        const int off = static_cast<int>(rng() % (m + 1));  // the factor made wrong, m: none
        std::string prod;
        for (int j = 0; j < m; ++j) prod += "*(" + r + " + " + std::to_string(j + (j == off ? 1 : 0)) + ")";
        const bool gamma = rng() % 2 == 0;
        const std::string text = gamma ? "gamma(" + r + " + " + std::to_string(m) + ") - gamma(" + r + ")" + prod
                                       : "3^(" + r + " + " + std::to_string(m) + ") - 3^(" + r + ")*" +
                                             std::to_string(off == m ? 1 : 3) + "*3^" + std::to_string(m);
        ExprPool p;
        parse::VarMap vars;
        const ZeroAnswer got = zero::decide_zero(parse_in(p, vars, text), p);
        if (off == m) {
            EXPECT_NE(got, ZeroAnswer::NonZero) << text;
            zeros += got == ZeroAnswer::Zero;
        } else {
            EXPECT_NE(got, ZeroAnswer::Zero) << text;
        }
    }
    EXPECT_GT(zeros, 30);
}

// sin and cos of asin and acos of random arguments, against their values:
// the true identities are never NonZero, and those with the other inverse
// or a shifted argument never Zero.
TEST(ZeroDecision, InverseTrigIdentitiesWithRandomArguments) {
    const char* args[] = {"x", "x*y", "x^2 + 3*y", "2*x - y/3", "x + 1/2", "exp(x)", "1/(x + 1)", "3"};
    const char* forms[][2] = {
        {"sin(asin(U))", "U"},
        {"cos(acos(U))", "U"},
        {"sin(acos(U))", "sqrt(1 - (U)^2)"},
        {"cos(asin(U))", "sqrt(1 - (U)^2)"},
    };
    auto with = [](std::string text, const std::string& u) {
        for (std::size_t at = text.find('U'); at != std::string::npos; at = text.find('U', at + u.size()))
            text.replace(at, 1, u);
        return text;
    };
    std::mt19937 rng(11);
    for (int trial = 0; trial < 80; ++trial) {
        const std::string u = std::string("(") + args[rng() % std::size(args)] + ")";
        const auto& form = forms[rng() % std::size(forms)];
        const int wrong = static_cast<int>(rng() % 3);  // 0: true, 1: argument shifted, 2: the other value
        std::string lhs = with(form[0], u);
        std::string rhs = wrong == 1 ? with(form[1], u + " + 1") : with(form[1], u);
        if (wrong == 2) rhs = std::string(form[1]) == "U" ? with("sqrt(1 - (U)^2)", u) : u;
        ExprPool p;
        parse::VarMap vars;
        const std::string text = lhs + " - (" + rhs + ")";
        const ZeroAnswer got = zero::decide_zero(parse_in(p, vars, text), p);
        if (wrong == 0) EXPECT_EQ(got, ZeroAnswer::Zero) << text;
        else EXPECT_NE(got, ZeroAnswer::Zero) << text;
    }
}

// exp(i·t) against cos t + i·sin t, where one expression holds both.
TEST(ZeroDecision, EulerFormula) {
    const Case cases[] = {
        {"exp(I*t) - cos(t) - I*sin(t)", ZeroAnswer::Zero},
        {"exp(-I*t) - cos(t) + I*sin(t)", ZeroAnswer::Zero},
        {"exp(2*I*t) - (cos(t) + I*sin(t))^2", ZeroAnswer::Zero},
        {"cos(t) - (exp(I*t) + exp(-I*t))/2", ZeroAnswer::Zero},
        {"sin(t) - (exp(I*t) - exp(-I*t))/(2*I)", ZeroAnswer::Zero},
        {"exp(I*t/2)^2 - cos(t) - I*sin(t)", ZeroAnswer::Zero},
        {"exp(x + I*t) - exp(x)*(cos(t) + I*sin(t))", ZeroAnswer::Zero},
        {"exp(I*(t + s)) - (cos(t) + I*sin(t))*(cos(s) + I*sin(s))", ZeroAnswer::Zero},
        {"sinh(I*t) - I*sin(t)", ZeroAnswer::Zero},
        {"cosh(I*t) - cos(t)", ZeroAnswer::Zero},
        {"exp(3*I*t) - cos(3*t) - I*sin(3*t)", ZeroAnswer::Zero},
        {"exp(I) - cos(1) - I*sin(1)", ZeroAnswer::Zero},
        // Whole quarter turns of pi = acos(-1) = 2*acos(0) = 2*asin(1).
        {"exp(I*acos(-1)) + 1", ZeroAnswer::Zero},
        {"exp(I*acos(0)) - I", ZeroAnswer::Zero},
        {"exp(-3*I*asin(-1)) + I", ZeroAnswer::Zero},
        {"cosh(I*acos(0))", ZeroAnswer::Zero},
        {"sinh(3*I*asin(1)) + I", ZeroAnswer::Zero},
        {"exp(x + I*acos(-1)) + exp(x)", ZeroAnswer::Zero},
        {"exp(I*acos(0)) + I", ZeroAnswer::NonZero},
        {"exp(I*acos(-1)) - 1", ZeroAnswer::NonZero},
        {"exp(I*(t + 1)) - cos(t + 1) - I*sin(t + 1)", ZeroAnswer::Zero},
        // Without sin or cos of the angle the exps stay factors of their own.
        {"exp(I*t)*exp(-I*t) - 1", ZeroAnswer::Zero},
        {"exp(20*I*t) - exp(I*t)^20", ZeroAnswer::Zero},
        // Not identities.
        {"exp(I*t) - cos(t) + I*sin(t)", ZeroAnswer::NonZero},
        {"exp(I*t) - cos(t) - sin(t)", ZeroAnswer::NonZero},
        {"exp(2*I*t) - cos(t) - I*sin(t)", ZeroAnswer::NonZero},
    };
    for (const Case& c : cases) {
        const ZeroAnswer got = decide_text(c.text);
        EXPECT_EQ(got, c.want) << c.text << " gave " << name(got);
    }
}

// Euler's formula over random angles and multiples: the true forms are
// never NonZero, those with a sign or a multiple wrong never Zero.
TEST(ZeroDecision, EulerFormulaWithRandomAngles) {
    const char* angles[] = {"t", "t*s", "t/2 + s", "2*t - 1/3", "t^2", "x*t + 1", "t/3"};
    std::mt19937 rng(5);
    int zeros = 0;
    for (int trial = 0; trial < 100; ++trial) {
        const std::string a = std::string("(") + angles[rng() % std::size(angles)] + ")";
        const int m = 1 + static_cast<int>(rng() % 4);
        const int wrong = static_cast<int>(rng() % 3);  // 0: true, 1: sign of sin, 2: multiple
        const std::string ms = std::to_string(m), mc = std::to_string(wrong == 2 ? m + 1 : m);
        const bool halves = rng() % 2 == 0;  // exp(i·m·a) as exp(i·m·a/2)^2
        const std::string lhs = halves ? "exp(I*" + ms + "*" + a + "/2)^2" : "exp(I*" + ms + "*" + a + ")";
        const std::string text = lhs + " - cos(" + mc + "*" + a + ")" + (wrong == 1 ? " + " : " - ") + "I*sin(" +
                                 mc + "*" + a + ")";
        expect_sound(text, wrong == 0, zeros);
    }
    EXPECT_GT(zeros, 25);
}

// sin and cos of i·t against sinh and cosh of t, where i·t may come from a
// root of a negative number or of minus a sum that is nonnegative for every
// real value of its symbols (x, t, s real, a positive, z complex).
TEST(ZeroDecision, TrigOfImaginaryArguments) {
    const Case cases[] = {
        {"cos((-4)^(1/2)) - cosh(2)", ZeroAnswer::Zero},
        {"sin((-4)^(1/2)) - I*sinh(2)", ZeroAnswer::Zero},
        {"cos(sqrt(-x^2 - 1)) - cosh(sqrt(x^2 + 1))", ZeroAnswer::Zero},
        {"sin(sqrt(-x^2 - 1)) - I*sinh(sqrt(x^2 + 1))", ZeroAnswer::Zero},
        {"cos(I*t) - cosh(t)", ZeroAnswer::Zero},
        {"sin(I*t) - I*sinh(t)", ZeroAnswer::Zero},
        {"tan(I*t) - I*tanh(t)", ZeroAnswer::Zero},
        {"cos(I*t) - (exp(t) + exp(-t))/2", ZeroAnswer::Zero},
        {"cos(2*I*t) - 2*cosh(t)^2 + 1", ZeroAnswer::Zero},
        {"sin(I*t/2)^2 - (1 - cosh(t))/2", ZeroAnswer::Zero},
        {"cos(t + I*s) - cos(t)*cosh(s) + I*sin(t)*sinh(s)", ZeroAnswer::Zero},
        {"cos(sqrt(-a)) - cosh(sqrt(a))", ZeroAnswer::Zero},
        {"sin(sqrt(-a^3*x^2)) - I*sinh(sqrt(a^3*x^2))", ZeroAnswer::Zero},
        {"sqrt(-x^2) - I*sqrt(x^2)", ZeroAnswer::Zero},
        {"(-x^4 - t^2)^(1/3) - (-1)^(1/3)*(x^4 + t^2)^(1/3)", ZeroAnswer::Zero},
        // Not identities.
        {"cos(I*t) - cosh(2*t)", ZeroAnswer::NonZero},
        {"sin(I*t) + I*sinh(t)", ZeroAnswer::NonZero},
        {"sin(sqrt(-x^2 - 1)) + I*sinh(sqrt(x^2 + 1))", ZeroAnswer::NonZero},
        {"sqrt(-x^2 - 1) + I*sqrt(x^2 + 1)", ZeroAnswer::NonZero},
        {"cos((-4)^(1/2)) - cos(2)", ZeroAnswer::NonZero},
    };
    for (const Case& c : cases) {
        const ZeroAnswer got = decide_text(c.text);
        EXPECT_EQ(got, c.want) << c.text << " gave " << name(got);
    }
    // sqrt(-u) = i·sqrt(u) fails where u < 0 or u is not real: never Zero,
    // even for a form that is 0 by another route (cos is even in sqrt(-u)).
    const char* unread[] = {"sqrt(-z^2) - I*sqrt(z^2)",
                            "sin(sqrt(-z^2 - 1)) - I*sinh(sqrt(z^2 + 1))",
                            "cos(sqrt(-x)) - cosh(sqrt(x))",
                            "sqrt(-x^2 + 1) - I*sqrt(x^2 - 1)",
                            "sqrt(-x) - I*sqrt(x)",
                            "sin(sqrt(-x)) - I*sinh(sqrt(x))",
                            "sqrt(-x^3 - 1) - I*sqrt(x^3 + 1)",
                            "sqrt(-x*t) - I*sqrt(x*t)"};
    for (const char* text : unread) EXPECT_NE(decide_text(text), ZeroAnswer::Zero) << text;
}

// cos(i·m·θ) = cosh(m·θ) and sin(i·m·θ) = i·sinh(m·θ) over random angles,
// written as i·θ or as the root of minus a nonnegative square: the true
// forms are never NonZero, those with a sign or a multiple wrong never Zero.
TEST(ZeroDecision, TrigOfImaginaryArgumentsWithRandomAngles) {
    const char* squares[] = {"t^2 + 1", "2", "t^2*s^2 + 3", "x^4", "t^2/4 + s^2"};
    std::mt19937 rng(11);
    int zeros = 0;
    for (int trial = 0; trial < 100; ++trial) {
        const std::string r = std::string("(") + squares[rng() % std::size(squares)] + ")";
        const bool root = rng() % 2 == 0;  // i·θ as sqrt(-r), else I*sqrt(r)
        const std::string theta = "sqrt" + r, imag = root ? "sqrt(-" + r + ")" : "I*sqrt" + r;
        const int m = 1 + static_cast<int>(rng() % 3);
        const int wrong = static_cast<int>(rng() % 3);  // 0: true, 1: sign, 2: multiple
        const std::string ms = std::to_string(m), mh = std::to_string(wrong == 2 ? m + 1 : m);
        const bool sine = rng() % 2 == 0;
        const std::string text = sine ? "sin(" + ms + "*" + imag + ")" + (wrong == 1 ? " + " : " - ") + "I*sinh(" +
                                            mh + "*" + theta + ")"
                                      : "cos(" + ms + "*" + imag + ")" + (wrong == 1 ? " + " : " - ") + "cosh(" +
                                            mh + "*" + theta + ")";
        expect_sound(text, wrong == 0, zeros);
    }
    EXPECT_GT(zeros, 25);
}

// Polynomials in the symbols over constants of many kinds, decided by the
// shape of their monomials or by the normal form: the shape answers only
// where a monomial with a rational coefficient stands alone, so that a
// coefficient that is 0 through an identity (log(4) - 2·log(2)) or a
// monomial that two terms share is left to the normal form.
TEST(ZeroDecision, PolynomialsOverConstantsByTheirMonomials) {
    const std::pair<const char*, ZeroAnswer> cases[] = {
        {"(sqrt(3) + log(4))*x^2 + x", ZeroAnswer::NonZero},
        {"((sqrt(3) + log(4))*x^2 + x)/((sqrt(2) + log(3))*x^2 + 1)", ZeroAnswer::NonZero},
        {"(log(4) - 2*log(2))*x^2 + 1", ZeroAnswer::NonZero},
        {"(log(4) - 2*log(2))*x^2*y + (sqrt(2)^2 - 2)*x", ZeroAnswer::Zero},
        {"(log(4) - 2*log(2) + 1)*x - x", ZeroAnswer::Zero},
        {"x*y*(sqrt(5) - 1) + x*y - sqrt(5)*x*y", ZeroAnswer::Zero},
        {"(x + 1)^3*(exp(1) + x)^-2*x", ZeroAnswer::NonZero},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(decide_text(text), want) << text;
}
