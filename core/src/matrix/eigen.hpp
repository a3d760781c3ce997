#pragma once

// The exact nullspace, eigenvalues, eigenvectors, diagonalisation and the
// minimal polynomial.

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

// The exact value of a constant built from numbers by sums, products and
// non-negative integer powers.
std::optional<mpq_class> expr_to_rational(ExprId id, const ExprPool& pool);

// A basis of {v : M·v = 0}, over Q, Q(i) or expressions. With
// `two_by_two_shortcut` a 2 × 2 input with a nonzero entry gets the one
// column read off that row, which is a null vector only when M is singular:
// the eigen routines pass M − λI and rely on that without deciding that its
// determinant vanishes.
// Refused past the size bounds of its field, and on the expression path
// when a pivot candidate cannot be decided.
std::expected<std::vector<Matrix>, LinearAlgebraError> nullspace_exact(const Matrix& m, const ExprPool& pool,
                                                                       bool two_by_two_shortcut = true);
// The Jordan form of a matrix of exact rational constants, computed over the
// fields of its eigenvalues; nothing for any other matrix.
std::optional<std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError>> rational_jordan_form(
    const Matrix& m, const ExprPool& pool);
// The sizes of the Jordan blocks of one eigenvalue, largest first, from the
// kernel dimensions d_k = dim ker (M − λI)^k, k = 0 … (d_0 = 0).
std::vector<std::size_t> jordan_block_sizes(const std::vector<std::size_t>& d);
// The text of the refusal past kMaxNumberFieldDim.
std::string number_field_bound_text(const char* what, std::size_t n);

std::pair<ExprId, ExprId> order_by_display(ExprId a, ExprId b, const ExprPool& pool);
std::expected<std::vector<std::pair<ExprId, std::size_t>>, EigenError> eigenvals(const Matrix& m,
                                                                               const ExprPool& pool);
std::expected<std::vector<EigenTriple>, EigenError> eigenvects(const Matrix& m, const ExprPool& pool);
std::expected<std::pair<Matrix, Matrix>, EigenError> diagonalize(const Matrix& m, const ExprPool& pool);
ExprId fold_unit_square(ExprId id, const ExprPool& pool);
ExprId canonical_entry(ExprId id, const ExprPool& pool);
std::expected<std::pair<ExprId, ExprId>, LinearAlgebraError> minimal_polynomial(const Matrix& m,
                                                                                const ExprPool& pool);

}  // namespace quenlith::matrix
