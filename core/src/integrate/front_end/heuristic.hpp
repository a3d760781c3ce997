#pragma once

#include "base/hash_map.hpp"

#include <cstdint>
#include <expected>
#include <vector>

#include "integrate/errors.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::front_end {

// Nested u-substitutions stop at this depth.
inline constexpr std::uint32_t kMaxUsubDepth = 3;
// Candidates tried per form of the integrand.
inline constexpr std::size_t kMaxUsubCandidates = 12;
// A candidate that is a polynomial expanding past this many terms (by an
// estimate over its DAG) is not tried: the integrand would have to hold its
// derivative, as long, as a factor, and each try differentiates and
// simplifies the whole candidate.
inline constexpr double kMaxUsubCandidateTerms = 1024;

// Node count of the unfolded tree, saturating; each shared node is counted
// once per call and its count reused.
std::uint64_t expr_size(kernel::ExprId expr, const kernel::ExprPool& pool);
// With the counts of every node walked kept in `sizes` for the next call.
std::uint64_t expr_size(kernel::ExprId expr, const kernel::ExprPool& pool,
                        SafeHashMap<kernel::ExprId, std::uint64_t>& sizes);
std::uint64_t expr_size_below(kernel::ExprId expr, const kernel::ExprPool& pool);
kernel::ExprId reciprocal_expr(kernel::ExprId expr, const kernel::ExprPool& pool);
void collect_usub_candidates(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool,
                             std::vector<kernel::ExprId>& out, SafeHashSet<kernel::ExprId>& taken);

// Rule table, rational functions, then verified u-substitutions.
std::expected<kernel::DerivedResult, IntegrationError> integrate_heuristic(kernel::ExprId expr, kernel::ExprId var,
                                                                           const kernel::ExprPool& pool,
                                                                           std::uint32_t depth);

}  // namespace quenlith::integrate::front_end
