#pragma once

// The expression matrix: a rectangular array of ids of one pool (the pool is
// passed to every operation, never stored), its constructors, arithmetic,
// determinant and the entry points of the linear algebra built on it.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diff/errors.hpp"
#include "kernel/pool.hpp"
#include "matrix/errors.hpp"
#include "matrix/limits.hpp"

namespace quenlith::matrix {

using kernel::ExprId;
using kernel::ExprPool;

struct LuResult;
struct EigenTriple;

// Rows of exact rationals, in the shape of the matrix they come from.
using RationalGrid = std::vector<std::vector<mpq_class>>;

struct Matrix {
    std::vector<ExprId> data;
    std::size_t rows = 0;
    std::size_t cols = 0;

    static std::expected<Matrix, MatrixError> from_rows(const std::vector<std::vector<ExprId>>& rows);
    static std::optional<Matrix> from_columns(const std::vector<Matrix>& columns);
    static Matrix identity(std::size_t n, const ExprPool& pool);
    static Matrix zeros(std::size_t rows, std::size_t cols, const ExprPool& pool);
    static Matrix block_diagonal(const std::vector<Matrix>& blocks, const ExprPool& pool);
    static Matrix shift(const Matrix& m, ExprId c, const ExprPool& pool);
    static Matrix unit_column(std::size_t n, std::size_t i, const ExprPool& pool);

    ExprId at(std::size_t i, std::size_t j) const;
    std::vector<ExprId> row(std::size_t i) const;
    std::vector<ExprId> column(std::size_t j) const;
    std::vector<std::vector<ExprId>> to_rows() const;
    Matrix transpose() const;
    bool is_square() const { return rows == cols; }
    // Nothing when some entry is not a rational constant.
    static std::optional<RationalGrid> to_rational_grid(const Matrix& m, const ExprPool& pool);

    static std::expected<Matrix, MatrixError> add(const Matrix& a, const Matrix& b, const ExprPool& pool);
    static std::expected<Matrix, MatrixError> sub(const Matrix& a, const Matrix& b, const ExprPool& pool);
    static Matrix scalar_mul(const Matrix& a, ExprId c, const ExprPool& pool);
    static std::expected<Matrix, MatrixError> mul(const Matrix& a, const Matrix& b, const ExprPool& pool);
    static std::expected<ExprId, MatrixError> det(const Matrix& m, const ExprPool& pool);
    static std::expected<Matrix, diff::DiffError> jacobian(const std::vector<ExprId>& f, const std::vector<ExprId>& x,
                                                           const ExprPool& pool);
    static std::string to_string(const Matrix& m, const ExprPool& pool);
    static Matrix simplify(const Matrix& m, const ExprPool& pool);

    // Forwarding operations; each passes the result of the routine that does
    // the work through unchanged.
    static std::expected<std::size_t, LinearAlgebraError> rank(const Matrix& m, const ExprPool& pool);
    static std::expected<std::vector<Matrix>, LinearAlgebraError> row_space(const Matrix& m, const ExprPool& pool);
    static std::expected<std::vector<Matrix>, LinearAlgebraError> column_space(const Matrix& m, const ExprPool& pool);
    static std::expected<Matrix, MatrixError> inverse(const Matrix& m, const ExprPool& pool);
    static std::expected<LuResult, LinearAlgebraError> lu(const Matrix& m, const ExprPool& pool);
    static std::expected<std::pair<ExprId, ExprId>, EigenError> characteristic_polynomial_lambda_minus_m(
        const Matrix& m, const ExprPool& pool);
    static std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> qr(const Matrix& m, const ExprPool& pool);
    static std::expected<Matrix, LinearAlgebraError> cholesky(const Matrix& m, const ExprPool& pool);
    static std::expected<std::pair<ExprId, ExprId>, LinearAlgebraError> minimal_polynomial(const Matrix& m,
                                                                                           const ExprPool& pool);
    static std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> jordan_form(const Matrix& m,
                                                                                    const ExprPool& pool);
    static std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> rational_canonical_form(const Matrix& m,
                                                                                                const ExprPool& pool);
    static std::expected<Matrix, LinearAlgebraError> matrix_exp(const Matrix& m, const ExprPool& pool);
    // The basis of the null space for user callers: unlike the eigen
    // routines, a nonsingular 2 × 2 input gets the empty basis.
    static std::expected<std::vector<Matrix>, LinearAlgebraError> nullspace(const Matrix& m, const ExprPool& pool);
    static std::expected<std::vector<std::pair<ExprId, std::size_t>>, EigenError> eigenvals(const Matrix& m,
                                                                                      const ExprPool& pool);
    static std::expected<std::vector<EigenTriple>, EigenError> eigenvects(const Matrix& m, const ExprPool& pool);
    static std::expected<std::pair<Matrix, Matrix>, EigenError> diagonalize(const Matrix& m, const ExprPool& pool);
};

// The text of the first entry, row by row, that is not shown to have a value
// (zero::has_value), cut as the texts of entries in errors are: an answer
// computed from it would have none either.
std::optional<std::string> entry_without_value(const Matrix& m, const ExprPool& pool);

// det(λI − M) with a fresh λ, simplified; the pair (polynomial, λ).
std::expected<std::pair<ExprId, ExprId>, EigenError> characteristic_polynomial(const Matrix& m, const ExprPool& pool);

}  // namespace quenlith::matrix
