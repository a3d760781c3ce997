#include "matrix/smith_poly.hpp"

#include <algorithm>
#include <array>
#include <atomic>

#include <fmt/format.h>

#include "base/panic.hpp"
#include "matrix/elimination.hpp"
#include "matrix/row_major.hpp"
#include "matrix/smith_levels.hpp"
#include "simplify/engine.hpp"

namespace quenlith::matrix {

namespace {

using P = poly::QPoly;

P scaled(const P& p, const mpq_class& c) { return poly::qpoly_scale(p, c); }

P exact_div_qx(const P& a, const P& b) { return poly::qpoly_exquo(a, b); }

// Q[x] for the shared Smith levels. Without the transforms the eliminated
// rows are kept primitive, and every pivot is made monic.
struct QxRing {
    using Elem = P;
    bool with_uv;
    bool is_zero(const Elem& e) const { return e.empty(); }
    Elem one() const { return poly::qpoly_one(); }
    Elem zero() const { return P{}; }
    Elem add(const Elem& a, const Elem& b) const { return poly::qpoly_add(a, b); }
    Elem mul(const Elem& a, const Elem& b) const { return poly::qpoly_mul(a, b); }
    Elem neg(const Elem& a) const { return poly::qpoly_scale(a, mpq_class(-1)); }
    std::pair<Elem, Elem> div_rem(const Elem& b, const Elem& p) const { return poly::qpoly_divrem(b, p); }
    std::tuple<Elem, Elem, Elem> xgcd(const Elem& a, const Elem& b) const {
        auto [g, s, t] = poly::qpoly_xgcd(a, b);
        return {std::move(g), std::move(s), std::move(t)};
    }
    Elem exact_div(const Elem& a, const Elem& b) const { return exact_div_qx(a, b); }
    template <class RowOps>
    void after_row_clear(PolyRows& a, std::size_t i, std::size_t k, RowOps& U) const;
    template <class RowOps>
    void normalise_pivot(Elem& p, std::size_t k, RowOps& U) const {
        if (p.empty()) return;
        const mpq_class c = 1 / poly::qpoly_lc(p);
        if (c == 1) return;
        p = scaled(p, c);
        U.scale(k, c);
    }
};

}  // namespace

std::expected<PolyMatrix, MatrixShapeError> PolyMatrix::from_rows(PolyRows rows) {
    return dense_from_rows<PolyMatrix>(std::move(rows));
}

PolyRows PolyMatrix::to_rows() const { return dense_to_rows(*this); }

PolyMatrix PolyMatrix::transpose(const PolyMatrix& a) {
    PolyMatrix t;
    t.rows = a.cols;
    t.cols = a.rows;
    t.data.reserve(a.data.size());
    for (std::uint64_t i = 0; i < t.rows; ++i)
        for (std::uint64_t j = 0; j < t.cols; ++j) t.data.push_back(a.at(j, i));
    return t;
}

std::expected<PolyMatrix, MatrixShapeError> PolyMatrix::mul(const PolyMatrix& a, const PolyMatrix& b) {
    if (a.cols != b.rows) return std::unexpected(MatrixShapeError::incompatible_multiply(a.cols, b.rows));
    PolyMatrix r;
    r.rows = a.rows;
    r.cols = b.cols;
    r.data.resize(r.rows * r.cols);
    for (std::uint64_t i = 0; i < r.rows; ++i)
        for (std::uint64_t j = 0; j < r.cols; ++j) {
            P s;
            for (std::uint64_t t = 0; t < a.cols; ++t) s = poly::qpoly_add(s, poly::qpoly_mul(a.at(i, t), b.at(t, j)));
            r.data[i * r.cols + j] = std::move(s);
        }
    return r;
}

PolyRows identity_rows(std::size_t k) { return identity_rows(k, P{}, poly::qpoly_one()); }

PolyRows identity_rows(std::size_t k, const poly::QPoly& zero, const poly::QPoly& one) {
    PolyRows out(k, std::vector<P>(k, zero));
    for (std::size_t i = 0; i < k; ++i) out[i][i] = one;
    return out;
}

void combine_rows_qx(PolyRows& a, std::size_t i, std::size_t k, const poly::QPoly& alpha, const poly::QPoly& beta,
                     const poly::QPoly& gamma, const poly::QPoly& delta) {
    if (a.empty()) return;
    combine_rows_from(QxRing{true}, a, i, k, {alpha, beta, gamma, delta}, 0);
}

void combine_columns_qx(PolyRows& a, std::size_t i, std::size_t k, const poly::QPoly& alpha, const poly::QPoly& beta,
                        const poly::QPoly& gamma, const poly::QPoly& delta) {
    combine_columns_from(QxRing{true}, a, i, k, {alpha, beta, gamma, delta}, 0);
}

PolyRows row_list_product(const PolyRows& l, const PolyRows& r) {
    const std::size_t k = l.size();
    PolyRows out(k, std::vector<P>(k));
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t t = 0; t < k; ++t) {
            if (l[i][t].empty()) continue;
            for (std::size_t j = 0; j < k; ++j)
                out[i][j] = poly::qpoly_add(out[i][j], poly::qpoly_mul(l[i][t], r[t][j]));
        }
    return out;
}

// Each level k clears row k and column k of the trailing block and then
// works on the block below and to the right of it. A level's row and column
// operations act on the trailing rows of U and columns of V, which is what
// the product with diag(1, U′) and diag(1, V′) of a recursion on the block
// would do; the divisibility fix-up and the moving of a zero pivot to the
// end, which follow a level's recursion, run afterwards from the last level
// back to the first, so the order of operations is that of the recursion
// without its depth.
namespace {

// U (when asked for) with its inverse (when asked for): each row operation E
// on U is matched by the column operation E⁻¹ on the inverse, so that U⁻¹ is
// had without inverting a polynomial matrix.
struct RowTransform {
    PolyRows* u;
    PolyRows* inv;

    void swap(std::size_t i, std::size_t k) {
        if (u) std::swap((*u)[i], (*u)[k]);
        if (inv) swap_columns(*inv, i, k);
    }
    void combine(std::size_t i, std::size_t k, const std::array<P, 4>& op) {
        const P &alpha = op[0], &beta = op[1], &gamma = op[2], &delta = op[3];
        if (u) combine_rows_qx(*u, i, k, alpha, beta, gamma, delta);
        if (!inv) return;
        const P det = poly::qpoly_sub(poly::qpoly_mul(alpha, delta), poly::qpoly_mul(beta, gamma));
        if (poly::qpoly_degree(det) != 0) throw Panic("smith_normal_form_qx: a row operation is not invertible");
        const mpq_class r = 1 / poly::qpoly_lc(det);
        combine_columns_qx(*inv, i, k, scaled(delta, r), scaled(gamma, -r), scaled(beta, -r), scaled(alpha, r));
    }
    void scale(std::size_t k, const mpq_class& c) {
        if (u)
            for (auto& e : (*u)[k]) e = scaled(e, c);
        if (!inv) return;
        const mpq_class r = 1 / c;
        for (auto& row : *inv) row[k] = scaled(row[k], r);
    }
    void move_to_end(std::size_t k) {
        if (u) rotate_to_end(*u, k);
        if (inv)
            for (auto& row : *inv) rotate_to_end(row, k);
    }
};

struct ColTransform {
    PolyRows* v;

    void swap(std::size_t i, std::size_t k) {
        if (v) swap_columns(*v, i, k);
    }
    void combine(std::size_t i, std::size_t k, const std::array<P, 4>& op) {
        if (v) combine_columns_qx(*v, i, k, op[0], op[1], op[2], op[3]);
    }
    void move_to_end(std::size_t k) {
        if (v)
            for (auto& r : *v) rotate_to_end(r, k);
    }
};

// The constant that makes entries [from, end) of a row integral polynomials
// with coprime coefficients. Without it the cross multiplications of the
// elimination let the coefficients grow from level to level; a constant row
// factor is a unimodular operation and leaves the Smith form as it is.
mpq_class primitive_scale(const std::vector<P>& row, std::size_t from) {
    mpz_class l = 1, g = 0;
    for (std::size_t j = from; j < row.size(); ++j)
        for (const mpq_class& c : row[j]) {
            mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
            mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_num_mpz_t());
        }
    if (g == 0) return 1;
    mpq_class r(l, g);
    r.canonicalize();
    return r;
}

template <class RowOps>
void QxRing::after_row_clear(PolyRows& a, std::size_t i, std::size_t k, RowOps& U) const {
    if (with_uv) return;
    const mpq_class c = primitive_scale(a[i], k);
    if (c == 1) return;
    for (std::size_t j = k; j < a[i].size(); ++j) a[i][j] = scaled(a[i][j], c);
    U.scale(i, c);
}

// The transforms cost more than the elimination of A itself; callers that
// only read the diagonal (and possibly U⁻¹) leave them out, and then the
// eliminated rows are also kept primitive.
SmithQx smith_qx(PolyRows& a, std::size_t m, std::size_t n, bool with_uv, PolyRows* u_inverse) {
    SmithQx out;
    if (with_uv) {
        out.u = identity_rows(m);
        out.v = identity_rows(n);
    }
    if (u_inverse) *u_inverse = identity_rows(m);
    RowTransform U{with_uv ? &out.u : nullptr, u_inverse};
    ColTransform V{with_uv ? &out.v : nullptr};
    smith_levels(QxRing{with_uv}, a, m, n, U, V, out.diagonal);
    return out;
}

}  // namespace

SmithQx smith_normal_form_qx(PolyRows& a, std::size_t m, std::size_t n) { return smith_qx(a, m, n, true, nullptr); }

std::tuple<PolyMatrix, PolyMatrix, PolyMatrix> smith_decomposition_qx(const PolyMatrix& a) {
    const std::size_t m = a.rows, n = a.cols;
    auto build = [](PolyRows r) {
        auto pm = PolyMatrix::from_rows(std::move(r));
        if (!pm) throw Panic("smith_decomposition_qx: a rectangular row list was refused");
        return std::move(*pm);
    };
    if (m == 0) {
        PolyMatrix s;
        s.cols = n;
        PolyMatrix v = build(identity_rows(n));
        v.rows = v.cols = n;
        return {std::move(s), PolyMatrix{}, std::move(v)};
    }
    if (n == 0) {
        PolyMatrix s;
        s.rows = m;
        return {std::move(s), build(identity_rows(m)), PolyMatrix{}};
    }
    PolyRows rows = a.to_rows();
    SmithQx r = smith_normal_form_qx(rows, m, n);
    PolyRows s(m, std::vector<P>(n));
    for (std::size_t i = 0; i < std::min({m, n, r.diagonal.size()}); ++i) s[i][i] = std::move(r.diagonal[i]);
    return {build(std::move(s)), build(std::move(r.u)), build(std::move(r.v))};
}

std::pair<PolyMatrix, PolyMatrix> column_hermite_form_qx(const PolyMatrix& a0) {
    const std::size_t X = a0.rows, Y = a0.cols;
    auto build = [](PolyRows r, std::size_t rows, std::size_t cols) {
        auto pm = PolyMatrix::from_rows(std::move(r));
        if (!pm) throw Panic("column_hermite_form_qx: a rectangular row list was refused");
        pm->rows = rows;
        pm->cols = cols;
        return std::move(*pm);
    };
    if (X == 0 || Y == 0) {
        PolyMatrix h;
        h.rows = X;
        h.cols = Y;
        return {std::move(h), build(identity_rows(Y), Y, Y)};
    }
    PolyRows A = a0.to_rows();
    PolyRows T = identity_rows(Y);
    const P one = poly::qpoly_one();
    const P zero{};
    std::size_t k = Y;
    std::size_t r = X - 1;
    while (k > 0) {
        const std::size_t p = k - 1;
        for (std::size_t c = p; c-- > 0;) {
            if (A[r][c].empty()) continue;
            const P b = A[r][c];
            const P& piv = A[r][p];
            auto [g, s, t] = poly::qpoly_xgcd(piv, b);
            if (!piv.empty() && poly::qpoly_divrem(b, piv).second.empty()) {
                s = poly::qpoly_constant(1 / poly::qpoly_lc(piv));
                t = P{};
            }
            const P u = exact_div_qx(piv, g), w = exact_div_qx(b, g);
            const P mw = poly::qpoly_scale(w, mpq_class(-1));
            combine_columns_qx(A, p, c, s, t, mw, u);
            combine_columns_qx(T, p, c, s, t, mw, u);
        }
        if (!A[r][p].empty()) {
            if (poly::qpoly_lc(A[r][p]) < 0) {
                for (auto& row : A) row[p] = poly::qpoly_scale(row[p], mpq_class(-1));
                for (auto& row : T) row[p] = poly::qpoly_scale(row[p], mpq_class(-1));
            }
            for (std::size_t c = p + 1; c < Y; ++c) {
                const P q = poly::qpoly_divrem(A[r][c], A[r][p]).first;
                const P mq = poly::qpoly_scale(q, mpq_class(-1));
                combine_columns_qx(A, c, p, one, mq, zero, one);
                combine_columns_qx(T, c, p, one, mq, zero, one);
            }
            --k;
        }
        if (r == 0) break;
        --r;
    }
    return {build(std::move(A), X, Y), build(std::move(T), Y, Y)};
}

std::pair<PolyMatrix, PolyMatrix> row_hermite_form_qx(const PolyMatrix& m) {
    auto [h, t] = column_hermite_form_qx(PolyMatrix::transpose(m));
    return {PolyMatrix::transpose(h), PolyMatrix::transpose(t)};
}

std::expected<poly::QPoly, LinearAlgebraError> entry_to_ratunipoly(ExprId id, const ExprPool& pool) {
    auto v = rational_value(pool, id);
    if (!v) return std::unexpected(LinearAlgebraError::entry_not_rational());
    return poly::qpoly_constant(std::move(*v));
}

namespace {

std::atomic<std::uint64_t> g_frobenius_counter{0};

using QVec = std::vector<mpq_class>;

QVec mat_vec(const RationalGrid& m, const QVec& v) {
    QVec w(v.size());
    mpq_class t;
    for (std::size_t i = 0; i < v.size(); ++i)
        for (std::size_t j = 0; j < v.size(); ++j) {
            if (v[j] == 0 || m[i][j] == 0) continue;
            t = m[i][j] * v[j];
            w[i] += t;
        }
    return w;
}

// An echelon basis of the span of the columns collected so far: every kept
// vector has a pivot position where the vectors after it are zero.
struct Span {
    std::vector<QVec> basis;
    std::vector<std::size_t> pivots;

    // False, leaving the span as it was, when v lies in it.
    bool add(QVec v) {
        for (std::size_t b = 0; b < basis.size(); ++b) {
            const std::size_t p = pivots[b];
            if (v[p] == 0) continue;
            const mpq_class f = v[p] / basis[b][p];
            for (std::size_t i = 0; i < v.size(); ++i)
                if (basis[b][i] != 0) v[i] -= f * basis[b][i];
        }
        std::size_t p = 0;
        while (p < v.size() && v[p] == 0) ++p;
        if (p == v.size()) return false;
        basis.push_back(std::move(v));
        pivots.push_back(p);
        return true;
    }
};

QVec unit(std::size_t n, std::size_t i) {
    QVec v(n);
    v[i] = 1;
    return v;
}

// The Krylov vectors v, Mv, …, M^(d−1)v of a candidate for the invariant
// factor f of degree d, when they are independent of the collected columns
// and f(M)·v = 0, so that they span a cyclic block on which M acts as the
// companion matrix of f; nothing otherwise.
std::optional<std::vector<QVec>> krylov_block(const RationalGrid& m, const QVec& v, const poly::QPoly& f,
                                              Span& span) {
    const std::size_t d = static_cast<std::size_t>(poly::qpoly_degree(f));
    Span trial = span;
    std::vector<QVec> k{v};
    if (!trial.add(v)) return std::nullopt;
    for (std::size_t s = 1; s < d; ++s) {
        QVec w = mat_vec(m, k.back());
        if (!trial.add(w)) return std::nullopt;
        k.push_back(std::move(w));
    }
    QVec fv = mat_vec(m, k.back());
    for (std::size_t s = 0; s < d; ++s)
        for (std::size_t i = 0; i < fv.size(); ++i) fv[i] += f[s] * k[s][i];
    if (std::any_of(fv.begin(), fv.end(), [](const mpq_class& q) { return q != 0; })) return std::nullopt;
    span = std::move(trial);
    return k;
}

}  // namespace

std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> rational_canonical_form(const Matrix& m,
                                                                                    const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(LinearAlgebraError::not_square());
    const std::uint64_t tag = g_frobenius_counter.fetch_add(1);
    (void)pool.internal_symbol(fmt::format("frobenius_lambda_{}", tag), kernel::Domain::Complex);
    const std::size_t n = m.rows;
    if (n > kMaxCanonicalFormDim) return std::unexpected(LinearAlgebraError::canonical_form_too_large(n));
    RationalGrid q(n, QVec(n));
    PolyRows ch(n, std::vector<P>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            auto e = entry_to_ratunipoly(m.at(i, j), pool);
            if (!e) return std::unexpected(e.error());
            if (!e->empty()) {
                q[i][j] = (*e)[0];
                if (mpz_sizeinbase(q[i][j].get_num_mpz_t(), 2) > kMaxCanonicalFormEntryBits ||
                    mpz_sizeinbase(q[i][j].get_den_mpz_t(), 2) > kMaxCanonicalFormEntryBits)
                    return std::unexpected(LinearAlgebraError::canonical_form_too_large(n));
            }
            ch[i][j] = i == j ? poly::qpoly_sub(poly::QPoly{0, 1}, *e) : poly::qpoly_scale(*e, mpq_class(-1));
        }
    if (!PolyMatrix::from_rows(ch)) return std::unexpected(LinearAlgebraError::non_rational_entries());
    PolyRows ch_copy = ch;
    SmithQx smith = smith_qx(ch, n, n, false, nullptr);
    std::vector<P> factors;
    std::vector<std::size_t> positions;
    for (std::size_t k = 0; k < n; ++k)
        if (poly::qpoly_degree(smith.diagonal[k]) >= 1) {
            factors.push_back(smith.diagonal[k]);
            positions.push_back(k);
        }
    if (factors.empty()) return std::unexpected(LinearAlgebraError::non_rational_entries());

    const ExprId zero = pool.integer(0), one = pool.integer(1), minus_one = pool.integer(-1);
    std::vector<Matrix> blocks;
    for (const P& f : factors) {
        const std::size_t d = static_cast<std::size_t>(poly::qpoly_degree(f));
        Matrix b;
        b.rows = b.cols = d;
        b.data.assign(d * d, zero);
        for (std::size_t i = 1; i < d; ++i) b.data[i * d + i - 1] = one;
        for (std::size_t i = 0; i < d; ++i) {
            const mpq_class& c = f[i];
            const ExprId ci = pool.number(c);
            b.data[i * d + d - 1] = simplify::simplify(pool.mul({minus_one, ci}), pool).value;
        }
        blocks.push_back(std::move(b));
    }
    Matrix C = Matrix::block_diagonal(blocks, pool);

    // Small Krylov vectors first, from unit columns and sums of two; every
    // one is a candidate for every factor, since a block found for an
    // earlier factor may use up the span a low unit column would give.
    std::vector<QVec> collected;
    {
        Span span;
        for (const P& f : factors) {
            std::optional<std::vector<QVec>> found;
            for (std::size_t k = 0; k < n && !found; ++k) found = krylov_block(q, unit(n, k), f, span);
            if (poly::qpoly_degree(f) >= 2)
                for (std::size_t i = 0; i < n && !found; ++i)
                    for (std::size_t j = i + 1; j < n && !found; ++j) {
                        QVec v(n);
                        v[i] = 1;
                        v[j] = 1;
                        found = krylov_block(q, v, f, span);
                    }
            if (!found) {
                collected.clear();
                break;
            }
            for (auto& c : *found) collected.push_back(std::move(c));
        }
    }
    // Those candidates cannot always be combined into a basis (diag(1, 2, 3)
    // needs a vector with three non-zero entries; a first block may take an
    // eigenvector that a later block's chain runs through). The columns of
    // U⁻¹ at the invariant factors, read as vectors through x ↦ M, generate
    // a cyclic decomposition of Qⁿ under M and always give one.
    if (collected.empty()) {
        PolyRows u_inverse;
        (void)smith_qx(ch_copy, n, n, false, &u_inverse);
        Span span;
        for (std::size_t b = 0; b < factors.size(); ++b) {
            QVec v(n);
            for (std::size_t j = 0; j < n; ++j) {
                const P& p = u_inverse[j][positions[b]];
                QVec w(n);
                for (std::size_t t = p.size(); t-- > 0;) {
                    w = mat_vec(q, w);
                    w[j] += p[t];
                }
                for (std::size_t i = 0; i < n; ++i) v[i] += w[i];
            }
            auto found = krylov_block(q, v, factors[b], span);
            if (!found) return std::unexpected(LinearAlgebraError::nullspace_failed());
            for (auto& c : *found) collected.push_back(std::move(c));
        }
    }
    if (collected.size() != n) return std::unexpected(LinearAlgebraError::nullspace_failed());

    // M·P = P·C, checked on the rationals before any node is built.
    RationalGrid cq(n, QVec(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            auto v = rational_value(pool, C.at(i, j));
            if (!v) throw Panic("rational_canonical_form: a companion entry is not a number");
            cq[i][j] = std::move(*v);
        }
    for (std::size_t j = 0; j < n; ++j) {
        const QVec mp = mat_vec(q, collected[j]);
        for (std::size_t i = 0; i < n; ++i) {
            mpq_class pc = 0;
            for (std::size_t t = 0; t < n; ++t)
                if (cq[t][j] != 0) pc += collected[t][i] * cq[t][j];
            if (pc != mp[i]) return std::unexpected(LinearAlgebraError::nullspace_failed());
        }
    }
    std::vector<Matrix> cols;
    for (const QVec& c : collected) {
        Matrix col;
        col.rows = n;
        col.cols = 1;
        for (const mpq_class& x : c) col.data.push_back(pool.number(x));
        cols.push_back(std::move(col));
    }
    auto Pm = Matrix::from_columns(cols);
    if (!Pm) return std::unexpected(LinearAlgebraError::nullspace_failed());
    return std::pair{std::move(*Pm), std::move(C)};
}

std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> Matrix::rational_canonical_form(const Matrix& m,
                                                                                            const ExprPool& pool) {
    return matrix::rational_canonical_form(m, pool);
}

}  // namespace quenlith::matrix
