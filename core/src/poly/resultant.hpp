#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"
#include "poly/errors.hpp"
#include "poly/multipoly.hpp"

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
namespace detail {
// The two ways resultant() computes the terms of the result, over the
// variables other than k; exposed so tests can hold them against each other.
// Nothing means FLINT reported failure.
std::optional<TermMap> resultant_terms_mpoly(TermMap p, TermMap q, std::size_t nvars, std::size_t k,
                                             const ComputeRunner& run = {});
// For a single variable; nothing also when a dense image would be too large.
std::optional<TermMap> resultant_terms_univariate(const TermMap& p, const TermMap& q, const ComputeRunner& run = {});
}  // namespace detail

// The subresultant remainder sequence of Brown and Collins.
std::expected<PrsResult, ResultantError> subresultant_prs(kernel::ExprId p, kernel::ExprId q, kernel::ExprId var,
                                                          const kernel::ExprPool& pool,
                                                          const ComputeRunner& run = {});

}  // namespace quenlith::poly
