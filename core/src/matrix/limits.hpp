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

// The Smith form over Q[x] behind the rational canonical form multiplies
// rows by polynomials at every level, so coefficient sizes grow
// geometrically with the order and in proportion to the entries' sizes: a
// dense 12×12 matrix of 32-bit entries takes about two seconds, a 16×16 one
// of 20-bit entries ten. Both the order and the bits of every numerator and
// denominator are bounded.
inline constexpr std::size_t kMaxCanonicalFormDim = 12;
inline constexpr std::size_t kMaxCanonicalFormEntryBits = 32;

}  // namespace quenlith::matrix
