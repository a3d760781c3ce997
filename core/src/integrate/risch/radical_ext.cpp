/*
 * Arithmetic and a solver for v' + c·v = g in the extension by y with y^n = radicand, on
 * coefficient vectors indexed by the power of y. Results are trimmed, so zero is the empty vector
 * and equality can compare vectors directly. Differentiation keeps a y^i term at index i, which
 * lets integrate split into separate level equations when c has no y-terms; otherwise it solves
 * for the coefficients together. Both routes end in the same substitution check.
 */
#include "integrate/risch/radical_ext.hpp"

#include <algorithm>

#include "base/panic.hpp"

namespace quenlith::integrate::risch {

namespace {

std::vector<TExpr> trimmed(std::span<const TExpr> s) {
    std::vector<TExpr> v(s.begin(), s.end());
    while (!v.empty() && v.back().is_zero()) v.pop_back();
    return v;
}

// i/n as a level element; n ≥ 1 once the record exists.
TExpr ratio(std::uint64_t i, std::uint64_t n) {
    auto inv = TExpr::inverse(TExpr::from_i64(static_cast<std::int64_t>(n)));
    if (!inv) panic("n ≥ 1 ⇒ nonzero base integer is invertible");
    return TExpr::mul(TExpr::from_i64(static_cast<std::int64_t>(i)), *inv);
}

}  // namespace

template <LevelKind K>
RadicalExt<K> RadicalExt<K>::create(TowerField<K> level, TExpr radicand, std::uint64_t n) {
    if (n == 0) panic("RadicalExt: degree n must be ≥ 1");
    return {std::move(level), std::move(radicand), n};
}

template <LevelKind K>
std::vector<TExpr> RadicalExt<K>::derivative(std::span<const TExpr> v) const {
    if (v.empty()) return {};
    const auto ld = TExpr::log_derivative<K>(level, radicand);
    std::vector<TExpr> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        TExpr d = TExpr::derivative<K>(level, v[i]);
        // (y^i)' = (i/n)·(a'/a)·y^i, so for n = 3 the y² coefficient w becomes w' +
        // (2/3)·(a'/a)·w. A zero radicand has no a'/a, which matters only when a coefficient above
        // index 0 is nonzero.
        if (i > 0 && !v[i].is_zero()) {
            if (!ld) panic("RadicalExt: the derivation needs a nonzero radicand");
            d = TExpr::add(d, TExpr::mul(TExpr::mul(ratio(i, n), *ld), v[i]));
        }
        out.push_back(std::move(d));
    }
    return trimmed(out);
}

template <LevelKind K>
std::vector<TExpr> RadicalExt<K>::add(std::span<const TExpr> a, std::span<const TExpr> b) {
    std::vector<TExpr> out(std::max(a.size(), b.size()), TExpr::from_i64(0));
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i];
    for (std::size_t i = 0; i < b.size(); ++i) out[i] = TExpr::add(out[i], b[i]);
    return trimmed(out);
}

template <LevelKind K>
std::vector<TExpr> RadicalExt<K>::mul(std::span<const TExpr> a, std::span<const TExpr> b) const {
    if (a.empty() || b.empty()) return {};
    std::vector<TExpr> p(a.size() + b.size() - 1, TExpr::from_i64(0));
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].is_zero()) continue;
        for (std::size_t j = 0; j < b.size(); ++j) p[i + j] = TExpr::add(p[i + j], TExpr::mul(a[i], b[j]));
    }
    if (p.size() > n) {
        // Folds y^k into radicand·y^(k−n) from the top, since a folded term may land on an index
        // still ≥ n. With n = 2, (1 + y)² = 1 + 2y + y² becomes (1 + a) + 2y. The loop relies on n
        // ≥ 1: with n = 0 the unsigned k would never drop below n.
        for (std::size_t k = p.size() - 1; k >= n; --k) {
            if (p[k].is_zero()) continue;
            p[k - n] = TExpr::add(p[k - n], TExpr::mul(p[k], radicand));
            p[k] = TExpr::from_i64(0);
        }
        p.resize(n);
    }
    return trimmed(p);
}

template <LevelKind K>
bool RadicalExt<K>::eq(std::span<const TExpr> a, std::span<const TExpr> b) {
    return trimmed(a) == trimmed(b);
}

template <LevelKind K>
std::optional<std::vector<TExpr>> RadicalExt<K>::integrate(std::span<const TExpr> c, std::span<const TExpr> g) const {
    const std::vector<TExpr> ct = trimmed(c), gt = trimmed(g);
    std::vector<TExpr> v;
    if (ct.size() >= 2) {
        // y-terms in c couple the powers of y, so the coefficients are sought together on vectors
        // padded to n entries. The index cap applies to this route alone.
        if (n > kMaxRadicalAnsatzIndex) return std::nullopt;
        const auto nn = static_cast<std::size_t>(n);
        auto y = radical_rde_ansatz<K>(level, nn, radicand, radical_pad(nn, ct), radical_pad(nn, gt));
        if (!y) return std::nullopt;
        v = trimmed(*y);
    } else {
        const TExpr c0 = ct.empty() ? TExpr::from_i64(0) : ct[0];
        const auto ld = TExpr::log_derivative<K>(level, radicand);
        if (!ld) return std::nullopt;
        const std::int64_t k = deriv_coeff_x_degree(level.deriv_coeff);
        v.assign(gt.size(), TExpr::from_i64(0));
        for (std::size_t i = 0; i < gt.size(); ++i) {
            // v_i = 0 already solves an equation with zero right side, so the result is one
            // particular solution rather than the general one.
            if (gt[i].is_zero()) continue;
            // Collecting y^i gives v_i' + (c0 + (i/n)·a'/a)·v_i = g_i, an equation in the level
            // with no reference to the other powers.
            const TExpr fi = i == 0 ? c0 : TExpr::add(c0, TExpr::mul(ratio(i, n), *ld));
            auto vi = tower_rde_ansatz<K>(level, fi, gt[i], true, tower_x_degree_bound(fi, gt[i], k));
            if (!vi) return std::nullopt;
            v[i] = std::move(*vi);
        }
        v = trimmed(v);
    }
    if (!eq(add(derivative(v), mul(c, v)), gt)) return std::nullopt;
    return v;
}

// The template bodies live here and the header declares these two instantiations extern, so a
// further level kind needs a line in both places.
template struct RadicalExt<Exp>;
template struct RadicalExt<Log>;

}  // namespace quenlith::integrate::risch
