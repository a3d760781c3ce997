#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "puiseux/kcurve.hpp"

namespace quenlith::puiseux {

// Every branch above x = 0: the rational ones first, then one branch for
// each set of conjugate branches that leave Q, with its coefficient field.
std::vector<ExpansionBranch> puiseux_expand_all(std::span<const CurveTerm> curve, std::uint32_t precision);
// The branches through the origin of F, below the rational prefix, that
// leave Q; depth counts the levels below puiseux_expand_all, at most
// kMaxPuiseuxDepth.
std::vector<ExpansionBranch> puiseux_expand_all_below(const QCurve& f, const mpq_class& remaining,
                                                      std::span<const QSeriesTerm> prefix, std::uint32_t depth = 0);

}  // namespace quenlith::puiseux
