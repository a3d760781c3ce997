#pragma once

#include <span>
#include <string_view>

namespace quenlith::simplify {

// Cost measures over terms of the e-graph term language, for callers that
// rank terms: each takes a constructor name and its children's costs.
struct OpWeightedCost {
    static double cost(std::string_view name, std::span<const double> children);
};
struct AstSizeCost {
    static double cost(std::string_view name, std::span<const double> children);
};
struct AstDepthCost {
    static double cost(std::string_view name, std::span<const double> children);
};
struct PenalizedSizeCost {
    static double cost(std::string_view name, std::span<const double> children);
};
struct MulTieBreakSizeCost {
    static double cost(std::string_view name, std::span<const double> children);
};

}  // namespace quenlith::simplify
