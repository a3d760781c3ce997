#pragma once

// The Hermite normal form of an integer matrix.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <tuple>
#include <utility>
#include <vector>

#include "matrix/errors.hpp"

namespace quenlith::matrix {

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
