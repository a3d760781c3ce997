#pragma once

// Exact elimination: row reduction, rank and spaces, the nullspace, inverse,
// LU, QR and Cholesky decompositions.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "base/cancel.hpp"
#include "base/hash_map.hpp"

#include "base/panic.hpp"
#include "flint/mat.hpp"
#include "matrix/matrix.hpp"
#include "zero/zero.hpp"

namespace quenlith::matrix {

struct EchelonResult {
    std::vector<std::size_t> pivot_cols;
    std::vector<bool> pivot_rows;
};

struct LuResult {
    Matrix l;
    Matrix u;
    std::vector<std::size_t> perm;
};

// The exact value of an Integer, a Rational, or a sum or product of such.
std::optional<mpq_class> rational_value(const ExprPool& pool, ExprId id);
// As rational_value, with `with_powers` also non-negative Integer powers.
std::optional<mpq_class> constant_value(const ExprPool& pool, ExprId id, bool with_powers);
// The Integer 0 or a Rational equal to 0; nothing else (no Float, no
// unsimplified expression).
bool is_zero_entry(const ExprPool& pool, ExprId id);
// The refusal of a pivot candidate the zero decision leaves undecided.
LinearAlgebraError undecided_pivot(ExprId e, const ExprPool& pool);
// The matrix cleared of denominators row by row when every entry has a
// rational value (what to_rational_grid accepts), read from the nodes
// without a grid of rationals in between.
std::optional<flint::ClearedRows> cleared_matrix(const Matrix& m, const ExprPool& pool);
// How an exact result on a cleared rational matrix is made, which sets its
// cost (see kMaxModularRowReductionWork and the bounds after it).
enum class RationalWork { Elimination, Multimodular, ModularDeterminant, PAdicInverse, FractionFree, ModularRowReduction };
// The text of the refusal when the estimated exact work on a cleared
// rational matrix passes `limit`; nothing within it. A modular row
// reduction's estimate takes the rank modulo a prime, which is stored in
// `rank_modulo_prime` when it is given and the rank was taken.
std::optional<std::string> rational_work_refusal(const char* what, const flint::FlintMat& b, std::uint64_t limit,
                                                 RationalWork kind = RationalWork::Elimination,
                                                 std::optional<std::size_t>* rank_modulo_prime = nullptr);
// The refusal of a determinant, rank, echelon form or nullspace of a cleared
// rational matrix, costed the way FLINT runs it at that shape.
std::optional<std::string> row_reduction_refusal(const char* what, const flint::FlintMat& b,
                                                 std::optional<std::size_t>* rank_modulo_prime = nullptr);
std::optional<std::string> determinant_refusal(const flint::FlintMat& b);
// An upper bound of the total degree of an expression read as a polynomial
// (sums take the largest, products add, integer powers multiply), walked on
// the shared DAG with a memo shared by the calls, stopping as soon as it
// passes `limit`; nothing for anything that is no polynomial or past the
// limit. It keeps the expansion that reads the entries from ever meeting
// (x + 1)^(2^60).
std::optional<std::uint64_t> degree_bound(ExprId root, const ExprPool& pool, std::uint64_t limit,
                                          SafeHashMap<ExprId, std::uint64_t>& memo);
// Whether every entry is, by degree_bound, of total degree at most
// max_degree with at most max_terms terms in `symbols` symbols (C(d + k, k)
// for degree d in k symbols): what may be expanded into polynomials.
bool polynomial_entries_within(const Matrix& m, const ExprPool& pool, std::size_t symbols, std::uint64_t max_degree,
                               std::uint64_t max_terms);
// sqrt(q) for a positive rational q, as c·sqrt(n) with c rational and n a
// positive integer (1 when q is a square): sqrt(a/b) = sqrt(a·b)/b, with the
// square factors of small primes taken out of a·b.
struct ScaledRoot {
    mpq_class c;
    mpz_class n;
};
ScaledRoot scaled_root(const mpq_class& q);

// An element re + im·i of the Gaussian rationals Q(i).
struct QiElem {
    using moves_without_throwing = void;
    mpq_class re, im;
    bool is_zero() const { return re == 0 && im == 0; }
};
inline QiElem qi_add(const QiElem& x, const QiElem& y) { return {x.re + y.re, x.im + y.im}; }
inline QiElem qi_sub(const QiElem& x, const QiElem& y) { return {x.re - y.re, x.im - y.im}; }
inline QiElem qi_neg(const QiElem& x) { return {-x.re, -x.im}; }
inline QiElem qi_mul(const QiElem& x, const QiElem& y) {
    return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}
// x must be nonzero.
inline QiElem qi_inv(const QiElem& x) {
    const mpq_class n = x.re * x.re + x.im * x.im;
    return {x.re / n, -x.im / n};
}

// A matrix of constants over Q(i), with the node its results are written
// with: the symbol I, unless the entries spell the unit only as sqrt(-1).
struct GaussianGrid {
    std::vector<std::vector<QiElem>> a;
    ExprId unit = 0;
};
// The entries read over Q(i) (numbers and the imaginary unit, as I or
// sqrt(-1), by sums, products and integer powers, however nested or
// expanded); nothing when one of them is no such constant.
std::optional<GaussianGrid> gaussian_grid(const Matrix& m, const ExprPool& pool);
// q written with `unit` for i, each part simplified.
ExprId qi_expr(const QiElem& q, ExprId unit, const ExprPool& pool);
// The coefficients of det(λI − A), lowest first, of a square grid over Q(i).
std::vector<QiElem> gaussian_charpoly_coefficients(const std::vector<std::vector<QiElem>>& a);

// The determinant, and the coefficients of det(λI − M) lowest first, of a
// square matrix of constants over Q(i) (numbers and the imaginary unit by
// sums, products and integer powers, i^2 = -1), exact; nothing when an entry
// is no such constant or the order passes kMaxNumberFieldDim.
std::optional<ExprId> gaussian_det(const Matrix& m, const ExprPool& pool);
std::optional<std::vector<ExprId>> gaussian_charpoly(const Matrix& m, const ExprPool& pool);
// The matrix with the imaginary unit spelled sqrt(-1) written as the
// symbol I, so that the polynomial readings take both spellings as the one
// variable whose square is -1.
Matrix unit_as_symbol(const Matrix& m, const ExprPool& pool);
// The column vector of the entries.
Matrix column_of(std::vector<ExprId> entries);
// The text of the refusal of a symbolic matrix past its order bound.
std::string symbolic_elimination_bound_text(const char* what, std::size_t rows, std::size_t cols,
                                            std::size_t limit = kMaxSymbolicEliminationDim);

// The control flow of row_echelon: in each column the row `pivot_row`(r, c)
// names among rows r and below (none: the column has no pivot) is moved up
// to r, its input index with it, and `eliminate`(r, c) clears the column;
// an error of either ends the reduction.
template <class PivotRow, class SwapRows, class Eliminate>
std::expected<EchelonResult, LinearAlgebraError> echelon_by(std::size_t rows, std::size_t cols, PivotRow pivot_row,
                                                            SwapRows swap_rows, Eliminate eliminate) {
    std::vector<std::size_t> origin(rows);
    for (std::size_t i = 0; i < rows; ++i) origin[i] = i;
    EchelonResult res;
    res.pivot_rows.assign(rows, false);
    std::size_t r = 0;
    for (std::size_t c = 0; c < cols && r < rows; ++c) {
        std::expected<std::optional<std::size_t>, LinearAlgebraError> i = pivot_row(r, c);
        if (!i) return std::unexpected(std::move(i.error()));
        if (!*i) continue;
        if (**i != r) {
            swap_rows(**i, r);
            std::swap(origin[**i], origin[r]);
        }
        if (std::optional<LinearAlgebraError> e = eliminate(r, c)) return std::unexpected(std::move(*e));
        res.pivot_cols.push_back(c);
        res.pivot_rows[origin[r]] = true;
        ++r;
    }
    return res;
}

// Gauss–Jordan on a grid with the operations of its field; returns the
// free-column basis (step "Basis"). `read` gives the value a candidate or a
// factor is tested and used as (the entry itself in a field, its simplified
// form on expressions) and `decide` answers Zero, NonZero or Unknown for it:
// a pivot must be NonZero, an undecided candidate is passed over while a
// later row of the column holds a proven pivot, and a factor is skipped only
// when Zero. A column with no proven pivot but an undecided candidate ends
// the elimination with that candidate. The pivot columns, in order, are
// stored in `pivot_list` when it is given.
template <class T, class Read, class Decide, class Inv, class Mul, class Sub, class Neg>
std::expected<std::vector<std::vector<T>>, T> eliminate(std::vector<std::vector<T>> a, std::size_t cols,
                                                        const T& zero, const T& one, Read read, Decide decide, Inv inv,
                                                        Mul mul, Sub sub, Neg neg,
                                                        std::vector<std::size_t>* pivot_list = nullptr) {
    const std::size_t rows = a.size();
    std::vector<std::size_t> pivots;
    std::size_t p = 0;
    for (std::size_t j = 0; j < cols && p < rows; ++j) {
        poll_cancel();
        std::size_t i = p;
        std::optional<T> s, undecided;
        for (; i < rows; ++i) {
            s = read(a[i][j]);
            const zero::ZeroAnswer z = decide(*s);
            if (z == zero::ZeroAnswer::NonZero) break;
            if (z == zero::ZeroAnswer::Unknown && !undecided) undecided = *s;
        }
        if (i == rows) {
            if (undecided) return std::unexpected(std::move(*undecided));
            continue;
        }
        if (i != p) std::swap(a[i], a[p]);
        const T iv = inv(*s);
        for (auto& e : a[p]) e = mul(iv, e);
        for (std::size_t q = 0; q < rows; ++q) {
            if (q == p) continue;
            const T f = read(a[q][j]);
            if (decide(f) == zero::ZeroAnswer::Zero) continue;
            for (std::size_t k = 0; k < cols; ++k) a[q][k] = sub(a[q][k], mul(f, a[p][k]));
        }
        pivots.push_back(j);
        ++p;
    }
    std::vector<std::vector<T>> basis;
    for (std::size_t j = 0, k = 0; j < cols; ++j) {
        if (k < pivots.size() && pivots[k] == j) {
            ++k;
            continue;
        }
        std::vector<T> v(cols, zero);
        v[j] = one;
        for (std::size_t t = 0; t < pivots.size(); ++t) v[pivots[t]] = neg(a[t][j]);
        basis.push_back(std::move(v));
    }
    if (pivot_list != nullptr) *pivot_list = std::move(pivots);
    return basis;
}

// The same over a field, where every zero test is decided.
template <class T, class IsZero, class Inv, class Mul, class Sub, class Neg>
std::vector<std::vector<T>> field_eliminate(std::vector<std::vector<T>> a, std::size_t cols, const T& zero,
                                            const T& one, IsZero is_zero, Inv inv, Mul mul, Sub sub, Neg neg,
                                            std::vector<std::size_t>* pivot_list = nullptr) {
    auto r = eliminate<T>(
        std::move(a), cols, zero, one, [](const T& x) { return x; },
        [&](const T& x) { return is_zero(x) ? zero::ZeroAnswer::Zero : zero::ZeroAnswer::NonZero; }, inv, mul, sub,
        neg, pivot_list);
    if (!r) throw Panic("field elimination: an undecided zero test");
    return std::move(*r);
}

// The pivot columns of the reduced row echelon form (the columns of the
// rank profile); what rank and column_space need of row_echelon.
std::expected<std::vector<std::size_t>, LinearAlgebraError> pivot_columns(const Matrix& m, const ExprPool& pool);

std::expected<EchelonResult, LinearAlgebraError> row_echelon(const Matrix& m, const ExprPool& pool);
std::expected<std::vector<Matrix>, LinearAlgebraError> row_space(const Matrix& m, const ExprPool& pool);
std::expected<std::vector<Matrix>, LinearAlgebraError> column_space(const Matrix& m, const ExprPool& pool);
std::expected<Matrix, MatrixError> inverse(const Matrix& m, const ExprPool& pool);
std::expected<LuResult, LinearAlgebraError> lu(const Matrix& m, const ExprPool& pool);
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> qr(const Matrix& m, const ExprPool& pool);
std::expected<Matrix, LinearAlgebraError> cholesky(const Matrix& m, const ExprPool& pool);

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
// The nullspace of a cleared rational matrix, refused as
// row_reduction_refusal says; `what` names the operation in the refusal.
std::expected<std::vector<Matrix>, LinearAlgebraError> checked_rational_nullspace(const flint::FlintMat& b,
                                                                                  const char* what,
                                                                                  const ExprPool& pool);
// The text of the refusal past kMaxNumberFieldDim.
std::string number_field_bound_text(const char* what, std::size_t n);

}  // namespace quenlith::matrix
