/*
 * Builds and combines dense matrices whose entries are expression ids in a pool, stored row by
 * row, and computes their determinants, Jacobians and characteristic polynomials. The determinant
 * tries its methods in a fixed order: an exact FLINT path, a Gaussian path, interpolation of
 * polynomial entries, and last a cofactor expansion whose table doubles with each added column.
 * Size and work checks come before the costly steps, so large inputs are refused and not begun.
 * The characteristic polynomial follows the same pattern and falls back on the determinant of
 * lambda times the identity minus the matrix. Its lambda is numbered from a process-wide counter.
 */
#include "matrix/matrix.hpp"

#include <atomic>
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/hash_map.hpp"

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "diff/diff.hpp"
#include "flint/mat.hpp"
#include "kernel/display.hpp"
#include "kernel/views.hpp"
#include "matrix/elimination.hpp"
#include "matrix/fraction_free.hpp"
#include "poly/multipoly.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"
#include "zero/definedness.hpp"

namespace quenlith::matrix {

// Bounds the total degree of an expression by a post-order walk on an explicit stack, so deep
// nesting does not consume call stack. A sum takes the largest degree of its terms, a product adds
// them and a power multiplies: (x + 1)^3 * y gives 1 * 3 + 1 = 4. Cancellation is ignored, so x -
// x still counts 1. Nothing comes back for other node kinds, for exponents that are not integers
// from 0 to limit, or for a sum, product or power whose degree passes limit.
std::optional<std::uint64_t> degree_bound(ExprId root, const ExprPool& pool, std::uint64_t limit,
                                          SafeHashMap<ExprId, std::uint64_t>& memo) {
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    while (!stack.empty()) {
        // The pair is copied, not referenced, because pushing children below may reallocate the
        // stack; that is also why the flag is set through stack.back().
        auto [e, expanded] = stack.back();
        // A subexpression shared by two parents can be pushed twice before it is computed; the
        // later visit finds it in memo and drops out here.
        if (memo.contains(e)) {
            stack.pop_back();
            continue;
        }
        const kernel::ExprData& d = pool.node(e);
        std::vector<ExprId> kids;
        if (std::holds_alternative<kernel::Integer>(d) || std::holds_alternative<kernel::Rational>(d)) {
            memo.emplace(e, 0);
            stack.pop_back();
            continue;
        }
        if (std::holds_alternative<kernel::Symbol>(d)) {
            // ∞ is no indeterminate: expanded as one, ∞·∞ − ∞·∞ would cancel to 0.
            if (kernel::is_infinity_symbol(pool, e)) return std::nullopt;
            memo.emplace(e, 1);
            stack.pop_back();
            continue;
        }
        if (const auto* a = std::get_if<kernel::Add>(&d)) kids = a->terms;
        else if (const auto* m = std::get_if<kernel::Mul>(&d)) kids = m->factors;
        else if (const auto* p = std::get_if<kernel::Pow>(&d)) kids = {p->base};
        else return std::nullopt;
        if (!expanded) {
            stack.back().second = true;
            // The node stays on the stack beneath its children, so they are finished by the time
            // it is seen again and the memo.at calls below find their degrees.
            for (ExprId k : kids)
                if (!memo.contains(k)) stack.push_back({k, false});
            continue;
        }
        std::uint64_t deg = 0;
        if (std::holds_alternative<kernel::Add>(d)) {
            for (ExprId k : kids) deg = std::max(deg, memo.at(k));
        } else if (std::holds_alternative<kernel::Mul>(d)) {
            for (ExprId k : kids) deg += memo.at(k);
        } else {
            // The exponent is read directly and is not pushed as a child, so a symbolic one such
            // as x^n is refused here. The limit applies to the exponent even over a constant base:
            // with limit 10, 2^11 is refused although its degree would be 0.
            const auto* ex = std::get_if<kernel::Integer>(&pool.node(std::get<kernel::Pow>(d).exp));
            if (ex == nullptr || sgn(ex->value) < 0 || !ex->value.fits_ulong_p() || ex->value.get_ui() > limit)
                return std::nullopt;
            deg = memo.at(kids[0]) * ex->value.get_ui();
        }
        if (deg > limit) return std::nullopt;
        memo.emplace(e, deg);
        stack.pop_back();
    }
    return memo.at(root);
}

// Tells whether the entries are polynomials small enough to expand, without expanding them. For
// degree bound d in s symbols the number of possible monomials is the binomial C(d + s, s), built
// up factor by factor: d = 3 and s = 2 give 4/1 = 4, then 4 * 5/2 = 10. The test is on this worst
// case, so a sparse entry of high degree may be turned down.
bool polynomial_entries_within(const Matrix& m, const ExprPool& pool, std::size_t symbols, std::uint64_t max_degree,
                               std::uint64_t max_terms) {
    // One memo serves the whole matrix, so subexpressions shared between entries are measured
    // once; this works because the same max_degree applies throughout.
    SafeHashMap<ExprId, std::uint64_t> memo;
    for (ExprId e : m.data) {
        auto d = degree_bound(e, pool, max_degree, memo);
        if (!d) return false;
        // Kept in floating point, so a huge count compares as large instead of wrapping round to a
        // small integer.
        double terms = 1;
        for (std::size_t i = 1; i <= symbols; ++i)
            terms = terms * static_cast<double>(*d + i) / static_cast<double>(i);
        if (terms > static_cast<double>(max_terms)) return false;
    }
    return true;
}

namespace {

constexpr auto& simp = simplify::simplified;

// The determinant of entries that are polynomials with integer coefficients
// in a few symbols, by evaluation and interpolation: its degree in each
// symbol is at most the sum over the rows of the row's largest degree, so it
// is fixed by its integer determinants on a grid of that many points per
// symbol, and interpolated one symbol at a time (every partial result has
// integer coefficients, the determinant's being integers). The result comes
// back expanded. Nothing when an entry is no such polynomial, or when the
// grid would pass its bound.
std::optional<ExprId> polynomial_det(const Matrix& m, const ExprPool& pool) {
    std::set<ExprId> syms;
    for (ExprId e : m.data) {
        poly::collect_free_symbols(e, pool, syms);
        if (syms.size() > kMaxPolynomialDetSymbols) return std::nullopt;
    }
    if (syms.empty()) return std::nullopt;
    // This must precede terms_from_expr, which multiplies the entries out: a short power of a sum
    // can expand into a great many terms.
    if (!polynomial_entries_within(m, pool, syms.size(), kMaxPolynomialDetDegree, kMaxPolynomialDetPoints))
        return std::nullopt;
    // The position of a symbol in vars is its index v in everything that follows: exponent keys,
    // deg, powers and idx.
    const std::vector<ExprId> vars(syms.begin(), syms.end());
    const std::size_t n = m.rows, k = vars.size();
    std::vector<poly::TermMap> entries;
    entries.reserve(m.data.size());
    for (ExprId e : m.data) {
        auto t = poly::MultiPoly::terms_from_expr(e, vars, pool);
        if (!t) return std::nullopt;
        entries.push_back(std::move(*t));
    }
    std::vector<std::size_t> deg(k, 0);
    std::uint64_t points = 1;
    for (std::size_t v = 0; v < k; ++v) {
        for (std::size_t i = 0; i < n; ++i) {
            // The determinant takes one factor from each row, so the row maxima add up. Rows (x^2,
            // 1) and (x, x^3) have maxima 2 and 3, so deg is 5 and six points are needed; the
            // determinant x^5 - x does reach degree 5. A key shorter than v + 1 has exponent 0 in
            // symbol v.
            std::uint64_t row_max = 0;
            for (std::size_t j = 0; j < n; ++j)
                for (const auto& [key, c] : entries[i * n + j])
                    if (v < key.size()) row_max = std::max<std::uint64_t>(row_max, key[v]);
            deg[v] += row_max;
            if (deg[v] > kMaxPolynomialDetDegree) return std::nullopt;
        }
        // Checked after each symbol, so the product stops growing as soon as it passes the bound,
        // before any grid storage is allocated.
        points *= deg[v] + 1;
        if (points > kMaxPolynomialDetPoints) return std::nullopt;
    }
    // The entries' terms with FLINT coefficients, and the powers of the
    // nodes: the nodes of symbol v are 0 … deg[v], and t^e fits a word
    // while the grid is bounded.
    struct Term {
        flint::FlintInteger c;
        std::vector<std::uint32_t> key;
    };
    std::vector<std::vector<Term>> terms(n * n);
    for (std::size_t e = 0; e < n * n; ++e)
        for (const auto& [key, c] : entries[e]) {
            Term t;
            fmpz_set_mpz(t.c.raw(), c.get_mpz_t());
            t.key = key;
            terms[e].push_back(std::move(t));
        }
    // powers[v][t][e] holds t^e for node t of symbol v. An entry's exponent is at most its row's
    // maximum and so at most deg[v], which keeps the lookups below in range.
    std::vector<std::vector<std::vector<flint::FlintInteger>>> powers(k);
    for (std::size_t v = 0; v < k; ++v) {
        powers[v].resize(deg[v] + 1);
        for (std::size_t t = 0; t <= deg[v]; ++t) {
            powers[v][t].resize(deg[v] + 1);
            fmpz_one(powers[v][t][0].raw());
            for (std::size_t e = 1; e <= deg[v]; ++e)
                fmpz_mul_ui(powers[v][t][e].raw(), powers[v][t][e - 1].raw(), t);
        }
    }
    // Values on the grid, the last symbol varying fastest.
    std::vector<mpz_class> vals(points);
    std::vector<std::size_t> idx(k, 0);
    flint::FlintMat a(n, n);
    flint::FlintInteger d, term;
    for (std::uint64_t p = 0; p < points; ++p) {
        for (std::size_t e = 0; e < n * n; ++e) {
            // The entry's value is summed in place in the matrix, which is reused from point to
            // point and therefore has to be zeroed first.
            fmpz* acc = a.entry(static_cast<slong>(e / n), static_cast<slong>(e % n));
            fmpz_zero(acc);
            for (const Term& t : terms[e]) {
                fmpz_set(term.raw(), t.c.raw());
                for (std::size_t v = 0; v < t.key.size(); ++v)
                    if (t.key[v] != 0) fmpz_mul(term.raw(), term.raw(), powers[v][idx[v]][t.key[v]].raw());
                fmpz_add(acc, acc, term.raw());
            }
        }
        // Small matrices: Bareiss directly, without the multimodular
        // dispatch's bound.
        fmpz_mat_det_bareiss(d.raw(), a.raw());
        fmpz_get_mpz(vals[p].get_mpz_t(), d.raw());
        // Steps idx like an odometer, in time with p. With deg = (1, 2) it runs (0,0), (0,1),
        // (0,2), (1,0), (1,1), (1,2), so p equals idx[0] * 3 + idx[1].
        for (std::size_t v = k; v-- > 0;) {
            if (++idx[v] <= deg[v]) break;
            idx[v] = 0;
        }
    }
    // Interpolate along each symbol in turn: the values on a line become the
    // coefficients of that symbol's powers.
    std::size_t stride = 1;
    // Symbols are taken last to first because the last has stride 1. With deg = (1, 2), symbol 1
    // has lines of 3 values at stride 1, then symbol 0 has lines of 2 values at stride 3.
    for (std::size_t v = k; v-- > 0;) {
        const std::size_t len = deg[v] + 1;
        // One row of a FLINT matrix is a contiguous vector of integers.
        flint::FlintMat xs(1, len), ys(1, len);
        for (std::size_t t = 0; t < len; ++t) fmpz_set_ui(xs.entry(0, static_cast<slong>(t)), t);
        flint::FlintPoly f;
        for (std::uint64_t base = 0; base < points; ++base) {
            // Only points whose coordinate in symbol v is 0 start a line. For 6 points with stride
            // 3 and length 2, bases 0, 1 and 2 are used, while 3, 4 and 5 give 1 and are skipped.
            if ((base / stride) % len != 0) continue;
            for (std::size_t t = 0; t < len; ++t)
                fmpz_set_mpz(ys.entry(0, static_cast<slong>(t)), vals[base + t * stride].get_mpz_t());
            fmpz_poly_interpolate_fmpz_vec(f.raw(), xs.entry(0, 0), ys.entry(0, 0), static_cast<slong>(len));
            // The full length is written back even if the interpolant has lower degree: FLINT
            // reads coefficients past its end as zero, and these must replace the old grid values.
            for (std::size_t t = 0; t < len; ++t) {
                fmpz_poly_get_coeff_fmpz(d.raw(), f.raw(), static_cast<slong>(t));
                fmpz_get_mpz(vals[base + t * stride].get_mpz_t(), d.raw());
            }
        }
        stride *= len;
    }
    // After the last pass vals[p] is the coefficient of the monomial whose exponents are the grid
    // coordinates of p, so the same odometer walk now yields exponents.
    poly::MultiPoly det{vars, {}};
    std::fill(idx.begin(), idx.end(), 0);
    for (std::uint64_t p = 0; p < points; ++p) {
        if (sgn(vals[p]) != 0) {
            // Trailing zero exponents are dropped, so exponents (2, 0) become the key (2) and the
            // constant term has the empty key.
            poly::ExpKey key(idx.begin(), idx.end());
            while (!key.empty() && key.back() == 0) key.pop_back();
            det.terms.emplace(std::move(key), vals[p]);
        }
        for (std::size_t v = k; v-- > 0;) {
            if (++idx[v] <= deg[v]) break;
            idx[v] = 0;
        }
    }
    // The determinant is a polynomial in the entries, so it may be taken
    // with i as an indeterminate and i^2 = -1 applied once, at the end.
    for (std::size_t v = 0; v < k; ++v)
        if (pool.is_imaginary_unit(vars[v])) {
            poly::FlintMPoly f = det.to_flint(poly::FlintMPolyCtx::create(k));
            reduce_unit_square(f, v);
            det.terms = poly::MultiPoly::from_flint(f);
        }
    return simp(det.to_expr(pool), pool);
}

// Cofactor expansion along the top row with the minors memoised by their
// column set: the minor on columns S uses the last |S| rows, so equal sets
// give equal ids and each is built once.
ExprId cofactor_det(const Matrix& m, const ExprPool& pool) {
    const std::size_t n = m.rows;
    const ExprId minus_one = pool.integer(-1);
    const ExprId one = pool.integer(1);
    // Indexed by the bit mask of the columns, hence 2^n slots; the caller has to bound n first.
    // Slot 0 is a placeholder that is not read, since minors of sizes 1 and 2 are built straight
    // from the entries.
    std::vector<ExprId> memo(std::size_t{1} << n, 0);
    // Clearing a bit gives a smaller number, so counting upwards ensures that the smaller minors a
    // mask needs are already there.
    for (std::size_t mask = 1; mask < memo.size(); ++mask) {
        const int size = __builtin_popcountll(mask);
        // The top row of this minor. For n = 4 and columns {0, 1, 3} the size is 3, so r = 1 and
        // the expansion uses the minors on {1, 3}, {0, 3} and {0, 1} of rows 2 and 3.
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
                ExprId sub = memo[mask & ~(std::size_t{1} << cols[i])];
                // The sign follows the position within the minor, not the column number: in
                // columns {0, 2, 3}, column 2 is at position 1 and gets the minus.
                terms.push_back(pool.mul({i % 2 == 0 ? one : minus_one, m.at(r, cols[i]), sub}));
            }
            memo[mask] = simp(pool.add(std::move(terms)), pool);
        }
    }
    return memo.back();
}

// Shared by the whole process and atomic, so concurrent calls draw different numbers for their
// lambda symbols.
std::atomic<std::uint64_t> g_lambda_counter{0};

}  // namespace

// The first row fixes the width and the others must match it. No rows gives a default-constructed
// matrix, not an error.
std::expected<Matrix, MatrixError> Matrix::from_rows(const std::vector<std::vector<ExprId>>& rows) {
    Matrix m;
    if (rows.empty()) return m;
    m.cols = rows[0].size();
    for (const auto& r : rows)
        if (r.size() != m.cols)
            return std::unexpected(
                MatrixError::dimension_mismatch(fmt::format("expected {} columns, got {}", m.cols, r.size())));
    m.rows = rows.size();
    m.data.reserve(m.rows * m.cols);
    for (const auto& r : rows) m.data.insert(m.data.end(), r.begin(), r.end());
    return m;
}

// Joins n×1 matrices side by side. An empty list yields nothing, as there would be no row count to
// take, and so does a column of another height or one wider than 1.
std::optional<Matrix> Matrix::from_columns(const std::vector<Matrix>& columns) {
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

// Offsets run down the diagonal: after a 2×2 block in a 5×5 result, entry (0, 1) of the next block
// lands at row 2, column 3, index 13. A block that is not square throws, because n is summed from
// rows alone.
Matrix Matrix::block_diagonal(const std::vector<Matrix>& blocks, const ExprPool& pool) {
    std::size_t n = 0;
    for (const auto& b : blocks) n += b.rows;
    Matrix m = zeros(n, n, pool);
    std::size_t o = 0;
    for (const auto& b : blocks) {
        if (!b.is_square()) throw Panic("block_diagonal: block is not square");
        for (std::size_t i = 0; i < b.rows; ++i)
            for (std::size_t j = 0; j < b.cols; ++j) m.data[(o + i) * n + o + j] = b.at(i, j);
        o += b.rows;
    }
    return m;
}

// Returns m minus c times the identity. For a matrix that is not square just the main diagonal
// changes, and the sums are not simplified here.
Matrix Matrix::shift(const Matrix& m, ExprId c, const ExprPool& pool) {
    Matrix r = m;
    const ExprId neg_c = pool.mul({pool.integer(-1), c});
    for (std::size_t i = 0; i < m.rows && i < m.cols; ++i) r.data[i * m.cols + i] = pool.add({m.at(i, i), neg_c});
    return r;
}

// Counts i from 0; an i of n or more gives the zero column and no error.
Matrix Matrix::unit_column(std::size_t n, std::size_t i, const ExprPool& pool) {
    Matrix m = zeros(n, 1, pool);
    if (i < n) m.data[i] = pool.integer(1);
    return m;
}

// Storage is row by row, so in a 2×3 matrix entry (1, 2) is at 1 * 3 + 2 = 5. An index past the
// end of data throws.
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

// The result's rows have length rows, not cols: in a 2×3 matrix entry (0, 2) moves from index 2 to
// index 2 * 2 + 0 = 4.
Matrix Matrix::transpose() const {
    Matrix t;
    t.rows = cols;
    t.cols = rows;
    t.data.resize(data.size());
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) t.data[j * rows + i] = data[i * cols + j];
    return t;
}

// Adds entry by entry and leaves the sums unsimplified; Matrix::simplify is the separate step for
// that. The shapes must be equal, since a single flat index walks both operands.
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
    for (std::size_t k = 0; k < a.data.size(); ++k) r.data[k] = pool.add({a.data[k], pool.mul({m1, b.data[k]})});
    return r;
}

Matrix Matrix::scalar_mul(const Matrix& a, ExprId c, const ExprPool& pool) {
    Matrix r = a;
    for (auto& e : r.data) e = pool.mul({c, e});
    return r;
}

// Needs a.cols equal to b.rows: 2×3 by 3×4 gives 2×4. The operands keep their order inside each
// product, and the entries are not simplified here.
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
            // An entry of large integers takes its row's length of products.
            poll_cancel();
            std::vector<ExprId> terms;
            terms.reserve(a.cols);
            for (std::size_t k = 0; k < a.cols; ++k) terms.push_back(pool.mul({a.at(i, k), b.at(k, j)}));
            // With an inner dimension of 0 the sum has no terms and the entry is zero; a single
            // product is stored as it is, without a sum around it.
            if (terms.empty()) r.data.push_back(zero);
            else if (terms.size() == 1) r.data.push_back(terms[0]);
            else r.data.push_back(pool.add(std::move(terms)));
        }
    return r;
}

// Gives the display text of the first entry for which zero::has_value is false, or nothing if
// there is none. The determinant and the characteristic polynomial use it to refuse such input and
// put the text in the error.
std::optional<std::string> entry_without_value(const Matrix& m, const ExprPool& pool) {
    constexpr std::size_t kMaxText = 200;
    for (ExprId e : m.data)
        if (!zero::has_value(e, pool)) return kernel::display(pool, e, kMaxText);
    return std::nullopt;
}

std::expected<ExprId, MatrixError> Matrix::det(const Matrix& m, const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(MatrixError::not_square());
    // Runs before the shortcuts for small sizes, so a 1×1 matrix whose entry has no value is
    // refused and not returned as its own determinant.
    if (auto e = entry_without_value(m, pool)) return std::unexpected(MatrixError::no_value(std::move(*e)));
    const std::size_t n = m.rows;
    // The determinant of the empty matrix is the empty product, 1.
    if (n == 0) return pool.integer(1);
    if (n == 1) return m.data[0];
    if (auto c = cleared_matrix(m, pool)) {
        // The cost is judged before flint::det starts, so a refusal is returned without doing that
        // work.
        if (auto refusal = determinant_refusal(c->b))
            return std::unexpected(MatrixError::too_large(std::move(*refusal)));
        return pool.number(flint::det(*c));
    }
    if (auto d = gaussian_det(m, pool)) return *d;
    // This bound has to stand before cofactor_det, which allocates 2^n slots and fills nearly all
    // of them. The paths above it are not held to kMaxCofactorDim.
    if (n > kMaxCofactorDim) return std::unexpected(MatrixError::determinant_too_large(n));
    // Both remaining methods get the matrix as unit_as_symbol returns it. Interpolation goes
    // first; the cofactor expansion takes whatever it declines, such as entries that are not
    // polynomials or a grid that is too large.
    const Matrix read = unit_as_symbol(m, pool);
    if (auto d = polynomial_det(read, pool)) return *d;
    return cofactor_det(read, pool);
}

// Row i holds the derivatives of f[i], column j those by x[j]: f = (x*y, y) by (x, y) gives rows
// (y, x) and (0, 1). The first derivative that fails ends the call with its error, and no partial
// matrix is returned.
std::expected<Matrix, diff::DiffError> Matrix::jacobian(const std::vector<ExprId>& f, const std::vector<ExprId>& x,
                                                        const ExprPool& pool) {
    Matrix m;
    m.rows = f.size();
    m.cols = x.size();
    m.data.reserve(m.rows * m.cols);
    for (ExprId fi : f)
        for (ExprId xj : x) {
            auto d = diff::diff_defined(fi, xj, pool);
            if (!d) return std::unexpected(d.error());
            m.data.push_back(d->value);
        }
    return m;
}

// Writes nested brackets, row by row, as in [[a, b], [c, d]]; a matrix without rows prints as [].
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

// Returns det(lambda * I - m) paired with the lambda it is written in, which callers need because
// the symbol is new on each successful call. For rows (a, b) and (c, d) the polynomial is lambda^2
// - (a + d) * lambda + a*d - b*c.
std::expected<std::pair<ExprId, ExprId>, EigenError> characteristic_polynomial(const Matrix& m, const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(EigenError::not_square());
    if (auto e = entry_without_value(m, pool)) return std::unexpected(EigenError::no_value(std::move(*e)));
    const std::size_t n = m.rows;
    // The bounds are checked before a number is taken, so a refused call
    // leaves the counter as it was.
    auto cleared = cleared_matrix(m, pool);
    if (cleared) {
        // The dimension selects the limit and the cost model together, fraction-free up to the
        // threshold and multimodular above it; the two choices must stay paired.
        const bool direct = n <= flint::kDirectCharpolyMaxDim;
        if (auto refusal = rational_work_refusal(
                "characteristic polynomial", cleared->b,
                direct ? kMaxFractionFreeResultWork : kMaxMultimodularResultWork,
                direct ? RationalWork::FractionFree : RationalWork::Multimodular))
            return std::unexpected(EigenError::too_large(std::move(*refusal)));
    } else if (n > kMaxCofactorDim && (n > kMaxNumberFieldDim || !gaussian_grid(m, pool))) {
        // Past kMaxCofactorDim the fallback through Matrix::det is no longer counted on, so a
        // larger matrix goes on only if gaussian_grid accepts it and n is within
        // kMaxNumberFieldDim.
        return std::unexpected(EigenError::determinant_too_large(n));
    }
    const std::uint64_t k = g_lambda_counter.fetch_add(1, std::memory_order_seq_cst);
    const ExprId lambda = pool.internal_symbol(fmt::format("eigen_lambda_{}", k), kernel::Domain::Complex);
    if (cleared) {
        // Kept as its own statement so that make_common has run before b is passed on; within one
        // call C++ would leave the order of the arguments open.
        const mpz_class d = flint::make_common(*cleared);
        return std::pair{simp(poly::qpoly_to_expr(flint::charpoly(cleared->b, d), lambda, pool), pool), lambda};
    }
    if (auto c = gaussian_charpoly(m, pool)) {
        std::vector<ExprId> terms;
        // Coefficients come lowest power first, so (*c)[k] belongs to lambda^k. This k is a power
        // and hides the counter value of the same name.
        for (std::size_t k = 0; k < c->size(); ++k)
            terms.push_back(pool.mul({(*c)[k], pool.pow(lambda, pool.integer_i64(static_cast<std::int64_t>(k)))}));
        return std::pair{simp(pool.add(std::move(terms)), pool), lambda};
    }
    const ExprId m1 = pool.integer(-1);
    // Forms lambda * I - m: every entry is negated and lambda is added on the diagonal.
    Matrix b = m;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            ExprId neg = pool.mul({m1, m.at(i, j)});
            b.data[i * n + j] = i == j ? pool.add({lambda, neg}) : neg;
        }
    auto d = Matrix::det(b, pool);
    // Shape and size were checked above, so a failure here counts as a broken invariant and throws
    // instead of becoming an EigenError.
    if (!d) throw Panic("characteristic polynomial: determinant failed within its bound");
    return std::pair{simp(*d, pool), lambda};
}

// Forwards to the free function and so has its sign convention: the 1×1 matrix (5) gives lambda -
// 5, not 5 - lambda.
std::expected<std::pair<ExprId, ExprId>, EigenError> Matrix::characteristic_polynomial_lambda_minus_m(
    const Matrix& m, const ExprPool& pool) {
    return characteristic_polynomial(m, pool);
}

}  // namespace quenlith::matrix
