/*
 * Holds the arithmetic on rectangular arrays of pool ids, stored row by row, and the determinant
 * work built on it. Sums, products and shifts only build new nodes in the pool, while the
 * determinant routines and simplify run the simplifier. det tries exact rational elimination
 * first, then elimination on polynomials, and falls back to cofactor expansion.
 * characteristic_polynomial makes a new symbol and either takes a direct rational route or hands
 * λI − M to det. The counter that numbers those symbols is the one piece of state shared between
 * calls. Every id in one call must come from the pool passed with it.
 */
#include "matrix/mod.hpp"

#include <atomic>
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/panic.hpp"
#include "diff/diff.hpp"
#include "flint/mat.hpp"
#include "kernel/display.hpp"
#include "matrix/linear_algebra.hpp"
#include "poly/multipoly.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"

namespace quenlith::matrix {

namespace {

ExprId simp(ExprId e, const ExprPool& pool) { return simplify::simplify(e, pool).value; }

// The determinant of entries that are polynomials with integer coefficients
// in a few symbols, by fraction-free (Bareiss) elimination on the
// polynomials: every division is exact, and the result comes back expanded.
// Nothing when an entry is no such polynomial, or when the degrees could
// give more terms than the cofactor expansion would build.
std::optional<ExprId> polynomial_det(const Matrix& m, const ExprPool& pool) {
    std::set<ExprId> syms;
    for (ExprId e : m.data) {
        // The set gathers symbols over all entries so far, so testing its size after each entry
        // stops the scan as soon as the limit is passed.
        poly::collect_free_symbols(e, pool, syms);
        if (syms.size() > kMaxPolynomialDetSymbols) return std::nullopt;
    }
    // Entries without symbols give no variables to build polynomials in, so det goes on to the
    // cofactor expansion.
    if (syms.empty()) return std::nullopt;
    // One shared variable list for all entries: position v in an exponent vector means vars[v] in
    // each of them.
    const std::vector<ExprId> vars(syms.begin(), syms.end());
    const std::size_t n = m.rows;
    std::vector<poly::MultiPoly> entries;
    entries.reserve(m.data.size());
    for (ExprId e : m.data) {
        auto p = poly::MultiPoly::from_symbolic(e, vars, pool);
        if (!p) return std::nullopt;
        entries.push_back(std::move(*p));
    }
    // The determinant's degree in each symbol is at most the sum over the
    // rows of the row's largest degree, which bounds its number of terms.
    double terms = 1;
    // With rows (x², 1) and (x, y), the row maxima for x are 2 and 1, so its degree is at most 3;
    // for y they are 0 and 1, so at most 1. The bound is then (3 + 1)·(1 + 1) = 8 terms.
    for (std::size_t v = 0; v < vars.size(); ++v) {
        std::uint64_t deg = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t row_max = 0;
            // An exponent vector shorter than the variable list counts as degree zero in the
            // symbols it leaves out.
            for (std::size_t j = 0; j < n; ++j)
                for (const auto& [k, c] : entries[i * n + j].terms)
                    if (v < k.size()) row_max = std::max(row_max, k[v]);
            deg += row_max;
        }
        // The product is kept as a double because an integer could wrap around and slip under the
        // limit.
        terms *= static_cast<double>(deg + 1);
    }
    if (terms > static_cast<double>(kMaxPolynomialDetTerms)) return std::nullopt;
    auto ctx = poly::FlintMPolyCtx::create(vars.size());
    std::vector<poly::FlintMPoly> a;
    a.reserve(entries.size());
    for (const auto& p : entries) a.push_back(p.to_flint(ctx));
    const auto E = [&](std::size_t i, std::size_t j) { return a[i * n + j].raw(); };
    // prev is the divisor of the current step: one at first, afterwards the pivot of the step
    // before.
    poly::FlintMPoly prev(ctx), t(ctx), u(ctx);
    fmpz_mpoly_one(prev.raw(), ctx->raw());
    bool negate = false;
    // The loop ends before the last column, because by then the bottom right entry is the
    // determinant up to sign.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        std::size_t p = k;
        while (p < n && fmpz_mpoly_is_zero(E(p, k), ctx->raw())) ++p;
        // A column that is zero from the diagonal down makes the determinant zero, whatever the
        // remaining entries are.
        if (p == n) return pool.integer(0);
        if (p != k) {
            // Each exchange of two rows flips the determinant's sign; the flips are only counted
            // here and applied once after the loop.
            for (std::size_t j = 0; j < n; ++j) fmpz_mpoly_swap(E(p, j), E(k, j), ctx->raw());
            negate = !negate;
        }
        for (std::size_t i = k + 1; i < n; ++i)
            for (std::size_t j = k + 1; j < n; ++j) {
                // The new entry is (E(i,j)·E(k,k) − E(i,k)·E(k,j)) / prev. For rows (x, 1) and (1,
                // x) the only step gives (x·x − 1·1) / 1 = x² − 1. E(i,k) is not cleared, since
                // the other columns of row i still need it and later steps don't read it.
                fmpz_mpoly_mul(t.raw(), E(i, j), E(k, k), ctx->raw());
                fmpz_mpoly_mul(u.raw(), E(i, k), E(k, j), ctx->raw());
                fmpz_mpoly_sub(t.raw(), t.raw(), u.raw(), ctx->raw());
                // Bareiss elimination guarantees that prev divides the difference, so a failed
                // division means a broken computation and not bad input.
                if (!fmpz_mpoly_divides(E(i, j), t.raw(), prev.raw(), ctx->raw()))
                    throw Panic("polynomial determinant: a Bareiss division is not exact");
            }
        // Must follow the updates above, which still divide by the previous pivot.
        fmpz_mpoly_set(prev.raw(), E(k, k), ctx->raw());
    }
    if (negate) fmpz_mpoly_neg(E(n - 1, n - 1), E(n - 1, n - 1), ctx->raw());
    poly::MultiPoly d{vars, poly::MultiPoly::from_flint(a[n * n - 1])};
    return simp(d.to_expr(pool), pool);
}

// Cofactor expansion along the top row with the minors memoised by their
// column set: the minor on columns S uses the last |S| rows, so equal sets
// give equal ids and each is built once.
ExprId cofactor_det(const Matrix& m, const ExprPool& pool) {
    const std::size_t n = m.rows;
    const ExprId minus_one = pool.integer(-1);
    const ExprId one = pool.integer(1);
    // Indexed by column set, bit c standing for column c, so the table has 2^n slots; the caller
    // must bound n first. Slot 0 is never read.
    std::vector<ExprId> memo(std::size_t{1} << n, 0);
    // Counting upwards is enough to have the smaller minors ready, because clearing a bit of mask
    // always gives a smaller number.
    for (std::size_t mask = 1; mask < memo.size(); ++mask) {
        const int size = __builtin_popcountll(mask);
        // For n = 4 and mask 1011 in binary, size is 3, so the top row r is 1 and cols is {0, 1,
        // 3}.
        const std::size_t r = n - static_cast<std::size_t>(size);
        std::vector<std::size_t> cols;
        for (std::size_t c = 0; c < n; ++c)
            if (mask >> c & 1) cols.push_back(c);
        if (size == 1) {
            memo[mask] = m.at(r, cols[0]);
        } else if (size == 2) {
            ExprId p = pool.mul({m.at(r, cols[0]), m.at(r + 1, cols[1])});
            ExprId q = pool.mul({m.at(r, cols[1]), m.at(r + 1, cols[0])});
            memo[mask] = simp(pool.add({p, pool.mul({minus_one, q})}), pool);
        } else {
            std::vector<ExprId> terms;
            terms.reserve(cols.size());
            for (std::size_t i = 0; i < cols.size(); ++i) {
                // The minor left after striking out column cols[i] from the set; it starts one row
                // further down.
                ExprId sub = memo[mask & ~(std::size_t{1} << cols[i])];
                // The sign follows the position within cols, not the column number: in the set {0,
                // 1, 3}, column 3 has position 2 and so a plus sign.
                terms.push_back(pool.mul({i % 2 == 0 ? one : minus_one, m.at(r, cols[i]), sub}));
            }
            memo[mask] = simp(pool.add(std::move(terms)), pool);
        }
    }
    // The last mask has all n bits set, which is the whole matrix.
    return memo.back();
}

// Shared by all threads and pools; the atomic increment gives each call its own number and so its
// own symbol name.
std::atomic<std::uint64_t> g_lambda_counter{0};

}  // namespace

std::expected<Matrix, MatrixError> Matrix::from_rows(const std::vector<std::vector<ExprId>>& rows) {
    Matrix m;
    if (rows.empty()) return m;
    m.cols = rows[0].size();
    for (const auto& r : rows)
        if (r.size() != m.cols)
            return std::unexpected(
                MatrixError::dimension_mismatch(fmt::format("expected {} columns, got {}", m.cols, r.size())));
    // The row count is kept even when the rows are empty: three empty rows give a 3 × 0 matrix,
    // while no rows at all give 0 × 0.
    m.rows = rows.size();
    m.data.reserve(m.rows * m.cols);
    for (const auto& r : rows) m.data.insert(m.data.end(), r.begin(), r.end());
    return m;
}

std::optional<Matrix> Matrix::from_columns(const std::vector<Matrix>& columns) {
    // Without a column there is no height to take, so the result is nothing and not an empty
    // matrix.
    if (columns.empty()) return std::nullopt;
    const std::size_t r = columns[0].rows;
    for (const auto& c : columns)
        if (c.rows != r || c.cols != 1) return std::nullopt;
    Matrix m;
    m.rows = r;
    m.cols = columns.size();
    m.data.resize(r * m.cols);
    for (std::size_t j = 0; j < m.cols; ++j)
        for (std::size_t i = 0; i < r; ++i) m.data[i * m.cols + j] = columns[j].data[i];
    return m;
}

Matrix Matrix::zeros(std::size_t rows, std::size_t cols, const ExprPool& pool) {
    Matrix m;
    m.rows = rows;
    m.cols = cols;
    m.data.assign(rows * cols, pool.integer(0));
    return m;
}

Matrix Matrix::identity(std::size_t n, const ExprPool& pool) {
    Matrix m = zeros(n, n, pool);
    const ExprId one = pool.integer(1);
    for (std::size_t i = 0; i < n; ++i) m.data[i * n + i] = one;
    return m;
}

Matrix Matrix::block_diagonal(const std::vector<Matrix>& blocks, const ExprPool& pool) {
    std::size_t n = 0;
    for (const auto& b : blocks) n += b.rows;
    Matrix m = zeros(n, n, pool);
    std::size_t o = 0;
    for (const auto& b : blocks) {
        // Only square blocks fit, since the offset o moves down and right by the same amount. With
        // blocks of order 2 and 1, n is 3 and the second block lands at index (2 + 0)·3 + 2 + 0 =
        // 8.
        if (!b.is_square()) throw Panic("block_diagonal: block is not square");
        for (std::size_t i = 0; i < b.rows; ++i)
            for (std::size_t j = 0; j < b.cols; ++j) m.data[(o + i) * n + o + j] = b.at(i, j);
        o += b.rows;
    }
    return m;
}

Matrix Matrix::shift(const Matrix& m, ExprId c, const ExprPool& pool) {
    Matrix r = m;
    const ExprId neg_c = pool.mul({pool.integer(-1), c});
    for (std::size_t i = 0; i < m.rows && i < m.cols; ++i) r.data[i * m.cols + i] = pool.add({m.at(i, i), neg_c});
    return r;
}

Matrix Matrix::unit_column(std::size_t n, std::size_t i, const ExprPool& pool) {
    Matrix m = zeros(n, 1, pool);
    // An index past the end leaves the zero column and raises no error.
    if (i < n) m.data[i] = pool.integer(1);
    return m;
}

ExprId Matrix::at(std::size_t i, std::size_t j) const {
    const std::size_t k = i * cols + j;
    if (k >= data.size()) throw Panic("matrix entry out of range");
    return data[k];
}

std::vector<ExprId> Matrix::row(std::size_t i) const {
    if (i >= rows) throw Panic("matrix row out of range");
    return {data.begin() + static_cast<std::ptrdiff_t>(i * cols),
            data.begin() + static_cast<std::ptrdiff_t>((i + 1) * cols)};
}

std::vector<ExprId> Matrix::column(std::size_t j) const {
    std::vector<ExprId> c;
    for (std::size_t i = 0; i < rows; ++i) c.push_back(at(i, j));
    return c;
}

std::vector<std::vector<ExprId>> Matrix::to_rows() const {
    std::vector<std::vector<ExprId>> r;
    for (std::size_t i = 0; i < rows; ++i) r.push_back(row(i));
    return r;
}

Matrix Matrix::transpose() const {
    Matrix t;
    t.rows = cols;
    t.cols = rows;
    t.data.resize(data.size());
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) t.data[j * rows + i] = data[i * cols + j];
    return t;
}

std::expected<Matrix, MatrixError> Matrix::add(const Matrix& a, const Matrix& b, const ExprPool& pool) {
    if (a.rows != b.rows || a.cols != b.cols)
        return std::unexpected(MatrixError::dimension_mismatch(
            fmt::format("{}\u00d7{} vs {}\u00d7{}", a.rows, a.cols, b.rows, b.cols)));
    Matrix r = a;
    for (std::size_t k = 0; k < a.data.size(); ++k) r.data[k] = pool.add({a.data[k], b.data[k]});
    return r;
}

std::expected<Matrix, MatrixError> Matrix::sub(const Matrix& a, const Matrix& b, const ExprPool& pool) {
    if (a.rows != b.rows || a.cols != b.cols)
        return std::unexpected(MatrixError::dimension_mismatch(
            fmt::format("{}\u00d7{} vs {}\u00d7{}", a.rows, a.cols, b.rows, b.cols)));
    const ExprId m1 = pool.integer(-1);
    Matrix r = a;
    // The difference is built as a + (−1)·b, and entries that cancel are not simplified here.
    for (std::size_t k = 0; k < a.data.size(); ++k) r.data[k] = pool.add({a.data[k], pool.mul({m1, b.data[k]})});
    return r;
}

Matrix Matrix::scalar_mul(const Matrix& a, ExprId c, const ExprPool& pool) {
    Matrix r = a;
    for (auto& e : r.data) e = pool.mul({c, e});
    return r;
}

std::expected<Matrix, MatrixError> Matrix::mul(const Matrix& a, const Matrix& b, const ExprPool& pool) {
    if (a.cols != b.rows)
        return std::unexpected(MatrixError::dimension_mismatch(
            fmt::format("cannot multiply {}\u00d7{} by {}\u00d7{}", a.rows, a.cols, b.rows, b.cols)));
    Matrix r;
    r.rows = a.rows;
    r.cols = b.cols;
    r.data.reserve(r.rows * r.cols);
    const ExprId zero = pool.integer(0);
    for (std::size_t i = 0; i < a.rows; ++i)
        for (std::size_t j = 0; j < b.cols; ++j) {
            std::vector<ExprId> terms;
            terms.reserve(a.cols);
            for (std::size_t k = 0; k < a.cols; ++k) terms.push_back(pool.mul({a.at(i, k), b.at(k, j)}));
            // An empty inner dimension makes each entry an empty sum: 2 × 0 times 0 × 3 gives a 2
            // × 3 matrix of zeros. A single product is stored directly, without a sum around it.
            if (terms.empty()) r.data.push_back(zero);
            else if (terms.size() == 1) r.data.push_back(terms[0]);
            else r.data.push_back(pool.add(std::move(terms)));
        }
    return r;
}

std::expected<ExprId, MatrixError> Matrix::det(const Matrix& m, const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(MatrixError::not_square());
    const std::size_t n = m.rows;
    if (n == 0) return pool.integer(1);
    // Returned as it stands, without simplification; callers that need a simplified value must do
    // that themselves.
    if (n == 1) return m.data[0];
    if (auto c = cleared_matrix(m, pool)) {
        // The work is estimated before the elimination starts, so an input that is too costly
        // comes back as an error.
        if (auto refusal = rational_work_refusal("determinant", c->b, kMaxRationalEliminationWork))
            return std::unexpected(MatrixError::too_large(std::move(*refusal)));
        return number_node(flint::det(*c), pool);
    }
    // Guards both symbolic routes below, and in particular the 2^n table of the cofactor
    // expansion.
    if (n > kMaxCofactorDim) return std::unexpected(MatrixError::determinant_too_large(n));
    if (auto d = polynomial_det(m, pool)) return *d;
    return cofactor_det(m, pool);
}

std::expected<Matrix, diff::DiffError> Matrix::jacobian(const std::vector<ExprId>& f, const std::vector<ExprId>& x,
                                                        const ExprPool& pool) {
    Matrix m;
    m.rows = f.size();
    m.cols = x.size();
    m.data.reserve(m.rows * m.cols);
    for (ExprId fi : f)
        for (ExprId xj : x) {
            // Row i belongs to f[i] and column j to x[j], so appending in this loop order fills
            // the matrix row by row. The first derivative that fails ends the whole call.
            auto d = diff::diff(fi, xj, pool);
            if (!d) return std::unexpected(d.error());
            m.data.push_back(d->value);
        }
    return m;
}

std::string Matrix::to_string(const Matrix& m, const ExprPool& pool) {
    std::string out = "[";
    for (std::size_t i = 0; i < m.rows; ++i) {
        if (i > 0) out += ", ";
        out += "[";
        for (std::size_t j = 0; j < m.cols; ++j) {
            if (j > 0) out += ", ";
            kernel::fmt_expr(pool, m.at(i, j), out);
        }
        out += "]";
    }
    out += "]";
    return out;
}

Matrix Matrix::simplify(const Matrix& m, const ExprPool& pool) {
    Matrix r = m;
    for (auto& e : r.data) e = simp(e, pool);
    return r;
}

std::expected<std::pair<ExprId, ExprId>, EigenError> characteristic_polynomial(const Matrix& m, const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(EigenError::not_square());
    const std::size_t n = m.rows;
    // The bounds are checked before a number is taken, so a refused call
    // leaves the counter as it was.
    auto cleared = cleared_matrix(m, pool);
    if (cleared) {
        if (auto refusal = rational_work_refusal("characteristic polynomial", cleared->b, kMaxRationalResultWork))
            return std::unexpected(EigenError::too_large(std::move(*refusal)));
    } else if (n > kMaxCofactorDim) {
        return std::unexpected(EigenError::determinant_too_large(n));
    }
    const std::uint64_t k = g_lambda_counter.fetch_add(1, std::memory_order_seq_cst);
    const ExprId lambda = pool.symbol_owned(fmt::format("__eigen_lambda_{}", k), kernel::Domain::Complex);
    if (cleared) {
        // make_common has to run first, because charpoly takes the d it returns together with
        // cleared->b.
        const mpz_class d = flint::make_common(*cleared);
        return std::pair{simp(poly::qpoly_to_expr(flint::charpoly(cleared->b, d), lambda, pool), pool), lambda};
    }
    const ExprId m1 = pool.integer(-1);
    Matrix b = m;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            ExprId neg = pool.mul({m1, m.at(i, j)});
            // For rows (a, b) and (c, d) this gives (λ + (−1)·a, (−1)·b) and ((−1)·c, λ + (−1)·d).
            b.data[i * n + j] = i == j ? pool.add({lambda, neg}) : neg;
        }
    auto d = Matrix::det(b, pool);
    // Shape and order were checked above, so a refusal from det here breaks an assumption of this
    // function and is not reported as an input error.
    if (!d) throw Panic("characteristic polynomial: determinant failed within its bound");
    // Needed for order one at least, where det returns the entry λ + (−1)·a unsimplified.
    return std::pair{simp(*d, pool), lambda};
}

std::expected<std::pair<ExprId, ExprId>, EigenError> Matrix::characteristic_polynomial_lambda_minus_m(
    const Matrix& m, const ExprPool& pool) {
    return characteristic_polynomial(m, pool);
}

}  // namespace quenlith::matrix
