/*
 * Finds roots and factors of polynomials over a number field K by way of their norms to Q.
 * kpoly_norm turns a polynomial over K into one over Q, that is factored over Q, and a gcd over K
 * with each rational factor recovers the matching piece. kpoly_roots_in_k does this once and
 * counts what it cannot split. kpoly_roots_and_factors first takes the square-free part and then
 * tries shifts by multiples of K's generator until the norm is square-free.
 */
#include "puiseux/kroots.hpp"

#include "base/panic.hpp"
#include "puiseux/curve.hpp"

namespace quenlith::puiseux {

using poly::qpoly_add;
using poly::qpoly_degree;
using poly::qpoly_derivative;
using poly::qpoly_gcd;
using poly::qpoly_monic;
using poly::qpoly_mul;
using poly::qpoly_scale;
using poly::qpoly_trim;

namespace {

// The zero polynomial has degree −1 here, unlike in place_degree, so a zero remainder can be told
// from a constant one.
std::int64_t deg_of(std::span<const mpq_class> p) {
    for (std::size_t i = p.size(); i > 0; --i)
        if (p[i - 1] != 0) return static_cast<std::int64_t>(i - 1);
    return -1;
}

QPoly trimmed(std::span<const mpq_class> p) { return qpoly_trim(QPoly(p.begin(), p.end())); }

// Res(a, b) over Q by Euclid.
mpq_class resultant_q(QPoly a, QPoly b) {
    a = qpoly_trim(std::move(a));
    b = qpoly_trim(std::move(b));
    // A zero polynomial gives resultant 0, and past this point b has a nonzero leading
    // coefficient.
    if (a.empty() || b.empty()) return 0;
    mpq_class acc = 1;
    for (;;) {
        const std::int64_t da = deg_of(a), db = deg_of(b);
        // Against a constant b the resultant is b^deg(a).
        if (db == 0) {
            mpq_class r = acc;
            for (std::int64_t i = 0; i < da; ++i) r *= b[0];
            return r;
        }
        QPoly r = qpoly_rem(a, b);
        const std::int64_t dr = deg_of(r);
        // Applies Res(a, b) = (−1)^(da·db)·lc(b)^(da−dr)·Res(b, r). If a has the smaller degree, r
        // is a itself and the round just swaps the two. For z² − 2 and z − 1, r = −1 and the
        // result is −1.
        if (da % 2 == 1 && db % 2 == 1) acc = -acc;
        for (std::int64_t i = 0; i < da - (dr < 0 ? 0 : dr); ++i) acc *= b.back();
        // b has positive degree and divides a, so the two share a root.
        if (r.empty()) return 0;
        a = std::move(b);
        b = std::move(r);
    }
}

KPoly lift(const NumberField& k, const QPoly& f) {
    KPoly out;
    out.reserve(f.size());
    for (const auto& c : f) out.push_back(nf_const(k, c));
    return field::kpoly_trim(std::move(out));
}

// Strip zero coefficients at the top and count those at the bottom.
std::pair<KPoly, std::size_t> strip(const NumberField& k, std::span<const NfElem> g) {
    std::size_t top = g.size();
    while (top > 0 && field::nf_is_zero(g[top - 1])) --top;
    std::size_t low = 0;
    while (low < top && field::nf_is_zero(g[low])) ++low;
    KPoly out;
    for (std::size_t i = low; i < top; ++i) out.push_back(k.reduce(g[i]));
    return {field::kpoly_trim(std::move(out)), low};
}

// Over Q a polynomial is square-free exactly when it has no common factor with its derivative; a
// constant passes.
bool squarefree_q(const QPoly& n) {
    QPoly d = qpoly_derivative(n);
    if (d.empty()) return true;
    return qpoly_degree(qpoly_gcd(n, d)) == 0;
}

}  // namespace

QPoly qpoly_rem(std::span<const mpq_class> a, std::span<const mpq_class> b) {
    QPoly r = trimmed(a), d = trimmed(b);
    if (d.empty()) panic("qpoly_rem: division by the zero polynomial");
    const mpq_class inv = 1 / d.back();
    while (!r.empty() && r.size() >= d.size()) {
        const mpq_class q = r.back() * inv;
        const std::size_t s = r.size() - d.size();
        for (std::size_t i = 0; i < d.size(); ++i) r[s + i] -= q * d[i];
        // The leading terms cancel exactly in rational arithmetic, so each trim shortens r and the
        // loop ends.
        r = qpoly_trim(std::move(r));
    }
    return r;
}

// The norm is the resultant of K's modulus m with g, taken in the generator, and is the product of
// g's conjugates because m is monic. Its degree is at most km·n, so it is fixed by its values at
// km·n + 1 points. For g = z − √2 the values at 0, 1, 2 are −2, −1, 2, which interpolate to z² −
// 2.
std::optional<QPoly> kpoly_norm(const NumberField& k, std::span<const NfElem> g) {
    const QPoly m = qpoly_monic(k.modulus());
    const std::size_t km = m.empty() ? 0 : m.size() - 1;
    const std::size_t n = g.empty() ? 0 : g.size() - 1;
    if (km * n > kMaxNormDegree) return std::nullopt;
    const std::size_t points = km * n + 1;
    std::vector<mpq_class> ts, rs;
    for (std::size_t t = 0; t < points; ++t) {
        // gt is g at z = t, still a polynomial in K's generator.
        QPoly gt;
        mpq_class tp = 1;
        for (const auto& c : g) {
            gt = qpoly_add(gt, qpoly_scale(c, tp));
            tp *= static_cast<unsigned long>(t);
        }
        ts.emplace_back(static_cast<unsigned long>(t));
        rs.push_back(resultant_q(m, gt));
    }
    QPoly out(points);
    // Lagrange interpolation: basis vanishes at the other points, and dividing by denom makes it 1
    // at ts[i].
    for (std::size_t i = 0; i < points; ++i) {
        QPoly basis{mpq_class(1)};
        mpq_class denom = 1;
        for (std::size_t j = 0; j < points; ++j) {
            if (j == i) continue;
            basis = qpoly_mul(basis, QPoly{-ts[j], mpq_class(1)});
            denom *= ts[i] - ts[j];
        }
        out = qpoly_add(out, qpoly_scale(basis, rs[i] / denom));
    }
    return qpoly_trim(std::move(out));
}

// Returns the roots found, each without its multiplicity, and the total degree of the pieces left
// unsplit.
std::pair<std::vector<NfElem>, std::uint64_t> kpoly_roots_in_k(const NumberField& k, std::span<const NfElem> g) {
    auto [h, low] = strip(k, g);
    std::vector<NfElem> roots;
    if (h.empty()) return {roots, 0};
    // The root 0 is listed once, whatever its power. It has to be taken here because qpoly_factor
    // drops the factor z from a norm.
    if (low > 0) roots.emplace_back();
    if (h.size() < 2) return {roots, 0};
    std::uint64_t lost = 0;
    auto norm = kpoly_norm(k, h);
    auto factors = norm ? qpoly_factor(*norm) : std::nullopt;
    if (!factors) return {roots, static_cast<std::uint64_t>(h.size() - 1)};
    for (const auto& f : *factors) {
        auto d = field::kpoly_gcd(k, h, lift(k, f.factor));
        if (!d) continue;
        const std::int64_t dd = field::kpoly_degree(*d);
        // A linear gcd gives a root. A larger one may hold several roots of h that are conjugate
        // over Q, or an irreducible factor: z² − 2 over Q(√2) comes back whole and adds 2 to lost.
        if (dd == 1) {
            auto inv = field::nf_inverse(k, (*d)[1]);
            if (!inv) {
                ++lost;
                continue;
            }
            roots.push_back(field::nf_neg(k, field::nf_mul(k, (*d)[0], *inv)));
        } else if (dd >= 2) {
            lost += static_cast<std::uint64_t>(dd);
        }
    }
    return {roots, lost};
}

// Computes g(z + c) by summing g_i·(z + c)^i, with power carrying (z + c)^i from one step to the
// next.
KPoly kpoly_shift(const NumberField& k, const KPoly& g, const NfElem& c) {
    if (g.empty()) return {};
    const KPoly lin{c, k.from_int(1)};
    KPoly power{k.from_int(1)};
    KPoly out;
    if (!field::nf_is_zero(g[0])) out.push_back(g[0]);
    for (std::size_t i = 1; i < g.size(); ++i) {
        power = field::kpoly_mul(k, power, lin);
        if (!field::nf_is_zero(g[i])) out = field::kpoly_add(k, out, field::kpoly_scale(k, power, g[i]));
    }
    return field::kpoly_trim(std::move(out));
}

KSplit kpoly_roots_and_factors(const NumberField& k, std::span<const NfElem> g) {
    KSplit out;
    auto [h, low] = strip(k, g);
    if (h.empty()) return out;
    if (low > 0) out.roots.emplace_back();
    if (h.size() < 2) return out;
    auto monic = field::kpoly_monic(k, h);
    if (!monic) {
        out.unsplit = static_cast<std::uint64_t>(h.size() - 1);
        return out;
    }
    // A repeated factor makes every norm repeated; over its square-free part
    // a shift can separate the conjugates.
    auto common = field::kpoly_gcd(k, *monic, field::kpoly_derivative(k, *monic));
    std::optional<KPoly> sf = common ? field::kpoly_exquo(k, *monic, *common) : std::nullopt;
    if (sf) sf = field::kpoly_monic(k, *sf);
    if (!sf) {
        out.unsplit = static_cast<std::uint64_t>(monic->size() - 1);
        return out;
    }
    const KPoly& gm = *sf;
    const NfElem alpha = nf_generator(k);
    // gs(z) is gm(z − s·α). A square-free norm makes its rational factors match the factors over K
    // one to one. For z² − 2 over Q(√2), s = 0 gives (z² − 2)² and s = 1 gives z²·(z² − 8), both
    // rejected; s = 2 gives (z² − 18)·(z² − 2), which separates the roots.
    for (long s = 0; s <= 8; ++s) {
        const NfElem shift = field::nf_mul(k, k.from_int(-s), alpha);
        KPoly gs = s == 0 ? gm : kpoly_shift(k, gm, shift);
        auto norm = kpoly_norm(k, gs);
        if (!norm || norm->size() < 2 || !squarefree_q(*norm)) continue;
        auto factors = qpoly_factor(*norm);
        if (!factors) continue;
        std::vector<KPoly> found;
        bool ok = !factors->empty();
        for (const auto& f : *factors) {
            auto d = field::kpoly_gcd(k, gs, lift(k, f.factor));
            if (!d || field::kpoly_degree(*d) < 1) {
                ok = false;
                break;
            }
            // Undoes the shift, z → z + s·α. In the case s = 2 above, the gcd z − 3√2 becomes z −
            // √2.
            KPoly back = s > 0 ? kpoly_shift(k, *d, field::nf_neg(k, shift)) : *d;
            auto mb = field::kpoly_monic(k, back);
            if (!mb) {
                ok = false;
                break;
            }
            found.push_back(std::move(*mb));
        }
        // A norm's factor x (dropped by qpoly_factor) is the root z − s·α of
        // gs: gcd with it separately.
        if (ok && (*norm)[0] == 0) {
            auto d = field::kpoly_gcd(k, gs, KPoly{NfElem{}, k.from_int(1)});
            if (!d || field::kpoly_degree(*d) != 1) ok = false;
            else {
                auto mb = field::kpoly_monic(k, s > 0 ? kpoly_shift(k, *d, field::nf_neg(k, shift)) : *d);
                if (!mb) ok = false;
                else found.insert(found.begin(), std::move(*mb));
            }
        }
        // Results go into out only after the whole attempt succeeds, so a failed shift leaves no
        // partial factors behind.
        if (!ok) continue;
        for (auto& d : found) {
            const std::int64_t dd = field::kpoly_degree(d);
            if (dd == 1) {
                // The pieces in found are monic, so a linear one z + d_0 has the root −d_0.
                out.roots.push_back(field::nf_neg(k, d[0]));
            } else {
                out.factors.push_back({std::move(d), static_cast<std::uint64_t>(dd)});
            }
        }
        return out;
    }
    // None of the shifts worked, so the degree of the square-free part is reported, not that of h.
    out.unsplit = static_cast<std::uint64_t>(gm.size() - 1);
    return out;
}

}  // namespace quenlith::puiseux
