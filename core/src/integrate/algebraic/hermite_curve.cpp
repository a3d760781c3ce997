/*
 * Splits a function on an algebraic curve into the derivative of one function plus a remainder
 * with fewer repeated denominator factors. On yⁿ = p each power of y is reduced alone by
 * reduce_component; hermite_curve_core instead takes coordinates along an integral basis and
 * corrects one repeated factor per pass. Both collect corrections g and subtract their derivatives
 * from what is left, so the input stays equal to the derivative of the sum plus the rest. That
 * identity is compared exactly before a split is returned, and a mismatch gives none.
 */
#include "integrate/algebraic/hermite_curve.hpp"

#include <algorithm>

#include "field/number_field.hpp"
#include "integrate/algebraic/vanhoeij.hpp"

namespace quenlith::integrate::algebraic {

namespace {

using poly::qpoly_degree;
using poly::qpoly_derivative;
using poly::qpoly_divrem;
using poly::qpoly_gcd;
using poly::qpoly_mul;
using poly::qpoly_one;
using poly::qpoly_scale;
using poly::qpoly_trim;

using Split = std::pair<std::vector<RatFn>, std::vector<RatFn>>;

const RatFn kZero = RatFn::from_i64(0);

RatFn mul(const RatFn& a, const RatFn& b) { return field::RatFnField{}.mul(a, b); }
RatFn sub(const RatFn& a, const RatFn& b) { return RatFn::add(a, RatFn::neg(b)); }

bool is_zero_poly(const QPoly& p) { return qpoly_trim(p).empty(); }

// a⁻¹ modulo a non-constant v; none when they share a factor.
std::optional<QPoly> inverse_mod(const QPoly& a, const QPoly& v) {
    // v may be a product of several irreducible factors, so a nonzero a can still lack an inverse.
    // Callers turn that into none.
    const field::NumberField k(field::Rational{}, v);
    return field::nf_inverse(k, k.reduce(a));
}

QPoly quotient(const QPoly& a, const QPoly& b) { return qpoly_trim(qpoly_divrem(a, b).first); }

// The highest-multiplicity non-constant entry of the square-free list at
// index ≥ 1 that `accept` takes: (V, its multiplicity).
template <class Accept>
std::optional<std::pair<QPoly, std::uint32_t>> repeated_factor(const std::vector<QPoly>& f, Accept accept) {
    // Entry j holds the factors of multiplicity j + 1: x³(x + 1) gives x + 1, 1, x, and the scan
    // from the end returns (x, 3). Entry 0, the simple factors, is not visited.
    for (std::size_t j = f.size(); j-- > 1;)
        if (qpoly_degree(f[j]) >= 1 && accept(f[j])) return std::pair{f[j], static_cast<std::uint32_t>(j + 1)};
    return std::nullopt;
}

// b − (g′ + e·g) with g = B/V^(m−1) cancelling V's top power in b's
// denominator, as often as that lowers the denominator: (Σ g, what is left).
std::optional<std::pair<RatFn, RatFn>> reduce_component(RatFn b, const RatFn& e) {
    const std::int64_t d0 = qpoly_degree(b.den);
    const std::uint64_t cap = 4 * static_cast<std::uint64_t>(d0 < 0 ? 0 : d0) + 7;
    RatFn total = kZero;
    for (std::uint64_t pass = 0;; ++pass) {
        const std::vector<QPoly> sq = qpoly_squarefree(b.den);
        if (sq.empty()) break;
        auto vm = repeated_factor(sq, [](const QPoly&) { return true; });
        if (!vm) break;
        const auto& [v, m] = *vm;
        // Write b = N/(u·V^m) and g = B/V^(m−1). The V^m part of g′ + e·g is B·(e·V − (m − 1)·V′),
        // so B is N/u divided by that bracket modulo V. With b = 1/x² and e = 1/(2x), V = x and m
        // = 2: the bracket is −1/2, B = −2, g = −2/x, and g′ + e·g = 2/x² − 1/x² = b, leaving 0.
        const QPoly u = qpoly_divrem(b.den, hermite_poly_pow(v, m)).first;
        auto inv_u = inverse_mod(u, v);
        if (!inv_u) return std::nullopt;
        const QPoly r1 = hermite_poly_rem(qpoly_mul(b.num, *inv_u), v);
        // e·V cannot be dropped as a multiple of V, because e may have a pole there; in the case e
        // = 1/(2x), V = x it contributes 1/2.
        const RatFn s_fn = RatFn::add(RatFn::create(qpoly_mul(e.num, v), e.den),
                                      RatFn::neg(RatFn::from_poly(qpoly_scale(qpoly_trim(qpoly_derivative(v)),
                                                                              mpq_class(m - 1)))));
        auto inv_sd = inverse_mod(s_fn.den, v);
        if (!inv_sd) return std::nullopt;
        const QPoly s = hermite_poly_rem(qpoly_mul(s_fn.num, *inv_sd), v);
        auto inv_s = inverse_mod(s, v);
        if (!inv_s) return std::nullopt;
        const QPoly big_b = hermite_poly_rem(qpoly_mul(r1, *inv_s), v);
        if (is_zero_poly(big_b)) break;
        const RatFn g = RatFn::create(big_b, hermite_poly_pow(v, m - 1));
        total = RatFn::add(total, g);
        const RatFn t = RatFn::add(RatFn::derivative(g), RatFn::create(qpoly_mul(e.num, g.num), qpoly_mul(e.den, g.den)));
        RatFn next = sub(b, t);
        // total and b have both taken g in by the time the loop stops, so the starting b still
        // equals total′ + e·total + b even after a pass without progress.
        const bool progress = qpoly_degree(next.den) < qpoly_degree(b.den) || next == kZero;
        b = std::move(next);
        if (!progress || pass == cap) break;
    }
    return std::pair{std::move(total), std::move(b)};
}

AlgElem scaled(const AlgElem& e, const RatFn& c) {
    AlgElem r = e;
    for (RatFn& x : r.coeffs) x = mul(x, c);
    return r;
}

RatFn coefficient(const AlgElem& e, std::size_t r) { return r < e.coeffs.size() ? e.coeffs[r] : kZero; }

// Gauss–Jordan over Q, skipping columns without a pivot; none when
// inconsistent.
std::optional<std::vector<mpq_class>> solve_square_q(std::vector<std::vector<mpq_class>> a, std::vector<mpq_class> rhs) {
    const std::size_t rows = a.size(), cols = rows == 0 ? 0 : a[0].size();
    std::vector<std::optional<std::size_t>> pivot_row(cols);
    std::size_t p = 0;
    for (std::size_t col = 0; col < cols && p < rows; ++col) {
        std::size_t r = p;
        while (r < rows && sgn(a[r][col]) == 0) ++r;
        // A column without a pivot is a free unknown, and its entry in x stays 0.
        if (r == rows) continue;
        std::swap(a[r], a[p]);
        std::swap(rhs[r], rhs[p]);
        const mpq_class inv = 1 / a[p][col];
        for (mpq_class& x : a[p]) x *= inv;
        rhs[p] *= inv;
        for (std::size_t u = 0; u < rows; ++u) {
            if (u == p || sgn(a[u][col]) == 0) continue;
            // Copied, because the inner loop overwrites a[u][col].
            const mpq_class f = a[u][col];
            for (std::size_t j = 0; j < cols; ++j) a[u][j] -= f * a[p][j];
            rhs[u] -= f * rhs[p];
        }
        pivot_row[col] = p++;
    }
    // Rows from p on have a zero left side. x + y = 2 with 2x + 2y = 5 leaves 0 = 1 and gives
    // none; with 2x + 2y = 4 the answer is x = 2, y = 0.
    for (std::size_t r = p; r < rows; ++r)
        if (sgn(rhs[r]) != 0) return std::nullopt;
    std::vector<mpq_class> x(cols);
    for (std::size_t col = 0; col < cols; ++col)
        if (pivot_row[col]) x[col] = rhs[*pivot_row[col]];
    return x;
}

// The correction for a factor V that meets the discriminant: all basis
// coordinates and powers of x below deg V at once, from one system over Q.
std::optional<AlgElem> general_step(const AlgField& field, std::span<const AlgElem> basis, std::size_t n,
                                    const std::vector<QPoly>& a, const QPoly& u, const QPoly& v, std::uint32_t m) {
    // Looks for g = T/V^(m−1), T = Σ t_j·basis_j with deg t_j < deg V, such that u·V^m·g′ agrees
    // with the numerators a modulo V.
    const auto dv = static_cast<std::size_t>(qpoly_degree(v));
    const RatFn uf = RatFn::from_poly(u), vf = RatFn::from_poly(v),
                wf = RatFn::from_poly(qpoly_scale(qpoly_trim(qpoly_derivative(v)), mpq_class(m - 1)));
    const std::size_t size = n * dv;
    // Past the limit the caller stops reducing and judges what it has so far.
    if (size > kMaxHermiteSystemUnknowns) return std::nullopt;
    std::vector<std::vector<mpq_class>> rows(size, std::vector<mpq_class>(size));
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < dv; ++k) {
            // One unknown is the coefficient of x^k in t_j and fills column j·dv + k; row r·dv + t
            // compares the coefficient of x^t in coordinate r. With dv = 2, j = 1 and k = 1 mean
            // column 3.
            std::vector<RatFn> unit(n, kZero);
            QPoly xk(k + 1);
            xk[k] = 1;
            unit[j] = RatFn::from_poly(xk);
            const AlgElem e = basis_combination(basis, unit, field, n);
            // Equals −u·V^m·(e/V^(m−1))′, which is why the right-hand side is −a.
            const AlgElem img = scaled(field.sub(scaled(e, wf), scaled(field.derivative(e), vf)), uf);
            auto c = basis_coordinates(basis, img.coeffs, n);
            if (!c) return std::nullopt;
            for (std::size_t r = 0; r < n; ++r) {
                auto inv = inverse_mod((*c)[r].den, v);
                if (!inv) return std::nullopt;
                const QPoly red = hermite_poly_rem(qpoly_mul((*c)[r].num, *inv), v);
                for (std::size_t t = 0; t < dv && t < red.size(); ++t) rows[r * dv + t][j * dv + k] = red[t];
            }
        }
    std::vector<mpq_class> rhs(size);
    for (std::size_t r = 0; r < n; ++r) {
        const QPoly ar = r < a.size() ? a[r] : QPoly{};
        const QPoly red = hermite_poly_rem(qpoly_scale(ar, mpq_class(-1)), v);
        for (std::size_t t = 0; t < dv && t < red.size(); ++t) rhs[r * dv + t] = red[t];
    }
    auto x = solve_square_q(std::move(rows), std::move(rhs));
    if (!x) return std::nullopt;
    std::vector<RatFn> coords;
    for (std::size_t j = 0; j < n; ++j)
        coords.push_back(RatFn::from_poly(qpoly_trim(QPoly(x->begin() + static_cast<std::ptrdiff_t>(j * dv),
                                                           x->begin() + static_cast<std::ptrdiff_t>((j + 1) * dv)))));
    return scaled(basis_combination(basis, coords, field, n), RatFn::create(qpoly_one(), hermite_poly_pow(v, m - 1)));
}

}  // namespace

QPoly hermite_poly_rem(const QPoly& p, const QPoly& q0) {
    const QPoly q = qpoly_trim(q0);
    // There is no division by the zero polynomial, so p comes back unreduced.
    if (q.empty()) return qpoly_trim(p);
    return qpoly_trim(qpoly_divrem(p, q).second);
}

QPoly hermite_poly_pow(const QPoly& p, std::uint32_t k) {
    QPoly r = qpoly_one();
    for (std::uint32_t i = 0; i < k; ++i) r = qpoly_mul(r, p);
    return r;
}

// Powers of y can be treated separately because the derivative of r(x)·y^i is again a rational
// function times y^i. Entries missing from f count as zero.
std::optional<Split> hermite_reduce_on_curve(std::uint64_t n, const QPoly& p, std::span<const RatFn> f) {
    if (n < 2) return std::nullopt;
    auto basis = radical_integral_basis(n, p);
    if (!basis) return std::nullopt;
    auto field = AlgField::radical(n, p);
    if (!field) return std::nullopt;
    const QPoly pd = qpoly_trim(qpoly_derivative(p));
    std::vector<RatFn> alg(n, kZero), rem(n, kZero);
    for (std::size_t i = 0; i < n; ++i) {
        const RatFn& a = i < f.size() ? f[i] : kZero;
        const auto& bi = (*basis)[i].coeffs;
        // The i-th basis element is taken to be y^i/d_i, with d_i read from its own y^i
        // coefficient. Its coordinate is then f_i·d_i.
        const QPoly di = bi.size() > i ? bi[i].den : qpoly_one();
        if (a.num.empty()) continue;
        const RatFn b = RatFn::create(qpoly_mul(a.num, di), a.den);
        // Together with the next step this is the logarithmic derivative of y^i/d_i, namely
        // i·p′/(n·p) − d_i′/d_i. For n = 2, p = x, i = 1, d_i = 1 it is 1/(2x).
        RatFn e = RatFn::create(qpoly_scale(pd, mpq_class(static_cast<unsigned long>(i))),
                                qpoly_scale(p, mpq_class(static_cast<unsigned long>(n))));
        if (qpoly_degree(di) >= 1) e = RatFn::add(e, RatFn::neg(RatFn::create(qpoly_trim(qpoly_derivative(di)), di)));
        auto gh = reduce_component(b, e);
        if (!gh) return std::nullopt;
        // Dividing by d_i turns the results back into coefficients of y^i.
        const RatFn inv_d = RatFn::create(qpoly_one(), di);
        alg[i] = mul(gh->first, inv_d);
        rem[i] = mul(gh->second, inv_d);
    }
    // gcd(den, den′) is non-constant exactly when some factor repeats, so a remainder with a
    // multiple pole is refused.
    for (const RatFn& r : rem)
        if (qpoly_degree(qpoly_gcd(r.den, qpoly_derivative(r.den))) >= 1) return std::nullopt;
    const AlgElem back = field->add(field->derivative(AlgElem{alg}), AlgElem{rem});
    if (!field->eq(back, AlgElem{std::vector<RatFn>(f.begin(), f.end())})) return std::nullopt;
    return Split{std::move(alg), std::move(rem)};
}

// Solves Σ c_j·basis_j = h by elimination, with row r for the power y^r and h as the last column.
// On the basis 1, y/x the function y/x² has coordinates 0 and 1/x. A singular matrix gives none,
// which includes a basis with fewer than n elements.
std::optional<std::vector<RatFn>> basis_coordinates(std::span<const AlgElem> basis, std::span<const RatFn> h,
                                                    std::size_t n) {
    std::vector<std::vector<RatFn>> m(n, std::vector<RatFn>(n + 1, kZero));
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t j = 0; j < n; ++j) m[r][j] = j < basis.size() ? coefficient(basis[j], r) : kZero;
        m[r][n] = r < h.size() ? h[r] : kZero;
    }
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t r = c;
        while (r < n && m[r][c].num.empty()) ++r;
        if (r == n) return std::nullopt;
        std::swap(m[r], m[c]);
        const RatFn inv = RatFn::create(m[c][c].den, m[c][c].num);
        for (RatFn& x : m[c]) x = mul(x, inv);
        for (std::size_t u = 0; u < n; ++u) {
            if (u == c || m[u][c].num.empty()) continue;
            const RatFn fac = m[u][c];
            for (std::size_t j = 0; j <= n; ++j) m[u][j] = sub(m[u][j], mul(fac, m[c][j]));
        }
    }
    std::vector<RatFn> out;
    for (std::size_t r = 0; r < n; ++r) out.push_back(m[r][n]);
    return out;
}

// basis and coords are indexed without a check and must both hold at least count entries.
AlgElem basis_combination(std::span<const AlgElem> basis, std::span<const RatFn> coords, const AlgField& field,
                          std::size_t count) {
    AlgElem acc = field.from_int(0);
    for (std::size_t i = 0; i < count; ++i) acc = field.add(acc, scaled(basis[i], coords[i]));
    return acc;
}

// Measures how far h is from being integral over the basis. The result 0 also stands for missing
// coordinates, so hermite_curve_core calls basis_coordinates itself to detect that case.
std::uint64_t basis_denominator_degree(std::span<const AlgElem> basis, std::size_t n, std::span<const RatFn> h) {
    auto c = basis_coordinates(basis, h, n);
    if (!c) return 0;
    std::uint64_t total = 0;
    for (const RatFn& x : *c)
        if (qpoly_degree(x.den) > 0) total += static_cast<std::uint64_t>(qpoly_degree(x.den));
    return total;
}

std::optional<Split> hermite_curve_core(std::span<const QPoly> q, std::span<const RatFn> f) {
    auto field = AlgField::create(q);
    if (!field || field->degree() < 2) return std::nullopt;
    const auto n = static_cast<std::size_t>(field->degree());
    auto basis = vanhoeij_integral_basis(q);
    if (!basis || basis->size() < n) return std::nullopt;
    const QPoly disc = power_basis_discriminant(q);
    AlgElem h{std::vector<RatFn>(f.begin(), f.end())};
    if (h.coeffs.size() < n) h.coeffs.resize(n, kZero);
    AlgElem g_total = field->from_int(0);
    // Computed once from the starting h. The progress test normally ends the loop sooner, since
    // the total denominator degree has to fall from pass to pass.
    const std::uint64_t cap = 4 * basis_denominator_degree(*basis, n, h.coeffs) + 8;
    for (std::uint64_t pass = 0; pass < cap; ++pass) {
        auto c = basis_coordinates(*basis, h.coeffs, n);
        if (!c) return std::nullopt;
        QPoly e = qpoly_one();
        for (const RatFn& x : *c) {
            if (is_zero_poly(e) || is_zero_poly(x.den)) {
                e = qpoly_one();
                continue;
            }
            // Least common multiple of the denominators so far: x² and x(x + 1) give x³(x + 1)/x =
            // x²(x + 1).
            e = quotient(qpoly_mul(e, x.den), qpoly_gcd(e, x.den));
        }
        std::vector<QPoly> a;
        std::vector<RatFn> over_e;
        for (const RatFn& x : *c) {
            a.push_back(qpoly_mul(x.num, quotient(e, x.den)));
            over_e.push_back(RatFn::create(a.back(), e));
        }
        h = basis_combination(*basis, over_e, *field, n);
        const std::vector<QPoly> sq = qpoly_squarefree(e);
        std::optional<AlgElem> g;
        // Factors prime to the discriminant go first, even when another has a higher multiplicity.
        // For them the basis derivatives have no V in their denominators, so V·T′ vanishes modulo
        // V and the coordinates can be solved one by one.
        auto coprime = repeated_factor(sq, [&](const QPoly& v) { return qpoly_degree(qpoly_gcd(v, disc)) <= 0; });
        if (coprime) {
            const auto& [v, m] = *coprime;
            const QPoly u = quotient(e, hermite_poly_pow(v, m));
            // What remains of the condition is −(m − 1)·u·V′·T ≡ a modulo V, so each coordinate of
            // T is −a_r/w. For a = 1, u = 1, V = x, m = 2 that gives T = −1 and g = −1/x.
            const QPoly w = qpoly_scale(qpoly_mul(u, qpoly_derivative(v)), mpq_class(m - 1));
            auto inv = inverse_mod(w, v);
            if (!inv) return std::nullopt;
            std::vector<RatFn> l;
            for (const QPoly& ar : a)
                l.push_back(RatFn::from_poly(qpoly_scale(hermite_poly_rem(qpoly_mul(ar, *inv), v), mpq_class(-1))));
            g = scaled(basis_combination(*basis, l, *field, n), RatFn::create(qpoly_one(), hermite_poly_pow(v, m - 1)));
        } else if (auto any = repeated_factor(sq, [](const QPoly&) { return true; })) {
            const auto& [v, m] = *any;
            g = general_step(*field, *basis, n, a, quotient(e, hermite_poly_pow(v, m)), v, m);
            // Not a failure yet: the sum and h still match f, and the tests after the loop decide
            // whether this partial reduction is acceptable.
            if (!g) break;
        } else {
            break;
        }
        // A zero correction would leave h as it is and repeat the same pass.
        if (field->eq(*g, field->from_int(0))) break;
        AlgElem next = field->sub(h, field->derivative(*g));
        g_total = field->add(g_total, *g);
        const bool progress =
            basis_denominator_degree(*basis, n, next.coeffs) < basis_denominator_degree(*basis, n, h.coeffs);
        h = std::move(next);
        if (!progress) break;
    }
    auto c = basis_coordinates(*basis, h.coeffs, n);
    if (!c) return std::nullopt;
    for (const RatFn& x : *c) {
        // r1 is the repeated part of the denominator, and it must divide the discriminant. With
        // disc = x, a denominator x² has r1 = x and passes, while x³ has r1 = x² and gives none.
        const QPoly r1 = qpoly_gcd(x.den, qpoly_derivative(x.den));
        if (qpoly_degree(qpoly_gcd(r1, disc)) < qpoly_degree(r1)) return std::nullopt;
    }
    const AlgElem back = field->add(field->derivative(g_total), h);
    if (!field->eq(back, AlgElem{std::vector<RatFn>(f.begin(), f.end())})) return std::nullopt;
    // Both lists are filled up to at least n entries, so a short result still has a coefficient
    // for each power of y below n.
    g_total.coeffs.resize(std::max(g_total.coeffs.size(), n), kZero);
    h.coeffs.resize(std::max(h.coeffs.size(), n), kZero);
    return Split{std::move(g_total.coeffs), std::move(h.coeffs)};
}

}  // namespace quenlith::integrate::algebraic
