#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

// One transcendental generator of an integrand: exp(u) or log(u) with u
// depending on the integration variable.
struct TowerGenerator {
    enum : std::uint32_t { Exp = 0, Log = 1 };
    std::uint32_t kind;
    kernel::ExprId argument;
    kernel::ExprId node;
    bool operator==(const TowerGenerator&) const = default;
};

// Appends the generators of `expr` in pre-order, skipping nodes already listed.
void collect_exp_log_generators_rec(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool,
                                    std::vector<TowerGenerator>& out);
std::vector<TowerGenerator> collect_exp_log_generators(kernel::ExprId expr, kernel::ExprId var,
                                                       const kernel::ExprPool& pool);

// Past this many contributions (terms met through sums that share
// subterms) a split answers none rather than unfold the shared DAG.
inline constexpr std::size_t kMaxSplitContributions = std::size_t{1} << 16;

// Coefficients c0 … cn with expr = Σ ci·θ^i, entry i an unsimplified chain
// of two-term Adds starting at 0; none when expr is no polynomial in θ or a
// power of θ passes poly::kMaxRatfnDegree.
std::optional<std::vector<kernel::ExprId>> split_linear_in(kernel::ExprId expr, kernel::ExprId theta,
                                                           const kernel::ExprPool& pool);

struct ThetaMonomial {
    kernel::ExprId coefficient;
    std::int64_t power;  // never 0
    bool operator==(const ThetaMonomial&) const = default;
};

// (coefficient, k) with term = coefficient·θ^k and k ≠ 0.
std::optional<ThetaMonomial> as_coeff_theta_power(kernel::ExprId term, kernel::ExprId theta,
                                                  const kernel::ExprPool& pool);

struct ThetaSplit {
    kernel::ExprId rest;
    std::vector<ThetaMonomial> monomials;  // in term order, equal powers unmerged
};
ThetaSplit split_theta_power_terms(kernel::ExprId expr, kernel::ExprId theta, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
