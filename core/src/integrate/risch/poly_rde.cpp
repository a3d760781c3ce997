/*
 * Solves y' + k·F·y = g for a polynomial y through one template, which the rational and
 * number-field entry points instantiate with their own ring object. Zero g and zero F are settled
 * first; then deg y is fixed at deg g − deg F and the coefficients are computed from the top down.
 * The candidate is substituted back before it is returned, so the loop itself need not notice that
 * no solution exists.
 */
#include "integrate/risch/poly_rde.hpp"

#include "base/panic.hpp"
#include "field/rings.hpp"

namespace quenlith::integrate::risch {

using namespace field;

namespace {

// Undetermined coefficients from the top: the coefficient of x^(m + dF)
// fixes y_m, and the check on the whole equation decides the rest.
template <class R>
std::optional<typename R::Poly> poly_rde(const R& ring, std::int64_t k, const typename R::Poly& F0,
                                         const typename R::Poly& g0, const char* k_zero_message) {
    using Poly = typename R::Poly;
    const Poly F = ring.trim(F0), g = ring.trim(g0);
    if (g.empty()) return Poly{};
    if (F.empty()) return ring.integrate(g);
    if (k == 0) panic(k_zero_message);
    const std::int64_t dF = ring.deg(F), dg = ring.deg(g);
    // A nonzero y gives the left side degree deg y + dF, because y' has lower degree than F·y.
    // That is at least dF, so no y can reach a g of smaller degree.
    if (dF > dg) return std::nullopt;
    const auto kk = ring.from_int(k);
    auto lc_inv = ring.inverse(ring.mul(kk, F.back()));
    if (!lc_inv) return std::nullopt;
    const std::int64_t n = dg - dF;
    Poly y(static_cast<std::size_t>(n) + 1, typename R::Elem{});
    for (std::int64_t m = n; m >= 0; --m) {
        auto r = ring.coeff(g, m + dF);
        // Both subtractions use y above index m, which the descending loop has already fixed.
        if (m + dF + 1 <= n) r = ring.sub(r, ring.mul(ring.from_int(m + dF + 1), ring.coeff(y, m + dF + 1)));
        for (std::int64_t i = 0; i < dF; ++i)
            if (m + dF - i <= n) r = ring.sub(r, ring.mul(ring.mul(kk, ring.coeff(F, i)), ring.coeff(y, m + dF - i)));
        y[static_cast<std::size_t>(m)] = ring.mul(r, *lc_inv);
    }
    y = ring.trim(std::move(y));
    // With F = x and k = 1 the loop yields y = x for g = x² + 1 and for g = x² alike; the left
    // side is x² + 1, so only the first passes.
    if (!ring.eq(ring.add(ring.derivative(y), ring.scale(ring.mul(F, y), kk)), g)) return std::nullopt;
    return y;
}

}  // namespace

std::optional<poly::QPoly> solve_poly_rde(std::int64_t k, const poly::QPoly& F, const poly::QPoly& g) {
    return poly_rde(QRing{}, k, F, g, "solve_poly_rde called with k=0: caller bug");
}

std::optional<KPoly> solve_poly_rde_k(const NumberField& K, std::int64_t k, const KPoly& F, const KPoly& g) {
    return poly_rde(KRing{K}, k, F, g, "solve_poly_rde_k called with k=0: caller bug");
}

}  // namespace quenlith::integrate::risch
