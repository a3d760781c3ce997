/*
 * Exact linear algebra on matrices of expressions: pivot structure with the rank and spaces read
 * from it, the inverse, factorisations, Jordan form and the exponential. Elimination, LU and
 * Cholesky first try to read the whole matrix as rationals and then compute on GMP numbers; one
 * entry that is no plain number sends them to a second path that works on pool ids and simplifies
 * between steps so that zeros become visible. The inverse has only the rational path and QR only
 * the symbolic one. The exponential sits on top: it takes a diagonalisation or the Jordan form and
 * inverts the similarity, so it inherits the inverse's demand for rational entries.
 */
#include "matrix/linear_algebra.hpp"

#include <algorithm>

#include "base/panic.hpp"
#include "matrix/eigen.hpp"
#include "poly/limits.hpp"
#include "simplify/engine.hpp"

namespace quenlith::matrix {

namespace {

using kernel::ExprData;

ExprId simp(ExprId e, const ExprPool& pool) { return simplify::simplify(e, pool).value; }
ExprId inv_of(ExprId e, const ExprPool& pool) { return simp(pool.pow(e, pool.integer(-1)), pool); }

// The width is passed in because a grid without rows has no row to take it from, and a 0×m result
// must still report m columns.
Matrix from_grid(const RationalGrid& g, std::size_t cols, const ExprPool& pool) {
    Matrix m;
    m.rows = g.size();
    m.cols = cols;
    m.data.reserve(m.rows * cols);
    for (const auto& r : g)
        for (const auto& q : r) m.data.push_back(rational_node(q, pool));
    return m;
}

Matrix column_of(const std::vector<ExprId>& entries) {
    Matrix m;
    m.rows = entries.size();
    m.cols = 1;
    m.data = entries;
    return m;
}

// Pivot structure over Q by fraction-free elimination below the pivot rows:
// each entry is a nonzero multiple of the one Gauss–Jordan would hold, so
// the zero tests and the pivots chosen are the same, without rationals.
EchelonResult exact_echelon(const RationalGrid& g, std::size_t cols) {
    const std::size_t rows = g.size();
    std::vector<std::vector<mpz_class>> a(rows, std::vector<mpz_class>(cols));
    for (std::size_t i = 0; i < rows; ++i) {
        // Multiplying a row by the lcm of its denominators changes neither its zeros nor the row
        // space: (1/2, 1/3) has lcm 6 and becomes (3, 2).
        mpz_class l = 1;
        for (const auto& q : g[i]) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), q.get_den_mpz_t());
        for (std::size_t j = 0; j < cols; ++j) a[i][j] = g[i][j].get_num() * (l / g[i][j].get_den());
    }
    // origin[i] is the input row now at position i. It follows every swap, because the result
    // names pivot rows by their place in the input.
    std::vector<std::size_t> origin(rows);
    for (std::size_t i = 0; i < rows; ++i) origin[i] = i;
    EchelonResult res;
    res.pivot_rows.assign(rows, false);
    mpz_class prev = 1;
    std::size_t r = 0;
    for (std::size_t c = 0; c < cols && r < rows; ++c) {
        std::size_t i = r;
        while (i < rows && a[i][c] == 0) ++i;
        // With no pivot in this column r stays put, so the next column is searched from the same
        // row, and prev remains the last real pivot, which the exact division needs.
        if (i == rows) continue;
        if (i != r) {
            std::swap(a[i], a[r]);
            std::swap(origin[i], origin[r]);
        }
        for (std::size_t L = r + 1; L < rows; ++L) {
            for (std::size_t k = c + 1; k < cols; ++k) {
                // Column c is left out of the inner loop because a[L][c] is a factor of every
                // update in the row; it is cleared only afterwards.
                mpz_class t = a[L][k] * a[r][c] - a[L][c] * a[r][k];
                // The division leaves no remainder because the two-row product is a multiple of
                // the previous pivot. For rows (2,1,1), (1,2,1), (1,1,2) the first step leaves
                // (3,1) and (1,3); the second gives (3·3 − 1·1)/2 = 4, the determinant.
                mpz_divexact(a[L][k].get_mpz_t(), t.get_mpz_t(), prev.get_mpz_t());
            }
            a[L][c] = 0;
        }
        prev = a[r][c];
        res.pivot_cols.push_back(c);
        res.pivot_rows[origin[r]] = true;
        ++r;
    }
    return res;
}

// Gauss–Jordan on expression ids: the pivot row is scaled to a leading 1 and the column is cleared
// above and below it. The pivot is the first entry that does not simplify to a literal zero, so
// the structure found is as good as the simplifier's ability to expose zeros.
EchelonResult symbolic_echelon(const Matrix& m, const ExprPool& pool) {
    const ExprId m1 = pool.integer(-1);
    std::vector<std::vector<ExprId>> a = m.to_rows();
    std::vector<std::size_t> origin(m.rows);
    for (std::size_t i = 0; i < m.rows; ++i) origin[i] = i;
    EchelonResult res;
    res.pivot_rows.assign(m.rows, false);
    std::size_t r = 0;
    for (std::size_t c = 0; c < m.cols && r < m.rows; ++c) {
        std::size_t i = r;
        ExprId s = 0;
        for (; i < m.rows; ++i) {
            s = simp(a[i][c], pool);
            if (!is_zero_entry(pool, s)) break;
        }
        if (i == m.rows) continue;
        if (i != r) {
            std::swap(a[i], a[r]);
            std::swap(origin[i], origin[r]);
        }
        // The inverse is taken from s before the row is scaled, since scaling overwrites the pivot
        // entry itself.
        const ExprId inv = inv_of(s, pool);
        for (auto& e : a[r]) e = simp(pool.mul({inv, e}), pool);
        for (std::size_t L = 0; L < m.rows; ++L) {
            if (L == r) continue;
            // The factor is held in f because the loop below starts at column 0 and overwrites
            // a[L][c] on its way, while later columns still need the old value.
            const ExprId f = simp(a[L][c], pool);
            if (is_zero_entry(pool, f)) continue;
            for (std::size_t k = 0; k < m.cols; ++k) {
                ExprId p = simp(pool.mul({f, a[r][k]}), pool);
                ExprId q = simp(pool.mul({m1, p}), pool);
                a[L][k] = simp(pool.add({a[L][k], q}), pool);
            }
        }
        res.pivot_cols.push_back(c);
        res.pivot_rows[origin[r]] = true;
        ++r;
    }
    return res;
}

}  // namespace

// The exact value of an expression made of numbers by sums and products and, with with_powers, by
// nonnegative integer powers. Any other node gives nothing, even where it would cancel: a product
// node of 0 and x is refused because x itself has no value.
std::optional<mpq_class> constant_value(const ExprPool& pool, ExprId id, bool with_powers) {
    // Sums and products of numbers can nest as deep as the input, so the
    // walk keeps its own stack and a memo by id.
    absl::flat_hash_map<ExprId, mpq_class> memo;
    std::vector<std::pair<ExprId, bool>> stack{{id, false}};
    while (!stack.empty()) {
        auto [e, expanded] = stack.back();
        // A subexpression shared by several parents can be on the stack more than once; later
        // copies are dropped here.
        if (memo.contains(e)) {
            stack.pop_back();
            continue;
        }
        const ExprData& d = pool.node(e);
        if (const auto* n = std::get_if<kernel::Integer>(&d)) {
            memo.emplace(e, mpq_class(n->value));
            stack.pop_back();
            continue;
        }
        if (const auto* q = std::get_if<kernel::Rational>(&d)) {
            memo.emplace(e, q->value);
            stack.pop_back();
            continue;
        }
        std::vector<ExprId> ks;
        int kind = 0;
        std::uint32_t power = 0;
        if (const auto* a = std::get_if<kernel::Add>(&d)) ks = a->terms, kind = 0;
        else if (const auto* m = std::get_if<kernel::Mul>(&d)) ks = m->factors, kind = 1;
        else if (const auto* p = std::get_if<kernel::Pow>(&d); p != nullptr && with_powers) {
            const auto* ex = std::get_if<kernel::Integer>(&pool.node(p->exp));
            // Negative exponents are refused, which also keeps a zero base from being inverted,
            // and so are exponents that do not fit an int, so the cast below loses nothing.
            if (ex == nullptr || ex->value < 0 || !ex->value.fits_sint_p()) return std::nullopt;
            power = static_cast<std::uint32_t>(ex->value.get_si());
            ks = {p->base};
            kind = 2;
        } else {
            return std::nullopt;
        }
        if (!expanded) {
            // The flag is set on the stack entry because e and expanded are copies. The node stays
            // below its operands and is met again once they all have values in the memo.
            stack.back().second = true;
            for (ExprId k : ks)
                if (!memo.contains(k)) stack.push_back({k, false});
            continue;
        }
        // The neutral element, so a sum without terms is 0 and a product without factors is 1.
        mpq_class acc = kind == 0 ? 0 : 1;
        if (kind == 2) {
            const mpq_class& b = memo.at(ks[0]);
            // The size of the power is bounded before GMP allocates it.
            const double bits = (poly::log2_abs(b) + 2.0) * power;
            // Bases 0, 1 and −1 never grow and pass with any exponent. For others the estimate is
            // generous: 10^1000 counts as about (3.32 + 2)·1000 = 5320 bits.
            if (power > 0 && b != 0 && b != 1 && b != -1 && bits > static_cast<double>(poly::kMaxPolyBits))
                return std::nullopt;
            // Numerator and denominator are raised separately; having no common factor, their
            // powers have none either, so no canonicalize is needed: (−2/3)^3 is −8/27. Exponent 0
            // gives 1, for base 0 as well.
            mpz_pow_ui(acc.get_num_mpz_t(), b.get_num_mpz_t(), power);
            mpz_pow_ui(acc.get_den_mpz_t(), b.get_den_mpz_t(), power);
        } else {
            for (ExprId k : ks) {
                if (kind == 0) acc += memo.at(k);
                else acc *= memo.at(k);
            }
        }
        // Inserting may move the entries of a flat map, so this comes after the last use of the
        // reference b.
        memo.emplace(e, std::move(acc));
        stack.pop_back();
    }
    return memo.at(id);
}

// Powers are left out, so a power node such as 2^3 is no rational value here although its value is
// known.
std::optional<mpq_class> rational_value(const ExprPool& pool, ExprId id) { return constant_value(pool, id, false); }

// Recognises only a literal number 0. An expression that merely equals zero, such as an
// unsimplified x − x, is reported as nonzero, so it has to be simplified before the question is
// asked.
bool is_zero_entry(const ExprPool& pool, ExprId id) {
    const ExprData& d = pool.node(id);
    if (const auto* n = std::get_if<kernel::Integer>(&d)) return n->value == 0;
    if (const auto* q = std::get_if<kernel::Rational>(&d)) return q->value == 0;
    return false;
}

// All or nothing: the first entry without a rational value ends the reading, so callers never hold
// a partly filled grid.
std::optional<RationalGrid> Matrix::to_rational_grid(const Matrix& m, const ExprPool& pool) {
    RationalGrid g(m.rows, std::vector<mpq_class>(m.cols));
    for (std::size_t i = 0; i < m.rows; ++i)
        for (std::size_t j = 0; j < m.cols; ++j) {
            auto v = rational_value(pool, m.at(i, j));
            if (!v) return std::nullopt;
            g[i][j] = std::move(*v);
        }
    return g;
}

std::expected<EchelonResult, LinearAlgebraError> row_echelon(const Matrix& m, const ExprPool& pool) {
    if (auto g = Matrix::to_rational_grid(m, pool)) return exact_echelon(*g, m.cols);
    return symbolic_echelon(m, pool);
}

// The rank is the number of pivot columns; a zero matrix has none and gives 0.
std::expected<std::size_t, LinearAlgebraError> Matrix::rank(const Matrix& m, const ExprPool& pool) {
    auto e = row_echelon(m, pool);
    if (!e) return std::unexpected(e.error());
    return e->pivot_cols.size();
}

// The basis consists of rows of m as given, in input order, not of reduced rows. That is why the
// elimination reports pivot rows by their original index.
std::expected<std::vector<Matrix>, LinearAlgebraError> row_space(const Matrix& m, const ExprPool& pool) {
    auto e = row_echelon(m, pool);
    if (!e) return std::unexpected(e.error());
    std::vector<Matrix> out;
    for (std::size_t i = 0; i < m.rows; ++i)
        if (e->pivot_rows[i]) {
            Matrix r;
            r.rows = 1;
            r.cols = m.cols;
            r.data = m.row(i);
            out.push_back(std::move(r));
        }
    return out;
}

// Row operations keep the linear relations between columns, so the columns of m at the pivot
// positions form a basis; the reduced columns themselves would span another space.
std::expected<std::vector<Matrix>, LinearAlgebraError> column_space(const Matrix& m, const ExprPool& pool) {
    auto e = row_echelon(m, pool);
    if (!e) return std::unexpected(e.error());
    std::vector<Matrix> out;
    for (std::size_t c : e->pivot_cols) out.push_back(column_of(m.column(c)));
    return out;
}

std::expected<std::vector<Matrix>, LinearAlgebraError> Matrix::row_space(const Matrix& m, const ExprPool& pool) {
    // The qualifier is needed: inside a member, the bare name finds the member itself and the call
    // would recurse without end.
    return matrix::row_space(m, pool);
}
std::expected<std::vector<Matrix>, LinearAlgebraError> Matrix::column_space(const Matrix& m, const ExprPool& pool) {
    return matrix::column_space(m, pool);
}

std::expected<Matrix, MatrixError> inverse(const Matrix& m, const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(MatrixError::not_square());
    auto g = Matrix::to_rational_grid(m, pool);
    // A symbolic matrix may well be invertible; say why it is refused.
    if (!g) return std::unexpected(MatrixError::non_rational_entries());
    const std::size_t n = m.rows;
    // Fraction-free Gauss–Jordan on [B | I] with B = D·A integral (D the
    // row denominators' lcms): every intermediate entry is a minor of B, so
    // no gcd is taken until the end, and A⁻¹ = B⁻¹·D.
    std::vector<mpz_class> scale(n, 1);
    std::vector<std::vector<mpz_class>> w(n, std::vector<mpz_class>(2 * n));
    for (std::size_t i = 0; i < n; ++i) {
        for (const auto& q : (*g)[i]) mpz_lcm(scale[i].get_mpz_t(), scale[i].get_mpz_t(), q.get_den_mpz_t());
        for (std::size_t j = 0; j < n; ++j) w[i][j] = (*g)[i][j].get_num() * (scale[i] / (*g)[i][j].get_den());
        w[i][n + i] = 1;
    }
    mpz_class prev = 1, t;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t p = k;
        while (p < n && w[p][k] == 0) ++p;
        if (p == n) return std::unexpected(MatrixError::singular_matrix());
        if (p != k) std::swap(w[p], w[k]);
        for (std::size_t i = 0; i < n; ++i) {
            if (i == k) continue;
            // Columns before k are updated too. That multiplies each earlier diagonal entry, equal
            // to prev, by the new pivot and divides it by prev, so all finished rows carry the
            // same diagonal value.
            for (std::size_t j = 0; j < 2 * n; ++j) {
                if (j == k) continue;
                t = w[i][j] * w[k][k];
                mpz_submul(t.get_mpz_t(), w[i][k].get_mpz_t(), w[k][j].get_mpz_t());
                mpz_divexact(w[i][j].get_mpz_t(), t.get_mpz_t(), prev.get_mpz_t());
            }
            w[i][k] = 0;
        }
        prev = w[k][k];
    }
    // Every diagonal entry is now det(B) (with the sign of the row swaps).
    RationalGrid inv(n, std::vector<mpq_class>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            // D stands on the right of the product, so it scales columns: entry (i, j) takes
            // scale[j]. For diag(1/2, 1/3) the scaled matrix is the identity with scales 2 and 3,
            // and the inverse comes out as diag(2, 3).
            inv[i][j] = mpq_class(w[i][n + j] * scale[j], w[i][i]);
            inv[i][j].canonicalize();
        }
    return from_grid(inv, n, pool);
}

std::expected<Matrix, MatrixError> Matrix::inverse(const Matrix& m, const ExprPool& pool) {
    return matrix::inverse(m, pool);
}

// Row-permuted LU of an n×m matrix: row k of L·U is row perm[k] of a, with L n×n and 1 on its
// diagonal, and U n×m. A column without a pivot is no error, so singular and rectangular matrices
// are factored as well.
std::expected<LuResult, LinearAlgebraError> lu(const Matrix& a, const ExprPool& pool) {
    const std::size_t n = a.rows, m = a.cols;
    LuResult res;
    if (n == 0) {
        res.l = Matrix::zeros(0, 0, pool);
        res.u = Matrix::zeros(0, m, pool);
        return res;
    }
    res.perm.resize(n);
    for (std::size_t i = 0; i < n; ++i) res.perm[i] = i;
    const std::size_t steps = std::min(n, m);
    if (auto g = Matrix::to_rational_grid(a, pool)) {
        RationalGrid& w = *g;
        RationalGrid L(n, std::vector<mpq_class>(n)), U(n, std::vector<mpq_class>(m));
        for (std::size_t i = 0; i < n; ++i) L[i][i] = 1;
        for (std::size_t k = 0; k < steps; ++k) {
            std::size_t p = k;
            // The largest magnitude wins and a tie keeps the upper row. For (1,2), (3,4) the pivot
            // is 3, perm becomes (1, 0), the multiplier is 1/3 and the last entry of U is 2 − 4/3
            // = 2/3.
            for (std::size_t i = k + 1; i < n; ++i)
                if (abs(w[i][k]) > abs(w[p][k])) p = i;
            // The whole column is zero from row k down, so there is nothing to eliminate: U takes
            // the row as it stands and column k of L stays that of the identity.
            if (w[p][k] == 0) {
                for (std::size_t j = k; j < m; ++j) U[k][j] = w[k][j];
                continue;
            }
            if (p != k) {
                std::swap(w[p], w[k]);
                std::swap(res.perm[p], res.perm[k]);
                // Multipliers already found belong to their rows and must move with them. Only the
                // first k columns are swapped, because the rest of L is still the identity.
                for (std::size_t j = 0; j < k; ++j) std::swap(L[p][j], L[k][j]);
            }
            for (std::size_t j = k; j < m; ++j) U[k][j] = w[k][j];
            for (std::size_t i = k + 1; i < n; ++i) {
                mpq_class f = w[i][k] / w[k][k];
                for (std::size_t j = k; j < m; ++j) w[i][j] -= f * w[k][j];
                L[i][k] = std::move(f);
            }
        }
        res.l = from_grid(L, n, pool);
        res.u = from_grid(U, m, pool);
        return res;
    }
    const ExprId m1 = pool.integer(-1);
    std::vector<std::vector<ExprId>> w = a.to_rows();
    res.l = Matrix::identity(n, pool);
    res.u = Matrix::zeros(n, m, pool);
    for (std::size_t k = 0; k < steps; ++k) {
        // Magnitudes of symbols cannot be compared, so the first entry that is not a literal zero
        // becomes the pivot. If none is found, p returns to k and the zero branch below takes
        // over.
        std::size_t p = k;
        while (p < n && is_zero_entry(pool, w[p][k])) ++p;
        if (p == n) p = k;
        if (is_zero_entry(pool, w[p][k])) {
            for (std::size_t j = k; j < m; ++j) res.u.data[k * m + j] = w[k][j];
            continue;
        }
        if (p != k) {
            std::swap(w[p], w[k]);
            std::swap(res.perm[p], res.perm[k]);
            for (std::size_t j = 0; j < k; ++j) std::swap(res.l.data[p * n + j], res.l.data[k * n + j]);
        }
        for (std::size_t j = k; j < m; ++j) res.u.data[k * m + j] = w[k][j];
        const ExprId inv = inv_of(w[k][k], pool);
        for (std::size_t i = k + 1; i < n; ++i) {
            const ExprId f = simp(pool.mul({w[i][k], inv}), pool);
            res.l.data[i * n + k] = f;
            for (std::size_t j = k; j < m; ++j) {
                ExprId t = simp(pool.mul({f, w[k][j]}), pool);
                ExprId b = simp(pool.mul({m1, t}), pool);
                w[i][j] = simp(pool.add({w[i][j], b}), pool);
            }
        }
    }
    return res;
}

std::expected<LuResult, LinearAlgebraError> Matrix::lu(const Matrix& m, const ExprPool& pool) {
    return matrix::lu(m, pool);
}

// Gram–Schmidt column by column. Each coefficient is taken against v as already reduced by the
// earlier columns of q, and goes into r above the diagonal; the length of what remains goes on the
// diagonal.
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> qr(const Matrix& a, const ExprPool& pool) {
    const std::size_t m = a.rows, n = a.cols;
    const ExprId zero = pool.integer(0);
    if (n == 0) {
        Matrix q;
        q.rows = m;
        return std::pair{q, Matrix{}};
    }
    Matrix r = Matrix::zeros(n, n, pool);
    std::vector<Matrix> qs;
    for (std::size_t j = 0; j < n; ++j) {
        Matrix v = column_of(a.column(j));
        for (std::size_t k = 0; k < j; ++k) {
            std::vector<ExprId> terms;
            for (std::size_t i = 0; i < m; ++i) terms.push_back(simp(pool.mul({qs[k].data[i], v.data[i]}), pool));
            const ExprId c = simp(pool.add(std::move(terms)), pool);
            r.data[k * n + j] = c;
            auto d = Matrix::sub(v, Matrix::scalar_mul(qs[k], c, pool), pool);
            if (!d) return std::unexpected(LinearAlgebraError::nullspace_failed());
            v = std::move(*d);
        }
        std::vector<ExprId> sq;
        for (std::size_t i = 0; i < m; ++i) sq.push_back(simp(pool.mul({v.data[i], v.data[i]}), pool));
        const ExprId s = simp(pool.add(std::move(sq)), pool);
        const ExprId norm = simp(pool.func("sqrt", {s}), pool);
        // A column that depends on earlier ones reduces to zero and cannot be normalised. It gets
        // a zero column in q and a zero on the diagonal of r, which keeps the product equal to a
        // and the later indices aligned.
        if (is_zero_entry(pool, norm)) {
            r.data[j * n + j] = zero;
            qs.push_back(Matrix::zeros(m, 1, pool));
        } else {
            r.data[j * n + j] = norm;
            qs.push_back(Matrix::scalar_mul(v, inv_of(norm, pool), pool));
        }
    }
    auto q = Matrix::from_columns(qs);
    if (!q) return std::unexpected(LinearAlgebraError::nullspace_failed());
    return std::pair{std::move(*q), std::move(r)};
}

std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> Matrix::qr(const Matrix& m, const ExprPool& pool) {
    return matrix::qr(m, pool);
}

// The root only if v is a perfect square. mpz_sqrt rounds down, so squaring back decides it: 49
// gives 7, while 50 also gives 7 but 7·7 is not 50.
std::optional<mpz_class> exact_integer_sqrt(const mpz_class& v) {
    if (v < 0) return std::nullopt;
    if (v == 0) return mpz_class(0);
    mpz_class r;
    mpz_sqrt(r.get_mpz_t(), v.get_mpz_t());
    if (r * r == v) return r;
    return std::nullopt;
}

std::expected<Matrix, LinearAlgebraError> cholesky(const Matrix& a, const ExprPool& pool) {
    if (!a.is_square()) return std::unexpected(LinearAlgebraError::not_square());
    const std::size_t n = a.rows;
    if (auto g = Matrix::to_rational_grid(a, pool)) {
        const RationalGrid& A = *g;
        // The factorisation reads only the lower triangle; a matrix that is
        // not symmetric has no such factor.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (A[i][j] != A[j][i]) return std::unexpected(LinearAlgebraError::not_positive_definite());
        RationalGrid L(n, std::vector<mpq_class>(n));
        // Rows are filled from the top and each from the left, so every L[i][k], L[j][k] and
        // L[j][j] read here is already final.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j <= i; ++j) {
                mpq_class s = 0;
                for (std::size_t k = 0; k < j; ++k) s += L[i][k] * L[j][k];
                if (j < i) {
                    if (L[j][j] == 0) return std::unexpected(LinearAlgebraError::not_positive_definite());
                    L[i][j] = (A[i][j] - s) / L[j][j];
                } else {
                    mpq_class d = A[i][i] - s;
                    if (d <= 0) return std::unexpected(LinearAlgebraError::not_positive_definite());
                    // A fraction in lowest terms is the square of a rational exactly when its
                    // numerator and denominator both are squares: 9/4 gives 3/2.
                    auto rn = exact_integer_sqrt(d.get_num());
                    auto rd = exact_integer_sqrt(d.get_den());
                    if (!rn || !rd) return std::unexpected(LinearAlgebraError::not_positive_definite());
                    L[i][i] = mpq_class(*rn, *rd);
                    L[i][i].canonicalize();
                }
            }
        return from_grid(L, n, pool);
    }
    const ExprId m1 = pool.integer(-1);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (!is_zero_entry(pool, simp(pool.add({a.at(i, j), pool.mul({m1, a.at(j, i)})}), pool)))
                return std::unexpected(LinearAlgebraError::not_positive_definite());
    Matrix L = Matrix::zeros(n, n, pool);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            ExprId s = pool.integer(0);
            for (std::size_t k = 0; k < j; ++k) s = simp(pool.add({s, pool.mul({L.at(i, k), L.at(j, k)})}), pool);
            const ExprId t = simp(pool.add({a.at(i, j), pool.mul({m1, s})}), pool);
            if (j < i) L.data[i * n + j] = simp(pool.mul({t, pool.pow(L.at(j, j), m1)}), pool);
            else L.data[i * n + i] = simp(pool.func("sqrt", {t}), pool);
        }
    return L;
}

std::expected<Matrix, LinearAlgebraError> Matrix::cholesky(const Matrix& m, const ExprPool& pool) {
    return matrix::cholesky(m, pool);
}

// Returns T and J with m·T = T·J. For each eigenvalue the block sizes are read from the null space
// dimensions of the powers of N, then one chain of vectors is built per block. Columns and blocks
// are appended together, so the order of T matches that of J.
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> jordan_form(const Matrix& m, const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(LinearAlgebraError::not_square());
    const std::size_t n = m.rows;
    auto ev = eigenvals(m, pool);
    if (!ev) return std::unexpected(LinearAlgebraError::from_eigen(ev.error()));
    const auto fail = [] { return std::unexpected(LinearAlgebraError::nullspace_failed()); };
    const auto times = [&](const Matrix& a, const Matrix& b) {
        auto r = Matrix::mul(a, b, pool);
        if (!r) throw Panic("jordan_form: product of square matrices failed");
        return std::move(*r);
    };
    // The dimension of the span of the columns, by exact rank.
    const auto span_dim = [&](const std::vector<Matrix>& cols) -> std::size_t {
        auto t = Matrix::from_columns(cols);
        if (!t) return 0;
        return Matrix::rank(Matrix::simplify(*t, pool), pool).value_or(0);
    };
    const ExprId one = pool.integer(1);
    std::vector<Matrix> columns, blocks;
    for (const auto& [lambda, mult] : *ev) {
        const Matrix N = Matrix::shift(m, lambda, pool);
        std::vector<Matrix> powers{Matrix::identity(n, pool)};
        // d[k] is the dimension of the null space of N^k; N^0 is the identity, whose null space is
        // trivial, hence the leading 0.
        std::vector<std::size_t> d{0};
        for (std::size_t k = 1; k <= mult; ++k) {
            powers.push_back(times(powers.back(), N));
            d.push_back(nullspace_exact(powers.back(), pool).size());
        }
        // c[k] counts the blocks of size at least k, so c[k] − c[k+1] have size exactly k; the
        // extra slot keeps c[mult + 1] at 0. With d = 0, 2, 3, 3 the counts are 2, 1, 0, giving
        // one block of size 1 and one of size 2.
        std::vector<std::size_t> c(mult + 2, 0);
        // The values are unsigned, so a drop in dimension is turned into 0 instead of wrapping to
        // a huge count.
        for (std::size_t k = 1; k <= mult; ++k) c[k] = d[k] >= d[k - 1] ? d[k] - d[k - 1] : 0;
        std::vector<std::size_t> sizes;
        for (std::size_t k = 1; k <= mult; ++k)
            for (std::size_t t = c[k + 1]; t < c[k]; ++t) sizes.push_back(k);
        // Longest chains come first: their lower vectors also lie in the null spaces from which
        // shorter chains start, and must be in collected before those generators are chosen.
        std::stable_sort(sizes.begin(), sizes.end(), std::greater<>());
        std::vector<Matrix> collected;  // chain vectors of this eigenvalue
        for (std::size_t s : sizes) {
            const auto K = nullspace_exact(powers[s], pool);
            if (K.empty()) return fail();
            // The generator lies in ker N^s but outside ker N^(s−1) plus the
            // chains already taken, so every new chain is independent.
            std::vector<Matrix> base = s > 1 ? nullspace_exact(powers[s - 1], pool) : std::vector<Matrix>{};
            base.insert(base.end(), collected.begin(), collected.end());
            const std::size_t base_dim = span_dim(base);
            const Matrix* v = nullptr;
            for (const auto& cand : K) {
                auto with = base;
                with.push_back(cand);
                if (span_dim(with) > base_dim) {
                    // The pointer refers into K, which lives until the end of this pass, longer
                    // than its use below.
                    v = &cand;
                    break;
                }
            }
            if (v == nullptr) return fail();
            std::vector<Matrix> chain{*v};
            for (std::size_t k = 1; k < s; ++k) chain.push_back(times(N, chain.back()));
            // The chain was built from the generator down to the eigenvector. Reversed, N maps
            // each column to the one before it, which is what the ones above the diagonal of the
            // block express.
            std::reverse(chain.begin(), chain.end());
            for (auto& col : chain) {
                // The copy must be taken before the next line moves the column away.
                collected.push_back(col);
                columns.push_back(std::move(col));
            }
            Matrix b = Matrix::zeros(s, s, pool);
            for (std::size_t i = 0; i < s; ++i) {
                b.data[i * s + i] = lambda;
                if (i + 1 < s) b.data[i * s + i + 1] = one;
            }
            blocks.push_back(std::move(b));
        }
    }
    // Both checks are needed: n columns make T square, and a span of dimension n, tested below,
    // makes it invertible.
    if (columns.size() != n) return fail();
    if (n == 0) return std::pair{Matrix{}, Matrix{}};
    auto T = Matrix::from_columns(columns);
    if (!T || span_dim(columns) != n) return fail();
    return std::pair{std::move(*T), Matrix::block_diagonal(blocks, pool)};
}

std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> Matrix::jordan_form(const Matrix& m,
                                                                                 const ExprPool& pool) {
    return matrix::jordan_form(m, pool);
}

// Computes S·E·S⁻¹, where E is the exponential of the diagonal or Jordan matrix similar to m. When
// diagonalize gives no result, for whatever reason, the Jordan form is tried.
std::expected<Matrix, LinearAlgebraError> matrix_exp(const Matrix& m, const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(LinearAlgebraError::not_square());
    const std::size_t n = m.rows;
    Matrix S, E = Matrix::zeros(n, n, pool);
    if (auto pd = diagonalize(m, pool)) {
        S = std::move(pd->first);
        for (std::size_t i = 0; i < n; ++i) E.data[i * n + i] = simp(pool.func("exp", {pd->second.at(i, i)}), pool);
    } else {
        auto tj = jordan_form(m, pool);
        if (!tj) return std::unexpected(tj.error());
        S = std::move(tj->first);
        const Matrix& J = tj->second;
        const ExprId one = pool.integer(1);
        std::size_t i = 0;
        while (i < n) {
            const ExprId lambda = J.at(i, i);
            std::size_t s = 1;
            while (i + s < n && J.at(i + s - 1, i + s) == one && J.at(i + s, i + s) == lambda) ++s;
            const ExprId e = simp(pool.func("exp", {lambda}), pool);
            mpz_class fact = 1;
            for (std::size_t k = 0; k < s; ++k) {
                if (k > 0) fact *= static_cast<unsigned long>(k);
                const ExprId term = simp(pool.mul({e, pool.pow(pool.integer_big(fact), pool.integer(-1))}), pool);
                // The k-th diagonal above the main one holds e^λ/k! throughout the block; a block
                // of size 3 has the first row e^λ, e^λ, e^λ/2.
                for (std::size_t r = 0; r + k < s; ++r) E.data[(i + r) * n + i + r + k] = term;
            }
            i += s;
        }
    }
    // The inverse accepts rational entries only, so a similarity with irrational or symbolic
    // vectors ends here; that case gets its own error, apart from a singular S.
    auto inv = inverse(S, pool);
    if (!inv) {
        if (inv.error().kind == MatrixError::Kind::NonRationalEntries)
            return std::unexpected(LinearAlgebraError::entry_not_rational());
        return std::unexpected(LinearAlgebraError::singular_similarity());
    }
    auto se = Matrix::mul(S, E, pool);
    if (!se) return std::unexpected(LinearAlgebraError::nullspace_failed());
    auto r = Matrix::mul(*se, *inv, pool);
    if (!r) return std::unexpected(LinearAlgebraError::nullspace_failed());
    return std::move(*r);
}

std::expected<Matrix, LinearAlgebraError> Matrix::matrix_exp(const Matrix& m, const ExprPool& pool) {
    return matrix::matrix_exp(m, pool);
}

}  // namespace quenlith::matrix
