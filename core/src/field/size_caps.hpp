#pragma once

// The size of a value built from polynomials over Q, measured against the
// bounds of the expression conversions: the converters that form sums,
// products and powers node by node refuse a value past them, since a shared
// squaring ((d·d)·(d·d)…) doubles degree and bits at every level.

#include <gmpxx.h>

#include <algorithm>
#include <cstdint>

#include "poly/limits.hpp"
#include "poly/qpoly.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::field {

struct SizeMeter {
    std::int64_t degree = -1;
    std::uint64_t bits = 0;

    void add(const poly::QPoly& p) {
        degree = std::max(degree, static_cast<std::int64_t>(p.size()) - 1);
        for (const auto& c : p) bits += mpz_sizeinbase(c.get_num_mpz_t(), 2) + mpz_sizeinbase(c.get_den_mpz_t(), 2);
    }
    bool exceeds() const {
        return degree > poly::kMaxRatfnDegree || bits > poly::kMaxRatfnConstantBits;
    }
};

}  // namespace quenlith::field
