#pragma once

// Checks shared by the radical-stage tests: an antiderivative is
// differentiated back and compared with the integrand at fixed-seed random
// points where both are real.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "diff/diff.hpp"
#include "integrate/risch/exp_algebraic.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/pool.hpp"
#include "simplify/engine.hpp"

namespace quenlith::test_support {

// F' against g at up to 12 points of [lo, hi]; at least 4 must be real.
inline ::testing::AssertionResult differentiates_to(kernel::ExprId F, kernel::ExprId g, kernel::ExprId x,
                                                    const kernel::ExprPool& pool, double lo = 0.2, double hi = 4.0) {
    auto d = diff::diff(F, x, pool);
    if (!d) return ::testing::AssertionFailure() << "cannot differentiate " << integrate::fmt_plain(pool, F);
    const kernel::ExprId D = simplify::simplify(d->value, pool).value;
    std::mt19937_64 rng(20261215);
    std::uniform_real_distribution<double> at(lo, hi);
    int real = 0;
    for (int i = 0; i < 12; ++i) {
        const double t = at(rng);
        auto a = integrate::risch::eval_f64_at(D, x, t, pool), b = integrate::risch::eval_f64_at(g, x, t, pool);
        if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) continue;
        ++real;
        if (std::fabs(*a - *b) > 1e-7 * (1.0 + std::fabs(*a) + std::fabs(*b)))
            return ::testing::AssertionFailure()
                   << "d/dx " << integrate::fmt_plain(pool, F) << " = " << *a << " but the integrand "
                   << integrate::fmt_plain(pool, g) << " = " << *b << " at x = " << t;
    }
    if (real < 4) return ::testing::AssertionFailure() << "too few real points: " << real;
    return ::testing::AssertionSuccess();
}

// The simplified derivative of e.
inline kernel::ExprId derivative_of(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool) {
    auto d = diff::diff(e, x, pool);
    if (!d) {
        ADD_FAILURE() << "cannot differentiate " << integrate::fmt_plain(pool, e);
        return e;
    }
    return simplify::simplify(d->value, pool).value;
}

}  // namespace quenlith::test_support
