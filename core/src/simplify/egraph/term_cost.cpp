/*
 * Ranks terms bottom-up: each measure combines a node's own weight with the costs already computed
 * for its children, and keeps no state.
 */
#include "simplify/egraph/term_cost.hpp"

#include <cmath>

namespace quenlith::simplify {

namespace {

double sum(std::span<const double> xs) {
    double s = 0;
    for (double x : xs) s += x;
    return s;
}

}  // namespace

double OpWeightedCost::cost(std::string_view name, std::span<const double> children) {
    // Names not listed below keep weight 2. A sum of a number and a variable costs 1 + 0.1 + 0.1 =
    // 1.2.
    double w = 2;
    if (name == "Num" || name == "Var")
        w = 0.1;
    else if (name == "Add")
        w = 1;
    else if (name == "Mul")
        w = 1.5;
    else if (name == "Pow")
        w = 3;
    else if (name == "Sin" || name == "Cos" || name == "Exp" || name == "Log" || name == "Sqrt")
        w = 5;
    return w + sum(children);
}

double AstSizeCost::cost(std::string_view, std::span<const double> children) { return 1 + sum(children); }

double AstDepthCost::cost(std::string_view, std::span<const double> children) {
    bool any = false;
    double deepest = 0;
    for (double c : children) {
        // A NaN child is skipped, and a node without usable children has depth 1.
        if (std::isnan(c)) continue;
        if (!any || c > deepest) deepest = c;
        any = true;
    }
    return 1 + deepest;
}

double PenalizedSizeCost::cost(std::string_view name, std::span<const double> children) {
    double s = 1 + sum(children);
    // A leaf costs 1, so x + y stays at 3, while x·y + z·w costs 3 · (1 + 3 + 3) = 21.
    if ((name == "Add" || name == "Sub") && children.size() == 2 && children[0] > 1 && children[1] > 1) return 3 * s;
    if (name == "Pow") return 2 * s;
    return s;
}

double MulTieBreakSizeCost::cost(std::string_view name, std::span<const double> children) {
    double s = 1 + sum(children);
    // Small enough only to break ties: a two-factor product ranks just behind a sum of equal size.
    if (name == "Mul") s += 0.000001 * static_cast<double>(children.size());
    return s;
}

}  // namespace quenlith::simplify
