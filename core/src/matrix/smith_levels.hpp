#pragma once

// The Smith form's elimination, written once for the Euclidean rings it runs
// over (the integers and Q[x]).
//
// Each level k clears row k and column k of the trailing block and then
// works on the block below and to the right of it. A level's row and column
// operations act on the trailing rows of U and columns of V, which is what
// the product with diag(1, U′) and diag(1, V′) of a recursion on the block
// would do; the divisibility fix-up and the moving of a zero pivot to the
// end, which follow a level's recursion, run afterwards from the last level
// back to the first, so the order of operations is that of the recursion
// without its depth.

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace quenlith::matrix {

template <class T>
void rotate_to_end(std::vector<T>& v, std::size_t k) {
    std::rotate(v.begin() + static_cast<std::ptrdiff_t>(k), v.begin() + static_cast<std::ptrdiff_t>(k) + 1, v.end());
}

template <class T>
void swap_columns(std::vector<std::vector<T>>& a, std::size_t i, std::size_t j) {
    for (auto& r : a) std::swap(r[i], r[j]);
}

// Row i becomes α·(row i) + β·(row k) and row k γ·(row i) + δ·(row k), over the
// columns [from, end); the column form likewise over the rows [from, end).
template <class R>
void combine_rows_from(const R& ring, std::vector<std::vector<typename R::Elem>>& a, std::size_t i, std::size_t k,
                       const std::array<typename R::Elem, 4>& op, std::size_t from) {
    if (a.empty()) return;
    for (std::size_t c = from; c < a[i].size(); ++c) {
        auto x = ring.add(ring.mul(op[0], a[i][c]), ring.mul(op[1], a[k][c]));
        auto y = ring.add(ring.mul(op[2], a[i][c]), ring.mul(op[3], a[k][c]));
        a[i][c] = std::move(x);
        a[k][c] = std::move(y);
    }
}

template <class R>
void combine_columns_from(const R& ring, std::vector<std::vector<typename R::Elem>>& a, std::size_t i, std::size_t k,
                          const std::array<typename R::Elem, 4>& op, std::size_t from) {
    for (std::size_t r = from; r < a.size(); ++r) {
        auto x = ring.add(ring.mul(op[0], a[r][i]), ring.mul(op[1], a[r][k]));
        auto y = ring.add(ring.mul(op[2], a[r][i]), ring.mul(op[3], a[r][k]));
        a[r][i] = std::move(x);
        a[r][k] = std::move(y);
    }
}

// The operation on the pivot line and line b that clears b: a subtraction
// of a multiple when the pivot p divides b, otherwise the gcd combination,
// which leaves the gcd as the new pivot (and in p).
template <class R>
std::array<typename R::Elem, 4> clearing_step(const R& ring, typename R::Elem& p, const typename R::Elem& b) {
    auto [q, r] = ring.div_rem(b, p);
    if (ring.is_zero(r)) return {ring.one(), ring.zero(), ring.neg(q), ring.one()};
    auto [g, s, t] = ring.xgcd(p, b);
    std::array<typename R::Elem, 4> op{std::move(s), std::move(t), ring.exact_div(b, g),
                                        ring.neg(ring.exact_div(p, g))};
    p = std::move(g);
    return op;
}

// Runs the levels on the m×n rows `a`, recording the operations through U
// (rows: swap, combine, move_to_end) and V (columns: the same), and leaves the
// diagonal in `d`. The ring's hooks: `after_row_clear` (a unimodular scaling of
// a cleared row, or nothing) and `normalise_pivot` (the unit that makes the
// pivot canonical, applied to its row through U).
template <class R, class RowOps, class ColOps>
void smith_levels(const R& ring, std::vector<std::vector<typename R::Elem>>& a, std::size_t m, std::size_t n,
                  RowOps& U, ColOps& V, std::vector<typename R::Elem>& d) {
    using E = typename R::Elem;
    const std::size_t levels = std::min(m, n);
    d.resize(levels);
    for (std::size_t k = 0; k < levels; ++k) {
        std::size_t i0 = k;
        while (i0 < m && ring.is_zero(a[i0][k])) ++i0;
        if (i0 < m) {
            if (i0 != k) {
                std::swap(a[k], a[i0]);
                U.swap(k, i0);
            }
        } else {
            std::size_t j0 = k;
            while (j0 < n && ring.is_zero(a[k][j0])) ++j0;
            if (j0 < n && j0 != k) {
                swap_columns(a, k, j0);
                V.swap(k, j0);
            }
        }
        auto dirty = [&] {
            for (std::size_t i = k + 1; i < m; ++i)
                if (!ring.is_zero(a[i][k])) return true;
            for (std::size_t j = k + 1; j < n; ++j)
                if (!ring.is_zero(a[k][j])) return true;
            return false;
        };
        while (dirty()) {
            E p = a[k][k];
            for (std::size_t i = k + 1; i < m; ++i) {
                if (ring.is_zero(a[i][k])) continue;
                const auto op = clearing_step(ring, p, a[i][k]);
                combine_rows_from(ring, a, k, i, op, k);
                U.combine(k, i, op);
                ring.after_row_clear(a, i, k, U);
            }
            p = a[k][k];
            for (std::size_t j = k + 1; j < n; ++j) {
                if (ring.is_zero(a[k][j])) continue;
                const auto op = clearing_step(ring, p, a[k][j]);
                combine_columns_from(ring, a, k, j, op, k);
                V.combine(k, j, op);
            }
        }
        ring.normalise_pivot(a[k][k], k, U);
        d[k] = a[k][k];
    }
    const E one = ring.one(), zero = ring.zero();
    for (std::size_t k = levels; k-- > 0;) {
        if (ring.is_zero(d[k])) {
            if (m > 1) U.move_to_end(k);
            if (n > 1) V.move_to_end(k);
            rotate_to_end(d, k);
            continue;
        }
        for (std::size_t l = k; l + 1 < levels; ++l) {
            const std::size_t h = l + 1;
            if (ring.is_zero(d[h]) || ring.is_zero(ring.div_rem(d[h], d[l]).second)) break;
            auto [g, s, t] = ring.xgcd(d[l], d[h]);
            const E u = ring.exact_div(d[l], g), w = ring.exact_div(d[h], g);
            U.combine(l, h, {one, zero, s, one});
            U.combine(l, h, {one, ring.neg(u), zero, one});
            U.combine(l, h, {zero, one, ring.neg(one), zero});
            V.combine(l, h, {one, t, zero, one});
            V.combine(l, h, {one, zero, ring.neg(w), one});
            d[l] = std::move(g);
            d[h] = ring.mul(d[h], u);
        }
    }
}

}  // namespace quenlith::matrix
