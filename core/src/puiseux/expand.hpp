#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "puiseux/kcurve.hpp"

namespace quenlith::puiseux {

// The recursions over a number field expand levels 0 to this depth; a
// branch that reaches it ends not exact.
inline constexpr std::uint32_t kMaxKPuiseuxDepth = 48;

// The branches above a root α of p with coefficients in Q[z]/(p) (over Q at
// the root of a linear p, at 0 for a constant one), and the number of roots
// not followed because they lie outside that field.
std::pair<std::vector<PuiseuxBranch>, std::uint64_t> puiseux_expand(std::span<const CurveTerm> curve,
                                                                    std::span<const mpq_class> p,
                                                                    std::uint32_t order);
// The branches above the root of a linear p (above 0 for a constant one),
// where the curve is only translated and no number field is needed.
std::vector<PuiseuxBranch> branches_at_rational_place(std::span<const CurveTerm> curve, std::span<const mpq_class> p,
                                                      std::uint32_t order);
std::pair<std::vector<KPartialBranch>, std::uint64_t> k_newton_branches(const NumberField& k, const KCurve& curve,
                                                                        const mpq_class& remaining,
                                                                        std::uint32_t depth);
mpq_class rational_zero();

// The precision a branch may claim: N, or for a branch given up early the
// exponent of its last term (nothing beyond it is known).
mpq_class claimed_precision(const std::vector<KSeriesTerm>& terms, bool stopped, const mpq_class& n);

}  // namespace quenlith::puiseux
