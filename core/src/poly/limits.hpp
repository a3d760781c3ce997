#pragma once

#include <cstdint>

namespace quenlith::poly {

// Dense univariate polynomials allocate one coefficient per degree, so the
// degree is bounded well below what would exhaust memory.
inline constexpr std::uint64_t kMaxDenseDegree = 1u << 24;

// Exponents of sparse multivariate terms are 32-bit; a sum past this is
// refused rather than wrapped.
inline constexpr std::uint64_t kMaxSparseExponent = 0xFFFFFFFFull;

}  // namespace quenlith::poly
