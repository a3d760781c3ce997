#pragma once

// The eigen-structure: eigenvalues, eigenvectors, diagonalisation, the
// minimal polynomial, the Jordan form and the matrix exponential.

#include <gmpxx.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "matrix/matrix.hpp"

namespace quenlith::matrix {

struct EigenTriple {
    ExprId value;
    std::size_t multiplicity;
    std::vector<Matrix> basis;
};

// The Jordan form of a matrix of exact constants over Q or Q(i), computed
// over the fields of its eigenvalues; nothing for any other matrix.
std::optional<std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError>> exact_jordan_form(
    const Matrix& m, const ExprPool& pool);
// The sizes of the Jordan blocks of one eigenvalue, largest first, from the
// kernel dimensions d_k = dim ker (M − λI)^k, k = 0 … (d_0 = 0).
std::vector<std::size_t> jordan_block_sizes(const std::vector<std::size_t>& d);

std::pair<ExprId, ExprId> order_by_display(ExprId a, ExprId b, const ExprPool& pool);
std::expected<std::vector<std::pair<ExprId, std::size_t>>, EigenError> eigenvals(const Matrix& m,
                                                                               const ExprPool& pool);
std::expected<std::vector<EigenTriple>, EigenError> eigenvects(const Matrix& m, const ExprPool& pool);
std::expected<std::pair<Matrix, Matrix>, EigenError> diagonalize(const Matrix& m, const ExprPool& pool);
ExprId fold_unit_square(ExprId id, const ExprPool& pool);
ExprId canonical_entry(ExprId id, const ExprPool& pool);
std::expected<std::pair<ExprId, ExprId>, LinearAlgebraError> minimal_polynomial(const Matrix& m,
                                                                                const ExprPool& pool);
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> jordan_form(const Matrix& m, const ExprPool& pool);
std::expected<Matrix, LinearAlgebraError> matrix_exp(const Matrix& m, const ExprPool& pool);

}  // namespace quenlith::matrix
