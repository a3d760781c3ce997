#pragma once

#include "kernel/pool.hpp"

namespace quenlith::integrate::front_end {

// The integrand with the cofactor of each exponential of var read as one
// rational function over Q: in k·exp(η)·C, with k free of var, C becomes
// N·D^(-1) with N and D expanded, without a common factor and D monic, so
// (x + 1)^2·exp(x) takes the road of (x^2 + 2x + 1)·exp(x), and
// exp(x)·(1/x − 1/x^2) that of exp(x)·(x − 1)·x^(-2). The root and the terms
// of a root sum are read; a cofactor outside that shape is kept as written.
kernel::ExprId read_exponential_cofactors(kernel::ExprId f, kernel::ExprId var, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::front_end
