/*
 * Declares the Z-transform and its inverse over expressions of an ExprPool, with n the sequence
 * index and z the transform variable. z_transform and inverse_z_transform check their input and
 * are the entries; most of the rest are the rules and table steps behind them, while the two shift
 * theorems work on a transform already found.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "transform/laplace.hpp"

namespace quenlith::transform {

std::expected<ExprId, ZTransformError> z_transform(const ExprPool& pool, ExprId a, ExprId n, ExprId z);
// Expects an expression that z_transform has screened; depth is the nesting so far, 0 at the top.
std::expected<ExprId, ZTransformError> z_transform_rules(const ExprPool& pool, ExprId a, ExprId n, ExprId z,
                                                         std::uint32_t depth);
std::expected<ExprId, ZTransformError> z_differentiation_theorem(const ExprPool& pool, ExprId m, ExprId n, ExprId z,
                                                                 std::uint32_t depth);
std::expected<ExprId, ZTransformError> z_trig_rule(const ExprPool& pool, kernel::Head h, std::string_view name,
                                                   ExprId arg, ExprId n, ExprId z);
ExprId z_geometric(const ExprPool& pool, ExprId c, ExprId z);
ExprId z_n_squared(const ExprPool& pool, ExprId z);
// Z{x[n − k]} and Z{x[n + k]} from X; missing initial values count as 0.
ExprId z_delay_theorem(const ExprPool& pool, ExprId big_x, ExprId z, std::uint32_t k);
ExprId z_advance_theorem(const ExprPool& pool, ExprId big_x, ExprId z, std::uint32_t k,
                         std::span<const ExprId> initial);

std::expected<ExprId, ZTransformError> inverse_z_transform(const ExprPool& pool, ExprId big_x, ExprId z, ExprId n);
// w is one partial fraction of X(z)/z multiplied back by z.
std::expected<ExprId, ZTransformError> inverse_z_partial_fractions(const ExprPool& pool, ExprId w, ExprId z,
                                                                   ExprId n);

}  // namespace quenlith::transform
