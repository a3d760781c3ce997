/*
 * Solves linear systems over the rationals and over a number field by bringing them to reduced row
 * echelon form. The rational solver passes its system to FLINT, while the number field solver runs
 * a generic elimination that gets its arithmetic from a small adapter. Both reject a badly shaped
 * system with a panic before any arithmetic.
 */
#include "field/linear_system.hpp"

#include <algorithm>
#include <utility>

#include "base/panic.hpp"
#include "flint/mat.hpp"

namespace quenlith::field {

namespace {

// The coefficient arithmetic the elimination needs, over K.
struct KElems {
    // A reference, so the adapter must not outlive the field it was built from.
    const NumberField& k;
    NfElem zero() const { return {}; }
    // Looks at stored coefficients without reducing, so entries should come reduced: an entry
    // equal to the modulus would be picked as a pivot and then have no inverse.
    bool is_zero(const NfElem& a) const { return nf_is_zero(a); }
    std::optional<NfElem> inverse(const NfElem& a) const { return nf_inverse(k, a); }
    NfElem mul(const NfElem& a, const NfElem& b) const { return nf_mul(k, a, b); }
    NfElem sub(const NfElem& a, const NfElem& b) const { return nf_sub(k, a, b); }
};

// Works in place on its own copies. For x + 2y = 5, 3x + 4y = 11, the first column leaves −2y = −4
// in the second row; scaling gives y = 2, and clearing the first row gives x = 1.
template <class Ops, class E>
std::optional<std::vector<E>> gauss_jordan(const Ops& f, std::vector<std::vector<E>> rows, std::vector<E> rhs,
                                           std::size_t n) {
    const std::size_t m = rows.size();
    if (n == 0 || rhs.size() != m || std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.size() != n; }))
        panic("solve_linear_system: every row needs n ≥ 1 entries and one right-hand side");
    // Maps a column to its pivot row; an unset entry marks a free unknown.
    std::vector<std::optional<std::size_t>> pivot(n);
    std::size_t r = 0;
    for (std::size_t c = 0; c < n && r < m; ++c) {
        // Rows above r already hold pivots, so the search starts at r.
        std::size_t i = r;
        while (i < m && f.is_zero(rows[i][c])) ++i;
        // The column stays free and r does not advance, so the same row is tried for the next
        // column.
        if (i == m) continue;
        std::swap(rows[r], rows[i]);
        std::swap(rhs[r], rhs[i]);
        auto inv = f.inverse(rows[r][c]);
        if (!inv) return std::nullopt;
        // Columns left of c are already zero in this row and can be skipped.
        for (std::size_t j = c; j < n; ++j) rows[r][j] = f.mul(rows[r][j], *inv);
        rhs[r] = f.mul(rhs[r], *inv);
        const std::vector<E> prow = rows[r];
        const E prhs = rhs[r];
        // Clears the column above the pivot as well as below, which makes back substitution
        // unnecessary.
        for (std::size_t k = 0; k < m; ++k) {
            if (k == r) continue;
            // Copied because the first pass of the inner loop, at j = c, overwrites this entry.
            const E factor = rows[k][c];
            if (f.is_zero(factor)) continue;
            for (std::size_t j = c; j < n; ++j) rows[k][j] = f.sub(rows[k][j], f.mul(factor, prow[j]));
            rhs[k] = f.sub(rhs[k], f.mul(factor, prhs));
        }
        pivot[c] = r++;
    }
    // A row reading 0 = b with b nonzero has no solution: x + y = 1 and x + y = 2 leave 0 = 1.
    for (std::size_t k = 0; k < m; ++k)
        if (std::all_of(rows[k].begin(), rows[k].end(), [&](const E& e) { return f.is_zero(e); }) &&
            !f.is_zero(rhs[k]))
            return std::nullopt;
    std::vector<E> x(n, f.zero());
    // With free unknowns at zero, each pivot row reduces to its own unknown equal to its
    // right-hand side.
    for (std::size_t j = 0; j < n; ++j)
        if (pivot[j]) x[j] = rhs[*pivot[j]];
    return x;
}

}  // namespace

std::optional<std::vector<mpq_class>> solve_linear_system_q(std::vector<std::vector<mpq_class>> rows,
                                                            std::vector<mpq_class> rhs, std::size_t n) {
    // This path bypasses gauss_jordan, so it makes the same shape test itself.
    if (n == 0 || rhs.size() != rows.size() ||
        std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.size() != n; }))
        panic("solve_linear_system: every row needs n ≥ 1 entries and one right-hand side");
    // FLINT's fraction-free elimination gives the same reduced echelon form
    // without the growth of intermediate rationals.
    return flint::rational_rref_solve(rows, rhs, n);
}

std::optional<std::vector<NfElem>> solve_linear_system_k(const NumberField& k, std::vector<std::vector<NfElem>> rows,
                                                         std::vector<NfElem> rhs, std::size_t n) {
    return gauss_jordan(KElems{k}, std::move(rows), std::move(rhs), n);
}

}  // namespace quenlith::field
