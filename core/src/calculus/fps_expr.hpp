#pragma once

// The exact Taylor coefficients of an expression about 0, as the power series
// of an expression needs them. Kept behind this small interface so that the
// series code can take over the expansion without touching its callers.

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "calculus/errors.hpp"
#include "kernel/pool.hpp"

namespace quenlith::calculus {

// Largest coefficient index, and largest count of coefficients, of the
// series of an expression. Each further coefficient costs a derivative, and
// derivatives of a nested expression grow with their order.
inline constexpr std::uint32_t kMaxFpsExprOrder = 256;
// Bits of an integer power that coefficient_rational_value computes exactly.
inline constexpr std::uint64_t kMaxFpsPowerBits = std::uint64_t{1} << 20;

// Entry i is the coefficient of var^i, for i < order (order >= 1). Fails with
// NotAnalytic for a pole or branch point at 0, NotRational for a coefficient
// that is no rational number, SeriesFailed with the differentiation's text.
std::expected<std::vector<mpq_class>, FpsError> taylor_rational_coefficients(kernel::ExprId expr, kernel::ExprId var,
                                                                             std::uint32_t order,
                                                                             const kernel::ExprPool& pool);

// The rational value of a constant expression built from numbers, sums,
// products, integer powers and a few functions at 0 or 1; nothing otherwise.
std::optional<mpq_class> coefficient_rational_value(kernel::ExprId id, const kernel::ExprPool& pool);

}  // namespace quenlith::calculus
