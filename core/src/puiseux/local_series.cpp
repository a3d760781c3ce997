/*
 * Arithmetic on truncated Laurent series in t with exact rational coefficients, n being an
 * exclusive bound on the exponents kept. series_at_place ties the pieces together: it expands each
 * weight around x = a + t^e, inverts the denominator and multiplies by a running power of ys, a
 * series such as branch_series builds. Results carry no zero entries, because series_inverse takes
 * the first entry of its input as the leading coefficient and divides by it.
 */
#include "puiseux/local_series.hpp"

#include <vector>

#include "puiseux/curve.hpp"

namespace quenlith::puiseux {

namespace {
void drop_zeros(LocalSeries& s) {
    std::erase_if(s, [](const auto& e) { return e.second == 0; });
}
}  // namespace

// Expands each p[k]·(a + t^e)^k by the binomial theorem. With p = x^2, a = 3, e = 2 and n = 4 the
// result is 9 + 6t^2; the t^4 term is cut by the bound.
LocalSeries poly_series_at_point(std::span<const mpq_class> p, const mpq_class& a, std::int64_t e, std::int64_t n) {
    LocalSeries out;
    for (std::size_t k = 0; k < p.size(); ++k) {
        if (p[k] == 0) continue;
        const auto kk = static_cast<std::uint32_t>(k);
        // a^(k − j) for j = 0, 1, …: the powers are formed once, from the top.
        std::vector<mpq_class> apow(k + 1, mpq_class(1));
        for (std::size_t i = 1; i <= k; ++i) apow[i] = apow[i - 1] * a;
        for (std::uint32_t j = 0; j <= kk && e * static_cast<std::int64_t>(j) < n; ++j) {
            mpq_class term = p[k] * mpq_class(binomial_integer(kk, j)) * apow[k - j];
            if (term != 0) out[e * static_cast<std::int64_t>(j)] += term;
        }
    }
    // Contributions of different k can cancel: x − 1 at a = 1 sums to zero at exponent 0.
    drop_zeros(out);
    return out;
}

std::optional<LocalSeries> series_inverse(const LocalSeries& s, std::int64_t n) {
    if (s.empty()) return std::nullopt;
    const std::int64_t v = s.begin()->first;
    const mpq_class inv_c0 = 1 / s.begin()->second;
    // An output exponent k − v below n needs k < v + n, so l covers all that is returned; the
    // floor of 1 keeps the array sizes valid when v + n is zero or negative. For 2t + 2t^2 and n =
    // 2, v is 1 and the result is 1/2·t^−1 − 1/2 + 1/2·t.
    const std::int64_t l = v + n >= 2 ? v + n : 1;
    std::vector<mpq_class> a(static_cast<std::size_t>(l) + 1);
    for (const auto& [k, c] : s)
        if (k - v <= l) a[static_cast<std::size_t>(k - v)] = c * inv_c0;
    std::vector<mpq_class> b(static_cast<std::size_t>(l) + 1);
    b[0] = 1;
    for (std::int64_t k = 1; k <= l; ++k) {
        mpq_class acc = 0;
        for (std::int64_t j = 1; j <= k; ++j)
            if (a[static_cast<std::size_t>(j)] != 0) acc += a[static_cast<std::size_t>(j)] * b[static_cast<std::size_t>(k - j)];
        b[static_cast<std::size_t>(k)] = -acc;
    }
    LocalSeries out;
    for (std::int64_t k = 0; k <= l; ++k)
        if (k - v < n && b[static_cast<std::size_t>(k)] != 0) out[k - v] = inv_c0 * b[static_cast<std::size_t>(k)];
    return out;
}

LocalSeries series_mul(const LocalSeries& a, const LocalSeries& b, std::int64_t n) {
    LocalSeries out;
    for (const auto& [i, x] : a)
        for (const auto& [j, y] : b) {
            // Map keys ascend, so later j only give larger exponents.
            if (i + j >= n) break;
            out[i + j] += x * y;
        }
    drop_zeros(out);
    return out;
}

LocalSeries branch_series(const RationalBranch& branch) {
    LocalSeries out;
    const mpq_class e(mpz_class(static_cast<unsigned long>(branch.ramification)));
    for (const auto& t : branch.terms) {
        // The ramification must clear the exponent's denominator, since only the numerator is read
        // below: 3/2 with e = 2 gives key 3.
        mpq_class k = t.exponent * e;
        // make_rational_branch keeps only terms whose key fits.
        if (!mpz_fits_slong_p(k.get_num_mpz_t())) break;
        out[mpz_get_si(k.get_num_mpz_t())] = t.coefficient;
    }
    drop_zeros(out);
    return out;
}

LocalSeries series_at_place(std::span<const RatFn> weights, const mpq_class& a, std::int64_t e, std::int64_t n,
                            const LocalSeries& ys) {
    LocalSeries acc;
    LocalSeries ypow{{0, mpq_class(1)}};
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // Advanced before an empty weight is skipped, so that ypow stays equal to ys^i.
        if (i > 0) ypow = series_mul(ypow, ys, n);
        if (weights[i].num.empty()) continue;
        LocalSeries num = poly_series_at_point(weights[i].num, a, e, n);
        auto inv = series_inverse(poly_series_at_point(weights[i].den, a, e, n), n);
        if (!inv) continue;
        for (const auto& [k, c] : series_mul(series_mul(num, *inv, n), ypow, n)) acc[k] += c;
        drop_zeros(acc);
    }
    return acc;
}

}  // namespace quenlith::puiseux
