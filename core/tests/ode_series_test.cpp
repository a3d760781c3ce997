/*
 * Checks power-series solutions of second-order ODEs in exact rational arithmetic, so coefficients
 * are compared without a tolerance. The residual check, the quotient and the recurrences are
 * tested directly on coefficient lists, lowest power first; series_solve itself is tested for its
 * limit on the order.
 */
#include <gtest/gtest.h>

#include <string>

#include "ode/series_solve.hpp"

using namespace quenlith::ode;
using quenlith::kernel::Domain;

namespace {

std::vector<Rational> qs(std::initializer_list<Rational> v) { return v; }

TEST(OdeSeries, ResidualCheckNamesTheFirstWrongOrder) {
    // x·y'' + y' + x·y = 0 (p vanishes to order 1): a wrong c_j shows at order 1 + j.
    const auto p = qs({0, 1}), q = qs({1}), r = qs({0, 1});
    SeriesSolution s;
    s.coeffs = qs({1, 0, Rational(-1, 4), 0, Rational(1, 64)});
    s.exponent = 0;
    EXPECT_TRUE(check_series_residual(p, q, r, s, 5));
    // At this order the residual is 2^2·c_2 + c_0 = -4/3 + 1 = -1/3, which is the value in the
    // message.
    s.coeffs[2] = Rational(-1, 3);
    auto bad = check_series_residual(p, q, r, s, 5);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(),
              "series_solve: candidate failed exact-residual check: residual coefficient at order 3 is -1/3 "
              "(exponent 0)");
    // Shown only from the order where it first appears.
    s.coeffs = qs({1, 0, Rational(-1, 4), 0, 7});
    EXPECT_TRUE(check_series_residual(p, q, r, s, 5));
    EXPECT_FALSE(check_series_residual(p, q, r, s, 6));
}

TEST(OdeSeries, QuotientAndRecurrences) {
    EXPECT_EQ(series_quotient(qs({1}), qs({0, 1}), 3).error(), SeriesSolveError::irregular_singular());
    EXPECT_EQ(series_quotient(qs({1}), qs({0, 0}), 3).error(), SeriesSolveError::leading_coefficient_zero());
    // 2x/(x + x^2) is 2/(1 + x) = 2 - 2x + 2x^2: the shared power of x is cancelled first.
    EXPECT_EQ(*series_quotient(qs({0, 2}), qs({0, 1, 1}), 3), qs({2, -2, 2}));
    EXPECT_EQ(frobenius_recurrence(qs({Rational(1, 2)}), qs({0, Rational(1, 2)}), Rational(1, 2), 3),
              qs({1, Rational(-1, 3), Rational(1, 30)}));
    // With equal roots the log term feeds the second solution: 4·b_2 = -4·(-1/4) gives b_2 = 1/4.
    auto log = equal_root_log_recurrence(qs({1}), qs({0, 0, 1}), 0, qs({1, 0, Rational(-1, 4), 0}), 4);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->coeffs, qs({0, 0, Rational(1, 4), 0}));
    EXPECT_EQ(*log->log_coeff, 1);
    // t·y'' − y = 0: roots 1 and 0; the bracket recurrence needs a log term.
    auto br = frobenius_bracket_recurrence(qs({0, 1}), qs({}), qs({-1}), 1, 0,
                                           qs({1, Rational(1, 2), Rational(1, 12), Rational(1, 144)}), 4);
    ASSERT_TRUE(br);
    // Power 0 forces the log factor to 1, and c_1 is free and taken as 0. Power 1 then gives 2·c_2
    // + 3·1/2 = 0, so c_2 = -3/4.
    EXPECT_EQ(br->coeffs, qs({1, 0, Rational(-3, 4), Rational(-7, 36)}));
    EXPECT_EQ(*br->log_coeff, 1);
}

TEST(OdeSeries, OrderIsCheckedBeforeAnyExpansion) {
    quenlith::kernel::ExprPool pool;
    auto x = pool.symbol("x", Domain::Real);
    auto r = series_solve(x, pool.integer(1), pool.integer(0), pool.integer(1), pool.integer(0),
                          std::uint64_t{1} << 60, pool);
    ASSERT_FALSE(r);
    // The limit itself is still accepted, as the call below shows, and yields that many
    // coefficients.
    EXPECT_EQ(r.error(), SeriesSolveError::order_too_large(kMaxSeriesSolveOrder));
    auto last = series_solve(x, pool.integer(1), pool.integer(0), pool.integer(1), pool.integer(0),
                             kMaxSeriesSolveOrder, pool);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->solutions[0].coeffs.size(), kMaxSeriesSolveOrder);
}

}  // namespace
