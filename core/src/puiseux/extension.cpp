/*
 * Builds K(β) as Q[z]/(μ) by linear algebra over Q. Elements of K[y]/(ψ) are reduced modulo ψ and
 * flattened to vectors of n·d rationals. The powers of a trial element θ become the columns of a
 * matrix, and solving against it yields μ and the images of K's generator and of β. A singular
 * matrix means that θ does not generate the algebra, so the next trial is taken.
 */
#include "puiseux/extension.hpp"

#include "base/panic.hpp"
#include "puiseux/curve.hpp"

namespace quenlith::puiseux {

using poly::qpoly_trim;

// Gauss-Jordan elimination on the augmented matrix. The arithmetic is exact, so the first nonzero
// pivot serves and its size does not matter.
std::optional<std::vector<mpq_class>> qmatrix_solve(const std::vector<std::vector<mpq_class>>& columns,
                                                    const std::vector<mpq_class>& rhs, std::size_t n) {
    if (columns.size() != n || rhs.size() != n) panic("qmatrix_solve: system of the wrong shape");
    std::vector<std::vector<mpq_class>> rows(n, std::vector<mpq_class>(n + 1));
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) rows[r][c] = columns[c][r];
        rows[r][n] = rhs[r];
    }
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t piv = c;
        while (piv < n && rows[piv][c] == 0) ++piv;
        if (piv == n) return std::nullopt;
        std::swap(rows[piv], rows[c]);
        const mpq_class inv = 1 / rows[c][c];
        for (std::size_t j = c; j <= n; ++j) rows[c][j] *= inv;
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c || rows[r][c] == 0) continue;
            // Copied, because the loop below overwrites rows[r][c] in its first step.
            const mpq_class f = rows[r][c];
            for (std::size_t j = c; j <= n; ++j) rows[r][j] -= f * rows[c][j];
        }
    }
    std::vector<mpq_class> x(n);
    for (std::size_t r = 0; r < n; ++r) x[r] = rows[r][n];
    return x;
}

// The coefficient of z^i·y^j goes to slot j·n + i, and absent ones stay 0. Powers of y from d up
// are ignored, so the element must already be reduced modulo ψ.
std::vector<mpq_class> kpoly_flat_coordinates(std::size_t n, std::size_t d, const NumberField& k,
                                              std::span<const NfElem> element) {
    std::vector<mpq_class> out(n * d);
    for (std::size_t j = 0; j < d && j < element.size(); ++j) {
        const NfElem c = k.reduce(element[j]);
        for (std::size_t i = 0; i < n && i < c.size(); ++i) out[j * n + i] = c[i];
    }
    return out;
}

KPoly kpoly_reduce_mod(const NumberField& k, const KPoly& a, const KPoly& b) {
    auto qr = field::kpoly_divrem(k, a, b);
    if (!qr) return field::kpoly_trim(a);
    return field::kpoly_trim(std::move(qr->second));
}

std::optional<FieldExtension> nf_primitive_extension(const NumberField& k, std::span<const NfElem> psi_in) {
    const std::size_t n = static_cast<std::size_t>(std::max<std::int64_t>(k.degree(), 0));
    auto psi = field::kpoly_monic(k, KPoly(psi_in.begin(), psi_in.end()));
    if (!psi) return std::nullopt;
    const std::int64_t dd = field::kpoly_degree(*psi);
    if (dd < 2 || n == 0) return std::nullopt;
    const auto d = static_cast<std::size_t>(dd);
    const std::size_t big_n = n * d;
    if (big_n > kMaxExtensionDegree) return std::nullopt;
    const KPoly zeta{nf_generator(k)};
    const KPoly y{NfElem{}, k.from_int(1)};
    for (long kk = 1; kk <= 8; ++kk) {
        const KPoly theta = kpoly_reduce_mod(k, field::kpoly_add(k, zeta, field::kpoly_scale(k, y, k.from_int(kk))), *psi);
        std::vector<std::vector<mpq_class>> v;
        KPoly power{k.from_int(1)};
        for (std::size_t i = 0; i < big_n; ++i) {
            v.push_back(kpoly_flat_coordinates(n, d, k, power));
            power = kpoly_reduce_mod(k, field::kpoly_mul(k, power, theta), *psi);
        }
        const auto w = kpoly_flat_coordinates(n, d, k, power);
        auto x = qmatrix_solve(v, w, big_n);
        if (!x) continue;
        // x writes θ^N in the lower powers, so μ = z^N − Σ x_i·z^i. For K = Q(√2) and ψ = y² − 3,
        // θ = √2 + √3 gives x = (−1, 0, 10, 0) and μ = z⁴ − 10z² + 1.
        QPoly mu;
        for (const auto& c : *x) mu.push_back(-c);
        mu.emplace_back(1);
        auto a = qmatrix_solve(v, kpoly_flat_coordinates(n, d, k, zeta), big_n);
        auto b = qmatrix_solve(v, kpoly_flat_coordinates(n, d, k, y), big_n);
        if (!a || !b) continue;
        // K[y]/(ψ) has dimension N over Q and θ generates it; it is a field,
        // and ψ irreducible over K, exactly when μ is irreducible over Q.
        auto factors = qpoly_factor(mu);
        // The constant term is tested apart because qpoly_factor drops the factor z. A reducible μ
        // ends the search: θ already generates the whole algebra, and another multiplier would not
        // turn that into a field.
        if (!factors || mu[0] == 0 || factors->size() != 1 || factors->front().degree != big_n) return std::nullopt;
        NumberField l(field::Rational{}, mu);
        return FieldExtension{mu, l.reduce(qpoly_trim(*a)), l.reduce(qpoly_trim(*b))};
    }
    return std::nullopt;
}

}  // namespace quenlith::puiseux
