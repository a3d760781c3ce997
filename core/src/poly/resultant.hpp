#pragma once

#include <expected>
#include <vector>

#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"
#include "poly/errors.hpp"

namespace quenlith::poly {

struct PrsResult {
    std::vector<kernel::ExprId> sequence;
    kernel::DerivationLog steps;
};

// The resultant with respect to var, as an expression in the other symbols.
std::expected<kernel::DerivedResult, ResultantError> resultant(kernel::ExprId p, kernel::ExprId q, kernel::ExprId var,
                                                               const kernel::ExprPool& pool);
// The subresultant remainder sequence of Brown and Collins.
std::expected<PrsResult, ResultantError> subresultant_prs(kernel::ExprId p, kernel::ExprId q, kernel::ExprId var,
                                                          const kernel::ExprPool& pool);

}  // namespace quenlith::poly
