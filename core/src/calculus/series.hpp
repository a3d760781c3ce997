#pragma once

// Taylor and Laurent coefficients and the truncated series of an expression.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "calculus/errors.hpp"
#include "kernel/pool.hpp"
#include "zero/zero.hpp"

namespace quenlith::calculus {

using kernel::ExprId;
using kernel::ExprPool;

// Σ coeffs[i] · base^(valuation + i).
struct TaylorExpansion {
    std::vector<ExprId> coeffs;
    std::int32_t valuation = 0;
    ExprId base = 0;
    // Where not empty, whether each coefficient is already shown nonzero.
    std::vector<bool> nonzero;
};

// `order` is the exclusive truncation degree; `var` may be any node, every
// occurrence of which is expanded about `point`.
std::expected<TaylorExpansion, SeriesError> taylor_coefficients(ExprId expr, ExprId var, ExprId point,
                                                                std::uint32_t order, const ExprPool& pool);
// The expansion series takes at 0 by the arithmetic over Q, or over the
// parts of expr free of var, where either finds one; nothing where series
// goes on to taylor_coefficients.
std::optional<TaylorExpansion> exact_at_zero(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                             const ExprPool& pool);
// The expansion as one Add of coefficient-times-power terms and a BigO term.
std::expected<ExprId, SeriesError> series(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                          const ExprPool& pool);
// series without exact_at_zero: the answer of the other routes alone, which
// series gives too wherever exact_at_zero finds one.
std::expected<ExprId, SeriesError> series_by_other_routes(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                                          const ExprPool& pool);


}  // namespace quenlith::calculus
