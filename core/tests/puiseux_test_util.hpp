#pragma once

#include <gmpxx.h>

#include <map>
#include <random>
#include <span>
#include <vector>

#include "puiseux/types.hpp"

namespace quenlith::puiseux::testing {

inline mpq_class Q(long n, long d = 1) { return mpq_class(n, d); }

// F(x, y(x)) for a branch, as a map from the exponent of x to its coefficient,
// computed exactly (no truncation); zero entries are dropped.
inline std::map<mpq_class, mpq_class> substitute_branch(std::span<const CurveTerm> curve,
                                                        const std::vector<QSeriesTerm>& y) {
    using Sum = std::map<mpq_class, mpq_class>;
    auto mul = [](const Sum& a, const Sum& b) {
        Sum r;
        for (const auto& [i, u] : a)
            for (const auto& [j, v] : b) r[i + j] += u * v;
        std::erase_if(r, [](const auto& e) { return e.second == 0; });
        return r;
    };
    Sum ys;
    for (const auto& t : y) ys[t.exponent] += t.coefficient;
    Sum out;
    for (const auto& term : curve) {
        Sum p{{mpq_class(term.x_degree), term.coefficient}};
        for (std::uint32_t j = 0; j < term.y_degree; ++j) p = mul(p, ys);
        for (const auto& [k, v] : p) out[k] += v;
    }
    std::erase_if(out, [](const auto& e) { return e.second == 0; });
    return out;
}

// The branch's series put into its curve vanishes exactly when the branch is
// exact, and to x^precision otherwise (the curve's y-derivative has no pole).
inline bool vanishes_to_precision(std::span<const CurveTerm> curve, const RationalBranch& b) {
    auto rest = substitute_branch(curve, b.terms);
    if (!b.precision) return rest.empty();
    return rest.empty() || rest.begin()->first >= *b.precision;
}

}  // namespace quenlith::puiseux::testing
