#pragma once

#include <expected>
#include <functional>
#include <vector>

#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"
#include "poly/errors.hpp"

namespace quenlith::poly {

struct PrsResult {
    std::vector<kernel::ExprId> sequence;
    kernel::DerivationLog steps;
};

// Runs the long middle of a computation, which reads no pool, so a caller
// can run it with its own locks released; empty runs it directly.
using ComputeRunner = std::function<void(const std::function<void()>&)>;

// The resultant with respect to var, as an expression in the other symbols.
std::expected<kernel::DerivedResult, ResultantError> resultant(kernel::ExprId p, kernel::ExprId q, kernel::ExprId var,
                                                               const kernel::ExprPool& pool,
                                                               const ComputeRunner& run = {});
// The subresultant remainder sequence of Brown and Collins.
std::expected<PrsResult, ResultantError> subresultant_prs(kernel::ExprId p, kernel::ExprId q, kernel::ExprId var,
                                                          const kernel::ExprPool& pool,
                                                          const ComputeRunner& run = {});

}  // namespace quenlith::poly
