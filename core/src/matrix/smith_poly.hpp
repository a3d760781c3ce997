#pragma once

// Matrices over Q[x]: the Smith normal form, the rational canonical form it
// gives, and the Hermite form by column or row operations.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "matrix/errors.hpp"
#include "matrix/matrix.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::matrix {

using PolyRows = std::vector<std::vector<poly::QPoly>>;

struct PolyMatrix {
    std::vector<poly::QPoly> data;
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;

    static std::expected<PolyMatrix, MatrixShapeError> from_rows(PolyRows rows);
    const poly::QPoly& at(std::uint64_t i, std::uint64_t j) const { return data[i * cols + j]; }
    PolyRows to_rows() const;
    static PolyMatrix transpose(const PolyMatrix& a);
    static std::expected<PolyMatrix, MatrixShapeError> mul(const PolyMatrix& a, const PolyMatrix& b);
    bool operator==(const PolyMatrix&) const = default;
};

PolyRows identity_rows(std::size_t k);
PolyRows identity_rows(std::size_t k, const poly::QPoly& zero, const poly::QPoly& one);
void combine_rows_qx(PolyRows& a, std::size_t i, std::size_t k, const poly::QPoly& alpha, const poly::QPoly& beta,
                     const poly::QPoly& gamma, const poly::QPoly& delta);
void combine_columns_qx(PolyRows& a, std::size_t i, std::size_t k, const poly::QPoly& alpha, const poly::QPoly& beta,
                        const poly::QPoly& gamma, const poly::QPoly& delta);
PolyRows row_list_product(const PolyRows& l, const PolyRows& r);

struct SmithQx {
    std::vector<poly::QPoly> diagonal;
    PolyRows u;
    PolyRows v;
};

// A is m×n with m, n ≥ 1 and is worked on in place; U·A·V = diag(d) with
// every non-zero entry of d monic, each dividing the next, zeros last.
SmithQx smith_normal_form_qx(PolyRows& a, std::size_t m, std::size_t n);
// (S, U, V) with U·A·V = S.
std::tuple<PolyMatrix, PolyMatrix, PolyMatrix> smith_decomposition_qx(const PolyMatrix& a);

// (H, T) with H = A·T, T invertible over Q[x]: rows from the bottom, pivot
// columns from the right, zeros left of each pivot, entries right of it of
// lower degree, pivots with positive leading coefficient.
std::pair<PolyMatrix, PolyMatrix> column_hermite_form_qx(const PolyMatrix& a);
// (H, T) with H = T·M, the column form applied to the transpose.
std::pair<PolyMatrix, PolyMatrix> row_hermite_form_qx(const PolyMatrix& m);

std::expected<poly::QPoly, LinearAlgebraError> entry_to_ratunipoly(ExprId id, const ExprPool& pool);
// (P, C): C the block-diagonal matrix of the companion blocks of the
// invariant factors of M, P invertible with M·P = P·C.
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> rational_canonical_form(const Matrix& m,
                                                                                    const ExprPool& pool);

}  // namespace quenlith::matrix
