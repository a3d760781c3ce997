#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "puiseux/kcurve.hpp"

namespace quenlith::puiseux {

// Every branch above a root of p, the coefficient field extended by a root
// of each irreducible factor met; `lost` adds the degrees of the factors
// that could not be followed (no extension within kMaxExtensionDegree, no
// split of the polynomial), whose branches are missing or end not exact.
std::pair<std::vector<PlaceBranch>, std::uint64_t> puiseux_series_at(std::span<const CurveTerm> curve,
                                                                     std::span<const mpq_class> p,
                                                                     std::uint32_t order);
std::pair<std::vector<ExtPartialBranch>, std::uint64_t> k_newton_branches_ext(const NumberField& k,
                                                                              const KCurve& curve,
                                                                              const mpq_class& remaining,
                                                                              std::uint32_t depth,
                                                                              std::uint64_t field_degree);

}  // namespace quenlith::puiseux
