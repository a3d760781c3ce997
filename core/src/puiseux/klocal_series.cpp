/*
 * Evaluates polynomials and algebraic function field elements as truncated Laurent series in t at
 * x = α + t^e. series_at_place_k expands the numerator and denominator of each coefficient with
 * poly_series_at_point_k, inverts the denominator by a recurrence, and sums the quotients times
 * powers of y's series. Series are maps from exponent to coefficient, so negative exponents need
 * no special form, and terms from t^n up are cut along the way. Sums may cancel while a series is
 * built, so zeros are dropped before it is returned.
 */
#include "puiseux/klocal_series.hpp"

#include <vector>

#include "puiseux/curve.hpp"

namespace quenlith::puiseux {

namespace {
void drop_zeros(KLocalSeries& s) {
    std::erase_if(s, [](const auto& e) { return field::nf_is_zero(e.second); });
}
void add_at(const NumberField& k, KLocalSeries& s, std::int64_t at, const NfElem& v) {
    auto [it, fresh] = s.try_emplace(at, v);
    if (!fresh) it->second = field::nf_add(k, it->second, v);
}
}  // namespace

KLocalSeries series_mul_k(const NumberField& k, const KLocalSeries& a, const KLocalSeries& b, std::int64_t n) {
    KLocalSeries out;
    for (const auto& [i, x] : a)
        for (const auto& [j, y] : b) {
            // Exponents in b ascend, so the rest of this row lies at or past n too.
            if (i + j >= n) break;
            add_at(k, out, i + j, field::nf_mul(k, x, y));
        }
    drop_zeros(out);
    return out;
}

KLocalSeries poly_series_at_point_k(const NumberField& k, std::span<const mpq_class> f, const NfElem& alpha,
                                    std::int64_t e, std::int64_t n) {
    KLocalSeries out;
    std::vector<NfElem> apow{k.from_int(1)};
    for (std::size_t deg = 0; deg < f.size(); ++deg) {
        // Powers of α are extended even where f's coefficient is zero, because higher degrees
        // index back into apow.
        if (deg > 0) apow.push_back(field::nf_mul(k, apow.back(), alpha));
        if (f[deg] == 0) continue;
        const auto kk = static_cast<std::uint32_t>(deg);
        // Expands (α + t^e)^deg by the binomial theorem. For f = x², e = 2 and n = 4 this gives α²
        // + 2α·t², and t⁴ is cut. The bound on j expects a positive e.
        for (std::uint32_t j = 0; j <= kk && static_cast<std::int64_t>(j) * e < n; ++j) {
            NfElem term = field::nf_mul(k, nf_const(k, f[deg] * mpq_class(binomial_integer(kk, j))), apow[deg - j]);
            if (!field::nf_is_zero(term)) add_at(k, out, static_cast<std::int64_t>(j) * e, term);
        }
    }
    drop_zeros(out);
    return out;
}

KLocalSeries series_at_place_k(const NumberField& k, const field::AlgElem& element, const NfElem& alpha,
                               std::int64_t e, std::int64_t n, const KLocalSeries& y) {
    KLocalSeries acc;
    KLocalSeries ypow{{0, k.from_int(1)}};
    for (std::size_t i = 0; i < element.coeffs.size(); ++i) {
        // Advanced ahead of the skip below, so ypow equals y^i even after a zero coefficient.
        if (i > 0) ypow = series_mul_k(k, ypow, y, n);
        const auto& c = element.coeffs[i];
        if (c.num.empty()) continue;
        KLocalSeries a = poly_series_at_point_k(k, c.num, alpha, e, n);
        KLocalSeries b = poly_series_at_point_k(k, c.den, alpha, e, n);
        KLocalSeries coef;
        if (!b.empty()) {
            if (auto iota = field::nf_inverse(k, b.begin()->second)) {
                // The denominator is factored as β·t^v·(1 + Σ δ_w·t^w), with iota = 1/β. The
                // vector r inverts the bracket, and l is at least 1 so that the tables have a
                // valid size when n + v is small.
                const std::int64_t v = b.begin()->first;
                const std::int64_t l = n + v >= 2 ? n + v : 1;
                std::vector<NfElem> delta(static_cast<std::size_t>(l) + 1);
                for (const auto& [s, bv] : b)
                    if (s - v <= l) delta[static_cast<std::size_t>(s - v)] = field::nf_mul(k, *iota, bv);
                std::vector<NfElem> r(static_cast<std::size_t>(l) + 1);
                r[0] = k.from_int(1);
                // Comparing coefficients in (1 + δ)·r = 1 gives r_u = −Σ δ_w·r_(u−w). For 2t +
                // 4t², v = 1 and δ_1 = 2, so r = 1, −2, 4, … and the inverse is ½·t⁻¹ − 1 + 2t −
                // ….
                for (std::int64_t u = 1; u <= l; ++u) {
                    NfElem sum;
                    for (std::int64_t w = 1; w <= u; ++w)
                        if (!field::nf_is_zero(delta[static_cast<std::size_t>(w)]))
                            sum = field::nf_add(k, sum, field::nf_mul(k, delta[static_cast<std::size_t>(w)],
                                                                       r[static_cast<std::size_t>(u - w)]));
                    r[static_cast<std::size_t>(u)] = field::nf_neg(k, sum);
                }
                KLocalSeries q;
                for (std::int64_t j = 0; j <= l; ++j)
                    if (j - v < n && !field::nf_is_zero(r[static_cast<std::size_t>(j)]))
                        q[j - v] = field::nf_mul(k, *iota, r[static_cast<std::size_t>(j)]);
                coef = series_mul_k(k, a, q, n);
            }
        }
        for (const auto& [s, v] : series_mul_k(k, coef, ypow, n)) add_at(k, acc, s, v);
        drop_zeros(acc);
    }
    return acc;
}

// Elements may be stored shorter than the field degree, so a missing coordinate also reads as 0.
mpq_class series_coordinate_k(const KLocalSeries& s, std::int64_t exponent, std::size_t c) {
    auto it = s.find(exponent);
    if (it == s.end() || it->second.size() <= c) return 0;
    return it->second[c];
}

}  // namespace quenlith::puiseux
