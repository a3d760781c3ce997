#pragma once

// Dense polynomials over Q in one unnamed variable, the entries of the
// polynomial matrices of the Smith and Hermite forms over Q[x] and the
// polynomials of the summation code; and the Hermite normal form of an
// integer matrix.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <tuple>
#include <utility>
#include <vector>

#include "matrix/errors.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::matrix {

// The coefficients share QPoly's representation and invariant (lowest degree
// first, no trailing zero, the zero polynomial empty), so the arithmetic is
// the qpoly_* functions' and values move between the two without copying.
struct RatUniPoly {
    poly::QPoly coeffs;

    static RatUniPoly constant(mpq_class c);
    static RatUniPoly one();
    static RatUniPoly x();
    static RatUniPoly trim(std::vector<mpq_class> coeffs);

    bool is_zero() const { return coeffs.empty(); }
    // −1 for the zero polynomial.
    std::int32_t degree() const { return static_cast<std::int32_t>(coeffs.size()) - 1; }
    // 0 for the zero polynomial.
    mpq_class lc() const;

    static bool eq(const RatUniPoly& a, const RatUniPoly& b) { return a.coeffs == b.coeffs; }
    static RatUniPoly add(const RatUniPoly& a, const RatUniPoly& b);
    static RatUniPoly sub(const RatUniPoly& a, const RatUniPoly& b);
    static RatUniPoly neg(const RatUniPoly& a);
    static RatUniPoly mul(const RatUniPoly& a, const RatUniPoly& b);
    // b must not be zero (a zero divisor panics); a = q·b + r, deg r < deg b.
    static std::pair<RatUniPoly, RatUniPoly> div_rem(const RatUniPoly& a, const RatUniPoly& b);
    // b must divide a; otherwise panics.
    static RatUniPoly exquo(const RatUniPoly& a, const RatUniPoly& b);
    // Monic, or zero when both are zero.
    static RatUniPoly gcd(const RatUniPoly& a, const RatUniPoly& b);
    // (s, t, g) with s·a + t·b = g, g the monic gcd (zero when a = b = 0);
    // the cofactors of the remainder sequence, not reduced further.
    static std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd(const RatUniPoly& a, const RatUniPoly& b);

    bool operator==(const RatUniPoly&) const = default;
};

// The normal forms over the integers keep every entry exact; the Smith
// elimination's transforms grow with the order and the entries' sizes, and
// FLINT's Hermite form aborts the process when an allocation fails, so both
// bound what they accept before they start.
inline constexpr std::size_t kMaxIntNormalFormDim = 256;
inline constexpr std::size_t kMaxIntNormalFormEntryBits = 4096;

// A dense integer matrix, row-major; a matrix with no rows or no columns has
// no data but keeps both dimensions.
struct IntMatrix {
    std::vector<mpz_class> data;
    std::size_t rows = 0;
    std::size_t cols = 0;

    static std::expected<IntMatrix, MatrixShapeError> from_i64_rows(const std::vector<std::vector<std::int64_t>>& rows);
    static std::expected<IntMatrix, MatrixShapeError> from_rows(std::vector<std::vector<mpz_class>> rows);
    static IntMatrix identity(std::size_t n);
    static std::expected<IntMatrix, MatrixShapeError> mul(const IntMatrix& a, const IntMatrix& b);

    const mpz_class& at(std::size_t i, std::size_t j) const { return data[i * cols + j]; }
    std::vector<std::vector<mpz_class>> to_rows() const;
    bool operator==(const IntMatrix&) const = default;
};

// `TooLarge` when the order or an entry's bits pass the bounds above.
std::expected<void, MatrixShapeError> check_int_normal_form_size(const IntMatrix& a);

// (H, U): H the row Hermite normal form of A, computed by FLINT, and U
// unimodular with U·A = H.
std::expected<std::pair<IntMatrix, IntMatrix>, MatrixShapeError> hermite_normal_form(const IntMatrix& a);

}  // namespace quenlith::matrix
