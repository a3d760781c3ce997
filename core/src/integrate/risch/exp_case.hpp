#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::risch {

// P^(1/n) for a polynomial P of positive degree in the integration variable.
struct PolyRadical {
    std::int64_t n;
    poly::QPoly radicand;
};

// Appends every polynomial radical of the expression (each distinct node once).
void collect_polynomial_radicals_rec(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool,
                                     std::vector<PolyRadical>& out);
// The one distinct polynomial radical, or nothing for none or several.
std::optional<PolyRadical> collect_polynomial_radicals(kernel::ExprId expr, kernel::ExprId var,
                                                       const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
