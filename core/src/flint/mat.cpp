#include "flint/mat.hpp"

#include "flint/poly.hpp"
#include "flint/stoppable.hpp"

#include <flint/nmod_mat.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>

namespace quenlith::flint {

namespace {

struct RationalMat {
    fmpq_mat_t m;
    RationalMat(slong r, slong c) { fmpq_mat_init(m, r, c); }
    ~RationalMat() { fmpq_mat_clear(m); }
    RationalMat(const RationalMat&) = delete;
    RationalMat& operator=(const RationalMat&) = delete;
};

mpz_class to_mpz(const fmpz* f) {
    mpz_class r;
    fmpz_get_mpz(r.get_mpz_t(), f);
    return r;
}

FlintMat copy_of(const FlintMat& m) {
    FlintMat c(static_cast<std::uint64_t>(m.rows()), static_cast<std::uint64_t>(m.cols()));
    fmpz_mat_set(c.raw(), m.raw());
    return c;
}

// Word operations of one exact elimination, for run_stoppable: its
// rows·cols·min(rows, cols) steps work on numbers that grow to the size of
// the largest minor, in the fraction-free forms as in the multimodular and
// p-adic ones, whose primes or lifting steps are as many as that size has
// words. (The entries' size alone took a 16 s inverse of order 200 for a
// call of milliseconds.)
double elimination_work(std::int64_t rows, std::int64_t cols, double minor_bits) {
    return static_cast<double>(rows) * static_cast<double>(cols) * static_cast<double>(std::min(rows, cols)) *
           (1.0 + minor_bits / 64.0);
}
double elimination_work(const FlintMat& m) {
    return elimination_work(m.rows(), m.cols(), static_cast<double>(size_bits(m).hadamard));
}

// Word operations of the p-adic inverse of a square m: as many lifting steps
// as numerators and denominators of Hadamard's bound have words, each of
// them multiplying m's entries into n columns, then the rational
// reconstruction of the n² entries. (Counted as an elimination, a 36×36
// inverse of 24-bit rationals of seconds was taken for a short call, run on
// the caller's thread where Ctrl-C could not stop it.)
double padic_inverse_work(const FlintMat& m) {
    const SizeBits bits = size_bits(m);
    const auto n = static_cast<double>(m.rows());
    const double steps = 1.0 + 2.0 * static_cast<double>(bits.hadamard) / 64.0;
    const double entry_words = 1.0 + static_cast<double>(bits.max_entry) / 64.0;
    return std::max(elimination_work(m), n * n * n * entry_words * steps + n * n * steps * steps);
}

void check_rows(const RationalRows& rows, std::size_t cols) {
    for (const auto& r : rows)
        if (r.size() != cols) panic("rational matrix: a row of the wrong length");
}

// One run of the pivot search modulo p: the rows taken, the position in the
// search at which each was found, and the bits of the largest minor behind a
// zero test (none when a column found no pivot: p divides a minor that is
// not zero).
struct PivotRun {
    std::vector<std::size_t> chosen;
    std::vector<std::size_t> found_at;
    std::uint64_t claim_bits = 0;
    bool ok = false;
};

PivotRun pivot_run_mod(const FlintMat& b, const std::vector<std::size_t>& pivots,
                       const std::vector<std::uint64_t>& row_bits, flint_ulong p) {
    const auto m = static_cast<std::size_t>(b.rows());
    const std::size_t r = pivots.size();
    const flint_ulong pinv = n_preinvert_limb(p);
    std::vector<flint_ulong> a(m * r);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t k = 0; k < r; ++k)
            a[i * r + k] = fmpz_fdiv_ui(b.entry(static_cast<slong>(i), static_cast<slong>(pivots[k])), p);
    // pos[t] is the row of the working matrix at position t; the search and
    // the swaps act on positions, the arithmetic on rows.
    std::vector<std::size_t> pos(m);
    for (std::size_t i = 0; i < m; ++i) pos[i] = i;
    PivotRun run;
    std::uint64_t taken_bits = 0;
    for (std::size_t k = 0; k < r; ++k) {
        std::size_t i = k;
        while (i < m && a[pos[i] * r + k] == 0) {
            run.claim_bits = std::max(run.claim_bits, taken_bits + row_bits[pos[i]]);
            ++i;
        }
        if (i == m) return run;
        std::swap(pos[i], pos[k]);
        const std::size_t pr = pos[k];
        const flint_ulong inv = n_invmod(a[pr * r + k], p);
        for (std::size_t t = k + 1; t < m; ++t) {
            flint_ulong* row = &a[pos[t] * r];
            if (row[k] == 0) continue;
            const flint_ulong f = n_mulmod2_preinv(row[k], inv, p, pinv);
            for (std::size_t j = k + 1; j < r; ++j) {
                const flint_ulong s = n_mulmod2_preinv(f, a[pr * r + j], p, pinv);
                row[j] = row[j] >= s ? row[j] - s : row[j] + (p - s);
            }
        }
        run.chosen.push_back(pr);
        run.found_at.push_back(i);
        taken_bits += row_bits[pr];
    }
    run.ok = true;
    return run;
}

}  // namespace

ClearedRows cleared_rows(const RationalRows& rows, std::size_t cols) {
    check_rows(rows, cols);
    ClearedRows c{FlintMat(rows.size(), cols), std::vector<mpz_class>(rows.size(), mpz_class(1))};
    mpz_class t;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        mpz_class& l = c.scale[i];
        for (const auto& q : rows[i])
            if (q.get_den() != 1 && !mpz_divisible_p(l.get_mpz_t(), q.get_den_mpz_t()))
                mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), q.get_den_mpz_t());
        for (std::size_t j = 0; j < cols; ++j) {
            const mpq_class& q = rows[i][j];
            if (sgn(q) == 0) continue;
            fmpz* e = c.b.entry(static_cast<slong>(i), static_cast<slong>(j));
            if (q.get_den() == l) {
                fmpz_set_mpz(e, q.get_num_mpz_t());
                continue;
            }
            mpz_divexact(t.get_mpz_t(), l.get_mpz_t(), q.get_den_mpz_t());
            t *= q.get_num();
            fmpz_set_mpz(e, t.get_mpz_t());
        }
    }
    return c;
}

mpz_class make_common(ClearedRows& c) {
    mpz_class d = 1, f;
    for (const auto& s : c.scale)
        if (!mpz_divisible_p(d.get_mpz_t(), s.get_mpz_t())) mpz_lcm(d.get_mpz_t(), d.get_mpz_t(), s.get_mpz_t());
    FlintInteger ff;
    for (std::size_t i = 0; i < c.scale.size(); ++i) {
        if (c.scale[i] == d) continue;
        mpz_divexact(f.get_mpz_t(), d.get_mpz_t(), c.scale[i].get_mpz_t());
        fmpz_set_mpz(ff.raw(), f.get_mpz_t());
        for (slong j = 0; j < c.b.cols(); ++j) fmpz_mul(c.b.entry(static_cast<slong>(i), j), c.b.entry(static_cast<slong>(i), j), ff.raw());
        c.scale[i] = d;
    }
    return d;
}

SizeBits size_bits(const FlintMat& m) {
    const auto cols = static_cast<std::uint64_t>(m.cols());
    const std::uint64_t half_len = (std::bit_width(cols) + 1) / 2;
    SizeBits out;
    for (slong i = 0; i < m.rows(); ++i) {
        std::uint64_t row_max = 0;
        for (slong j = 0; j < m.cols(); ++j) row_max = std::max<std::uint64_t>(row_max, fmpz_bits(m.entry(i, j)));
        if (row_max > 0) out.hadamard += row_max + half_len;
        out.max_entry = std::max(out.max_entry, row_max);
    }
    return out;
}

mpq_class det(const ClearedRows& c) {
    if (c.b.rows() != c.b.cols()) panic("det: the matrix is not square");
    if (c.b.rows() == 0) return 1;
    FlintInteger d = run_stoppable(elimination_work(c.b), [b = copy_of(c.b)] {
        FlintInteger d;
        fmpz_mat_det(d.raw(), b.raw());
        return d;
    });
    mpq_class out;
    fmpz_get_mpz(out.get_num_mpz_t(), d.raw());
    out.get_den() = 1;
    for (const auto& s : c.scale) out.get_den() *= s;
    out.canonicalize();
    return out;
}

std::size_t rank_modulo_prime(const FlintMat& b) {
    if (b.rows() == 0 || b.cols() == 0) return 0;
    const double work = static_cast<double>(b.rows()) * static_cast<double>(b.cols()) *
                        static_cast<double>(std::min(b.rows(), b.cols()));
    return run_stoppable(work, [b = copy_of(b)] {
        nmod_mat_t m;
        // A prime below 2^28 keeps FLINT's elimination on its fast word
        // arithmetic, three times the speed at a 62-bit one; a rank it
        // misses (the prime divides every maximal minor) only counts low.
        nmod_mat_init(m, b.rows(), b.cols(), n_nextprime(UWORD(1) << 27, 1));
        fmpz_mat_get_nmod_mat(m, b.raw());
        const slong r = nmod_mat_rank(m);
        nmod_mat_clear(m);
        return static_cast<std::size_t>(r);
    });
}

Rref rref(const FlintMat& b) {
    const auto cols = static_cast<std::size_t>(b.cols());
    auto [r, den, rank] = run_stoppable(elimination_work(b), [b = copy_of(b)] {
        FlintMat r(static_cast<std::uint64_t>(b.rows()), static_cast<std::uint64_t>(b.cols()));
        FlintInteger den;
        slong rank = 0;
        if (b.rows() > 0 && b.cols() > 0) rank = fmpz_mat_rref(r.raw(), den.raw(), b.raw());
        return std::tuple(std::move(r), std::move(den), rank);
    });
    Rref out{std::move(r), rank > 0 ? to_mpz(den.raw()) : mpz_class(1), {}};
    std::size_t j = 0;
    for (slong t = 0; t < rank; ++t) {
        while (j < cols && fmpz_is_zero(out.r.entry(t, static_cast<slong>(j)))) ++j;
        if (j == cols) panic("rref: a pivot row without a nonzero entry");
        out.pivots.push_back(j++);
    }
    return out;
}

std::optional<std::vector<std::size_t>> first_nonzero_pivot_rows(const FlintMat& b,
                                                                 const std::vector<std::size_t>& pivots,
                                                                 std::uint64_t max_word_ops) {
    if (pivots.empty()) return std::vector<std::size_t>{};
    const auto m = static_cast<std::size_t>(b.rows());
    const double run_ops = static_cast<double>(m) * static_cast<double>(pivots.size()) *
                           (static_cast<double>(pivots.size()) / 2 + 1);
    std::vector<std::uint64_t> row_bits(m);
    FlintInteger s;
    for (std::size_t i = 0; i < m; ++i) {
        fmpz_zero(s.raw());
        for (std::size_t c : pivots) {
            const fmpz* e = b.entry(static_cast<slong>(i), static_cast<slong>(c));
            fmpz_addmul(s.raw(), e, e);
        }
        row_bits[i] = (fmpz_bits(s.raw()) + 1) / 2;
    }
    // Primes above 2^62: a product of k of them passes 62·k bits.
    constexpr std::uint64_t kPrimeBits = 62;
    constexpr int kMaxPrimes = 1 << 16;
    flint_ulong p = flint_ulong{1} << kPrimeBits;
    PivotRun best;
    std::uint64_t proven_bits = 0;
    for (int tries = 0; tries < kMaxPrimes; ++tries) {
        poll_cancel();
        p = n_nextprime(p, 1);
        PivotRun run = pivot_run_mod(b, pivots, row_bits, p);
        if (!run.ok) continue;
        if (!best.ok) {
            best = std::move(run);
            proven_bits = kPrimeBits;
        } else if (run.chosen == best.chosen) {
            proven_bits += kPrimeBits;
        } else {
            // A nonzero residue proves a nonzero minor; a zero one may be a
            // prime that divides it. At the first step where the runs part,
            // the one that found its pivot sooner is right there.
            std::size_t k = 0;
            while (run.chosen[k] == best.chosen[k]) ++k;
            if (run.found_at[k] < best.found_at[k]) {
                best = std::move(run);
                proven_bits = kPrimeBits;
            }
        }
        if (proven_bits > best.claim_bits) return best.chosen;
        const double runs = static_cast<double>((best.claim_bits - proven_bits) / kPrimeBits + 1 + tries);
        if (runs * run_ops > static_cast<double>(max_word_ops)) return std::nullopt;
    }
    panic("first_nonzero_pivot_rows: no set of primes agreed on the pivot rows");
}

namespace {

// B⁻¹·S = adj(B)·S / det(B), by cofactors.
std::optional<RationalRows> direct_inverse(const ClearedRows& c) {
    const std::size_t n = static_cast<std::size_t>(c.b.rows());
    std::vector<std::vector<mpz_class>> b(n, std::vector<mpz_class>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            b[i][j] = to_mpz(c.b.entry(static_cast<slong>(i), static_cast<slong>(j)));
    // cof[i][j] = (−1)^(i+j) times the minor without row i and column j.
    std::vector<std::vector<mpz_class>> cof(n, std::vector<mpz_class>(n, 1));
    if (n == 2) {
        cof = {{b[1][1], -b[1][0]}, {-b[0][1], b[0][0]}};
    } else if (n == 3) {
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j) {
                const std::size_t r0 = (i + 1) % 3, r1 = (i + 2) % 3, c0 = (j + 1) % 3, c1 = (j + 2) % 3;
                // The cyclic order of the remaining rows and columns carries the sign.
                cof[i][j] = b[r0][c0] * b[r1][c1] - b[r0][c1] * b[r1][c0];
            }
    }
    mpz_class det = 0;
    for (std::size_t j = 0; j < n; ++j) det += b[0][j] * cof[0][j];
    if (det == 0) return std::nullopt;
    RationalRows out(n, std::vector<mpq_class>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            poll_cancel();
            out[i][j] = mpq_class(cof[j][i] * c.scale[j], det);
            out[i][j].canonicalize();
        }
    return out;
}

}  // namespace

std::optional<RationalRows> inverse(const ClearedRows& c) {
    const auto n = static_cast<std::size_t>(c.b.rows());
    if (c.b.cols() != c.b.rows()) panic("inverse: the matrix is not square");
    if (n == 0) return RationalRows{};
    if (n <= kDirectInverseMaxDim) return direct_inverse(c);
    // FLINT's own inverse of B, a rational matrix of denominators 1, takes
    // from nine tenths to a twentieth of the time p-adic lifting on B takes
    // (FLINT 2.9 and 3.1 alike: the 70×70 Hilbert matrix 28 against 68 ms, a
    // random 100×100 rational one 250 against 280 ms, 4×4 matrices of
    // 20000-bit entries 32 against 223 ms), so it stays within that cost.
    return run_stoppable(padic_inverse_work(c.b), [n, b = copy_of(c.b), scale = c.scale]() -> std::optional<RationalRows> {
        const auto sn = static_cast<slong>(n);
        RationalMat a(sn, sn), x(sn, sn);
        for (slong i = 0; i < sn; ++i)
            for (slong j = 0; j < sn; ++j) fmpz_set(fmpq_mat_entry_num(a.m, i, j), b.entry(i, j));
        if (!fmpq_mat_inv(x.m, a.m)) return std::nullopt;
        // B = S·A, so A⁻¹ = B⁻¹·S; every entry comes in lowest terms.
        RationalRows out(n, std::vector<mpq_class>(n));
        FlintInteger s;
        for (std::size_t j = 0; j < n; ++j) {
            fmpz_set_mpz(s.raw(), scale[j].get_mpz_t());
            for (std::size_t i = 0; i < n; ++i) {
                fmpq* e = fmpq_mat_entry(x.m, static_cast<slong>(i), static_cast<slong>(j));
                if (!fmpz_is_one(s.raw())) fmpq_mul_fmpz(e, e, s.raw());
                fmpq_get_mpq(out[i][j].get_mpq_t(), e);
            }
        }
        return out;
    });
}

std::optional<RationalRows> solve(const FlintMat& a, const FlintMat& b) {
    if (a.cols() != a.rows() || b.rows() != a.rows()) panic("solve: matrix shapes do not match");
    const auto n = static_cast<std::size_t>(a.rows()), m = static_cast<std::size_t>(b.cols());
    if (n == 0) return RationalRows{};
    // As many lifting steps as for the inverse, each multiplying into m
    // columns rather than n.
    const SizeBits bits = size_bits(a);
    const double steps = 1.0 + 2.0 * static_cast<double>(std::max(bits.hadamard, size_bits(b).hadamard)) / 64.0;
    const double entry_words = 1.0 + static_cast<double>(bits.max_entry) / 64.0;
    const auto nd = static_cast<double>(n), md = static_cast<double>(m);
    const double work = elimination_work(a) + nd * nd * (md + 1) * entry_words * steps + nd * md * steps * steps;
    return run_stoppable(work, [n, m, a = copy_of(a), b = copy_of(b)]() -> std::optional<RationalRows> {
        RationalMat x(static_cast<slong>(n), static_cast<slong>(m));
        if (!fmpq_mat_solve_fmpz_mat_dixon(x.m, a.raw(), b.raw())) return std::nullopt;
        RationalRows out(n, std::vector<mpq_class>(m));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < m; ++j)
                fmpq_get_mpq(out[i][j].get_mpq_t(), fmpq_mat_entry(x.m, static_cast<slong>(i), static_cast<slong>(j)));
        return out;
    });
}

namespace {

using u128 = unsigned __int128;

// Arithmetic modulo one prime p below 2^62: sums of up to 2^(128 − 2·bits(p))
// products are taken in 128 bits and reduced once, inline (FLINT's
// function for it is a call per entry).
struct WordModulus {
    nmod_t mod;
    explicit WordModulus(flint_ulong q) { nmod_init(&mod, q); }
    flint_ulong reduce(u128 a) const {
        auto hi = static_cast<flint_ulong>(a >> 64);
        const auto lo = static_cast<flint_ulong>(a);
        flint_ulong r;
        if (hi >= mod.n) NMOD_RED(hi, hi, mod);
        NMOD_RED2(r, hi, lo, mod);
        return r;
    }
    flint_ulong mul(flint_ulong a, flint_ulong b) const { return reduce(static_cast<u128>(a) * b); }
    flint_ulong sub(flint_ulong a, flint_ulong b) const { return a >= b ? a - b : a + (mod.n - b); }
};

// det(λI − H) modulo p, coefficients lowest first, for the n×n matrix h
// (row-major, entries below p). H is first brought to upper Hessenberg form
// by similarities (row i −= u·row m, then column m += u·column i), then the
// characteristic polynomials p_m of its leading blocks follow from
// p_m = (λ − h(m−1,m−1))·p_(m−1) − Σ_(i<m) h(i−1,m−1)·h(i,i−1)⋯h(m−1,m−2)·p_(i−1).
// About 5n³/6 products against the 2n³ of elimination on λI − H; no prime
// is bad for it.
std::vector<flint_ulong> charpoly_mod(std::vector<flint_ulong>& h, std::size_t n, const WordModulus& f) {
    const flint_ulong p = f.mod.n;
    const auto at = [&](std::size_t i, std::size_t j) -> flint_ulong& { return h[i * n + j]; };
    std::vector<flint_ulong> u(n);
    std::vector<std::size_t> rows;
    for (std::size_t m = 1; m + 1 < n; ++m) {
        std::size_t piv = m;
        while (piv < n && at(piv, m - 1) == 0) ++piv;
        if (piv == n) continue;
        if (piv != m) {
            for (std::size_t j = 0; j < n; ++j) std::swap(at(piv, j), at(m, j));
            for (std::size_t i = 0; i < n; ++i) std::swap(at(i, piv), at(i, m));
        }
        const flint_ulong inv = n_invmod(at(m, m - 1), p);
        const flint_ulong* rm = &h[m * n];
        rows.clear();
        for (std::size_t i = m + 1; i < n; ++i) {
            flint_ulong* ri = &h[i * n];
            if (ri[m - 1] == 0) continue;
            const flint_ulong ui = f.mul(ri[m - 1], inv);
            u[i] = ui;
            rows.push_back(i);
            ri[m - 1] = 0;
            // Shoup's product: with w = ⌊u·2^64/p⌋ the remainder of u·x is
            // u·x − ⌊w·x/2^64⌋·p, taken modulo 2^64 and below 2p.
            const auto w = static_cast<flint_ulong>((static_cast<u128>(ui) << 64) / p);
            for (std::size_t j = m; j < n; ++j) {
                const auto q = static_cast<flint_ulong>((static_cast<u128>(w) * rm[j]) >> 64);
                flint_ulong r = ui * rm[j] - q * p;
                r -= r >= p ? p : 0;
                const flint_ulong y = ri[j];
                ri[j] = y - r + (y < r ? p : 0);
            }
        }
        if (rows.empty()) continue;
        for (std::size_t r = 0; r < n; ++r) {
            flint_ulong* rr = &h[r * n];
            u128 acc = rr[m];
            for (std::size_t i : rows) acc += static_cast<u128>(u[i]) * rr[i];
            rr[m] = f.reduce(acc);
        }
    }
    // poly[m] holds p_m, m + 1 coefficients.
    std::vector<std::vector<flint_ulong>> poly(n + 1);
    poly[0] = {1};
    std::vector<u128> acc(n);
    std::vector<flint_ulong> c(n);
    for (std::size_t m = 1; m <= n; ++m) {
        flint_ulong t = 1;
        std::size_t lowest = m;  // c[i] for i ≥ lowest; the products below are 0
        for (std::size_t i = m - 1; i >= 1; --i) {
            t = f.mul(t, at(i, i - 1));
            if (t == 0) break;
            c[i] = f.mul(at(i - 1, m - 1), t);
            lowest = i;
        }
        const std::vector<flint_ulong>& prev = poly[m - 1];
        const flint_ulong diag = at(m - 1, m - 1);
        for (std::size_t k = 0; k < m; ++k) acc[k] = static_cast<u128>(diag) * prev[k];
        for (std::size_t i = lowest; i < m; ++i) {
            const flint_ulong ci = c[i];
            if (ci == 0) continue;
            const flint_ulong* pi = poly[i - 1].data();
            for (std::size_t k = 0; k < i; ++k) acc[k] += static_cast<u128>(ci) * pi[k];
        }
        std::vector<flint_ulong>& out = poly[m];
        out.assign(m + 1, 0);
        out[m] = 1;
        for (std::size_t k = 0; k < m; ++k) out[k] = f.sub(k > 0 ? prev[k - 1] : 0, f.reduce(acc[k]));
    }
    return std::move(poly[n]);
}

// Bits that bound twice the absolute value of every coefficient of
// det(λI − B), plus one. The coefficient of λ^(n−k) is a sum of the k×k
// principal minors, each at most the product of the Euclidean norms of its
// rows (Hadamard), so at most e_k(‖row_1‖, …, ‖row_n‖) ≤ ∏(1 + ‖row_i‖); the
// same holds for the columns. A sparse matrix of small entries has small
// norms, where the bound from the largest entry alone is far above.
std::uint64_t charpoly_bound_bits(const FlintMat& b) {
    const slong n = b.rows();
    std::vector<FlintInteger> rows(static_cast<std::size_t>(n)), cols(static_cast<std::size_t>(n));
    for (slong i = 0; i < n; ++i)
        for (slong j = 0; j < n; ++j) {
            const fmpz* e = b.entry(i, j);
            if (fmpz_is_zero(e)) continue;
            fmpz_addmul(rows[static_cast<std::size_t>(i)].raw(), e, e);
            fmpz_addmul(cols[static_cast<std::size_t>(j)].raw(), e, e);
        }
    // log2(1 + sqrt(s)) from s = m·2^x with m in [1/2, 1), rounded up by a
    // margin far above the error of the few double operations.
    const auto log_sum = [](const std::vector<FlintInteger>& squares) {
        double sum = 0;
        for (const FlintInteger& s : squares) {
            if (fmpz_is_zero(s.raw())) continue;
            slong x = 0;
            const double m = fmpz_get_d_2exp(&x, s.raw());
            const double l = 0.5 * (std::log2(m) + static_cast<double>(x));
            sum += l + std::log2(1.0 + std::exp2(-l)) + 1e-9;
        }
        return sum;
    };
    const double bits = std::min(log_sum(rows), log_sum(cols));
    return static_cast<std::uint64_t>(std::ceil(bits)) + 2;
}

// det(λI − B) by its images modulo primes whose product passes twice the
// bound on its coefficients, recombined by the Chinese remainder theorem.
FlintPoly charpoly_multimodular(const FlintMat& b) {
    const auto n = static_cast<std::size_t>(b.rows());
    // n products of residues below 2^bits sum below 2^128.
    const int bits = std::min(62, (128 - static_cast<int>(std::bit_width(n))) / 2);
    const std::uint64_t need = charpoly_bound_bits(b);
    const std::size_t count = static_cast<std::size_t>((need + bits - 2) / (bits - 1));
    std::vector<flint_ulong> primes(count);
    flint_ulong q = flint_ulong{1} << (bits - 1);
    for (auto& p : primes) p = q = n_nextprime(q, 1);
    // Entries of more than a word are reduced modulo all primes at once.
    std::vector<std::size_t> big;
    for (std::size_t k = 0; k < n * n; ++k)
        if (COEFF_IS_MPZ(*b.entry(static_cast<slong>(k / n), static_cast<slong>(k % n)))) big.push_back(k);
    // Many primes are recombined by a tree of products, which also reduces
    // entries of more than a word; a few, one after another.
    constexpr std::size_t kCombMinPrimes = 16;
    std::optional<PrimeComb> comb;
    if (count >= kCombMinPrimes || !big.empty()) comb.emplace(primes);
    std::vector<flint_ulong> big_res(big.size() * count);
    for (std::size_t t = 0; t < big.size(); ++t)
        fmpz_multi_mod_ui(&big_res[t * count], b.entry(static_cast<slong>(big[t] / n), static_cast<slong>(big[t] % n)),
                          comb->comb, comb->temp);
    std::vector<flint_ulong> res((n + 1) * count), h(n * n);
    for (std::size_t t = 0; t < count; ++t) {
        const WordModulus f(primes[t]);
        const flint_ulong p = primes[t];
        for (std::size_t k = 0; k < n * n; ++k) {
            const slong v = *b.entry(static_cast<slong>(k / n), static_cast<slong>(k % n));
            if (COEFF_IS_MPZ(v)) continue;
            flint_ulong a = static_cast<flint_ulong>(v < 0 ? -v : v);
            if (a >= p) NMOD_RED(a, a, f.mod);
            h[k] = v < 0 && a != 0 ? p - a : a;
        }
        for (std::size_t s = 0; s < big.size(); ++s) h[big[s]] = big_res[s * count + t];
        const std::vector<flint_ulong> cp = charpoly_mod(h, n, f);
        for (std::size_t k = 0; k <= n; ++k) res[k * count + t] = cp[k];
    }
    FlintPoly out;
    fmpz_poly_fit_length(out.raw(), static_cast<slong>(n + 1));
    FlintInteger c, r, m;
    for (std::size_t k = 0; k <= n; ++k) {
        const flint_ulong* rk = &res[k * count];
        if (comb) {
            fmpz_multi_CRT_ui(c.raw(), rk, comb->comb, comb->temp, 1);
        } else {
            // A few primes: one at a time, the last step into (−M/2, M/2].
            fmpz_set_ui(c.raw(), rk[0]);
            fmpz_set_ui(m.raw(), primes[0]);
            if (count == 1 && rk[0] > primes[0] / 2) fmpz_sub_ui(c.raw(), c.raw(), primes[0]);
            for (std::size_t t = 1; t < count; ++t) {
                fmpz_CRT_ui(r.raw(), c.raw(), m.raw(), rk[t], primes[t], t + 1 == count ? 1 : 0);
                fmpz_swap(r.raw(), c.raw());
                fmpz_mul_ui(m.raw(), m.raw(), primes[t]);
            }
        }
        fmpz_poly_set_coeff_fmpz(out.raw(), static_cast<slong>(k), c.raw());
    }
    return out;
}

}  // namespace

std::vector<mpq_class> charpoly(const FlintMat& b, const mpz_class& d) {
    const auto n = static_cast<std::size_t>(b.rows());
    if (b.cols() != b.rows()) panic("charpoly: the matrix is not square");
    FlintPoly cp = run_stoppable(elimination_work(b), [n, b = copy_of(b)] {
        if (n > kDirectCharpolyMaxDim) return charpoly_multimodular(b);
        FlintPoly cp;
        if (n == 0) fmpz_poly_set_ui(cp.raw(), 1);
        else fmpz_mat_charpoly(cp.raw(), b.raw());
        return cp;
    });
    // det(λI − B/d) = d^(−n)·det(dλI − B): the coefficient of λ^k is b_k/d^(n−k).
    std::vector<mpq_class> out(n + 1);
    FlintInteger c;
    mpz_class dk = 1;
    for (std::size_t k = n + 1; k-- > 0;) {
        fmpz_poly_get_coeff_fmpz(c.raw(), cp.raw(), static_cast<slong>(k));
        fmpz_get_mpz(out[k].get_num_mpz_t(), c.raw());
        out[k].get_den() = dk;
        out[k].canonicalize();
        dk *= d;
    }
    return out;
}

std::vector<mpz_class> minpoly_primitive(const FlintMat& b, const mpz_class& d) {
    const auto n = static_cast<std::size_t>(b.rows());
    if (b.cols() != b.rows()) panic("minpoly: the matrix is not square");
    if (n == 0) return {mpz_class(1)};
    // FLINT 2.9 answers 1 for a zero matrix of order 2 and more.
    if (fmpz_mat_is_zero(b.raw())) return {mpz_class(0), mpz_class(1)};
    FlintPoly mp = run_stoppable(elimination_work(b), [b = copy_of(b)] {
        FlintPoly mp;
        fmpz_mat_minpoly(mp.raw(), b.raw());
        return mp;
    });
    // m_A(λ) = d^(−deg)·m_B(dλ); scaled by d^deg its coefficients are b_k·d^k.
    const slong len = fmpz_poly_length(mp.raw());
    std::vector<mpz_class> out(static_cast<std::size_t>(len));
    FlintInteger c;
    mpz_class dk = 1, g = 0;
    for (slong k = 0; k < len; ++k) {
        fmpz_poly_get_coeff_fmpz(c.raw(), mp.raw(), k);
        out[static_cast<std::size_t>(k)] = to_mpz(c.raw()) * dk;
        mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), out[static_cast<std::size_t>(k)].get_mpz_t());
        dk *= d;
    }
    if (g == 0) panic("minpoly: the zero polynomial");
    if (sgn(out.back()) < 0) g = -g;
    for (auto& v : out) mpz_divexact(v.get_mpz_t(), v.get_mpz_t(), g.get_mpz_t());
    return out;
}

RationalLu lu(FlintMat w, const mpz_class& d, bool partial_pivoting) {
    const auto n = static_cast<std::size_t>(w.rows()), m = static_cast<std::size_t>(w.cols());
    RationalLu res;
    res.perm.resize(n);
    for (std::size_t i = 0; i < n; ++i) res.perm[i] = i;
    res.l.assign(n, std::vector<mpq_class>(n));
    res.u.assign(n, std::vector<mpq_class>(m));
    for (std::size_t i = 0; i < n; ++i) res.l[i][i] = 1;
    const std::size_t steps = std::min(n, m);
    // Entry (i, j) of the working matrix after the pivots so far is the minor
    // of D·A on those pivots and (i, j) (Sylvester's identity); the rational
    // working entry is that minor over D times the last pivot's minor, one
    // denominator for the whole column, so the largest |value| is the
    // largest |minor|. lnum(i, k) keeps the column at its elimination step.
    FlintMat lnum(n, n);
    std::vector<mpz_class> lden(n, mpz_class(1)), uden(steps);
    FlintInteger prev, t;
    fmpz_one(prev.raw());
    const auto E = [&](std::size_t i, std::size_t j) { return w.entry(static_cast<slong>(i), static_cast<slong>(j)); };
    for (std::size_t k = 0; k < steps; ++k) {
        poll_cancel();
        uden[k] = to_mpz(prev.raw()) * d;
        std::size_t p = k;
        if (partial_pivoting)
            for (std::size_t i = k + 1; i < n; ++i)
                if (fmpz_cmpabs(E(i, k), E(p, k)) > 0) p = i;
        if (fmpz_is_zero(E(p, k))) continue;
        if (p != k) {
            fmpz_mat_swap_rows(w.raw(), nullptr, static_cast<slong>(p), static_cast<slong>(k));
            std::swap(res.perm[p], res.perm[k]);
            for (std::size_t j = 0; j < k; ++j) {
                fmpz_swap(lnum.entry(static_cast<slong>(p), static_cast<slong>(j)),
                          lnum.entry(static_cast<slong>(k), static_cast<slong>(j)));
            }
        }
        lden[k] = to_mpz(E(k, k));
        for (std::size_t i = k + 1; i < n; ++i) {
            fmpz_set(lnum.entry(static_cast<slong>(i), static_cast<slong>(k)), E(i, k));
            for (std::size_t j = k + 1; j < m; ++j) {
                fmpz_mul(t.raw(), E(i, j), E(k, k));
                fmpz_submul(t.raw(), E(i, k), E(k, j));
                fmpz_divexact(E(i, j), t.raw(), prev.raw());
            }
            fmpz_zero(E(i, k));
        }
        fmpz_set(prev.raw(), E(k, k));
    }
    // Row k of the working matrix is final once step k is done.
    mpq_class q;
    for (std::size_t k = 0; k < steps; ++k)
        for (std::size_t j = k; j < m; ++j) {
            fmpz_get_mpz(q.get_num_mpz_t(), E(k, j));
            q.get_den() = uden[k];
            q.canonicalize();
            res.u[k][j] = q;
        }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < i && k < steps; ++k) {
            const fmpz* e = lnum.entry(static_cast<slong>(i), static_cast<slong>(k));
            if (fmpz_is_zero(e)) continue;
            fmpz_get_mpz(q.get_num_mpz_t(), e);
            q.get_den() = lden[k];
            q.canonicalize();
            res.l[i][k] = q;
        }
    return res;
}

IntegerGramSchmidt gram_schmidt(const FlintMat& b) {
    const auto m = b.rows(), n = b.cols();
    IntegerGramSchmidt out{FlintMat(static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(n)),
                           FlintMat(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(n)), {}, std::nullopt};
    // The Gram matrix reduced fraction-free without exchanges: row k after
    // k steps holds Δ_(k−1)·<v_k, b_j>, its pivot Δ_k.
    FlintMat bt(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(m));
    fmpz_mat_transpose(bt.raw(), b.raw());
    FlintMat& g = out.beta;
    if (n > 0 && m > 0) fmpz_mat_mul(g.raw(), bt.raw(), b.raw());
    FlintInteger prev, t;
    fmpz_one(prev.raw());
    for (slong k = 0; k < n; ++k) {
        poll_cancel();
        if (fmpz_is_zero(g.entry(k, k))) {
            out.dependent = static_cast<std::size_t>(k);
            return out;
        }
        for (slong i = k + 1; i < n; ++i)
            for (slong j = k + 1; j < n; ++j) {
                fmpz_mul(t.raw(), g.entry(i, j), g.entry(k, k));
                fmpz_submul(t.raw(), g.entry(i, k), g.entry(k, j));
                fmpz_divexact(g.entry(i, j), t.raw(), prev.raw());
            }
        for (slong i = k + 1; i < n; ++i) fmpz_zero(g.entry(i, k));
        out.delta.push_back(to_mpz(g.entry(k, k)));
        fmpz_set(prev.raw(), g.entry(k, k));
    }
    // z ← (Δ_k·z − beta(k, j)·w_k) / Δ_(k−1) keeps z = Δ_k·(b_j minus its
    // projection on b_0 … b_k), an integer vector by Cramer's rule.
    FlintInteger dk, dprev;
    std::vector<FlintInteger> z(static_cast<std::size_t>(m));
    for (slong j = 0; j < n; ++j) {
        for (slong i = 0; i < m; ++i) fmpz_set(z[static_cast<std::size_t>(i)].raw(), b.entry(i, j));
        fmpz_one(dprev.raw());
        for (slong k = 0; k < j; ++k) {
            poll_cancel();
            fmpz_set_mpz(dk.raw(), out.delta[static_cast<std::size_t>(k)].get_mpz_t());
            const fmpz* c = g.entry(k, j);
            for (slong i = 0; i < m; ++i) {
                fmpz* zi = z[static_cast<std::size_t>(i)].raw();
                fmpz_mul(zi, zi, dk.raw());
                fmpz_submul(zi, c, out.w.entry(i, k));
                if (!fmpz_is_one(dprev.raw())) fmpz_divexact(zi, zi, dprev.raw());
            }
            fmpz_set(dprev.raw(), dk.raw());
        }
        for (slong i = 0; i < m; ++i) fmpz_set(out.w.entry(i, j), z[static_cast<std::size_t>(i)].raw());
    }
    return out;
}

std::optional<std::vector<mpq_class>> rational_rref_solve(const std::vector<std::vector<mpq_class>>& rows,
                                                          const std::vector<mpq_class>& rhs, std::size_t n) {
    const auto m = static_cast<slong>(rows.size()), w = static_cast<slong>(n);
    std::vector<mpq_class> x(n);
    if (m == 0) return x;
    std::uint64_t bits = 0;
    for (const auto& row : rows)
        for (const mpq_class& q : row)
            bits = std::max<std::uint64_t>(bits, mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2));
    // Hadamard's bound on the minors, from the largest entry.
    const double order = static_cast<double>(std::min<slong>(m, w + 1));
    const double minor_bits = order * (static_cast<double>(bits) + std::log2(order + 1) / 2);
    return run_stoppable(elimination_work(m, w + 1, minor_bits),
                         [m, w, rows, rhs, x = std::move(x)]() mutable -> std::optional<std::vector<mpq_class>> {
        RationalMat a(m, w + 1), r(m, w + 1);
        for (slong i = 0; i < m; ++i) {
            for (slong j = 0; j < w; ++j)
                if (sgn(rows[i][j]) != 0) fmpq_set_mpq(fmpq_mat_entry(a.m, i, j), rows[i][j].get_mpq_t());
            if (sgn(rhs[i]) != 0) fmpq_set_mpq(fmpq_mat_entry(a.m, i, w), rhs[i].get_mpq_t());
        }
        const slong rank = fmpq_mat_rref(r.m, a.m);
        for (slong i = 0; i < rank; ++i) {
            slong j = 0;
            while (fmpq_is_zero(fmpq_mat_entry(r.m, i, j))) ++j;
            if (j == w) return std::nullopt;
            fmpq_get_mpq(x[static_cast<std::size_t>(j)].get_mpq_t(), fmpq_mat_entry(r.m, i, w));
        }
        return std::move(x);
    });
}

}  // namespace quenlith::flint
