#pragma once

// Taylor and Laurent coefficients over Q by truncated power-series
// arithmetic: each node of the expression is expanded once, from the
// expansions of its children, with FLINT's series operations. Its cost grows
// like a product of two series per node, where repeated differentiation
// grows with the size of the derivatives.

#include <gmpxx.h>

#include <cstdint>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::calculus {

// Largest size in bits that any coefficient of an intermediate expansion is
// estimated to reach; past it the route steps aside.
inline constexpr std::uint64_t kMaxSeriesCoefficientBits = std::uint64_t{1} << 22;

struct RationalExpansion {
    enum class Status : std::uint8_t {
        Ok,
        // The expression has no Taylor or Laurent expansion at the point: a
        // division by an expression that is exactly zero, or a term of
        // fractional degree.
        Singular,
        // Not an expansion over Q by this route: a symbol other than the
        // variable, a float, an irrational constant such as exp(1), a
        // function without a series here, or a size bound reached.
        Outside,
    };
    Status status = Status::Outside;
    // Exponent of coeffs[0]: the valuation when it is negative, else 0.
    std::int64_t low = 0;
    // Exactly `order` coefficients, of h^low .. h^(low + order - 1).
    std::vector<mpq_class> coeffs;
};

// The expansion of e in h about h = 0; h is usually a symbol, but any node
// works and is read as the variable wherever it occurs.
RationalExpansion rational_expansion(kernel::ExprId e, kernel::ExprId h, std::uint32_t order,
                                     const kernel::ExprPool& pool);

}  // namespace quenlith::calculus
