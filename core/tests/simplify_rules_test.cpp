#include "simplify/rules.hpp"

#include "simplify_test_util.hpp"

using namespace simplify_test;
using namespace quenlith::simplify;

#define IN(expr) [](Env& e) -> ExprId { return expr; }
#define OUT(expr) [](Env& e) -> std::optional<ExprId> { return expr; }
#define DECLINES [](Env&) -> std::optional<ExprId> { return std::nullopt; }
#define CONDS(...) [](Env& e) { return std::vector<SideCondition>{__VA_ARGS__}; }

TEST(SimplifyRules, Flatten) {
    check_rule(FlattenMul{}, {
        {"commutative", IN(e.raw_mul({e.x, e.mul({e.y, e.z})})), OUT(e.mul({e.x, e.y, e.z}))},
        {"repeats stay", IN(e.raw_mul({e.x, e.mul({e.x, e.y})})), OUT(e.mul({e.x, e.x, e.y}))},
        {"non-commutative keeps order", IN(e.raw_mul({e.A, e.raw_mul({e.B, e.A})})), OUT(e.raw_mul({e.A, e.B, e.A}))},
        {"one level only", IN(e.raw_mul({e.x, e.raw_mul({e.y, e.raw_mul({e.z, e.w})})})),
         OUT(e.mul({e.x, e.y, e.raw_mul({e.z, e.w})}))},
        {"flat", IN(e.mul({e.x, e.y})), DECLINES},
        {"not a product", IN(e.add({e.x, e.add({e.y, e.z})})), DECLINES},
    });
    check_rule(FlattenAdd{}, {
        {"nested", IN(e.add({e.x, e.add({e.y, e.z})})), OUT(e.add({e.x, e.y, e.z}))},
        {"single term stays a sum", IN(e.add({e.add({e.x})})), OUT(e.add({e.x}))},
        {"flat", IN(e.add({e.x, e.y})), DECLINES},
    });
}

TEST(SimplifyRules, Identities) {
    check_rule(MulZero{}, {
        {"0x", IN(e.mul({e.n(0), e.x})), OUT(e.n(0))},
        {"0/x", IN(e.mul({e.n(0), e.pow(e.x, e.n(-1))})), OUT(e.n(0))},
        {"0*0^-1", IN(e.mul({e.n(0), e.pow(e.n(0), e.n(-1))})), DECLINES},
        {"0*y*0^-2", IN(e.mul({e.n(0), e.y, e.pow(e.n(0), e.n(-2))})), DECLINES},
        // A negative rational power of zero divides by zero as well.
        {"0*0^(-1/2)", IN(e.mul({e.n(0), e.pow(e.n(0), e.q(-1, 2))})), DECLINES},
        // 0^u is 0 only where Re u > 0, which x does not show.
        {"0*0^x", IN(e.mul({e.n(0), e.pow(e.n(0), e.x)})), DECLINES},
        {"0*0^(x^2 + 1)", IN(e.mul({e.n(0), e.pow(e.n(0), e.add({e.pow(e.x, e.n(2)), e.n(1)}))})), OUT(e.n(0))},
        {"float zero", IN(e.mul({e.fl(0.0), e.x})), DECLINES},
        // Nor does it swallow an infinity or another undefined constant.
        {"0*oo", IN(e.mul({e.n(0), e.p.pos_infinity()})), DECLINES},
        {"0*(x + oo)", IN(e.mul({e.n(0), e.add({e.x, e.p.pos_infinity()})})), DECLINES},
        {"0*log(0)", IN(e.mul({e.n(0), e.f("log", e.n(0))})), DECLINES},
        {"0*gamma(-1)", IN(e.mul({e.n(0), e.f("gamma", e.n(-1))})), DECLINES},
        {"0*tanh(0)^-1", IN(e.mul({e.n(0), e.pow(e.f("tanh", e.n(0)), e.n(-1))})), DECLINES},
        {"0*(2-2)^-1", IN(e.mul({e.n(0), e.pow(e.raw_add({e.n(2), e.n(-2)}), e.n(-1))})), DECLINES},
        {"0*tan(acos(0))", IN(e.mul({e.n(0), e.f("tan", e.f("acos", e.n(0)))})), DECLINES},
        {"0*log(x)", IN(e.mul({e.n(0), e.f("log", e.x)})), OUT(e.n(0))},
        {"0*log(2)", IN(e.mul({e.n(0), e.f("log", e.n(2))})), OUT(e.n(0))},
        // Every other factor is asked, before the first 0 and after it.
        {"x*0", IN(e.raw_mul({e.x, e.n(0)})), OUT(e.n(0))},
        {"oo*0", IN(e.raw_mul({e.p.pos_infinity(), e.n(0)})), DECLINES},
        {"x*0*0", IN(e.raw_mul({e.x, e.n(0), e.n(0)})), OUT(e.n(0))},
        {"0*0*oo", IN(e.raw_mul({e.n(0), e.n(0), e.p.pos_infinity()})), DECLINES},
    });
    check_rule(AddZero{}, {
        {"0+0", IN(e.raw_add({e.n(0), e.n(0)})), OUT(e.n(0))},
        {"0+x", IN(e.add({e.n(0), e.x})), OUT(e.x)},
        {"0+x+y", IN(e.add({e.n(0), e.x, e.y})), OUT(e.add({e.x, e.y}))},
        {"0.0+x", IN(e.add({e.fl(0.0), e.x})), DECLINES},
    });
    check_rule(MulOne{}, {
        {"1*1", IN(e.raw_mul({e.n(1), e.n(1)})), OUT(e.n(1))},
        {"1*x", IN(e.mul({e.n(1), e.x})), OUT(e.x)},
        {"1*A*B keeps order", IN(e.raw_mul({e.n(1), e.B, e.A})), OUT(e.raw_mul({e.B, e.A}))},
        {"1.0*x", IN(e.mul({e.fl(1.0), e.x})), DECLINES},
    });
    check_rule(PowZero{}, {
        {"x^0", IN(e.pow(e.x, e.n(0))), OUT(e.n(1)), CONDS(SideCondition::non_zero(e.x))},
        {"0.0^0", IN(e.pow(e.fl(0.0), e.n(0))), OUT(e.n(1)), CONDS(SideCondition::non_zero(e.fl(0.0)))},
        {"0^0", IN(e.pow(e.n(0), e.n(0))), DECLINES},
        {"x^0.0", IN(e.pow(e.x, e.fl(0.0))), DECLINES},
    });
    check_rule(PowOne{}, {
        {"x^1", IN(e.pow(e.x, e.n(1))), OUT(e.x)},
        {"x^1.0", IN(e.pow(e.x, e.fl(1.0))), DECLINES},
    });
}

TEST(SimplifyRules, ConstFoldSumsAndProducts) {
    check_rule(ConstFold{}, {
        {"2+3", IN(e.add({e.n(2), e.n(3)})), OUT(e.n(5))},
        {"1/2+1/3", IN(e.add({e.q(1, 2), e.q(1, 3)})), OUT(e.q(5, 6))},
        {"1/2+1/2", IN(e.raw_add({e.q(1, 2), e.q(1, 2)})), OUT(e.n(1))},
        {"2+x", IN(e.add({e.n(2), e.x})), DECLINES},
        {"2+3+x", IN(e.add({e.n(2), e.n(3), e.x})), OUT(e.add({e.n(5), e.x}))},
        {"2-2+x", IN(e.add({e.n(2), e.n(-2), e.x})), OUT(e.x)},
        {"2-2+x+y", IN(e.add({e.n(2), e.n(-2), e.x, e.y})), OUT(e.add({e.x, e.y}))},
        {"2-2", IN(e.add({e.n(2), e.n(-2)})), OUT(e.n(0))},
        {"2*3", IN(e.mul({e.n(2), e.n(3)})), OUT(e.n(6))},
        {"2*(1/2)*x", IN(e.mul({e.n(2), e.q(1, 2), e.x})), OUT(e.x)},
        {"2x", IN(e.mul({e.n(2), e.x})), DECLINES},
        {"0*5*x", IN(e.mul({e.n(0), e.n(5), e.x})), OUT(e.n(0))},
        {"I*I", IN(e.raw_mul({e.I, e.I})), OUT(e.n(-1))},
        {"I*I*I", IN(e.raw_mul({e.I, e.I, e.I})), OUT(e.mul({e.n(-1), e.I}))},
        {"I^2*I^2", IN(e.raw_mul({e.pow(e.I, e.n(2)), e.pow(e.I, e.n(2))})), OUT(e.n(1))},
        {"2*I*I", IN(e.mul({e.n(2), e.I, e.I})), OUT(e.n(-2))},
        {"I*x", IN(e.mul({e.I, e.x})), DECLINES},
        {"-1*I", IN(e.mul({e.n(-1), e.I})), DECLINES},
        {"floats", IN(e.add({e.fl(2.0), e.fl(3.0)})), DECLINES},
        {"float product", IN(e.mul({e.fl(2.0), e.fl(3.0)})), DECLINES},
        // The numbers fold, but a zero does not swallow a division by zero.
        {"5*0*0^-1", IN(e.mul({e.n(5), e.n(0), e.pow(e.n(0), e.n(-1))})),
         OUT(e.mul({e.n(0), e.pow(e.n(0), e.n(-1))}))},
        {"0*2*0^(-1/2)", IN(e.mul({e.n(0), e.n(2), e.pow(e.n(0), e.q(-1, 2))})),
         OUT(e.mul({e.n(0), e.pow(e.n(0), e.q(-1, 2))}))},
        {"0*2*oo", IN(e.mul({e.n(0), e.n(2), e.p.pos_infinity()})), OUT(e.mul({e.n(0), e.p.pos_infinity()}))},
        {"0*2*log(0)", IN(e.mul({e.n(0), e.n(2), e.f("log", e.n(0))})), OUT(e.mul({e.n(0), e.f("log", e.n(0))}))},
        {"3/7", IN(e.q(3, 7)), DECLINES},
    });
}

TEST(SimplifyRules, ConstFoldPowers) {
    check_rule(ConstFold{}, {
        {"I^2", IN(e.pow(e.I, e.n(2))), OUT(e.n(-1))},
        {"I^-1", IN(e.pow(e.I, e.n(-1))), OUT(e.mul({e.n(-1), e.I}))},
        {"I^4", IN(e.pow(e.I, e.n(4))), OUT(e.n(1))},
        {"I^5", IN(e.pow(e.I, e.n(5))), OUT(e.I)},
        {"I^(1/2)", IN(e.pow(e.I, e.q(1, 2))), DECLINES},
        {"1^(1/2)", IN(e.pow(e.n(1), e.q(1, 2))), OUT(e.n(1))},
        {"1^x", IN(e.pow(e.n(1), e.x)), DECLINES},
        {"(-x)^2", IN(e.pow(e.mul({e.n(-1), e.x}), e.n(2))), OUT(e.pow(e.x, e.n(2)))},
        {"(-x)^3", IN(e.pow(e.mul({e.n(-1), e.x}), e.n(3))), DECLINES},
        {"(x^2)^3", IN(e.pow(e.pow(e.x, e.n(2)), e.n(3))), OUT(e.pow(e.x, e.n(6)))},
        {"(x^(1/2))^2", IN(e.pow(e.pow(e.x, e.q(1, 2)), e.n(2))), DECLINES},
        {"(2x)^3", IN(e.pow(e.mul({e.n(2), e.x}), e.n(3))),
         OUT(e.mul({e.pow(e.n(2), e.n(3)), e.pow(e.x, e.n(3))}))},
        {"2^10", IN(e.pow(e.n(2), e.n(10))), OUT(e.n(1024))},
        {"(-2)^3", IN(e.pow(e.n(-2), e.n(3))), OUT(e.n(-8))},
        {"2^-3", IN(e.pow(e.n(2), e.n(-3))), OUT(e.q(1, 8))},
        {"(-2)^-3", IN(e.pow(e.n(-2), e.n(-3))), OUT(e.q(-1, 8))},
        {"0^0", IN(e.pow(e.n(0), e.n(0))), OUT(e.n(1))},
        {"0^5", IN(e.pow(e.n(0), e.n(5))), OUT(e.n(0))},
        {"0^-1", IN(e.pow(e.n(0), e.n(-1))), DECLINES},
        {"2^(2^32)", IN(e.pow(e.n(2), e.p.integer_big(mpz_class(1) << 32))), DECLINES},
        {"(-1)^(10^30)", IN(e.pow(e.n(-1), e.p.integer_big(mpz_class("1000000000000000000000000000000")))),
         OUT(e.n(1))},
        {"1^(-10^30)", IN(e.pow(e.n(1), e.p.integer_big(mpz_class("-1000000000000000000000000000000")))),
         OUT(e.n(1))},
        // Results past the size bound stay unevaluated instead of filling memory.
        {"3^(2^32-1)", IN(e.pow(e.n(3), e.p.integer_big((mpz_class(1) << 32) - 1))), DECLINES},
        {"7^-(2^31)", IN(e.pow(e.n(7), e.p.integer_big(-(mpz_class(1) << 31)))), DECLINES},
        {"2^(2^20) folds", IN(e.pow(e.n(2), e.n(1 << 20))), OUT(e.p.integer_big(mpz_class(1) << (1 << 20)))},
        // A perfect power under a rational exponent is its root's power; a
        // negative base keeps its principal (complex) value unevaluated.
        {"4^(1/2)", IN(e.pow(e.n(4), e.q(1, 2))), OUT(e.n(2))},
        {"(9/4)^(3/2)", IN(e.pow(e.q(9, 4), e.q(3, 2))), OUT(e.q(27, 8))},
        {"8^(2/3)", IN(e.pow(e.n(8), e.q(2, 3))), OUT(e.n(4))},
        {"4^(-1/2)", IN(e.pow(e.n(4), e.q(-1, 2))), OUT(e.q(1, 2))},
        {"(1/27)^(-4/3)", IN(e.pow(e.q(1, 27), e.q(-4, 3))), OUT(e.n(81))},
        {"(10^40)^(1/2)", IN(e.pow(e.p.integer_big(mpz_class("10000000000000000000000000000000000000000")), e.q(1, 2))),
         OUT(e.p.integer_big(mpz_class("100000000000000000000")))},
        {"(-8)^(1/3)", IN(e.pow(e.n(-8), e.q(1, 3))), DECLINES},
        {"(-4)^(1/2)", IN(e.pow(e.n(-4), e.q(1, 2))), DECLINES},
        {"0^(1/2)", IN(e.pow(e.n(0), e.q(1, 2))), DECLINES},
        {"2^(1/2)", IN(e.pow(e.n(2), e.q(1, 2))), DECLINES},
        {"(8/3)^(1/3)", IN(e.pow(e.q(8, 3), e.q(1, 3))), DECLINES},
        {"4^(1/2^70)", IN(e.pow(e.n(4), e.p.rational_big(mpz_class(1), mpz_class(1) << 70))), DECLINES},
        {"4.0^(1/2)", IN(e.pow(e.fl(4.0), e.q(1, 2))), DECLINES},
        {"x^(1/2)", IN(e.pow(e.x, e.q(1, 2))), DECLINES},
    });
}

TEST(SimplifyRules, ConstFoldFunctionsAndSqrt) {
    check_rule(ConstFold{}, {
        {"exp(0)", IN(e.f("exp", e.n(0))), OUT(e.n(1))},
        {"cos(0)", IN(e.f("cos", e.n(0))), OUT(e.n(1))},
        {"cosh(0)", IN(e.f("cosh", e.n(0))), OUT(e.n(1))},
        {"sin(0)", IN(e.f("sin", e.n(0))), OUT(e.n(0))},
        {"asin(0)", IN(e.f("asin", e.n(0))), OUT(e.n(0))},
        {"log(1)", IN(e.f("log", e.n(1))), OUT(e.n(0))},
        {"ln(1)", IN(e.f("ln", e.n(1))), OUT(e.n(0))},
        {"exp(0.0)", IN(e.f("exp", e.fl(0.0))), DECLINES},
        {"sin(1)", IN(e.f("sin", e.n(1))), DECLINES},
        {"acos(0)", IN(e.f("acos", e.n(0))), DECLINES},
        {"log(x, 1)", IN(e.f("log", {e.x, e.n(1)})), DECLINES},
        // sqrt(v) folds as v^(1/2) does; the one-word squares are left to
        // "sqrt_integer".
        {"sqrt(9/4)", IN(e.f("sqrt", e.q(9, 4))), OUT(e.q(3, 2))},
        {"sqrt(2^128)", IN(e.f("sqrt", e.p.integer_big(mpz_class(1) << 128))), OUT(e.p.integer_big(mpz_class(1) << 64))},
        {"sqrt(16)", IN(e.f("sqrt", e.n(16))), DECLINES},
        {"sqrt(1/2)", IN(e.f("sqrt", e.q(1, 2))), DECLINES},
        {"sqrt(-9/4)", IN(e.f("sqrt", e.q(-9, 4))), DECLINES},
        {"sqrt(2^129)", IN(e.f("sqrt", e.p.integer_big(mpz_class(1) << 129))), DECLINES},
        {"cbrt(8/27)", IN(e.f("cbrt", e.q(8, 27))), DECLINES},
    });
    check_rule(SqrtInteger{}, {
        {"sqrt(16)", IN(e.f("sqrt", e.n(16))), OUT(e.n(4))},
        {"sqrt(1)", IN(e.f("sqrt", e.n(1))), OUT(e.n(1))},
        {"sqrt(0)", IN(e.f("sqrt", e.n(0))), DECLINES},
        {"sqrt(15)", IN(e.f("sqrt", e.n(15))), DECLINES},
        {"sqrt(-4)", IN(e.f("sqrt", e.n(-4))), DECLINES},
        {"sqrt(1/4)", IN(e.f("sqrt", e.q(1, 4))), DECLINES},
        {"sqrt(2^64)", IN(e.f("sqrt", e.p.integer_big(mpz_class(1) << 64))), DECLINES},
        {"sqrt((2^32-1)^2)", IN(e.f("sqrt", e.p.integer_big(((mpz_class(1) << 32) - 1) * ((mpz_class(1) << 32) - 1)))),
         OUT(e.p.integer_big((mpz_class(1) << 32) - 1))},
    });
}

TEST(SimplifyRules, IsqrtAgreesWithGmp) {
    std::uint64_t samples[] = {0, 1, 2, 3, 4, 15, 16, 17, 0xffffffffULL, 0x100000000ULL, 0xfffffffe00000001ULL,
                               0xffffffffffffffffULL, 0x8000000000000000ULL};
    for (std::uint64_t n : samples) {
        mpz_class z;
        mpz_import(z.get_mpz_t(), 1, -1, sizeof n, 0, 0, &n);
        mpz_class r = sqrt(z);
        EXPECT_EQ(mpz_class(static_cast<unsigned long>(isqrt_u64(n))), r) << n;
    }
}

TEST(SimplifyRules, Collection) {
    check_rule(SubSelf{}, {
        {"2x+3x", IN(e.add({e.mul({e.n(2), e.x}), e.mul({e.n(3), e.x})})), OUT(e.mul({e.n(5), e.x}))},
        {"x+x", IN(e.raw_add({e.x, e.x})), OUT(e.mul({e.n(2), e.x}))},
        {"x-x", IN(e.add({e.x, e.mul({e.n(-1), e.x})})), OUT(e.n(0))},
        {"2xy+xy", IN(e.add({e.mul({e.n(2), e.x, e.y}), e.mul({e.x, e.y})})),
         OUT(e.mul({e.n(3), e.mul({e.x, e.y})}))},
        {"2+x+3", IN(e.add({e.n(2), e.x, e.n(3)})), OUT(e.add({e.n(5), e.x}))},
        {"x+y", IN(e.add({e.x, e.y})), DECLINES},
        {"rational coefficients stay", IN(e.add({e.mul({e.q(1, 2), e.x}), e.mul({e.q(1, 3), e.x})})), DECLINES},
        {"x/2+x/2", IN(e.raw_add({e.mul({e.q(1, 2), e.x}), e.mul({e.q(1, 2), e.x})})),
         OUT(e.mul({e.n(2), e.mul({e.q(1, 2), e.x})}))},
        // An infinity or an undefined constant is no term to cancel.
        {"oo-oo", IN(e.add({e.p.pos_infinity(), e.mul({e.n(-1), e.p.pos_infinity()})})), DECLINES},
        {"2oo-oo", IN(e.add({e.mul({e.n(2), e.p.pos_infinity()}), e.mul({e.n(-1), e.p.pos_infinity()})})),
         DECLINES},
        {"log(0)-log(0)", IN(e.add({e.f("log", e.n(0)), e.mul({e.n(-1), e.f("log", e.n(0))})})), DECLINES},
        {"0*log(0)+x", IN(e.add({e.raw_mul({e.n(0), e.f("log", e.n(0))}), e.x})), DECLINES},
        {"x+oo-x", IN(e.add({e.x, e.p.pos_infinity(), e.mul({e.n(-1), e.x})})), OUT(e.p.pos_infinity())},
    });
    check_rule(CollectMulFactors{}, {
        {"x*x", IN(e.raw_mul({e.x, e.x})), OUT(e.pow(e.x, e.n(2)))},
        {"x*x^2*y", IN(e.mul({e.x, e.pow(e.x, e.n(2)), e.y})), OUT(e.mul({e.pow(e.x, e.n(3)), e.y}))},
        {"x/x", IN(e.mul({e.x, e.pow(e.x, e.n(-1))})), OUT(e.n(1))},
        {"sqrt x squared", IN(e.raw_mul({e.pow(e.x, e.q(1, 2)), e.pow(e.x, e.q(1, 2))})),
         OUT(e.pow(e.pow(e.x, e.q(1, 2)), e.n(2)))},
        {"x*y", IN(e.mul({e.x, e.y})), DECLINES},
        {"A*A*B", IN(e.raw_mul({e.A, e.A, e.B})), OUT(e.raw_mul({e.pow(e.A, e.n(2)), e.B}))},
        {"A*B*A", IN(e.raw_mul({e.A, e.B, e.A})), DECLINES},
        {"A*B*A^0", IN(e.raw_mul({e.A, e.B, e.pow(e.A, e.n(0))})), OUT(e.raw_mul({e.A, e.B}))},
        {"A*B*A*B^0", IN(e.raw_mul({e.A, e.B, e.A, e.pow(e.B, e.n(0))})), OUT(e.raw_mul({e.A, e.B, e.A}))},
        // 0/0 is not 1.
        {"0*0^-1", IN(e.mul({e.n(0), e.pow(e.n(0), e.n(-1))})), DECLINES},
        {"x*x*0*0^-1 keeps the zeros",
         IN(e.mul({e.x, e.x, e.n(0), e.pow(e.n(0), e.n(-1))})),
         OUT(e.mul({e.pow(e.x, e.n(2)), e.n(0), e.pow(e.n(0), e.n(-1))}))},
        // oo/oo and log(0)/log(0) are not 1.
        {"oo/oo", IN(e.mul({e.p.pos_infinity(), e.pow(e.p.pos_infinity(), e.n(-1))})), DECLINES},
        {"log(0)/log(0)", IN(e.mul({e.f("log", e.n(0)), e.pow(e.f("log", e.n(0)), e.n(-1))})), DECLINES},
        {"oo*oo*x*x keeps the infinities",
         IN(e.mul({e.p.pos_infinity(), e.p.pos_infinity(), e.x, e.x})),
         OUT(e.mul({e.p.pos_infinity(), e.p.pos_infinity(), e.pow(e.x, e.n(2))}))},
    });
    check_rule(CanonicalOrder{}, {
        {"sum out of order", IN(e.raw_add({e.y, e.x})), OUT(e.add({e.x, e.y}))},
        {"product out of order", IN(e.raw_mul({e.y, e.x})), OUT(e.mul({e.x, e.y}))},
        {"non-commutative product", IN(e.raw_mul({e.B, e.A})), DECLINES},
        {"sorted", IN(e.add({e.x, e.y})), DECLINES},
    });
}

namespace {

// The symbols s0, s1, ... of a list past the few children that the rules
// compare in place, at each of the widths the rules treat apart.
int g_width = 10;
ExprId s(Env& e, int k) { return e.p.symbol("s" + std::to_string(k), Domain::Real); }
// All the symbols, and `extra` after them.
std::vector<ExprId> wide(Env& e, std::vector<ExprId> extra = {}) {
    std::vector<ExprId> out;
    for (int k = 0; k < g_width; ++k) out.push_back(s(e, k));
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}
// The symbols but s0 and `skip`, and `first` before them.
std::vector<ExprId> wide_rest(Env& e, std::vector<ExprId> first, int skip = 0) {
    for (int k = 1; k < g_width; ++k)
        if (k != skip) first.push_back(s(e, k));
    return first;
}

}  // namespace

TEST(SimplifyRules, CollectionOfWideLists) {
    for (int width : {10, 20}) {
        g_width = width;
        check_rule(SubSelf{}, {
            {"s0+...+2s0", IN(e.add(wide(e, {e.mul({e.n(2), s(e, 0)})}))),
             OUT(e.add(wide_rest(e, {e.mul({e.n(3), s(e, 0)})})))},
            {"s0+...-s5", IN(e.add(wide(e, {e.mul({e.n(-1), s(e, 5)})}))), OUT(e.add(wide_rest(e, {s(e, 0)}, 5)))},
            {"infinities stay among merged terms",
             IN(e.add(wide(e, {e.mul({e.n(2), s(e, 0)}), e.p.pos_infinity(), e.mul({e.n(-1), e.p.pos_infinity()})}))),
             OUT(e.add(wide_rest(e, {e.mul({e.n(3), s(e, 0)}), e.p.pos_infinity(),
                                     e.mul({e.n(-1), e.p.pos_infinity()})})))},
            {"oo+oo among distinct terms", IN(e.raw_add(wide(e, {e.p.pos_infinity(), e.p.pos_infinity()}))),
             DECLINES},
            {"distinct", IN(e.add(wide(e, {e.mul({e.n(2), e.x})}))), DECLINES},
        });
        check_rule(CollectMulFactors{}, {
            {"s0*...*s0^2", IN(e.mul(wide(e, {e.pow(s(e, 0), e.n(2))}))),
             OUT(e.mul(wide_rest(e, {e.pow(s(e, 0), e.n(3))})))},
            {"s0*.../s3", IN(e.mul(wide(e, {e.pow(s(e, 3), e.n(-1))}))), OUT(e.mul(wide_rest(e, {s(e, 0)}, 3)))},
            {"oo/oo stays among merged factors",
             IN(e.mul(wide(e, {s(e, 0), e.p.pos_infinity(), e.pow(e.p.pos_infinity(), e.n(-1))}))),
             OUT(e.mul(wide_rest(e, {e.pow(s(e, 0), e.n(2)), e.p.pos_infinity(),
                                     e.pow(e.p.pos_infinity(), e.n(-1))})))},
            {"distinct", IN(e.mul(wide(e, {e.pow(e.x, e.n(2))}))), DECLINES},
        });
    }
}

TEST(SimplifyRules, ExpansionAndExponentials) {
    check_rule(ExpandMul{}, {
        {"(a+b)c", IN(e.mul({e.add({e.x, e.y}), e.z})), OUT(e.add({e.mul({e.x, e.z}), e.mul({e.y, e.z})}))},
        {"2(x+1)", IN(e.mul({e.n(2), e.add({e.x, e.n(1)})})),
         OUT(e.add({e.mul({e.x, e.n(2)}), e.mul({e.n(1), e.n(2)})}))},
        {"one sum per application", IN(e.mul({e.add({e.x, e.y}), e.add({e.z, e.w})})),
         OUT(e.add({e.mul({e.x, e.add({e.z, e.w})}), e.mul({e.y, e.add({e.z, e.w})})}))},
        {"no sum", IN(e.mul({e.x, e.y})), DECLINES},
    });
    check_rule(ExpPow{}, {
        {"exp(x)^2", IN(e.pow(e.f("exp", e.x), e.n(2))), OUT(e.f("exp", e.mul({e.n(2), e.x})))},
        {"exp(x)^(1/2)", IN(e.pow(e.f("exp", e.x), e.q(1, 2))), DECLINES},
        {"exp(x,y)^2", IN(e.pow(e.f("exp", {e.x, e.y}), e.n(2))), DECLINES},
    });
    check_rule(CollectExp{}, {
        {"exp(a)exp(b)c", IN(e.mul({e.f("exp", e.x), e.f("exp", e.y), e.z})),
         OUT(e.mul({e.z, e.f("exp", e.add({e.x, e.y}))}))},
        {"exp(a)exp(b)", IN(e.mul({e.f("exp", e.x), e.f("exp", e.y)})), OUT(e.f("exp", e.add({e.x, e.y})))},
        {"exp(a)c", IN(e.mul({e.f("exp", e.x), e.z})), DECLINES},
        {"exp(a)exp(a)", IN(e.raw_mul({e.f("exp", e.x), e.f("exp", e.x)})), OUT(e.f("exp", e.add({e.x, e.x})))},
    });
}

TEST(SimplifyRules, Trigonometric) {
    check_rule(SinNeg{}, {
        {"sin(-x)", IN(e.f("sin", e.mul({e.n(-1), e.x}))), OUT(e.mul({e.n(-1), e.f("sin", e.x)}))},
        {"sin(x)", IN(e.f("sin", e.x)), DECLINES},
    });
    check_rule(CosNeg{}, {
        {"cos(-x)", IN(e.f("cos", e.mul({e.n(-1), e.x}))), OUT(e.f("cos", e.x))},
        {"cos(-xy)", IN(e.f("cos", e.mul({e.n(-1), e.x, e.y}))), OUT(e.f("cos", e.mul({e.x, e.y})))},
        {"cos(-2x)", IN(e.f("cos", e.mul({e.n(-2), e.x}))), DECLINES},
        {"cos(-1.0x)", IN(e.f("cos", e.mul({e.fl(-1.0), e.x}))), DECLINES},
        {"cos(-1)", IN(e.f("cos", e.n(-1))), DECLINES},
    });
    check_rule(TanExpand{}, {
        {"tan(x)", IN(e.f("tan", e.x)), OUT(e.mul({e.f("sin", e.x), e.pow(e.f("cos", e.x), e.n(-1))}))},
        {"tan(x,y)", IN(e.f("tan", {e.x, e.y})), DECLINES},
        {"Tan(x)", IN(e.f("Tan", e.x)), DECLINES},
    });
    check_rule(SinSqPlusCosSq{}, {
        {"sin^2+cos^2", IN(e.add({e.pow(e.f("sin", e.x), e.n(2)), e.pow(e.f("cos", e.x), e.n(2))})), OUT(e.n(1))},
        {"with y", IN(e.add({e.pow(e.f("sin", e.x), e.n(2)), e.pow(e.f("cos", e.x), e.n(2)), e.y})),
         OUT(e.add({e.y, e.n(1)}))},
        {"different arguments", IN(e.add({e.pow(e.f("sin", e.x), e.n(2)), e.pow(e.f("cos", e.y), e.n(2))})),
         DECLINES},
        {"cubes", IN(e.add({e.pow(e.f("sin", e.x), e.n(3)), e.pow(e.f("cos", e.x), e.n(3))})), DECLINES},
    });
}

TEST(SimplifyRules, OnlyTheFirstSineSquareIsTried) {
    Env e;
    // sin(y)^2 must be interned first so that it is the sum's first term.
    ExprId sy = e.pow(e.f("sin", e.y), e.n(2));
    ExprId sum = e.add({sy, e.pow(e.f("sin", e.x), e.n(2)), e.pow(e.f("cos", e.x), e.n(2))});
    EXPECT_FALSE(SinSqPlusCosSq{}.apply(sum, e.p).has_value());
}

TEST(SimplifyRules, LogarithmsAndExponentials) {
    check_rule(LogOfExp{}, {
        {"log(exp(x))", IN(e.f("log", e.f("exp", e.x))), OUT(e.x)},
        {"log(x)", IN(e.f("log", e.x)), DECLINES},
    });
    check_rule(ExpOfLog{}, {
        {"exp(log(x))", IN(e.f("exp", e.f("log", e.x))), OUT(e.x)},
    });
    check_rule(LogOfProduct{}, {
        {"log(xy)", IN(e.f("log", e.mul({e.x, e.y}))), OUT(e.add({e.f("log", e.x), e.f("log", e.y)})),
         CONDS(SideCondition::positive(e.x), SideCondition::positive(e.y))},
        {"log(xyz)", IN(e.f("log", e.mul({e.x, e.y, e.z}))),
         OUT(e.add({e.f("log", e.x), e.f("log", e.y), e.f("log", e.z)})),
         CONDS(SideCondition::positive(e.x), SideCondition::positive(e.y), SideCondition::positive(e.z))},
        {"log(x^2)", IN(e.f("log", e.pow(e.x, e.n(2)))), DECLINES},
        {"one factor", IN(e.f("log", e.mul({e.x}))), DECLINES},
        // A factor that is never positive: -2, -x^2 - 1, (1 - sqrt(2)).
        {"log((-1 + -1)*x)", IN(e.f("log", e.mul({e.raw_add({e.n(-1), e.n(-1)}), e.x}))), DECLINES},
        {"log((-x^2 - 1)*y)",
         IN(e.f("log", e.mul({e.add({e.mul({e.n(-1), e.pow(e.x, e.n(2))}), e.n(-1)}), e.y}))), DECLINES},
        {"log((1 - sqrt(2))*x)", IN(e.f("log", e.mul({e.add({e.n(1), e.mul({e.n(-1), e.f("sqrt", e.n(2))})}), e.x}))),
         DECLINES},
    });
    // log(b^e) = e·log(b) needs b > 0 (log((-1)^2) = 0 but 2·log(-1) is not).
    check_rule(LogOfPow{}, {
        {"log(x^n)", IN(e.f("log", e.pow(e.x, e.y))), OUT(e.mul({e.y, e.f("log", e.x)})),
         CONDS(SideCondition::positive(e.x))},
        {"log(x^(1/2))", IN(e.f("log", e.pow(e.x, e.q(1, 2)))), OUT(e.mul({e.q(1, 2), e.f("log", e.x)})),
         CONDS(SideCondition::positive(e.x))},
        {"log(xy)", IN(e.f("log", e.mul({e.x, e.y}))), DECLINES},
        // Bases that are never positive: the condition would hold nowhere.
        {"log((-1 + -1)^2)", IN(e.f("log", e.pow(e.raw_add({e.n(-1), e.n(-1)}), e.n(2)))), DECLINES},
        {"log((-x^2 - 1)^2)", IN(e.f("log", e.pow(e.add({e.mul({e.n(-1), e.pow(e.x, e.n(2))}), e.n(-1)}), e.n(2)))),
         DECLINES},
        {"log(-(x - 1)^2 ^ 3)",
         IN(e.f("log", e.pow(e.mul({e.n(-1), e.pow(e.add({e.x, e.n(-1)}), e.n(2))}), e.n(3)))), DECLINES},
        {"log(sqrt(-1)^3)", IN(e.f("log", e.pow(e.f("sqrt", e.n(-1)), e.n(3)))), DECLINES},
        {"log((1 - sqrt(2))^2)", IN(e.f("log", e.pow(e.add({e.n(1), e.mul({e.n(-1), e.f("sqrt", e.n(2))})}), e.n(2)))),
         DECLINES},
        {"log((1 - 1)^2)", IN(e.f("log", e.pow(e.raw_add({e.n(1), e.n(-1)}), e.n(2)))), DECLINES},
        // Bases that can be positive keep the rule and its condition.
        {"log((x^2 + 1)^2)", IN(e.f("log", e.pow(e.add({e.pow(e.x, e.n(2)), e.n(1)}), e.n(2)))),
         OUT(e.mul({e.n(2), e.f("log", e.add({e.pow(e.x, e.n(2)), e.n(1)}))})),
         CONDS(SideCondition::positive(e.add({e.pow(e.x, e.n(2)), e.n(1)})))},
        {"log((x - 1)^2)", IN(e.f("log", e.pow(e.add({e.x, e.n(-1)}), e.n(2)))),
         OUT(e.mul({e.n(2), e.f("log", e.add({e.x, e.n(-1)}))})), CONDS(SideCondition::positive(e.add({e.x, e.n(-1)})))},
        {"log((-1 + 2)^2)", IN(e.f("log", e.pow(e.raw_add({e.n(-1), e.n(2)}), e.n(2)))),
         OUT(e.mul({e.n(2), e.f("log", e.raw_add({e.n(-1), e.n(2)}))})),
         CONDS(SideCondition::positive(e.raw_add({e.n(-1), e.n(2)})))},
        {"log((sqrt(2) - 1)^2)", IN(e.f("log", e.pow(e.add({e.f("sqrt", e.n(2)), e.n(-1)}), e.n(2)))),
         OUT(e.mul({e.n(2), e.f("log", e.add({e.f("sqrt", e.n(2)), e.n(-1)}))})),
         CONDS(SideCondition::positive(e.add({e.f("sqrt", e.n(2)), e.n(-1)})))},
    });
}

TEST(SimplifyRules, PositiveSymbolsAreReadByDomain) {
    Env e;
    ExprId a = e.p.symbol("a", Domain::Positive);
    ExprId n = e.p.symbol("n", Domain::NonNegative);
    // -a is never positive, -n never positive either; a - n may be.
    EXPECT_FALSE(LogOfPow{}.apply(e.f("log", e.pow(e.mul({e.n(-1), a}), e.n(2))), e.p));
    EXPECT_FALSE(LogOfPow{}.apply(e.f("log", e.pow(e.mul({e.n(-1), n}), e.n(2))), e.p));
    EXPECT_TRUE(LogOfPow{}.apply(e.f("log", e.pow(e.add({a, e.mul({e.n(-1), n})}), e.n(2))), e.p));
    // A complex symbol may take any sign.
    ExprId c = e.p.symbol("c", Domain::Complex);
    EXPECT_TRUE(LogOfPow{}.apply(e.f("log", e.pow(e.add({e.mul({e.n(-1), e.pow(c, e.n(2))}), e.n(-1)}), e.n(2))), e.p));
}

TEST(SimplifyRules, IsNegation) {
    Env e;
    EXPECT_EQ(is_negation(e.mul({e.n(-1), e.x}), e.p), e.x);
    EXPECT_EQ(is_negation(e.mul({e.n(-1), e.x, e.y}), e.p), e.mul({e.x, e.y}));
    EXPECT_EQ(is_negation(e.raw_mul({e.n(-1)}), e.p), e.n(1));
    EXPECT_FALSE(is_negation(e.mul({e.n(-2), e.x}), e.p));
    EXPECT_FALSE(is_negation(e.mul({e.q(-1, 2), e.x}), e.p));
    EXPECT_FALSE(is_negation(e.n(-1), e.p));
}

TEST(SimplifyRules, SplitIntCoefficient) {
    Env e;
    auto [c1, r1] = split_int_coefficient(e.mul({e.n(3), e.x, e.y}), e.p);
    EXPECT_EQ(c1, 3);
    EXPECT_EQ(r1, e.mul({e.x, e.y}));
    auto [c2, r2] = split_int_coefficient(e.n(7), e.p);
    EXPECT_EQ(c2, 7);
    EXPECT_EQ(r2, e.n(1));
    ExprId xy = e.mul({e.x, e.y});
    auto [c3, r3] = split_int_coefficient(xy, e.p);
    EXPECT_EQ(c3, 1);
    EXPECT_EQ(r3, xy);
    auto [c4, r4] = split_int_coefficient(e.raw_mul({e.n(2), e.n(-3)}), e.p);
    EXPECT_EQ(c4, -6);
    EXPECT_EQ(r4, e.n(1));
    // Integer factors anywhere in the list; the rest keeps its order.
    auto [c5, r5] = split_int_coefficient(e.raw_mul({e.x, e.n(2), e.y, e.n(3)}), e.p);
    EXPECT_EQ(c5, 6);
    EXPECT_EQ(r5, e.mul({e.x, e.y}));
    auto [c6, r6] = split_int_coefficient(e.raw_mul({e.n(2), e.B, e.n(5), e.A}), e.p);
    EXPECT_EQ(c6, 10);
    EXPECT_EQ(r6, e.raw_mul({e.B, e.A}));
    auto [c7, r7] = split_int_coefficient(e.raw_mul({e.n(-1), e.n(4), e.z}), e.p);
    EXPECT_EQ(c7, -4);
    EXPECT_EQ(r7, e.z);
    for (auto [in, zero] : {std::pair{e.raw_mul({e.x, e.n(0), e.y}), true}, std::pair{e.raw_mul({e.n(0), e.x}), true},
                            std::pair{e.n(0), true}, std::pair{e.raw_mul({e.n(2), e.x, e.n(3)}), false},
                            std::pair{e.x, false}}) {
        bool got = !zero;
        ExprId rest = int_coefficient_rest(in, e.p, got);
        EXPECT_EQ(got, zero) << e.show(in);
        EXPECT_EQ(rest, split_int_coefficient(in, e.p).second) << e.show(in);
        mpz_class sum = 5;
        add_int_coefficient(sum, in, e.p);
        EXPECT_EQ(sum, 5 + split_int_coefficient(in, e.p).first) << e.show(in);
    }
}
