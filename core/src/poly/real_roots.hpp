#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ball/arb_ball.hpp"
#include "flint/poly.hpp"
#include "kernel/pool.hpp"
#include "poly/errors.hpp"

namespace quenlith::poly {

// The passes the continued-fraction search may take before it gives up.
inline constexpr std::uint64_t kMaxRootSearchPasses = 500000;

// Exact rational ends, lo ≤ hi; lo == hi is the rational root itself. The
// intervals isolate_real_roots gives hold exactly one root each, closed ends
// included: the ends of a proper interval are never roots.
struct RootInterval {
    mpq_class lo;
    mpq_class hi;

    double lo_f64() const;
    double hi_f64() const;
    std::pair<std::string, std::string> lo_exact() const;
    std::pair<std::string, std::string> hi_exact() const;
    bool operator==(const RootInterval&) const = default;
};

// The bound a polynomial passes before isolation or refinement works on it.
std::optional<RealRootError> root_size_error(const flint::FlintPoly& poly);
std::expected<std::vector<RootInterval>, RealRootError> isolate_real_roots(const flint::FlintPoly& poly);
std::expected<std::vector<RootInterval>, RealRootError> real_roots(kernel::ExprId expr, kernel::ExprId var,
                                                                   const kernel::ExprPool& pool);

enum class RefineFailure : std::uint8_t { NotIsolating };

// Bisects with exact signs of the square-free part until the width is at
// most 2^(−prec) (or 300 halvings); the returned interval holds a root.
std::expected<RootInterval, RefineFailure> refine_root_interval(const flint::FlintPoly& poly,
                                                                const RootInterval& interval, std::uint32_t prec);

// A ball certain to hold the root the interval isolates, of width at most
// 2^(−prec), at precision max(prec, 53).
std::expected<ball::ArbBall, RefineFailure> refine_root(const flint::FlintPoly& poly, const RootInterval& interval,
                                                        std::uint32_t prec);

}  // namespace quenlith::poly
