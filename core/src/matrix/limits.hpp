#pragma once

#include <cstddef>

namespace quenlith::matrix {

// Up to this order a determinant with symbolic entries is expanded by
// cofactors (memoised by column set, so 2^n·n products); past it the
// expression and the simplifier's work grow too fast, and only rational
// matrices are accepted (by fraction-free elimination). The characteristic
// polynomial, a determinant of the symbolic λI − M, and everything built on
// it share the bound.
inline constexpr std::size_t kMaxCofactorDim = 8;

}  // namespace quenlith::matrix
