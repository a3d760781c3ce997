/*
 * Checks the polynomial layers from the bottom up: owned FLINT values, dense one-variable
 * polynomials, sparse multivariate ones, rational functions and the Horner C source emitter. Tests
 * on symbolic input build expressions in their own Fixture's pool, convert them with from_symbolic
 * and compare coefficients, printed text or error kinds. Results and refusals are tested side by
 * side, because the degree and size limits have to answer with an error before the work grows out
 * of hand.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/cancel.hpp"
#include "flint/integer.hpp"
#include "flint/mat.hpp"
#include "flint/poly.hpp"
#include "horner/horner.hpp"
#include "poly/limits.hpp"
#include "poly/multipoly.hpp"
#include "poly/rational_function.hpp"
#include "poly/unipoly.hpp"

using namespace quenlith;
using namespace quenlith::kernel;
using flint::FlintInteger;
using flint::FlintPoly;
using poly::ConversionError;
using poly::MultiPoly;
using poly::RationalFunction;
using poly::UniPoly;

namespace {
// The pool has to stay the first member, since x and y are created from it while the struct is
// being initialized. The helpers uni and multi dereference the conversion result without looking
// at it, so they suit only expressions known to convert. In multi, x is variable 0 and y is
// variable 1, which fixes the layout of the exponent keys.
struct Fixture {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId y = pool.symbol("y", Domain::Real);
    ExprId i(long v) { return pool.integer_i64(v); }
    ExprId q(long n, long d) { return pool.rational_i64(n, d); }
    ExprId pw(ExprId b, long e) { return pool.pow(b, i(e)); }
    UniPoly uni(ExprId e) { return *UniPoly::from_symbolic(e, x, pool); }
    MultiPoly multi(ExprId e) { return *MultiPoly::from_symbolic(e, {x, y}, pool); }
};
}  // namespace

TEST(FlintOwners, IntegerBridgeAndDivision) {
    // Two hundred digits do not fit a machine word, so this value takes the multi-limb route in
    // both directions, while 0 and -1 take the small one.
    mpz_class big("-" + std::string(200, '7'));
    for (const mpz_class& v : {mpz_class(0), mpz_class(-1), big})
        EXPECT_EQ(FlintInteger::to_integer(FlintInteger::from_integer(v)), v);
    EXPECT_EQ(FlintInteger::from_i64(-12).fmt_debug(), "FlintInteger(-12)");
    auto m7 = FlintInteger::from_i64(-7), two = FlintInteger::from_i64(2);
    // Division truncates toward zero: -7 = -3 * 2 + -1. A flooring division would give -4 and 1
    // instead.
    EXPECT_EQ(FlintInteger::rem(m7, two).to_i64(), -1);
    EXPECT_EQ(FlintInteger::div(m7, two).to_i64(), -3);
    EXPECT_THROW(FlintInteger::div(m7, FlintInteger()), Panic);
    // 2^63 is one more than the largest signed 64-bit value, so it cannot be passed on as a FLINT
    // dimension on a 64-bit platform.
    EXPECT_THROW(flint::FlintMat(1ull << 63, 1), Panic);
}

TEST(FlintOwners, PolyDisplayDerivativeFactor) {
    // Coefficients are listed from the constant term upward, so this is 3x^2 - 1.
    std::vector<std::int64_t> c{-1, 0, 3};
    EXPECT_EQ(FlintPoly().fmt(), "0");
    EXPECT_EQ(FlintPoly::from_coefficients(c).fmt(), "3*x^2-1");
    EXPECT_EQ(FlintPoly::from_coefficients(std::vector<std::int64_t>{1, 1}).fmt_debug(), "FlintPoly(x+1)");
    EXPECT_TRUE(FlintPoly().leading_coefficient().is_zero());
    EXPECT_TRUE(FlintPoly::from_coefficients(std::vector<std::int64_t>{5}).derivative().is_zero());
    EXPECT_EQ(FlintPoly::from_coefficients(std::vector<std::int64_t>{0, 1, 0, 5}).derivative().fmt(), "15*x^2+1");
    EXPECT_FALSE(FlintPoly().factor().has_value());
    // 2 - 2x^2 = -2 * (x - 1) * (x + 1). The constant carries the sign of the leading coefficient,
    // which leaves two factors in the list. Zero has no factorization and gives an empty result,
    // while the constant 7 is all content and gives no factors.
    auto f = FlintPoly::from_coefficients(std::vector<std::int64_t>{2, 0, -2}).factor();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->first.to_i64(), -2);
    ASSERT_EQ(f->second.size(), 2u);
    auto seven = FlintPoly::from_coefficients(std::vector<std::int64_t>{7}).factor();
    EXPECT_EQ(seven->first.to_i64(), 7);
    EXPECT_TRUE(seven->second.empty());
    // Zero divisors are refused before FLINT can abort.
    EXPECT_THROW(FlintPoly::pseudo_divrem(FlintPoly::from_coefficients(c), FlintPoly()), Panic);
}

TEST(UniPolyCore, ConversionErrorsInWalkOrder) {
    Fixture f;
    auto& p = f.pool;
    // Reads the error without testing for one, so it may be given only expressions that the
    // conversion refuses.
    auto err = [&](ExprId e) { return UniPoly::from_symbolic(e, f.x, p).error().display(); };
    EXPECT_EQ(err(f.y), "unexpected free symbol 'y' in polynomial expression");
    EXPECT_EQ(err(p.func("sin", {f.x})), "function 'sin' cannot appear in a polynomial");
    EXPECT_EQ(err(p.piecewise({{p.lt(f.x, f.i(1)), f.x}}, f.i(0))), "function 'Piecewise' cannot appear in a polynomial");
    EXPECT_EQ(err(p.pow(f.x, f.y)), "exponent is not a constant integer");
    // The exponent is judged before the base is walked, so the -1 is reported and not the sine.
    // With exponent 0 in the next check the base is still walked, so a power that would equal 1
    // does not hide the function inside it.
    EXPECT_EQ(err(p.pow(p.func("sin", {f.x}), f.i(-1))), "negative exponent yields a rational function, not a polynomial");
    EXPECT_EQ(err(p.pow(p.func("sin", {f.x}), f.i(0))), "function 'sin' cannot appear in a polynomial");
    EXPECT_EQ(err(p.pow(f.x, p.integer_big(mpz_class("4294967296")))), "exponent exceeds 4294967295, the largest exponent of a polynomial");
    EXPECT_EQ(err(p.float_(2.0, 53)), "non-integer coefficient (rational or float) in polynomial");
    // Dense degrees are bounded instead of allocating gigabytes.
    EXPECT_EQ(UniPoly::from_symbolic(p.pow(f.x, p.integer_big(mpz_class("4000000000"))), f.x, p).error().kind,
              ConversionError::Kind::DegreeTooLarge);
    // The degrees add up to 2^23 + 2^23 + 1 = 16777217, which has to lie above kMaxDenseDegree for
    // this text to appear.
    EXPECT_EQ(err(p.mul({f.pw(f.x, 1 << 23), f.pw(f.x, 1 << 23), f.x})),
              "polynomial degree exceeds the limit " + std::to_string(poly::kMaxDenseDegree));
}

TEST(UniPolyCore, RationalWalkSquarefreeEvalLcm) {
    Fixture f;
    auto& p = f.pool;
    ExprId e = p.add({p.mul({f.q(1, 2), f.x}), f.q(1, 3)});
    EXPECT_EQ(UniPoly::from_symbolic(e, f.x, p).error().kind, ConversionError::Kind::NonIntegerCoefficient);
    // Multiplying x/2 + 1/3 by the common denominator 6 gives 3x + 2, stored constant first. The
    // polynomial is therefore a multiple of the expression and not equal to it. A float is refused
    // even here, although 0.5 is exactly one half.
    EXPECT_EQ(UniPoly::from_symbolic_rational(e, f.x, p)->coefficients(), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(UniPoly::from_symbolic_rational(p.add({f.x, p.float_(0.5, 53)}), f.x, p).error().kind,
              ConversionError::Kind::NonIntegerCoefficient);
    // (x-1)^2 (x+1) -> x^2 - 1; x^3 -> x; 6x+3 unchanged; 2x^2 -> x.
    ExprId xm1 = p.add({f.x, f.i(-1)}), xp1 = p.add({f.x, f.i(1)});
    EXPECT_EQ(f.uni(p.mul({f.pw(xm1, 2), xp1})).squarefree_part().coefficients(), (std::vector<std::int64_t>{-1, 0, 1}));
    EXPECT_EQ(f.uni(f.pw(f.x, 3)).squarefree_part().coefficients(), (std::vector<std::int64_t>{0, 1}));
    // Input that has no repeated factor keeps its content 3, whereas 2x^2 below is reduced to x
    // and loses its factor 2.
    EXPECT_EQ(f.uni(p.add({p.mul({f.i(6), f.x}), f.i(3)})).squarefree_part().coefficients(),
              (std::vector<std::int64_t>{3, 6}));
    EXPECT_EQ(f.uni(p.mul({f.i(2), f.pw(f.x, 2)})).squarefree_part().coefficients(), (std::vector<std::int64_t>{0, 1}));
    // (3/2)^2 - 2 = 9/4 - 8/4 = 1/4.
    EXPECT_EQ(f.uni(p.add({f.pw(f.x, 2), f.i(-2)})).eval_rational(mpq_class(3, 2)), mpq_class(1, 4));
    UniPoly zero = UniPoly::from_coefficients({}, f.x);
    // The gcd of two zeros is zero, so dividing a product by the gcd cannot give this answer; the
    // case needs its own handling.
    EXPECT_TRUE(UniPoly::lcm(zero, zero).is_zero());
    // The shared factor x - 1 appears once in a and twice in b. The lcm takes the higher power, (x
    // - 1)^2 * (x + 1), and not the full product with three such factors.
    UniPoly a = f.uni(p.mul({xm1, xp1})), b = f.uni(p.mul({xm1, xm1}));
    UniPoly l = UniPoly::lcm(a, b);
    EXPECT_EQ(l.coefficients(), f.uni(p.mul({xm1, xm1, xp1})).coefficients());
    UniPoly other = UniPoly::from_coefficients(std::vector<std::int64_t>{1, 1}, f.y);
    // Operands in different variables are a reported failure for gcd but a panic for add_ref, so
    // callers of add_ref must make sure the variables match.
    EXPECT_FALSE(UniPoly::gcd(a, other).has_value());
    EXPECT_THROW(UniPoly::add_ref(a, other), Panic);
    // The variable is a bare id here and no pool is at hand, so the printed x is a fixed letter
    // and not the symbol's name.
    EXPECT_EQ(UniPoly::from_coefficients(std::vector<std::int64_t>{1, 1}, 3).fmt_debug(), "UniPoly(var=ExprId(3), x+1)");
}

TEST(UniPolyCore, ToExprLayoutRoundTrips) {
    Fixture f;
    auto& p = f.pool;
    ExprId e = p.add({f.i(3), f.pw(f.x, 2)});
    UniPoly u = f.uni(e);
    EXPECT_EQ(u.coefficients(), (std::vector<std::int64_t>{3, 0, 1}));
    // Comparing ids works because the pool hands out the same id for the same structure. The sum
    // must therefore omit the zero x term and the factor 1 of x^2, as the pool does not fold them
    // away.
    EXPECT_EQ(u.to_expr(p), p.add({f.i(3), f.pw(f.x, 2)}));
    EXPECT_EQ(f.uni(p.add({p.mul({f.x, f.i(2)}), p.mul({f.x, f.i(-2)})})).degree(), -1);
    // Converting back and again gives the same polynomial, also with big coefficients.
    std::mt19937_64 rng(7);
    for (int t = 0; t < 20; ++t) {
        std::vector<ExprId> terms;
        for (int k = 0; k < 6; ++k) {
            mpz_class c(std::to_string(rng() % 2000000) + std::string(rng() % 30, '3'));
            if (rng() % 2) c = -c;
            // Six terms share nine possible exponents, so like powers often meet and have to be
            // collected.
            terms.push_back(p.mul({p.integer_big(c), f.pw(f.x, static_cast<long>(rng() % 9))}));
        }
        UniPoly a = f.uni(p.add(terms));
        EXPECT_TRUE(UniPoly::eq(a, f.uni(a.to_expr(p))));
    }
}

TEST(UniPolyCore, DeepExpressionsDoNotOverflowTheStack) {
    Fixture f;
    auto& p = f.pool;
    ExprId e = f.x;
    // Each round adds one nesting level, so a walk that recursed once per level would need 200000
    // stack frames. The ones add up to the constant 200000.
    for (int k = 0; k < 200000; ++k) e = p.add({e, f.i(1)});
    EXPECT_EQ(f.uni(e).coefficients(), (std::vector<std::int64_t>{200000, 1}));
}

TEST(MultiPolyCore, ExponentOverflowIsRefused) {
    Fixture f;
    auto& p = f.pool;
    // Either factor fits a 32-bit exponent, but 2^31 + 2^31 = 2^32 is one past the largest.
    // Squaring x^(2^31) + 1 below reaches the same sum through a power.
    ExprId big = p.pow(f.x, p.integer_big(mpz_class(1) << 31));
    auto r = MultiPoly::from_symbolic(p.mul({big, big}), {f.x}, p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "polynomial degree exceeds the limit 4294967295");
    EXPECT_FALSE(MultiPoly::from_symbolic(p.pow(p.add({big, f.i(1)}), f.i(2)), {f.x}, p).has_value());
    // The largest single exponent is fine in the sparse form.
    auto ok = MultiPoly::from_symbolic(p.pow(f.x, p.integer_big(mpz_class("4294967295"))), {f.x}, p);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->total_degree(), 4294967295u);
    MultiPoly both = *MultiPoly::from_symbolic(p.mul({p.pow(f.x, p.integer_big(mpz_class("4294967295"))), f.y}),
                                               {f.x, f.y}, p);
    // Each exponent fits 32 bits, but the total 4294967295 + 1 does not, so the degree has to be
    // summed in a wider type.
    EXPECT_EQ(both.total_degree(), 4294967296ull);
}

TEST(MultiPolyCore, LargeProductsMatchSchoolbook) {
    // Above the FLINT threshold the product must agree with the term product.
    Fixture f;
    auto& p = f.pool;
    ExprId s = p.add({f.i(1), f.x, f.y, p.mul({f.i(-3), f.x, f.y})});
    MultiPoly a = f.multi(f.pw(s, 5)), b = f.multi(p.add({f.pw(s, 4), f.i(7)}));
    // The powers of s allow at most 6 * 6 = 36 and 5 * 5 = 25 exponent pairs, up to 900 term pairs
    // together. This check stops the test if too few remain to reach the FLINT route.
    ASSERT_GT(a.terms.size() * b.terms.size(), 256u);
    MultiPoly prod = *MultiPoly::mul(a, b);
    // Evaluate both sides at a few integer points.
    auto eval = [](const MultiPoly& m, long xv, long yv) {
        mpz_class acc = 0;
        for (const auto& [k, c] : m.terms) {
            mpz_class t = c, xp, yp;
            mpz_ui_pow_ui(xp.get_mpz_t(), 1, 0);
            mpz_class bx(xv), by(yv);
            // Keys drop their trailing zeros, so a missing entry means exponent 0: the constant
            // term has an empty key and a pure power of x has length 1.
            mpz_pow_ui(xp.get_mpz_t(), bx.get_mpz_t(), k.size() > 0 ? k[0] : 0);
            mpz_pow_ui(yp.get_mpz_t(), by.get_mpz_t(), k.size() > 1 ? k[1] : 0);
            acc += t * xp * yp;
        }
        return acc;
    };
    for (auto [xv, yv] : {std::pair{2L, 3L}, {-5L, 7L}, {11L, -13L}})
        EXPECT_EQ(eval(prod, xv, yv), eval(a, xv, yv) * eval(b, xv, yv));
    // A trailing zero would give one monomial two different keys, such as {1} and {1, 0}, and the
    // term map would no longer combine or compare them.
    for (const auto& [k, c] : prod.terms) EXPECT_TRUE(k.empty() || k.back() != 0);
}

TEST(RationalFunctionCore, NormalFormsWithoutBindings) {
    Fixture f;
    auto& p = f.pool;
    auto rf = [&](ExprId n, ExprId d) { return RationalFunction::from_symbolic(n, d, {f.x, f.y}, p); };
    // 0/(2y) keeps the primitive denominator when another variable is in it.
    EXPECT_EQ(rf(f.i(0), p.mul({f.i(2), f.y}))->fmt(), "(0) / (x1)");
    EXPECT_EQ(rf(f.i(0), p.add({p.mul({f.i(3), f.x}), f.i(-6)}))->fmt(), "0");
    EXPECT_EQ(rf(f.x, f.i(0)).error().kind, ConversionError::Kind::ZeroDenominator);
    auto a = *rf(f.x, p.add({f.x, f.i(1)}));
    auto b = *rf(f.i(1), p.add({f.x, f.i(1)}));
    // x/(x+1) + 1/(x+1) = (x+1)/(x+1), so the sum has to be reduced by the common factor to print
    // as 1.
    EXPECT_EQ(RationalFunction::add(a, b)->fmt(), "1");
    EXPECT_EQ(RationalFunction::div(a, *rf(f.i(0), f.i(1))).error().kind, ConversionError::Kind::ZeroDenominator);
}

TEST(HornerCore, IdentifiersAndExactCoefficients) {
    for (const char* ok : {"x", "_t0", "eval_poly", "Double"}) EXPECT_TRUE(horner::is_c_identifier(ok)) << ok;
    for (const char* bad : {"", "0x", "a-b", "x)\n{", "double", "return", "_Bool", "é", "typeof", "asm"})
        EXPECT_FALSE(horner::is_c_identifier(bad)) << bad;
    // The two flags are the answers expected for false and true as the second argument. A leading
    // underscore before a digit or nothing at all counts only at file scope, while two
    // underscores, or one and a capital, count in both places.
    struct Reserved {
        const char* name;
        bool in_block, at_file_scope;
    } reserved[] = {{"x", false, false},        {"_t0", false, true},     {"__LINE__", true, true},
                    {"_Pragma", true, true},     {"__x", true, true},      {"main", false, true},
                    {"x__", false, false},       {"_", false, true},       {"a_B", false, false},
                    // <math.h>'s macros everywhere, the library's functions where
                    // the function's name stands.
                    {"NAN", true, true},         {"isnan", true, true},    {"M_PI", true, true},
                    {"sin", false, true},        {"sinl", false, true},    {"cabsf", false, true},
                    {"jn", false, true},         {"printf", false, true},  {"sinh_", false, false},
                    {"nan_", false, false}};
    for (const auto& r : reserved) {
        EXPECT_EQ(horner::is_reserved_c_name(r.name, false), r.in_block) << r.name;
        EXPECT_EQ(horner::is_reserved_c_name(r.name, true), r.at_file_scope) << r.name;
    }
    Fixture f;
    auto& p = f.pool;
    // Thirty digits exceed both a 64-bit integer and the precision of a double. The emitter must
    // print them all and append .0, because as an integer literal the number would be too large
    // for C.
    mpz_class big("123456789012345678901234567890");
    auto src = horner::emit_c(p.add({p.mul({p.integer_big(big), f.x}), f.i(-1)}), f.x, "x", "f", p);
    EXPECT_TRUE(src->ends_with("double f(double x) {\n#if !defined(__GNUC__) || defined(__clang__)\n"
                               "#pragma STDC FP_CONTRACT OFF\n#endif\n"
                               "    return -1.0 + x * (123456789012345678901234567890.0);\n}\n"))
        << *src;
    // x^2 keeps its zeros and the factor 1.
    ExprId h = *horner::horner(f.pw(f.x, 2), f.x, p);
    // The expected form, built by hand, is x^2 = 0 + x * (0 + x * 1).
    ExprId inner = p.add({f.i(0), p.mul({f.x, f.i(1)})});
    EXPECT_EQ(h, p.add({f.i(0), p.mul({f.x, inner})}));
}

TEST(HornerCore, ALongSourceAnswersACancelRequest) {
    Fixture f;
    auto& p = f.pool;
    // Of a few bytes, a source of one link per degree.
    ExprId e = p.add({f.pw(f.x, 1 << 14), f.x});
    EXPECT_TRUE(horner::emit_c(e, f.x, "x", "f", p)->ends_with(std::string(1 << 14, ')') + ";\n}\n"));
    // The same call succeeded just above, so the exception here shows that the emitter looks for
    // the request while it works.
    CancelWatch watch;
    request_cancel();
    EXPECT_THROW((void)horner::emit_c(e, f.x, "x", "f", p), Cancelled);
}

TEST(PolySizeBounds, HugePowersAndProductsAreRefusedQuickly) {
    Fixture f;
    auto& p = f.pool;
    ExprId xp1 = p.add({f.x, f.i(1)});
    auto size_kind = ConversionError::Kind::SizeTooLarge;
    // The result would have 200001 coefficients of up to about 200000 bits, some 4 * 10^10 bits
    // against a limit of 2^33 = 8589934592.
    EXPECT_EQ(UniPoly::from_symbolic(f.pw(xp1, 200000), f.x, p).error().kind, size_kind);
    EXPECT_EQ(UniPoly::from_symbolic(f.pw(xp1, 200000), f.x, p).error().display(),
              "polynomial size exceeds the limit of 8589934592 bits");
    EXPECT_EQ(MultiPoly::from_symbolic(f.pw(p.add({xp1, f.y}), 100000), {f.x, f.y}, p).error().kind, size_kind);
    UniPoly u = f.uni(xp1);
    EXPECT_EQ(UniPoly::pow_checked(u, 1000000).error().kind, size_kind);
    EXPECT_EQ(UniPoly::pow_checked(u, 3)->coefficients(), (std::vector<std::int64_t>{1, 3, 3, 1}));
    // A long polynomial with tiny coefficients times a huge constant.
    UniPoly longp = UniPoly::pow(f.uni(p.add({f.pw(f.x, 1 << 22), f.i(1)})), 1);
    mpz_class huge = mpz_class(1) << (1 << 24);
    UniPoly hugec = f.uni(p.integer_big(huge));
    // Only nonzero terms may count: two coefficients of about 2^24 bits are cheap, but charging
    // for all 2^22 + 1 positions would refuse the product.
    EXPECT_TRUE(UniPoly::mul_checked(longp, hugec).has_value());  // two terms only
    UniPoly dense = UniPoly::pow(u, 2000);
    // Here 2001 nonzero coefficients each grow beyond 2^24 bits, about 3.4 * 10^10 bits in total,
    // so the same constant is refused.
    EXPECT_EQ(UniPoly::mul_checked(hugec, dense).error().kind, size_kind);
    // Powers of a single term cost nothing and stay allowed.
    EXPECT_TRUE(MultiPoly::from_symbolic(p.pow(f.x, p.integer_big(mpz_class("4294967295"))), {f.x}, p).has_value());
}
