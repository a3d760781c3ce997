#pragma once

#include <cstdint>

#include "kernel/pool.hpp"

namespace quenlith::integrate::front_end {

// What the routing asks of an integrand, read in one pass over its DAG.
struct IntegrandSummary {
    // Nodes on the longest path from the root through sums, products,
    // powers and function arguments.
    std::uint32_t depth = 0;
    // The most function applications and non-Integer powers on one path:
    // the stages differentiate and simplify their candidates level by level,
    // at a cost that grows with the square of this count.
    std::uint32_t nesting = 0;
    // A square root or a power with a Rational exponent.
    bool radical = false;
    // A square root or a Rational power whose radicand holds var; a radical
    // of a constant is an element of the constant field.
    bool var_radical = false;
    // A cube root whose radicand holds var.
    bool var_cbrt = false;
    // An exponential the rule table cannot finish: exp(x^2), x^2·exp(x),
    // exp(x)/x, exp(x)·sqrt(x).
    bool exp_case = false;
    // A logarithm times a factor that is neither constant nor a logarithm,
    // or a logarithm to an Integer power of 2 or more.
    bool log_case = false;
    // One radical (one radicand and index) whose radicand holds var and an
    // exponential or logarithm of var.
    bool tower_radical = false;

    // The cases of the transcendental integrator.
    bool needs_risch() const { return exp_case || log_case || tower_radical; }
};

IntegrandSummary summarise_integrand(kernel::ExprId f, kernel::ExprId var, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::front_end
