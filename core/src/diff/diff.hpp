#pragma once

#include <gmpxx.h>

#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "diff/errors.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"
#include "primitive/primitive.hpp"

namespace quenlith::diff {

using kernel::DerivedResult;
using kernel::ExprId;
using kernel::ExprPool;

// Symbolic derivative with one step per rule that fired, then the steps of
// the final simplification.
std::expected<DerivedResult, DiffError> diff(ExprId expr, ExprId var, const ExprPool& pool);
// Forward mode: value and derivative pairs in one pass; one "diff_forward"
// step, then the simplification steps.
std::expected<DerivedResult, DiffError> diff_forward(ExprId expr, ExprId var, const ExprPool& pool);
// All partial derivatives by one reverse sweep, each simplified.
std::expected<std::vector<ExprId>, DiffError> grad(ExprId expr, std::span<const ExprId> vars,
                                                   const ExprPool& pool);

// As diff, diff_forward and grad, for an answer that must have a value
// wherever the expression has one: the module's own entries. NoValue for an
// expression without a value. A part free of var whose rules' derivative
// has no value (asin(1), whose derivative 1/sqrt(1 - 1) times 0 stays) or
// which the rules refuse (gamma(3)) is taken for the constant it is; NoValue
// when the derivative has none even so (sqrt(x - x)).
std::expected<DerivedResult, DiffError> diff_defined(ExprId expr, ExprId var, const ExprPool& pool);
std::expected<DerivedResult, DiffError> diff_forward_defined(ExprId expr, ExprId var, const ExprPool& pool);
std::expected<std::vector<ExprId>, DiffError> grad_defined(ExprId expr, std::span<const ExprId> vars,
                                                           const ExprPool& pool);

// The argument derivatives of full `diff`, simplified, the log dropped: what
// a primitive's forward rule needs outside a differentiation.
primitive::ArgDiff full_arg_diff(ExprId var, const ExprPool& pool);

// Whether a step of this rule in a log of diff or diff_forward states that
// its after-expression is the derivative of its before-expression; every
// other step of such a log is the simplifier's equation.
bool is_derivative_rule(std::string_view rule);


// The simplifier's pass over a finished derivative: the value replaced by the
// simplified one and the simplifier's steps appended.
DerivedResult then_simplify(DerivedResult r, const ExprPool& pool);

}  // namespace quenlith::diff
