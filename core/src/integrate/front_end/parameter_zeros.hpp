#pragma once

// The values of the parameters of a definite integral's value at which a
// divisor of that value vanishes.

#include <expected>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::integrate::front_end {

// A zero of a divisor of a value: the parameter and the value at which the
// divisor vanishes.
struct ParameterZero {
    kernel::ExprId symbol;
    kernel::ExprId at;
};

// The points where a divisor of v may vanish: v is the value at every other
// point of the parameters, and the value at one of them is another integral.
// A divisor is a base under a negative power, taken factor by factor; a
// factor that mentions the variable is left to the analysis of the range.
// A factor polynomial in one parameter vanishes at its rational roots, and
// its other roots are none when they are irrational and the parameter an
// integer, or not real and the parameter real; a factor linear in some
// parameter with a rational coefficient vanishes where that parameter is the
// root. Any other factor is returned as not located.
std::expected<std::vector<ParameterZero>, kernel::ExprId> parameter_zeros(kernel::ExprId v, kernel::ExprId var,
                                                                         const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::front_end
