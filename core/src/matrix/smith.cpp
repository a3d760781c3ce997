#include "matrix/smith.hpp"

#include <algorithm>
#include <array>

#include "base/panic.hpp"

namespace quenlith::matrix {

namespace {

IntRows identity_z(std::size_t n) {
    IntRows r(n, std::vector<mpz_class>(n));
    for (std::size_t i = 0; i < n; ++i) r[i][i] = 1;
    return r;
}

template <class T>
void rotate_to_end(std::vector<T>& v, std::size_t k) {
    std::rotate(v.begin() + static_cast<std::ptrdiff_t>(k), v.begin() + static_cast<std::ptrdiff_t>(k) + 1, v.end());
}

void swap_cols(IntRows& a, std::size_t i, std::size_t j) {
    for (auto& r : a) std::swap(r[i], r[j]);
}

struct Gcdext {
    mpz_class g, s, t;
};

Gcdext gcdext(const mpz_class& a, const mpz_class& b) {
    Gcdext r;
    mpz_gcdext(r.g.get_mpz_t(), r.s.get_mpz_t(), r.t.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    return r;
}

}  // namespace

namespace {

// The operation on the pivot line and line b that clears b: a subtraction
// of a multiple when the pivot p divides b, otherwise the gcd combination,
// which leaves the gcd as the new pivot (and in p).
std::array<mpz_class, 4> clearing_step(mpz_class& p, const mpz_class& b) {
    mpz_class q, r;
    mpz_fdiv_qr(q.get_mpz_t(), r.get_mpz_t(), b.get_mpz_t(), p.get_mpz_t());
    if (r == 0) return {1, 0, -q, 1};
    Gcdext e = gcdext(p, b);
    std::array<mpz_class, 4> op{e.s, e.t, exact_quotient(b, e.g), -exact_quotient(p, e.g)};
    p = std::move(e.g);
    return op;
}

}  // namespace

void combine_rows(IntRows& a, std::size_t r1, std::size_t r2, const mpz_class& x, const mpz_class& y,
                  const mpz_class& z, const mpz_class& w) {
    if (a.empty()) return;
    mpz_class p, q;
    for (std::size_t c = 0; c < a[r1].size(); ++c) {
        p = x * a[r1][c] + y * a[r2][c];
        q = z * a[r1][c] + w * a[r2][c];
        a[r1][c].swap(p);
        a[r2][c].swap(q);
    }
}

void combine_cols(IntRows& a, std::size_t c1, std::size_t c2, const mpz_class& x, const mpz_class& y,
                  const mpz_class& z, const mpz_class& w) {
    mpz_class p, q;
    for (auto& r : a) {
        p = x * r[c1] + y * r[c2];
        q = z * r[c1] + w * r[c2];
        r[c1].swap(p);
        r[c2].swap(q);
    }
}

mpz_class exact_quotient(const mpz_class& a, const mpz_class& b) {
    if (b == 0) throw Panic("division by zero in Smith step");
    mpz_class q, r;
    mpz_fdiv_qr(q.get_mpz_t(), r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    if (r != 0) throw Panic("exact quotient required in Smith step");
    return q;
}

// Level k clears row k and column k of the trailing block, its operations
// acting on the trailing rows of U and columns of V as the embedded
// transforms diag(1, U′), diag(1, V′) of a recursion on that block would.
// What follows a level's recursion — the divisibility fix-up and the moving
// of a zero pivot to the end — runs afterwards from the last level back to
// the first, in the recursion's order but without its depth.
SmithZ smith_step(IntRows a, std::size_t m, std::size_t n) {
    SmithZ out{{}, identity_z(m), identity_z(n)};
    IntRows& U = out.u;
    IntRows& V = out.v;
    const std::size_t levels = std::min(m, n);
    std::vector<mpz_class>& d = out.diagonal;
    d.resize(levels);
    const mpz_class one = 1, zero = 0;
    for (std::size_t k = 0; k < levels; ++k) {
        std::size_t i0 = k;
        while (i0 < m && a[i0][k] == 0) ++i0;
        if (i0 < m) {
            if (i0 != k) {
                std::swap(a[k], a[i0]);
                std::swap(U[k], U[i0]);
            }
        } else {
            std::size_t j0 = k;
            while (j0 < n && a[k][j0] == 0) ++j0;
            if (j0 < n && j0 != k) {
                swap_cols(a, k, j0);
                swap_cols(V, k, j0);
            }
        }
        for (;;) {
            bool clear = true;
            for (std::size_t i = k + 1; i < m && clear; ++i) clear = a[i][k] == 0;
            for (std::size_t j = k + 1; j < n && clear; ++j) clear = a[k][j] == 0;
            if (clear || a[k][k] == 0) break;
            mpz_class p = a[k][k];
            for (std::size_t i = k + 1; i < m; ++i) {
                if (a[i][k] == 0) continue;
                const auto [x, y, z, w] = clearing_step(p, a[i][k]);
                combine_rows(a, k, i, x, y, z, w);
                combine_rows(U, k, i, x, y, z, w);
            }
            if (n < 2 || a[k][k] == 0) continue;
            p = a[k][k];
            for (std::size_t j = k + 1; j < n; ++j) {
                if (a[k][j] == 0) continue;
                const auto [x, y, z, w] = clearing_step(p, a[k][j]);
                combine_cols(a, k, j, x, y, z, w);
                combine_cols(V, k, j, x, y, z, w);
            }
        }
        if (a[k][k] < 0) {
            a[k][k] = -a[k][k];
            for (auto& e : U[k]) e = -e;
        }
        d[k] = a[k][k];
    }
    for (std::size_t k = levels; k-- > 0;) {
        if (d[k] == 0) {
            if (m > 1) rotate_to_end(U, k);
            if (n > 1)
                for (auto& row : V) rotate_to_end(row, k);
            rotate_to_end(d, k);
            continue;
        }
        for (std::size_t i = k + 1; i < levels; ++i) {
            const mpz_class a0 = d[i - 1], b0 = d[i];
            if (b0 == 0 || mpz_divisible_p(b0.get_mpz_t(), a0.get_mpz_t())) break;
            const Gcdext e = gcdext(a0, b0);
            const mpz_class ag = exact_quotient(a0, e.g), bg = exact_quotient(b0, e.g);
            combine_rows(U, i - 1, i, one, zero, e.s, one);
            combine_rows(U, i - 1, i, one, -ag, zero, one);
            combine_rows(U, i - 1, i, zero, one, -one, zero);
            combine_cols(V, i - 1, i, one, e.t, zero, one);
            combine_cols(V, i - 1, i, one, zero, -bg, one);
            d[i - 1] = e.g;
            d[i] = b0 * ag;
        }
    }
    return out;
}

std::tuple<IntRows, IntRows, IntRows> smith_normal_form_z(IntRows a) {
    const std::size_t m = a.size(), n = m == 0 ? 0 : a[0].size();
    SmithZ s = smith_step(std::move(a), m, n);
    IntRows d(m, std::vector<mpz_class>(n));
    for (std::size_t i = 0; i < std::min(m, n); ++i) d[i][i] = std::move(s.diagonal[i]);
    return {std::move(d), std::move(s.u), std::move(s.v)};
}

std::expected<std::tuple<IntMatrix, IntMatrix, IntMatrix>, MatrixShapeError> smith_normal_form(const IntMatrix& a) {
    if (auto ok = check_int_normal_form_size(a); !ok) return std::unexpected(ok.error());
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
