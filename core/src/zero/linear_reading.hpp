#pragma once

// An expression read as a·var + b, the slope a put to the zero decision: a
// term whose coefficient of var is decided zero is the constant 0, and a
// caller that divides by a knows whether it may.

#include <memory>
#include <optional>
#include <utility>

#include "kernel/pool.hpp"
#include "zero/zero.hpp"

namespace quenlith::zero {

// The zero decision of one run of readings, made only when a coefficient is
// not a plain number.
class CoefficientDecider {
public:
    explicit CoefficientDecider(const kernel::ExprPool& pool) : pool_(pool) {}
    ZeroAnswer decide(kernel::ExprId c);

private:
    const kernel::ExprPool& pool_;
    std::unique_ptr<ZeroDecider> decider_;
};

// expr read as a·var + b with a and b free of var, and the zero decision
// on a. A term whose cofactor of var is decided zero is the constant 0; when
// every such cofactor is, a is 0 and the slope Zero.
struct LinearReading {
    kernel::ExprId a;
    kernel::ExprId b;
    ZeroAnswer slope;
};

// The reading of the terms, else of a polynomial of degree one with
// rational coefficients however it is grouped: −(x + 1) and (2·x + 3)/5.
std::optional<LinearReading> read_linear(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool,
                                         CoefficientDecider& z);

// (a, b), both free of var, with expr = a*var + b.
std::optional<std::pair<kernel::ExprId, kernel::ExprId>> linear_coefficients(kernel::ExprId expr, kernel::ExprId var,
                                                                             const kernel::ExprPool& pool);

}  // namespace quenlith::zero
