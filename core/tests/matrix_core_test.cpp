/*
 * Tests matrices whose entries are expression ids, from construction and products up to nullspaces
 * and characteristic polynomials. Entries belong to the pool they were built in, so each test
 * passes that one pool to every operation, and comparing ids checks for the very same node and not
 * just an equal value. Numeric results are read back with matrix::rational_value, while symbolic
 * ones go through canonical_entry before they are compared or tested for zero.
 */
#include <gtest/gtest.h>

#include "kernel/pool.hpp"
#include "matrix/eigen.hpp"
#include "matrix/elimination.hpp"
#include "matrix/matrix.hpp"

using namespace quenlith;
using kernel::ExprId;
using kernel::ExprPool;
using matrix::Matrix;

namespace {

// The result of from_rows is dereferenced unchecked, so the rows must have equal length.
Matrix ints(const ExprPool& pool, std::vector<std::vector<int>> rows) {
    std::vector<std::vector<ExprId>> ids;
    for (const auto& r : rows) {
        ids.emplace_back();
        for (int v : r) ids.back().push_back(pool.integer(v));
    }
    return *Matrix::from_rows(ids);
}

// Every entry must have a rational value, because the optional is dereferenced without a check.
std::vector<mpq_class> column_values(const ExprPool& pool, const Matrix& c) {
    std::vector<mpq_class> out;
    for (ExprId e : c.data) out.push_back(*matrix::rational_value(pool, e));
    return out;
}

}  // namespace

TEST(MatrixCore, ShapesAndConstructors) {
    ExprPool pool;
    const ExprId a = pool.symbol("a", kernel::Domain::Real);
    EXPECT_EQ(Matrix::from_rows({}).value().rows, 0u);
    // One empty row is a 1×0 matrix, distinct from the 0×0 matrix of an empty list; the printed
    // forms [[]] and [] keep them apart.
    auto one_empty = Matrix::from_rows({{}});
    EXPECT_EQ(one_empty->rows, 1u);
    EXPECT_EQ(one_empty->cols, 0u);
    EXPECT_EQ(Matrix::to_string(*one_empty, pool), "[[]]");
    EXPECT_EQ(Matrix::to_string(Matrix{}, pool), "[]");
    EXPECT_EQ(Matrix::from_rows({{a, a}, {a, a, a}}).error().display(), "dimension mismatch: expected 2 columns, got 3");
    // An empty list of columns is refused, and so is a block two columns wide.
    EXPECT_FALSE(Matrix::from_columns({}));
    EXPECT_FALSE(Matrix::from_columns({ints(pool, {{1, 2}, {3, 4}})}));
    Matrix r0 = Matrix::zeros(2, 0, pool), c0 = Matrix::zeros(0, 3, pool);
    // A 2×0 matrix times a 0×3 matrix is 2×3, and each of its six entries is an empty sum, hence
    // 0.
    auto p = Matrix::mul(r0, c0, pool);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->data, std::vector<ExprId>(6, pool.integer(0)));
    Matrix m = ints(pool, {{1, 2}, {3, 4}});
    Matrix s = Matrix::shift(m, a, pool);
    // Shifting touches the diagonal only; the other entries keep their ids.
    EXPECT_EQ(s.at(0, 1), m.at(0, 1));
    EXPECT_EQ(s.at(1, 0), m.at(1, 0));
    Matrix bd = Matrix::block_diagonal({ints(pool, {{5}}), m}, pool);
    EXPECT_EQ(Matrix::to_string(bd, pool), "[[5, 0, 0], [0, 1, 2], [0, 3, 4]]");
    EXPECT_EQ(Matrix::unit_column(3, 1, pool).data, (std::vector<ExprId>{pool.integer(0), pool.integer(1), pool.integer(0)}));
}

TEST(MatrixCore, DeterminantSmallCasesKeepTheirNodes) {
    ExprPool pool;
    const ExprId a = pool.symbol("a", kernel::Domain::Real);
    // The determinant of the 0×0 matrix is the empty product, 1.
    EXPECT_EQ(*Matrix::det(Matrix{}, pool), pool.integer(1));
    EXPECT_EQ(*Matrix::det(*Matrix::from_rows({{a}}), pool), a);
    EXPECT_EQ(Matrix::det(Matrix::zeros(2, 3, pool), pool).error(), matrix::MatrixError::not_square());
    // 1·4 − 2·3 = −2, and the id comparison requires it as a finished Integer node, not as an
    // unevaluated sum.
    EXPECT_EQ(*Matrix::det(ints(pool, {{1, 2}, {3, 4}}), pool), pool.integer(-2));
}

TEST(MatrixCore, RationalValueAndZeroTest) {
    ExprPool pool;
    const ExprId half = pool.pow(pool.integer(2), pool.integer(-1));
    // 2^(−1) equals 1/2 but is not evaluated, since negative powers are refused by
    // expr_to_rational as well. Floats are refused even when their value is exact, as 0.5 is.
    EXPECT_FALSE(matrix::rational_value(pool, half));
    EXPECT_FALSE(matrix::rational_value(pool, pool.float_(0.5, 53)));
    EXPECT_EQ(*matrix::rational_value(pool, pool.add({pool.rational(1, 2), pool.mul({pool.integer(3), pool.integer(2)})})),
              mpq_class(13, 2));
    EXPECT_EQ(*matrix::expr_to_rational(pool.pow(pool.rational(2, 3), pool.integer(2)), pool), mpq_class(4, 9));
    // 0^0 counts as 1.
    EXPECT_EQ(*matrix::expr_to_rational(pool.pow(pool.integer(0), pool.integer(0)), pool), mpq_class(1));
    EXPECT_FALSE(matrix::expr_to_rational(half, pool));
    // A floating zero is not accepted as an exact zero, unlike the rational 0/5.
    EXPECT_FALSE(matrix::is_zero_entry(pool, pool.float_(0.0, 53)));
    EXPECT_TRUE(matrix::is_zero_entry(pool, pool.rational(0, 5)));
    // A sum nested far deeper than any call stack could follow.
    ExprId deep = pool.integer(1);
    for (int i = 0; i < 200000; ++i) deep = pool.add({deep, pool.integer(1)});
    EXPECT_EQ(*matrix::rational_value(pool, deep), mpq_class(200001));
}

TEST(MatrixCore, TwoByTwoShortcutIsForSingularMatricesOnly) {
    ExprPool pool;
    Matrix id = ints(pool, {{1, 0}, {0, 1}});
    // The eigen routines' form reads a column off the first nonzero row...
    auto internal = *matrix::nullspace_exact(id, pool);
    ASSERT_EQ(internal.size(), 1u);
    EXPECT_EQ(column_values(pool, internal[0]), (std::vector<mpq_class>{0, 1}));
    // ...which the user-facing nullspace does not take for a nonsingular input.
    EXPECT_TRUE(Matrix::nullspace(id, pool)->empty());
    // The first row is zero, so the second row (0, 7) is used and gives (−7, 0).
    auto sing = *Matrix::nullspace(ints(pool, {{0, 0}, {0, 7}}), pool);
    ASSERT_EQ(sing.size(), 1u);
    EXPECT_EQ(column_values(pool, sing[0]), (std::vector<mpq_class>{-7, 0}));
}

TEST(MatrixCore, GaussianRationalNullspace) {
    ExprPool pool;
    // The imaginary unit is written as sqrt(−1).
    const ExprId i = pool.func("sqrt", {pool.integer(-1)});
    // [[1, i, 2 + 3i]]: the basis (−i, 1, 0), (−2 − 3i, 0, 1).
    auto row = *Matrix::from_rows({{pool.integer(1), i,
                                    pool.add({pool.integer(2), pool.mul({pool.integer(3), i})})}});
    auto basis = *matrix::nullspace_exact(row, pool);
    ASSERT_EQ(basis.size(), 2u);
    for (const auto& v : basis) {
        auto prod = Matrix::mul(row, v, pool);
        ASSERT_TRUE(prod);
        // The product is an unexpanded expression such as 1·(−i) + i·1, so it is brought to
        // canonical form before the zero test.
        ExprId e = matrix::canonical_entry(prod->data[0], pool);
        EXPECT_TRUE(matrix::is_zero_entry(pool, e)) << Matrix::to_string(*prod, pool);
    }
    // A rational with denominator 1 is the Integer node.
    EXPECT_EQ(basis[0].data[1], pool.integer(1));
}

TEST(MatrixCore, FoldOfSquaredRoots) {
    ExprPool pool;
    const ExprId i = pool.func("sqrt", {pool.integer(-1)});
    EXPECT_EQ(matrix::fold_unit_square(pool.pow(i, pool.integer(2)), pool), pool.integer(-1));
    EXPECT_EQ(matrix::canonical_entry(pool.pow(i, pool.integer(2)), pool), pool.integer(-1));
    const ExprId cube = pool.pow(i, pool.integer(3));
    // Only the square is folded: i³ comes back as the same node and is not rewritten to −i.
    EXPECT_EQ(matrix::fold_unit_square(cube, pool), cube);
    const ExprId r2 = pool.func("sqrt", {pool.integer(2)});
    // A product of two equal roots is reduced like a square, and for radicands other than −1 too.
    EXPECT_EQ(matrix::canonical_entry(pool.mul({r2, r2}), pool), pool.integer(2));
}

TEST(MatrixCore, CharacteristicPolynomialCounterAndBound) {
    ExprPool pool;
    auto zero = matrix::characteristic_polynomial(Matrix{}, pool);
    ASSERT_TRUE(zero);
    // The second member of the pair is the polynomial's variable, whose name ends in a counter.
    // Its number is recorded here and compared with a later one, because the counter's absolute
    // value depends on earlier calls.
    auto before = matrix::characteristic_polynomial(Matrix{}, pool)->second;
    EXPECT_EQ(matrix::characteristic_polynomial(Matrix::zeros(2, 3, pool), pool).error(),
              matrix::EigenError::not_square());
    // A symbolic matrix past the cofactor bound is refused before a number
    // is taken; a rational one of any order goes through FLINT.
    std::vector<std::vector<ExprId>> syms(9, std::vector<ExprId>(9));
    for (std::size_t i = 0; i < 9; ++i)
        for (std::size_t j = 0; j < 9; ++j) syms[i][j] = pool.symbol("s" + std::to_string(i * 9 + j), kernel::Domain::Real);
    EXPECT_EQ(matrix::characteristic_polynomial(*Matrix::from_rows(syms), pool).error(),
              matrix::EigenError::determinant_too_large(9));
    auto after = matrix::characteristic_polynomial(Matrix{}, pool)->second;
    const auto& nb = std::get<kernel::Symbol>(pool.node(before)).name;
    const auto& na = std::get<kernel::Symbol>(pool.node(after)).name;
    // The digits start after a 15-character prefix. A difference of exactly 1 shows that neither
    // failing call in between, the non-square one or the oversized one, used up a number.
    EXPECT_EQ(std::stoull(na.substr(15)), std::stoull(nb.substr(15)) + 1);
    // The identity has minimal polynomial λ − 1 whatever its order, against (λ − 1)^9 for the
    // characteristic one. Order 9 is accepted here because the entries are rational.
    auto mp = matrix::minimal_polynomial(Matrix::identity(9, pool), pool);
    ASSERT_TRUE(mp);
    EXPECT_EQ(mp->first, pool.add({pool.integer(-1), mp->second}));
}
