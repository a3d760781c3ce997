#pragma once

#include "kernel/pool.hpp"

namespace quenlith::integrate::front_end {

// The integrand with the cofactor of each exponential of var read as a
// rational function over its constants: in k·exp(η)·C, with k free of var,
// C becomes Σ m·N_m·D_m^(-1) over the distinct products m of the constants
// it holds (symbols, π, log(3), atan2(1, 1), any node free of var), each
// N_m and D_m over Q, expanded, without a common factor and D_m monic. So
// (x + 1)^2·exp(x) takes the road of (x^2 + 2x + 1)·exp(x),
// exp(x)·(1/x − 1/x^2) that of exp(x)·(x − 1)·x^(-2), and exp(x)·(x + y)
// that of x·exp(x) + y·exp(x), term by term. The root and the terms of a
// root sum are read; a cofactor outside that shape (a denominator holding a
// constant) is kept as written.
kernel::ExprId read_exponential_cofactors(kernel::ExprId f, kernel::ExprId var, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::front_end
