#include "flint/qseries.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>
#include <string>

#include "base/cancel.hpp"
#include "base/panic.hpp"

namespace quenlith::flint {

namespace {

bool constant_is(const QSeries& a, long v) {
    if (a.length() == 0) return v == 0;
    const fmpz* c0 = fmpq_poly_numref(a.raw());
    if (v == 0) return fmpz_is_zero(c0);
    fmpz_t t;
    fmpz_init(t);
    fmpz_mul_si(t, fmpq_poly_denref(a.raw()), v);
    const bool eq = fmpz_equal(c0, t);
    fmpz_clear(t);
    return eq;
}

// Below this length FLINT's rational composition and reversion are as
// fast as the modular route.
constexpr slong kModularMinLength = 32;

void require(bool ok, const char* what) {
    if (!ok) panic(std::string("QSeries: ") + what);
}

// A vector of FLINT integers for the duration of a call.
class IntVec {
public:
    explicit IntVec(slong n) : n_(n), v_(_fmpz_vec_init(n)) {}
    ~IntVec() { _fmpz_vec_clear(v_, n_); }
    IntVec(const IntVec&) = delete;
    IntVec& operator=(const IntVec&) = delete;
    fmpz* operator[](slong i) { return v_ + i; }
    fmpz* data() { return v_; }

private:
    slong n_;
    fmpz* v_;
};

// k!·a_k for k < n, the coefficients of a in the exponential scale, when
// they are all integers, as they are for the series of the elementary
// functions at 0. Their ordinary coefficients carry denominators up to
// (n - 1)!, which FLINT's quotient and exponential multiply together, while
// the recurrences in this scale stay on small integers.
bool exponential_scale(const fmpq_poly_struct* a, slong n, IntVec& out) {
    // Small denominators are no trouble to FLINT, and its routes are the
    // faster ones on short or sparse operands such as 1 + x.
    if (fmpz_bits(fmpq_poly_denref(a)) < 32) return false;
    const slong len = std::min<slong>(fmpq_poly_length(a), n);
    fmpz_t f, t;
    fmpz_init_set_ui(f, 1);
    fmpz_init(t);
    bool ok = true;
    for (slong k = 0; k < n && ok; ++k) {
        if (k > 1) fmpz_mul_ui(f, f, static_cast<flint_ulong>(k));
        if (k >= len) {
            fmpz_zero(out[k]);
            continue;
        }
        fmpz_mul(t, fmpq_poly_numref(a) + k, f);
        if (fmpz_divisible(t, fmpq_poly_denref(a)))
            fmpz_divexact(out[k], t, fmpq_poly_denref(a));
        else
            ok = false;
    }
    fmpz_clear(f);
    fmpz_clear(t);
    return ok;
}

// The series with coefficients e_k / k! (k < n).
void from_exponential_scale(fmpq_poly_struct* r, IntVec& e, slong n) {
    // Over the common denominator (n - 1)!: e_k times (n - 1)! / k!.
    fmpz_t f;
    fmpz_init_set_ui(f, 1);
    fmpq_poly_fit_length(r, n);
    for (slong k = n - 1; k >= 0; --k) {
        fmpz_mul(fmpq_poly_numref(r) + k, e[k], f);
        if (k > 1) fmpz_mul_ui(f, f, static_cast<flint_ulong>(k));
    }
    fmpz_set(fmpq_poly_denref(r), f);
    fmpz_clear(f);
    _fmpq_poly_set_length(r, n);
    _fmpq_poly_normalise(r);
    fmpq_poly_canonicalise(r);
}

// The row C(m, 0..m) of Pascal's triangle, grown one row at a time.
class BinomialRow {
public:
    explicit BinomialRow(slong n) : row_(n + 1) { fmpz_one(row_[0]); }
    // From row m - 1 to row m.
    void next() {
        ++m_;
        for (slong k = m_; k > 0; --k) fmpz_add(row_[k], row_[k], row_[k - 1]);
    }
    const fmpz* operator[](slong k) { return row_[k]; }

private:
    IntVec row_;
    slong m_ = 0;
};

// b = 1/a in the exponential scale, a_0 = ±1: sum_k C(m, k) a_k b_(m-k) = 0.
void inverse_scaled(IntVec& a, IntVec& b, slong n) {
    BinomialRow c(n);
    fmpz_t s, t;
    fmpz_init(s);
    fmpz_init(t);
    fmpz_set(b[0], a[0]);
    for (slong m = 1; m < n; ++m) {
        c.next();
        fmpz_zero(s);
        for (slong k = 1; k <= m; ++k) {
            if (fmpz_is_zero(a[k])) continue;
            fmpz_mul(t, c[k], a[k]);
            fmpz_addmul(s, t, b[m - k]);
        }
        fmpz_mul(b[m], s, a[0]);
        fmpz_neg(b[m], b[m]);
    }
    fmpz_clear(s);
    fmpz_clear(t);
}

// e = exp(a) in the exponential scale, a_0 = 0: e' = a' e gives
// e_m = sum_k C(m - 1, k - 1) a_k e_(m-k).
void exp_scaled(IntVec& a, IntVec& e, slong n) {
    BinomialRow c(n);
    fmpz_t t;
    fmpz_init(t);
    fmpz_one(e[0]);
    for (slong m = 1; m < n; ++m) {
        if (m > 1) c.next();
        fmpz_zero(e[m]);
        for (slong k = 1; k <= m; ++k) {
            if (fmpz_is_zero(a[k])) continue;
            fmpz_mul(t, c[k - 1], a[k]);
            fmpz_addmul(e[m], t, e[m - k]);
        }
    }
    fmpz_clear(t);
}

// l = log(a) in the exponential scale, from b = 1/a: l' = a' b gives
// l_m = sum_k C(m - 1, k) a_(k+1) b_(m-1-k).
void log_scaled(IntVec& a, IntVec& b, IntVec& l, slong n) {
    BinomialRow c(n);
    fmpz_t t;
    fmpz_init(t);
    fmpz_zero(l[0]);
    for (slong m = 1; m < n; ++m) {
        if (m > 1) c.next();
        fmpz_zero(l[m]);
        for (slong k = 0; k < m; ++k) {
            if (fmpz_is_zero(a[k + 1])) continue;
            fmpz_mul(t, c[k], a[k + 1]);
            fmpz_addmul(l[m], t, b[m - 1 - k]);
        }
    }
    fmpz_clear(t);
}

// r = the series whose exponential scale `scaled` computes from that of a,
// when a has an integral one; false, and r untouched, otherwise.
template <class Scaled>
bool in_exponential_scale(const fmpq_poly_struct* a, slong n, fmpq_poly_struct* r, Scaled scaled) {
    IntVec as(n);
    if (!exponential_scale(a, n, as)) return false;
    IntVec out(n);
    scaled(as, out);
    from_exponential_scale(r, out, n);
    return true;
}

// log2(k!) for k < n, each rounded down by a margin that covers the
// rounding of the sums.
std::vector<double> log2_factorials(slong n) {
    std::vector<double> out(static_cast<std::size_t>(std::max<slong>(n, 1)), 0.0);
    double s = 0;
    for (slong k = 2; k < n; ++k) {
        s += std::log2(static_cast<double>(k));
        out[k] = s * (1 - 1e-12) - 1e-9;
    }
    return out;
}

// An upper bound of log2 |c_k| for c_k = e_k / k!, -inf for zero.
std::vector<double> log2_bounds(IntVec& e, slong n, const std::vector<double>& lf) {
    std::vector<double> out(static_cast<std::size_t>(n));
    for (slong k = 0; k < n; ++k) {
        if (fmpz_is_zero(e[k])) {
            out[k] = -HUGE_VAL;
            continue;
        }
        slong ex = 0;
        const double mant = std::fabs(fmpz_get_d_2exp(&ex, e[k]));
        out[k] = std::log2(mant) + static_cast<double>(ex) + 1e-9 - lf[k];
    }
    return out;
}

// An upper bound of log2 sum_k 2^(l_k + k·t) (the sum of |c_k| r^k with
// t = log2 r), summed relative to its largest term.
double log2_sum_bound(const std::vector<double>& l, double t) {
    double top = -HUGE_VAL;
    for (std::size_t k = 0; k < l.size(); ++k) top = std::max(top, l[k] + static_cast<double>(k) * t);
    if (top == -HUGE_VAL) return top;
    double s = 0;
    for (std::size_t k = 0; k < l.size(); ++k)
        if (l[k] != -HUGE_VAL) s += std::exp2(l[k] + static_cast<double>(k) * t - top);
    return top + std::log2(s) * (1 + 1e-9) + 1e-6;
}

// Bits that bound |j!·c_j| for all j < n (with room for the sign), given
// bounds log2 |c_j| <= u - j·w for each (u, w) of `lines`; unbounded when
// there are none.
double scaled_bits(const std::vector<std::pair<double, double>>& lines, const std::vector<double>& lf, slong n) {
    if (lines.empty()) return HUGE_VAL;
    double bits = 0;
    for (slong j = 0; j < n; ++j) {
        double best = HUGE_VAL;
        for (const auto& [u, w] : lines) best = std::min(best, u - static_cast<double>(j) * w);
        bits = std::max(bits, lf[j] + 1e-9 * static_cast<double>(j) + 2 + best);
    }
    return bits;
}

// Bits that bound |g_j| for all j < n, where g_j = j!·c_j and c is the
// composition a(b): by Cauchy's estimate on the series of absolute values,
// |c_j| <= |a|(|b|(r)) / r^j for every r > 0.
double composition_bits(IntVec& a, IntVec& b, slong n) {
    const std::vector<double> lf = log2_factorials(n);
    const std::vector<double> la = log2_bounds(a, n, lf), lb = log2_bounds(b, n, lf);
    std::vector<std::pair<double, double>> lines;
    for (int i = -40; i <= 64; ++i) {
        const double t = i / 4.0;  // log2 r
        lines.emplace_back(log2_sum_bound(la, log2_sum_bound(lb, t)), t);
    }
    return scaled_bits(lines, lf, n);
}

// Bits that bound |g_j| for all j < n, where g_j = j!·r_j and r is the
// reversion of a, a_0 = 0, a_1 = ±1. The reversion R of y - H(y), with H the
// series of |a_k| for k >= 2, has coefficients R_j >= |r_j|, and for y with
// H'(y) < 1 its value at p = y - H(y) is y, so R_j <= y / p^j.
double reversion_bits(IntVec& a, slong n) {
    const std::vector<double> lf = log2_factorials(n);
    std::vector<double> la = log2_bounds(a, n, lf);
    la[0] = la[1] = -HUGE_VAL;
    std::vector<std::pair<double, double>> lines;
    for (int i = 1; i <= 160; ++i) {
        const double t = -i / 8.0;
        double h = 0, dh = 0;
        for (slong k = 2; k < n; ++k) {
            if (la[k] == -HUGE_VAL) continue;
            h += std::exp2(la[k] + static_cast<double>(k) * t);
            dh += std::exp2(std::log2(static_cast<double>(k)) + la[k] + static_cast<double>(k - 1) * t);
        }
        h = h * (1 + 1e-9) + 1e-300;
        dh = dh * (1 + 1e-9) + 1e-300;
        const double y = std::exp2(t), p = y - h;
        if (!(dh < 1) || !(p > 0)) continue;
        lines.emplace_back(t, std::log2(p) - 1e-9);
    }
    return scaled_bits(lines, lf, n);
}

// Operations on series whose exponential scales are integral, computed
// modulo word-size primes above n and put together by the Chinese remainder
// theorem. Modulo such a prime k! is a unit, so a_k = e_k / k! reduces and
// FLINT's series operations over Z/p run on single words; FLINT's rational
// versions carry numerators of the size of (n - 1)! through every product.
// `run` computes the result modulo x^n from the reduced operands; the
// scaled result must be integral with |g_j| < 2^bits. One prime past the
// bound checks the answer; on a mismatch nothing is returned.
template <class Run>
bool modular_in_exponential_scale(std::initializer_list<IntVec*> ops, slong n, double bits, fmpq_poly_struct* r,
                                  Run run) {
    if (!(bits < 1e7)) return false;
    // The reconstruction so far and the product of its primes, released
    // however the loop ends (a Ctrl-C request included).
    struct Reconstruction {
        fmpz_poly_t acc;
        fmpz_t m;
        Reconstruction() {
            fmpz_poly_init(acc);
            fmpz_init_set_ui(m, 1);
        }
        ~Reconstruction() {
            fmpz_poly_clear(acc);
            fmpz_clear(m);
        }
    } crt;
    fmpz_poly_struct* acc = crt.acc;
    fmpz* m = crt.m;
    flint_ulong p = flint_ulong{1} << 62;
    bool ok = true;
    bool checked = false;
    while (true) {
        poll_cancel();
        p = n_nextprime(p, 1);
        const flint_ulong pinv = n_preinvert_limb(p);
        // k! and 1/k! modulo p.
        std::vector<flint_ulong> fact(static_cast<std::size_t>(n)), ifact(static_cast<std::size_t>(n));
        fact[0] = 1;
        for (slong k = 1; k < n; ++k) fact[k] = n_mulmod2_preinv(fact[k - 1], static_cast<flint_ulong>(k), p, pinv);
        ifact[n - 1] = n_invmod(fact[n - 1], p);
        for (slong k = n - 1; k > 0; --k) ifact[k - 1] = n_mulmod2_preinv(ifact[k], static_cast<flint_ulong>(k), p, pinv);
        std::vector<nmod_poly_struct> red(ops.size());
        std::size_t i = 0;
        for (IntVec* e : ops) {
            nmod_poly_init(&red[i], p);
            for (slong k = n - 1; k >= 0; --k) {
                const flint_ulong v = fmpz_fdiv_ui((*e)[k], p);
                if (v != 0) nmod_poly_set_coeff_ui(&red[i], k, n_mulmod2_preinv(v, ifact[k], p, pinv));
            }
            ++i;
        }
        nmod_poly_t out;
        nmod_poly_init(out, p);
        run(out, red.data());
        for (slong k = 0; k < nmod_poly_length(out); ++k)
            nmod_poly_set_coeff_ui(out, k, n_mulmod2_preinv(nmod_poly_get_coeff_ui(out, k), fact[k], p, pinv));
        for (auto& q : red) nmod_poly_clear(&q);
        if (checked) {
            // The answer modulo this prime must be the reconstruction's.
            for (slong k = 0; k < n && ok; ++k) {
                const flint_ulong v = k < fmpz_poly_length(acc) ? fmpz_fdiv_ui(acc->coeffs + k, p) : 0;
                ok = v == nmod_poly_get_coeff_ui(out, k);
            }
            nmod_poly_clear(out);
            break;
        }
        if (fmpz_is_one(m)) {
            // The first prime: the residues in (-p/2, p/2].
            fmpz_poly_zero(acc);
            for (slong k = nmod_poly_length(out) - 1; k >= 0; --k) {
                const flint_ulong v = nmod_poly_get_coeff_ui(out, k);
                if (v == 0) continue;
                if (v > p / 2) {
                    fmpz_t t;
                    fmpz_init_set_ui(t, p - v);
                    fmpz_neg(t, t);
                    fmpz_poly_set_coeff_fmpz(acc, k, t);
                    fmpz_clear(t);
                } else {
                    fmpz_poly_set_coeff_ui(acc, k, v);
                }
            }
        } else {
            fmpz_poly_CRT_ui(acc, acc, m, out, 1);
        }
        nmod_poly_clear(out);
        fmpz_mul_ui(m, m, p);
        checked = static_cast<double>(fmpz_bits(m)) > bits + 2;
    }
    if (ok) {
        IntVec g(n);
        for (slong k = 0; k < n && k < fmpz_poly_length(acc); ++k) fmpz_set(g[k], fmpz_poly_get_coeff_ptr(acc, k));
        from_exponential_scale(r, g, n);
    }
    return ok;
}

}  // namespace

QSeries QSeries::from_coefficients(std::span<const mpq_class> c) {
    // Over the lcm of the denominators at once: setting rational
    // coefficients one by one would rescale the whole series each time.
    mpz_class den = 1;
    for (const mpq_class& x : c)
        if (sgn(x) != 0) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), x.get_den_mpz_t());
    QSeries r;
    fmpz_poly_t z;
    fmpz_poly_init(z);
    mpz_class t;
    for (std::size_t i = c.size(); i-- > 0;) {
        if (sgn(c[i]) == 0) continue;
        mpz_divexact(t.get_mpz_t(), den.get_mpz_t(), c[i].get_den_mpz_t());
        t *= c[i].get_num();
        fmpz_poly_set_coeff_mpz(z, static_cast<slong>(i), t.get_mpz_t());
    }
    fmpq_poly_set_fmpz_poly(r.p_, z);
    fmpz_poly_clear(z);
    if (den != 1) fmpq_poly_scalar_div_mpz(r.p_, r.p_, den.get_mpz_t());
    return r;
}

QSeries QSeries::constant(const mpq_class& c) {
    QSeries r;
    fmpq_poly_set_mpq(r.p_, c.get_mpq_t());
    return r;
}

QSeries QSeries::clone() const {
    QSeries r;
    fmpq_poly_set(r.p_, p_);
    return r;
}

std::vector<mpq_class> QSeries::coefficients() const {
    std::vector<mpq_class> out(static_cast<std::size_t>(length()));
    for (std::size_t i = 0; i < out.size(); ++i) fmpq_poly_get_coeff_mpq(out[i].get_mpq_t(), p_, static_cast<slong>(i));
    return out;
}

mpq_class QSeries::coefficient(std::int64_t i) const {
    mpq_class r;
    if (i >= 0 && i < length()) fmpq_poly_get_coeff_mpq(r.get_mpq_t(), p_, static_cast<slong>(i));
    return r;
}

int QSeries::coefficient_sign(std::int64_t i) const {
    if (i < 0 || i >= length()) return 0;
    return fmpz_sgn(fmpq_poly_numref(p_) + i);
}

std::int64_t QSeries::lowest_index() const {
    const std::int64_t n = length();
    for (std::int64_t i = 0; i < n; ++i)
        if (!fmpz_is_zero(fmpq_poly_numref(p_) + i)) return i;
    return n;
}

std::uint64_t QSeries::bits() const {
    if (is_zero()) return 0;
    const slong m = _fmpz_vec_max_bits(fmpq_poly_numref(p_), length());
    return static_cast<std::uint64_t>(m < 0 ? -m : m) + fmpz_bits(fmpq_poly_denref(p_));
}

void QSeries::shift_down(std::int64_t k) {
    if (k > 0) fmpq_poly_shift_right(p_, p_, static_cast<slong>(k));
}

void QSeries::shift_up(std::int64_t k) {
    if (k > 0) fmpq_poly_shift_left(p_, p_, static_cast<slong>(k));
}

void QSeries::truncate(std::int64_t n) { fmpq_poly_truncate(p_, static_cast<slong>(std::max<std::int64_t>(n, 0))); }

namespace {

// Moves coefficient i of p to index i * up / down.
void respace(fmpq_poly_t p, std::int64_t up, std::int64_t down) {
    const slong len = fmpq_poly_length(p);
    if (len == 0) return;
    fmpq_poly_t r;
    fmpq_poly_init(r);
    const slong rlen = (len - 1) / down * up + 1;
    fmpq_poly_fit_length(r, rlen);
    for (slong i = 0; i < len; ++i) {
        if (fmpz_is_zero(fmpq_poly_numref(p) + i)) continue;
        if (i % down != 0) {
            fmpq_poly_clear(r);
            panic("QSeries: deflation of a coefficient off the grid");
        }
        fmpz_set(fmpq_poly_numref(r) + i / down * up, fmpq_poly_numref(p) + i);
    }
    fmpz_set(fmpq_poly_denref(r), fmpq_poly_denref(p));
    _fmpq_poly_set_length(r, rlen);
    _fmpq_poly_normalise(r);
    fmpq_poly_swap(p, r);
    fmpq_poly_clear(r);
}

}  // namespace

void QSeries::inflate(std::int64_t k) {
    if (k > 1) respace(p_, k, 1);
}

void QSeries::deflate(std::int64_t k) {
    if (k > 1) respace(p_, 1, k);
}

void QSeries::scale(const mpq_class& c) { fmpq_poly_scalar_mul_mpq(p_, p_, c.get_mpq_t()); }

void QSeries::negate() { fmpq_poly_neg(p_, p_); }

QSeries QSeries::add(const QSeries& a, const QSeries& b) {
    QSeries r;
    fmpq_poly_add(r.p_, a.p_, b.p_);
    return r;
}

QSeries QSeries::mul(const QSeries& a, const QSeries& b, std::int64_t n) {
    QSeries r;
    if (n > 0) fmpq_poly_mullow(r.p_, a.p_, b.p_, static_cast<slong>(n));
    return r;
}

QSeries QSeries::inverse(const QSeries& a, std::int64_t n) {
    require(!constant_is(a, 0), "inverse of a series without constant term");
    QSeries r;
    if (n <= 0) return r;
    const auto m = static_cast<slong>(n);
    if ((constant_is(a, 1) || constant_is(a, -1)) &&
        in_exponential_scale(a.p_, m, r.p_, [m](IntVec& as, IntVec& out) { inverse_scaled(as, out, m); }))
        return r;
    fmpq_poly_inv_series(r.p_, a.p_, m);
    return r;
}

QSeries QSeries::pow(const QSeries& a, std::uint64_t e, std::int64_t n) {
    QSeries r;
    if (n > 0) fmpq_poly_pow_trunc(r.p_, a.p_, static_cast<flint_ulong>(e), static_cast<slong>(n));
    return r;
}

QSeries QSeries::exp(const QSeries& a, std::int64_t n) {
    require(constant_is(a, 0), "exp of a series with a constant term");
    QSeries r;
    if (n <= 0) return r;
    const auto m = static_cast<slong>(n);
    if (in_exponential_scale(a.p_, m, r.p_, [m](IntVec& as, IntVec& out) { exp_scaled(as, out, m); })) return r;
    fmpq_poly_exp_series(r.p_, a.p_, m);
    return r;
}

QSeries QSeries::log(const QSeries& a, std::int64_t n) {
    require(constant_is(a, 1), "log of a series whose constant term is not 1");
    QSeries r;
    if (n <= 0) return r;
    const auto m = static_cast<slong>(n);
    if (in_exponential_scale(a.p_, m, r.p_, [m](IntVec& as, IntVec& out) {
            IntVec inv(m);
            inverse_scaled(as, inv, m);
            log_scaled(as, inv, out, m);
        }))
        return r;
    fmpq_poly_log_series(r.p_, a.p_, m);
    return r;
}

QSeries QSeries::elementary(Fn f, const QSeries& a, std::int64_t n) {
    require(constant_is(a, 0), "elementary function of a series with a constant term");
    QSeries r;
    if (n <= 0) return r;
    const slong m = static_cast<slong>(n);
    switch (f) {
        case Fn::Sin: fmpq_poly_sin_series(r.p_, a.p_, m); break;
        case Fn::Cos: fmpq_poly_cos_series(r.p_, a.p_, m); break;
        case Fn::Tan: fmpq_poly_tan_series(r.p_, a.p_, m); break;
        case Fn::Sinh: fmpq_poly_sinh_series(r.p_, a.p_, m); break;
        case Fn::Cosh: fmpq_poly_cosh_series(r.p_, a.p_, m); break;
        case Fn::Tanh: fmpq_poly_tanh_series(r.p_, a.p_, m); break;
        case Fn::Asin: fmpq_poly_asin_series(r.p_, a.p_, m); break;
        case Fn::Atan: fmpq_poly_atan_series(r.p_, a.p_, m); break;
    }
    return r;
}

QSeries QSeries::compose(const QSeries& a, const QSeries& b, std::int64_t n) {
    require(constant_is(b, 0), "composition with a series that has a constant term");
    QSeries r;
    if (n <= 0) return r;
    const auto m = static_cast<slong>(n);
    if (m >= kModularMinLength) {
        IntVec as(m), bs(m);
        if (exponential_scale(a.p_, m, as) && exponential_scale(b.p_, m, bs) &&
            modular_in_exponential_scale({&as, &bs}, m, composition_bits(as, bs, m), r.p_,
                                         [m](nmod_poly_struct* out, nmod_poly_struct* in) {
                                             nmod_poly_compose_series(out, &in[0], &in[1], m);
                                         }))
            return r;
    }
    fmpq_poly_compose_series(r.p_, a.p_, b.p_, m);
    return r;
}

QSeries QSeries::revert(const QSeries& a, std::int64_t n) {
    require(constant_is(a, 0) && a.coefficient_sign(1) != 0, "reversion of a series that is not x times a unit");
    QSeries r;
    if (n < 2) return r;
    const auto m = static_cast<slong>(n);
    if (m >= kModularMinLength) {
        IntVec as(m);
        if (exponential_scale(a.p_, m, as) && fmpz_is_pm1(as[1]) &&
            modular_in_exponential_scale({&as}, m, reversion_bits(as, m), r.p_,
                                         [m](nmod_poly_struct* out, nmod_poly_struct* in) {
                                             nmod_poly_revert_series(out, &in[0], m);
                                         }))
            return r;
    }
    fmpq_poly_revert_series(r.p_, a.p_, m);
    return r;
}

}  // namespace quenlith::flint
