/*
 * Reduces an integer matrix to diagonal form and records the row and column operations used. The
 * elimination is the template smith_levels; ZRing gives it integer arithmetic, and ZRowOps and
 * ZColOps apply its steps to two transforms that start as identities. smith_step runs it,
 * smith_normal_form_z lays the diagonal out as a matrix, and smith_normal_form adds the size check
 * and the empty case for IntMatrix callers.
 */
#include "matrix/smith.hpp"

#include <algorithm>
#include <array>

#include "base/panic.hpp"
#include "matrix/smith_levels.hpp"

namespace quenlith::matrix {

namespace {

IntRows identity_z(std::size_t n) {
    IntRows r(n, std::vector<mpz_class>(n));
    for (std::size_t i = 0; i < n; ++i) r[i][i] = 1;
    return r;
}

struct Gcdext {
    mpz_class g, s, t;
};

// Finds g = s·a + t·b with g the nonnegative greatest common divisor: for 6 and 4, g = 2 with s =
// 1 and t = −1.
Gcdext gcdext(const mpz_class& a, const mpz_class& b) {
    Gcdext r;
    mpz_gcdext(r.g.get_mpz_t(), r.s.get_mpz_t(), r.t.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    return r;
}

}  // namespace

mpz_class exact_quotient(const mpz_class& a, const mpz_class& b) {
    if (b == 0) throw Panic("division by zero in Smith step");
    mpz_class q, r;
    // The remainder serves only as proof of exactness: 12 by −4 gives −3, while 7 by 2 leaves 1
    // and panics, as rounding would silently corrupt the result.
    mpz_fdiv_qr(q.get_mpz_t(), r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    if (r != 0) throw Panic("exact quotient required in Smith step");
    return q;
}

namespace {

struct ZRing {
    using Elem = mpz_class;
    bool is_zero(const Elem& e) const { return e == 0; }
    Elem one() const { return 1; }
    Elem zero() const { return 0; }
    Elem add(const Elem& a, const Elem& b) const { return a + b; }
    Elem mul(const Elem& a, const Elem& b) const { return a * b; }
    Elem neg(const Elem& a) const { return -a; }
    std::pair<Elem, Elem> div_rem(const Elem& b, const Elem& p) const {
        mpz_class q, r;
        // Floor division gives the remainder the divisor's sign and a smaller absolute value: −7
        // by 2 gives quotient −4 and remainder 1. A zero p must not reach this line.
        mpz_fdiv_qr(q.get_mpz_t(), r.get_mpz_t(), b.get_mpz_t(), p.get_mpz_t());
        return {std::move(q), std::move(r)};
    }
    std::tuple<Elem, Elem, Elem> xgcd(const Elem& a, const Elem& b) const {
        Gcdext e = gcdext(a, b);
        return {std::move(e.g), std::move(e.s), std::move(e.t)};
    }
    Elem exact_div(const Elem& a, const Elem& b) const { return exact_quotient(a, b); }
    template <class RowOps>
    void after_row_clear(IntRows&, std::size_t, std::size_t, RowOps&) const {}
    // Makes the pivot nonnegative. Negating the pivot must go with negating row k of the
    // transform, or the two would no longer match.
    template <class RowOps>
    void normalise_pivot(Elem& p, std::size_t k, RowOps& U) const {
        if (p >= 0) return;
        p = -p;
        U.negate(k);
    }
};

struct ZRowOps {
    // A reference, so the operations change the caller's matrix directly and it must outlive this
    // object.
    IntRows& u;
    void swap(std::size_t i, std::size_t k) { std::swap(u[i], u[k]); }
    void combine(std::size_t i, std::size_t k, const std::array<mpz_class, 4>& op) {
        combine_rows(u, i, k, op[0], op[1], op[2], op[3]);
    }
    void move_to_end(std::size_t k) { rotate_to_end(u, k); }
    void negate(std::size_t k) {
        for (auto& e : u[k]) e = -e;
    }
};

struct ZColOps {
    IntRows& v;
    void swap(std::size_t i, std::size_t k) { swap_columns(v, i, k); }
    void combine(std::size_t i, std::size_t k, const std::array<mpz_class, 4>& op) {
        combine_cols(v, i, k, op[0], op[1], op[2], op[3]);
    }
    void move_to_end(std::size_t k) {
        // The matrix is a list of rows, so moving one column to the end means rotating every row.
        for (auto& row : v) rotate_to_end(row, k);
    }
};

}  // namespace

void combine_rows(IntRows& a, std::size_t r1, std::size_t r2, const mpz_class& x, const mpz_class& y,
                  const mpz_class& z, const mpz_class& w) {
    combine_rows_from(ZRing{}, a, r1, r2, {x, y, z, w}, 0);
}

void combine_cols(IntRows& a, std::size_t c1, std::size_t c2, const mpz_class& x, const mpz_class& y,
                  const mpz_class& z, const mpz_class& w) {
    combine_columns_from(ZRing{}, a, c1, c2, {x, y, z, w}, 0);
}

SmithZ smith_step(IntRows a, std::size_t m, std::size_t n) {
    SmithZ out{{}, identity_z(m), identity_z(n)};
    // U and V write straight into out, so its transforms are complete once smith_levels returns.
    ZRowOps U{out.u};
    ZColOps V{out.v};
    smith_levels(ZRing{}, a, m, n, U, V, out.diagonal);
    return out;
}

std::tuple<IntRows, IntRows, IntRows> smith_normal_form_z(IntRows a) {
    // The width is read from the first row, so the rows must have equal lengths; no rows give
    // width zero.
    const std::size_t m = a.size(), n = m == 0 ? 0 : a[0].size();
    SmithZ s = smith_step(std::move(a), m, n);
    IntRows d(m, std::vector<mpz_class>(n));
    // Reads min(m, n) diagonal values, so smith_step must supply that many, zeros included.
    for (std::size_t i = 0; i < std::min(m, n); ++i) d[i][i] = std::move(s.diagonal[i]);
    return {std::move(d), std::move(s.u), std::move(s.v)};
}

std::expected<std::tuple<IntMatrix, IntMatrix, IntMatrix>, MatrixShapeError> smith_normal_form(const IntMatrix& a) {
    if (auto ok = check_int_normal_form_size(a); !ok) return std::unexpected(ok.error());
    // A list of rows can't carry the width of a matrix without rows, so this case is settled
    // before the conversion: a 0 × 3 input keeps its shape and gets transforms of order 0 and 3.
    if (a.rows == 0 || a.cols == 0) {
        IntMatrix d;
        d.rows = a.rows;
        d.cols = a.cols;
        return std::tuple{std::move(d), IntMatrix::identity(a.rows), IntMatrix::identity(a.cols)};
    }
    auto [d, u, v] = smith_normal_form_z(a.to_rows());
    auto D = IntMatrix::from_rows(std::move(d));
    if (!D) return std::unexpected(D.error());
    auto U = IntMatrix::from_rows(std::move(u));
    if (!U) return std::unexpected(U.error());
    auto V = IntMatrix::from_rows(std::move(v));
    if (!V) return std::unexpected(V.error());
    return std::tuple{std::move(*D), std::move(*U), std::move(*V)};
}

}  // namespace quenlith::matrix
