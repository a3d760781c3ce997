/*
 * Tests the reading of constant expressions as truth values, exact rationals and doubles. Results
 * are optional: an empty one means undecided, which is distinct from false, so comparing with true
 * or false also demands that a decision was made.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/eval_const.hpp"

using namespace quenlith::kernel;

TEST(EvalConst, RelationsAndConnectives) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId one = p.integer(1), two = p.integer(2);
    EXPECT_FALSE(eval_const_bool(one, p).has_value());
    EXPECT_EQ(eval_const_bool(p.pred_true(), p), true);
    EXPECT_EQ(eval_const_bool(p.lt(one, two), p), true);
    EXPECT_FALSE(eval_const_bool(p.lt(x, two), p).has_value());
    EXPECT_FALSE(eval_const_bool(p.lt(two, x), p).has_value());
    EXPECT_EQ(eval_const_bool(p.le(p.rational(1, 2), p.float_(0.5, 53)), p), true);
    ExprId unknown = p.lt(x, one), f = p.gt(one, two), t = p.lt(one, two);
    EXPECT_EQ(eval_const_bool(p.pred_and({}), p), true);
    EXPECT_EQ(eval_const_bool(p.pred_or({}), p), false);
    // Operands are read from left to right, and the first undecided one ends the evaluation,
    // although the false after it would settle the conjunction. With the order swapped, the false
    // is met first and decides.
    EXPECT_FALSE(eval_const_bool(p.pred_and({unknown, f}), p).has_value());
    EXPECT_EQ(eval_const_bool(p.pred_and({f, unknown}), p), false);
    EXPECT_FALSE(eval_const_bool(p.pred_or({unknown, t}), p).has_value());
    EXPECT_EQ(eval_const_bool(p.pred_or({t, unknown}), p), true);
    EXPECT_FALSE(eval_const_bool(p.pred_not(unknown), p).has_value());
    EXPECT_EQ(eval_const_bool(p.pred_not(f), p), true);
    // Malformed relations decide nothing.
    EXPECT_FALSE(eval_const_bool(p.predicate(PredicateKind::Lt, {one}), p).has_value());
    EXPECT_FALSE(eval_const_bool(p.predicate(PredicateKind::Not, {}), p).has_value());
}

TEST(EvalConst, ExactComparisons) {
    ExprPool p;
    mpz_class big = mpz_class(1) << 53;
    // 2^53 + 1 has no double of its own and rounds to 2^53, so a comparison in doubles would call
    // the two equal.
    ExprId a = p.integer_big(big + 1), b = p.integer_big(big);
    EXPECT_EQ(eval_const_bool(p.pred_eq(a, b), p), false);
    EXPECT_EQ(eval_const_bool(p.gt(a, b), p), true);
    // Values far beyond the double range.
    mpz_class huge = mpz_class(1) << 5000;
    EXPECT_EQ(eval_const_bool(p.lt(p.integer_big(huge), p.integer_big(huge + 1)), p), true);
    // The value is 1 + 2^-5000. A fraction is rounded to the precision of the float it meets, so
    // the excess vanishes at 53 bits and survives at 6000.
    ExprId hq = p.rational_big(huge + 1, huge);  // just above 1
    EXPECT_EQ(eval_const_bool(p.gt(hq, p.float_(1.0, 53)), p), false);  // rounds to 1.0 at 53 bits
    EXPECT_EQ(eval_const_bool(p.gt(hq, p.float_mp(quenlith::MpFloat(1.0, 53), 6000)), p), true);
    // Floats beyond 53 bits compare at their precision.
    quenlith::MpFloat u(1.0, 200), v(1.0, 200);
    mpfr_nextabove(v.get());
    EXPECT_EQ(eval_const_bool(p.lt(p.float_mp(u, 200), p.float_mp(v, 200)), p), true);
    // One third against the nearest 53-bit float of one third.
    EXPECT_EQ(eval_const_bool(p.pred_eq(p.rational(1, 3), p.float_(1.0 / 3.0, 53)), p), true);
    // Comparisons with NaN are decided, not left open. Even a node compared with itself is
    // unequal, so identical ids must not be taken as equality.
    ExprId nan = p.float_(std::nan(""), 53);
    EXPECT_EQ(eval_const_bool(p.lt(nan, p.integer(1)), p), false);
    EXPECT_EQ(eval_const_bool(p.pred_eq(nan, nan), p), false);
    EXPECT_EQ(eval_const_bool(p.pred_ne(nan, nan), p), true);
}

TEST(EvalConst, ValueReaders) {
    ExprPool p;
    EXPECT_FALSE(const_rational(p.float_(1.0, 53), p).has_value());
    EXPECT_EQ(*const_rational(p.integer(3), p), mpq_class(3));
    EXPECT_EQ(*const_f64(p.rational(1, 3), p), 1.0 / 3.0);
    mpz_class huge = mpz_class(1) << 5000;
    // Numerator and denominator each overflow a double, and infinity over infinity is NaN; 1.5
    // needs the quotient to be formed before rounding.
    EXPECT_EQ(*const_f64(p.rational_big(huge * 3, huge * 2 + 1), p), 1.5);
    EXPECT_TRUE(std::isinf(*const_f64(p.integer_big(huge), p)));
}
