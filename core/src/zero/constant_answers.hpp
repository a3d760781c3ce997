#pragma once

// The questions the definedness decision asks of constants, each answered
// by the cheapest means first (an exact rational, the shape's sign, a ball)
// and by the zero decision of the pool last, one decision shared by all.

#include <gmpxx.h>

#include <optional>

#include "kernel/pool.hpp"
#include "zero/zero.hpp"

namespace quenlith::zero::detail {

class ConstantAnswers {
public:
    explicit ConstantAnswers(const kernel::ExprPool& pool) : pool_(pool) {}
    ConstantAnswers(const ConstantAnswers&) = delete;
    ConstantAnswers& operator=(const ConstantAnswers&) = delete;

    const kernel::ExprPool& pool() const { return pool_; }
    // The zero decision of the pool, made when first asked.
    ZeroDecider& decider() {
        if (!decider_) decider_.emplace(pool_);
        return *decider_;
    }

    // The sign a constant's shape shows, read off its facts where they are
    // held.
    int shape_sign(kernel::ExprId c) const;
    ZeroAnswer zero_answer(kernel::ExprId e);
    std::optional<mpq_class> rational_value(kernel::ExprId e);
    // Whether a constant exponent is a negative number: a negative float,
    // or an exact rational below 0.
    bool negative_constant(kernel::ExprId e);
    // Whether 0 to a constant exponent that is no number has no value: 0^u
    // is 0 only for Re u > 0 and 1 for u = 0, so the real part is negative,
    // or 0 with u not 0 (i times a real number).
    bool no_power_of_zero(kernel::ExprId e);
    // Whether a constant is 0, a ball of it that excludes 0 sparing the
    // decision, as it does for nearly every constant base and argument.
    ZeroAnswer constant_zero(kernel::ExprId c);

private:
    const kernel::ExprPool& pool_;
    std::optional<ZeroDecider> decider_;
};

}  // namespace quenlith::zero::detail
