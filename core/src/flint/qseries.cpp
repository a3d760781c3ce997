#include "flint/qseries.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "base/cancel.hpp"
#include "base/log_gamma.hpp"
#include "base/panic.hpp"
#include "flint/compat.hpp"
#include "flint/integer.hpp"
#include "flint/poly.hpp"
#include "flint/stoppable.hpp"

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
// Where sin, cos, sinh, cosh and tanh of a series a whose exponential scale
// is integral come from the recurrences on that scale: for n terms of an
// argument of at least 3 terms, once (terms of a)·n reaches kMinScaledTrigWork
// (below it, and for c·x, FLINT's basecase is the faster), up to these
// lengths. They beat FLINT's rational routes by 2 to 7 times on sin and cos
// of sin(sin(x)), FLINT 2.9's tangent route from length 20 on being the
// slowest of them; FLINT's tan is as fast.
constexpr slong kMinScaledTrigWork = 50;
constexpr slong kMaxScaledSinCosLength = 1024;
constexpr slong kMaxScaledHyperbolicLength = 128;
constexpr slong kMaxScaledTanhLength = 64;

void require(bool ok, const char* what) {
    if (!ok) panic(std::string("QSeries: ") + what);
}

// One FLINT rational for the duration of a call.
class Rational {
public:
    Rational() { fmpq_init(v_); }
    explicit Rational(const mpq_class& c) : Rational() { fmpq_set_mpq(v_, c.get_mpq_t()); }
    ~Rational() { fmpq_clear(v_); }
    Rational(const Rational&) = delete;
    Rational& operator=(const Rational&) = delete;
    fmpq* raw() { return v_; }
    mpq_class value() const {
        mpq_class r;
        fmpq_get_mpq(r.get_mpq_t(), v_);
        return r;
    }

private:
    fmpq_t v_;
};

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
bool exponential_scale(const fmpq_poly_struct* a, slong n, IntVec& out, flint_bitcnt_t min_den_bits = 32) {
    // Small denominators are no trouble to FLINT, and its routes are the
    // faster ones on short or sparse operands such as 1 + x.
    if (fmpz_bits(fmpq_poly_denref(a)) < min_den_bits) return false;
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

// The row C(m, 0..m) of Pascal's triangle, grown one row at a time; with a
// width, only its entries below the width, which need no others.
class BinomialRow {
public:
    explicit BinomialRow(slong n, slong width = -1) : row_(n + 1), width_(width < 0 ? n + 1 : width) {
        fmpz_one(row_[0]);
    }
    // From row m - 1 to row m.
    void next() {
        ++m_;
        for (slong k = std::min(m_, width_ - 1); k > 0; --k) fmpz_add(row_[k], row_[k], row_[k - 1]);
    }
    const fmpz* operator[](slong k) { return row_[k]; }

private:
    IntVec row_;
    slong width_;
    slong m_ = 0;
};

// One past the index of the last nonzero entry of a below n.
slong support_length(IntVec& a, slong n) {
    while (n > 0 && fmpz_is_zero(a[n - 1])) --n;
    return n;
}

// b = 1/a in the exponential scale, a_0 = ±1: sum_k C(m, k) a_k b_(m-k) = 0.
void inverse_scaled(IntVec& a, IntVec& b, slong n) {
    const slong len = support_length(a, n);
    BinomialRow c(n, len);
    fmpz_t s, t;
    fmpz_init(s);
    fmpz_init(t);
    fmpz_set(b[0], a[0]);
    for (slong m = 1; m < n; ++m) {
        c.next();
        fmpz_zero(s);
        for (slong k = 1; k <= std::min(m, len - 1); ++k) {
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
    const slong len = support_length(a, n);
    BinomialRow c(n, len);
    fmpz_t t;
    fmpz_init(t);
    fmpz_one(e[0]);
    for (slong m = 1; m < n; ++m) {
        if (m > 1) c.next();
        fmpz_zero(e[m]);
        for (slong k = 1; k <= std::min(m, len - 1); ++k) {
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
    const slong len = support_length(a, n);
    BinomialRow c(n, len);
    fmpz_t t;
    fmpz_init(t);
    fmpz_zero(l[0]);
    for (slong m = 1; m < n; ++m) {
        if (m > 1) c.next();
        fmpz_zero(l[m]);
        for (slong k = 0; k < std::min(m, len - 1); ++k) {
            if (fmpz_is_zero(a[k + 1])) continue;
            fmpz_mul(t, c[k], a[k + 1]);
            fmpz_addmul(l[m], t, b[m - 1 - k]);
        }
    }
    fmpz_clear(t);
}

// s = sin(a) and c = cos(a) in the exponential scale, a_0 = 0 (sinh and
// cosh with `hyperbolic`): s' = a' c and c' = -a' s (+a' s) give
// s_m = sum_k C(m - 1, k - 1) a_k c_(m-k) and c_m = -sum_k C(m - 1, k - 1)
// a_k s_(m-k).
void sin_cos_scaled(IntVec& a, IntVec& s, IntVec& c, slong n, bool hyperbolic) {
    // Terms of a short argument (x, or x + x^2) cost a row each.
    const slong len = support_length(a, n);
    BinomialRow b(n, len);
    // Owned, as the polls may throw.
    IntVec tmp(1);
    fmpz* t = tmp[0];
    fmpz_zero(s[0]);
    fmpz_one(c[0]);
    for (slong m = 1; m < n; ++m) {
        poll_cancel();
        if (m > 1) b.next();
        fmpz_zero(s[m]);
        fmpz_zero(c[m]);
        for (slong k = 1; k <= std::min(m, len - 1); ++k) {
            if (fmpz_is_zero(a[k])) continue;
            fmpz_mul(t, b[k - 1], a[k]);
            fmpz_addmul(s[m], t, c[m - k]);
            fmpz_addmul(c[m], t, s[m - k]);
        }
        if (!hyperbolic) fmpz_neg(c[m], c[m]);
    }
}

// p = a·b in the exponential scale: p_m = sum_k C(m, k) a_k b_(m-k).
void product_scaled(IntVec& a, IntVec& b, IntVec& p, slong n) {
    BinomialRow c(n);
    // Owned, as the polls may throw.
    IntVec tmp(1);
    fmpz* t = tmp[0];
    for (slong m = 0; m < n; ++m) {
        poll_cancel();
        if (m > 0) c.next();
        fmpz_zero(p[m]);
        for (slong k = 0; k <= m; ++k) {
            if (fmpz_is_zero(a[k]) || fmpz_is_zero(b[m - k])) continue;
            fmpz_mul(t, c[k], a[k]);
            fmpz_addmul(p[m], t, b[m - k]);
        }
    }
}

// Whether the recurrences in the exponential scale beat FLINT's rational
// routes on a, n terms: on a large denominator, or on a dense series over
// one (cos x, 1/(1 - x) - x^2/2), by up to twice; FLINT's are the faster
// on integer polynomials such as 1 + x, by 5 to 10 times.
bool scale_pays(const fmpq_poly_struct* a, slong n) {
    const fmpz* den = fmpq_poly_denref(a);
    if (fmpz_bits(den) >= 32) return true;
    const slong len = std::min<slong>(fmpq_poly_length(a), n);
    return !fmpz_is_one(den) && len >= 4 && 2 * len >= n;
}

// r = the series whose exponential scale `scaled` computes from that of a,
// when that pays and a has an integral one; false, and r untouched,
// otherwise.
template <class Scaled>
bool in_exponential_scale(const fmpq_poly_struct* a, slong n, fmpq_poly_struct* r, Scaled scaled) {
    if (!scale_pays(a, n)) return false;
    IntVec as(n);
    if (!exponential_scale(a, n, as, 0)) return false;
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
    // With |a_k| <= 2^(c·(k-1)), every y below 2^(-c-2) qualifies; the grid
    // of log2 y reaches 20 below that.
    double c = 0;
    for (slong k = 2; k < n; ++k)
        if (la[k] != -HUGE_VAL) c = std::max(c, la[k] / static_cast<double>(k - 1));
    const double span = c + 20;
    std::vector<std::pair<double, double>> lines;
    for (int i = 1; i <= 160; ++i) {
        const double t = -span * i / 160.0;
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

// Composition and reversion modulo one word prime p > n, by Kinoshita and
// Li's Graeffe iteration on Q(x, y) = 1 - y·g(x): each step multiplies Q by
// Q(-x, y), an even series in x, which halves the x-length and doubles the
// y-degree, so every level costs a product of about 2n words and there are
// log2 n levels. Brent–Kung, FLINT's route, costs about 2·sqrt(n) products of
// length n, which wins only below kGraeffeMinLength.
constexpr slong kGraeffeMinLength = 256;

// A polynomial in x and y modulo p, dense: the coefficient of x^i y^j at
// i·cols + j.
struct Bivariate {
    slong rows, cols;
    std::vector<flint_ulong> c;
    Bivariate(slong r, slong k) : rows(r), cols(k), c(static_cast<std::size_t>(r * k), 0) {}
    flint_ulong& at(slong i, slong j) { return c[static_cast<std::size_t>(i * cols + j)]; }
    flint_ulong at(slong i, slong j) const { return c[static_cast<std::size_t>(i * cols + j)]; }
};

// The rows first, first + step, ... (count of them) of a, each at a multiple
// of stride: a Kronecker substitution of y.
std::vector<flint_ulong> pack(const Bivariate& a, slong first, slong step, slong count, slong stride) {
    std::vector<flint_ulong> out(static_cast<std::size_t>(count * stride), 0);
    for (slong z = 0; z < count; ++z) {
        const slong i = first + step * z;
        if (i >= a.rows) break;
        std::copy_n(a.c.begin() + i * a.cols, a.cols, out.begin() + z * stride);
    }
    return out;
}

// The product of a and b modulo x^len.
std::vector<flint_ulong> mullow(const std::vector<flint_ulong>& a, const std::vector<flint_ulong>& b, slong len,
                                nmod_t mod) {
    std::vector<flint_ulong> out(static_cast<std::size_t>(len), 0);
    auto la = static_cast<slong>(a.size()), lb = static_cast<slong>(b.size());
    while (la > 0 && a[la - 1] == 0) --la;
    while (lb > 0 && b[lb - 1] == 0) --lb;
    la = std::min(la, len);
    lb = std::min(lb, len);
    if (la == 0 || lb == 0) return out;
    const slong m = std::min(len, la + lb - 1);
    if (la >= lb)
        _nmod_poly_mullow(out.data(), a.data(), la, b.data(), lb, m, mod);
    else
        _nmod_poly_mullow(out.data(), b.data(), lb, a.data(), la, m, mod);
    return out;
}

// V with V(x^2, y) = Q(x, y)·Q(-x, y), modulo x^(2·rows), y-degree below
// max_cols: with Q = E(x^2) + x·O(x^2), V = E^2 - z·O^2.
Bivariate graeffe(const Bivariate& q, slong rows, slong max_cols, nmod_t mod) {
    const slong stride = 2 * q.cols - 1;
    const std::vector<flint_ulong> e = pack(q, 0, 2, (q.rows + 1) / 2, stride);
    const std::vector<flint_ulong> o = pack(q, 1, 2, q.rows / 2, stride);
    const slong len = rows * stride;
    const std::vector<flint_ulong> e2 = mullow(e, e, len, mod), o2 = mullow(o, o, len, mod);
    Bivariate v(rows, std::min(stride, max_cols));
    for (slong i = 0; i < rows; ++i)
        for (slong j = 0; j < v.cols; ++j) {
            const flint_ulong t = e2[static_cast<std::size_t>(i * stride + j)];
            v.at(i, j) = i == 0 ? t : nmod_sub(t, o2[static_cast<std::size_t>((i - 1) * stride + j)], mod);
        }
    return v;
}

// Q(x, y) = 1 - y·g(x) modulo x^rows.
Bivariate graeffe_start(const flint_ulong* g, slong rows, nmod_t mod) {
    Bivariate q(rows, 2);
    q.at(0, 0) = 1;
    for (slong i = 1; i < rows; ++i) q.at(i, 1) = nmod_neg(g[i], mod);
    return q;
}

// out = f(g) modulo x^n, g_0 = 0, f and g given to length n. With N = n - 1
// and f^R(y) = sum f_i y^(N-i), f(g) = [y^N] f^R(y) / Q(x, y). Level k keeps
// the 2^k coefficients of y below y^(N+1) of f^R / Q_k modulo x^(n_k); the
// last level, with n_k = 1 and Q_k = 1, holds those of f^R, and each level
// up is 1/Q_k = Q_k(-x, y) / Q_(k+1)(x^2, y), a product and a window.
void compose_graeffe(flint_ulong* out, const flint_ulong* f, const flint_ulong* g, slong n, nmod_t mod) {
    std::vector<Bivariate> qs;
    qs.push_back(graeffe_start(g, n, mod));
    while (qs.back().rows > 1) {
        poll_cancel();
        const Bivariate& q = qs.back();
        qs.push_back(graeffe(q, (q.rows + 1) / 2, 2 * q.cols - 1, mod));
    }
    const auto levels = static_cast<slong>(qs.size()) - 1;
    const slong top = n - 1;
    Bivariate w(1, slong{1} << levels);
    for (slong t = 0; t < w.cols; ++t)
        if (w.cols - 1 - t <= top) w.at(0, t) = f[w.cols - 1 - t];
    for (slong k = levels - 1; k >= 0; --k) {
        poll_cancel();
        const Bivariate& q = qs[static_cast<std::size_t>(k)];
        const slong width = slong{1} << k;
        // The product's y-degrees run below 3·width and only width .. 2·width - 1
        // are kept: at stride 2·width the top of one row lands on the bottom of
        // the next, which is not read.
        const slong stride = 2 * width;
        const slong even = (q.rows + 1) / 2, odd = q.rows / 2;
        const std::vector<flint_ulong> pw = pack(w, 0, 1, w.rows, stride);
        const std::vector<flint_ulong> pe = mullow(pack(q, 0, 2, even, stride), pw, even * stride, mod);
        const std::vector<flint_ulong> po = mullow(pack(q, 1, 2, odd, stride), pw, odd * stride, mod);
        Bivariate next(q.rows, width);
        for (slong z = 0; z < even; ++z)
            for (slong t = 0; t < width; ++t) next.at(2 * z, t) = pe[static_cast<std::size_t>(z * stride + t + width)];
        for (slong z = 0; z < odd; ++z)
            for (slong t = 0; t < width; ++t)
                next.at(2 * z + 1, t) = nmod_neg(po[static_cast<std::size_t>(z * stride + t + width)], mod);
        w = std::move(next);
    }
    for (slong i = 0; i < n; ++i) out[i] = w.at(i, 0);
}

// s_i = [x^(n-1)] g^i for i < n, g_0 = 0: the same iteration on
// [x^(n-1)] 1 / Q(x, y), keeping at each level the one coefficient of x
// that the parity of the index picks.
std::vector<flint_ulong> power_projection(const flint_ulong* g, slong n, nmod_t mod) {
    slong m = n - 1;
    Bivariate q = graeffe_start(g, m + 1, mod);
    Bivariate p(m + 1, 1);
    p.at(0, 0) = 1;
    while (m > 0) {
        poll_cancel();
        // The rows of P·Q(-x, y) of the parity of m, from P = A(x^2) + x·B(x^2)
        // and Q = E(x^2) + x·O(x^2): A·E - z·B·O for even m, B·E - A·O for odd.
        const slong stride = p.cols + q.cols - 1;
        const slong half = m / 2, len = (half + 1) * stride;
        const std::vector<flint_ulong> a = pack(p, 0, 2, (m + 2) / 2, stride), b = pack(p, 1, 2, (m + 1) / 2, stride);
        const std::vector<flint_ulong> e = pack(q, 0, 2, (m + 2) / 2, stride), o = pack(q, 1, 2, (m + 1) / 2, stride);
        const bool odd = (m & 1) != 0;
        const std::vector<flint_ulong> u = mullow(odd ? b : a, e, len, mod), v = mullow(odd ? a : b, o, len, mod);
        Bivariate next(half + 1, std::min(stride, n));
        for (slong z = 0; z <= half; ++z)
            for (slong j = 0; j < next.cols; ++j) {
                const flint_ulong t = u[static_cast<std::size_t>(z * stride + j)];
                if (odd)
                    next.at(z, j) = nmod_sub(t, v[static_cast<std::size_t>(z * stride + j)], mod);
                else
                    next.at(z, j) = z == 0 ? t : nmod_sub(t, v[static_cast<std::size_t>((z - 1) * stride + j)], mod);
            }
        q = graeffe(q, half + 1, n, mod);
        p = std::move(next);
        m = half;
    }
    std::vector<flint_ulong> s(static_cast<std::size_t>(n), 0);
    for (slong i = 0; i < std::min(n, p.cols); ++i) s[i] = p.at(0, i);
    return s;
}

// The polynomial with coefficients c, already reduced modulo mod.
NmodPoly nmod_poly_of(const std::vector<flint_ulong>& c, nmod_t mod) {
    NmodPoly r(mod.n);
    for (slong k = static_cast<slong>(c.size()) - 1; k >= 0; --k)
        if (c[k] != 0) r.set_coefficient(k, c[k]);
    return r;
}

// Coefficients 0 .. n-1 of p.
void coefficients_of(const NmodPoly& p, flint_ulong* out, slong n) {
    for (slong k = 0; k < n; ++k) out[k] = p.coefficient(k);
}

// out = the series r with g(r) = x modulo x^n, g_0 = 0 and g_1 != 0. With
// N = n - 1, Lagrange's inversion gives N·[x^N] g^i = i·[x^(N-i)] (x/r)^N,
// so the power projection of g yields h = (x/r)^N modulo x^N, and x/r is the
// N-th root of h with constant term 1/r_1 = g_1.
void revert_graeffe(flint_ulong* out, const flint_ulong* g, slong n, nmod_t mod) {
    const slong top = n - 1;
    const std::vector<flint_ulong> s = power_projection(g, n, mod);
    const flint_ulong g1 = g[1];
    const flint_ulong unit = n_invmod(n_powmod2_preinv(g1, static_cast<flint_ulong>(top), mod.n, mod.ninv), mod.n);
    const flint_ulong top_mod = nmod_set_ui(static_cast<flint_ulong>(top), mod);
    // 1/i for i <= top, from 1/i = -(p div i) / (p mod i).
    std::vector<flint_ulong> inv(static_cast<std::size_t>(n), 1);
    for (slong i = 2; i <= top; ++i)
        inv[i] = nmod_mul(mod.n - mod.n / static_cast<flint_ulong>(i), inv[mod.n % static_cast<flint_ulong>(i)], mod);
    NmodPoly h(mod.n), l(mod.n), v(mod.n);
    nmod_poly_fit_length(h.raw(), top);
    const flint_ulong scale = nmod_mul(top_mod, unit, mod);
    for (slong j = 0; j < top; ++j)
        h.set_coefficient(j, nmod_mul(nmod_mul(s[top - j], inv[top - j], mod), scale, mod));
    nmod_poly_log_series(l.raw(), h.raw(), top);
    nmod_poly_scalar_mul_nmod(l.raw(), l.raw(), inv[top]);
    nmod_poly_exp_series(v.raw(), l.raw(), top);
    nmod_poly_scalar_mul_nmod(v.raw(), v.raw(), g1);
    nmod_poly_inv_series(l.raw(), v.raw(), top);
    out[0] = 0;
    coefficients_of(l, out + 1, top);
}

// Bits past which the multi-modular route declines: its residues take about
// as much memory as the result, n times this many bits.
constexpr double kMaxModularBits = 1e7;

// The bits the multi-modular route holds at once for a scaled result below
// 2^bits: the residues, the scaled result, the result over its common
// denominator (n - 1)! and the copy that reduces it, each about n times
// `bits`, with a margin measured on dense operands.
double modular_peak_bits(slong n, double bits) {
    const double nd = static_cast<double>(n);
    return 6 * nd * (bits + log_gamma(nd) / std::log(2.0));
}

// The bits FLINT's composition over Q holds at once: its result over one
// common denominator has coefficients of about bits(a) + n·bits(b), and the
// powers of b that its baby steps keep come to about seven times that
// (measured on dense operands, n = 200..1000).
double flint_compose_peak_bits(const QSeries& a, const QSeries& b, slong n) {
    const double nd = static_cast<double>(n);
    return 8 * nd * (static_cast<double>(a.bits()) + nd * (static_cast<double>(b.bits()) + std::log2(nd)));
}

// The bits FLINT's reversion over Q holds at once: coefficient k of the
// result carries a_1^(2k - 1) in its denominator, so the result comes to
// about 2n^2·bits(a), and the reversion holds about 1.5·sqrt(n) + 8 times
// that (measured on dense operands, n = 100..400).
double flint_revert_peak_bits(const QSeries& a, slong n) {
    const double nd = static_cast<double>(n);
    return 2 * nd * nd * (static_cast<double>(a.bits()) + std::log2(nd)) * (1.5 * std::sqrt(nd) + 8);
}

// Operations on series whose exponential scales are integral, computed
// modulo word-size primes above n and put together by the Chinese remainder
// theorem. Modulo such a prime k! is a unit, so a_k = e_k / k! reduces and
// the series operations over Z/p run on single words; FLINT's rational
// versions carry numerators of the size of (n - 1)! through every product.
// `run` computes the result modulo x^n from the reduced operands, of length
// n each; the scaled result must be integral with |g_j| < 2^bits. All the
// primes a bound of that size needs are reduced first and combined at once
// by a product tree; one prime past the bound then checks the answer, and on
// a mismatch nothing is returned.
template <class Run>
bool modular_in_exponential_scale(std::initializer_list<IntVec*> ops, slong n, double bits, double max_bits,
                                  fmpq_poly_struct* r, Run run) {
    if (!(bits < kMaxModularBits) || !(modular_peak_bits(n, bits) <= max_bits)) return false;
    const auto count = static_cast<slong>(std::ceil((bits + 2) / 62));
    // The image of the scaled result modulo p, in [0, p).
    auto image = [&](flint_ulong p, flint_ulong* res) {
        poll_cancel();
        nmod_t mod;
        nmod_init(&mod, p);
        // k! and 1/k! modulo p.
        std::vector<flint_ulong> fact(static_cast<std::size_t>(n)), ifact(static_cast<std::size_t>(n));
        fact[0] = 1;
        for (slong k = 1; k < n; ++k) fact[k] = nmod_mul(fact[k - 1], static_cast<flint_ulong>(k), mod);
        ifact[n - 1] = n_invmod(fact[n - 1], p);
        for (slong k = n - 1; k > 0; --k) ifact[k - 1] = nmod_mul(ifact[k], static_cast<flint_ulong>(k), mod);
        std::vector<std::vector<flint_ulong>> red;
        for (IntVec* e : ops) {
            std::vector<flint_ulong> v(static_cast<std::size_t>(n));
            for (slong k = 0; k < n; ++k) v[k] = nmod_mul(fmpz_fdiv_ui((*e)[k], p), ifact[k], mod);
            red.push_back(std::move(v));
        }
        run(res, red, mod);
        for (slong k = 0; k < n; ++k) res[k] = nmod_mul(res[k], fact[k], mod);
    };
    std::vector<flint_ulong> primes(static_cast<std::size_t>(count));
    flint_ulong p = flint_ulong{1} << 62;
    for (flint_ulong& q : primes) q = p = n_nextprime(p, 1);
    // Residues by coefficient: those of coefficient k at k·count.
    std::vector<flint_ulong> residues(static_cast<std::size_t>(n * count)), one(static_cast<std::size_t>(n));
    for (slong i = 0; i < count; ++i) {
        image(primes[i], one.data());
        for (slong k = 0; k < n; ++k) residues[static_cast<std::size_t>(k * count + i)] = one[k];
    }
    const flint_ulong check = n_nextprime(p, 1);
    image(check, one.data());
    // The comb and its scratch, released however the loop ends (a Ctrl-C
    // request included).
    PrimeComb crt(primes);
    IntVec g(n);
    for (slong k = 0; k < n; ++k) {
        poll_cancel();
        fmpz_multi_CRT_ui(g[k], residues.data() + k * count, crt.comb, crt.temp, 1);
        if (fmpz_fdiv_ui(g[k], check) != one[k]) return false;
    }
    from_exponential_scale(r, g, n);
    return true;
}

}  // namespace

void QSeries::set_coefficient(std::int64_t i, const mpq_class& c) {
    // Through an fmpq: FLINT 3 has no mpq form of the setter.
    struct Rational {
        fmpq_t v;
        Rational() { fmpq_init(v); }
        ~Rational() { fmpq_clear(v); }
    } q;
    fmpq_set_mpq(q.v, c.get_mpq_t());
    fmpq_poly_set_coeff_fmpq(p_, static_cast<slong>(i), q.v);
}

QSeries QSeries::from_coefficients(std::span<const mpq_class> c) {
    // Over the lcm of the denominators at once: setting rational
    // coefficients one by one would rescale the whole series each time.
    mpz_class den = 1;
    for (const mpq_class& x : c) {
        poll_cancel();
        if (sgn(x) != 0) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), x.get_den_mpz_t());
    }
    QSeries r;
    fmpz_poly_t z;
    fmpz_poly_init(z);
    mpz_class t;
    for (std::size_t i = c.size(); i-- > 0;) {
        if (sgn(c[i]) == 0) continue;
        mpz_divexact(t.get_mpz_t(), den.get_mpz_t(), c[i].get_den_mpz_t());
        t *= c[i].get_num();
        fmpz_poly_set_coeff_fmpz(z, static_cast<slong>(i), FlintInteger::from_integer(t).raw());
    }
    fmpq_poly_set_fmpz_poly(r.p_, z);
    fmpz_poly_clear(z);
    if (den != 1) fmpq_poly_scalar_div_fmpz(r.p_, r.p_, FlintInteger::from_integer(den).raw());
    return r;
}

QSeries QSeries::from_scaled(std::span<const mpz_class> num, const mpz_class& den) {
    require(sgn(den) > 0, "series over a denominator that is not positive");
    QSeries r;
    fmpz_poly_t z;
    fmpz_poly_init(z);
    for (std::size_t i = num.size(); i-- > 0;)
        if (sgn(num[i]) != 0)
            fmpz_poly_set_coeff_fmpz(z, static_cast<slong>(i), FlintInteger::from_integer(num[i]).raw());
    fmpq_poly_set_fmpz_poly(r.p_, z);
    fmpz_poly_clear(z);
    if (den != 1) fmpq_poly_scalar_div_fmpz(r.p_, r.p_, FlintInteger::from_integer(den).raw());
    return r;
}

QSeries QSeries::constant(const mpq_class& c) {
    QSeries r;
    fmpq_poly_set_fmpq(r.p_, Rational(c).raw());
    return r;
}

QSeries QSeries::clone() const {
    QSeries r;
    fmpq_poly_set(r.p_, p_);
    return r;
}

std::vector<mpq_class> QSeries::coefficients() const {
    std::vector<mpq_class> out(static_cast<std::size_t>(length()));
    // Each coefficient is brought to lowest terms by a gcd of the size of the
    // common denominator.
    Rational q;
    for (std::size_t i = 0; i < out.size(); ++i) {
        poll_cancel();
        fmpq_poly_get_coeff_fmpq(q.raw(), p_, static_cast<slong>(i));
        out[i] = q.value();
    }
    return out;
}

mpq_class QSeries::coefficient(std::int64_t i) const {
    if (i < 0 || i >= length()) return 0;
    Rational q;
    fmpq_poly_get_coeff_fmpq(q.raw(), p_, static_cast<slong>(i));
    return q.value();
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

void QSeries::coefficient_into(std::int64_t i, mpq_class& out) const {
    const fmpz* c = fmpq_poly_numref(p_) + i;
    if (i < 0 || i >= length() || fmpz_is_zero(c)) {
        mpq_set_ui(out.get_mpq_t(), 0, 1);
        return;
    }
    // Lowest terms by one gcd with the common denominator; small values
    // take no allocation.
    fmpz_t g, num, den;
    fmpz_init(g);
    fmpz_init(num);
    fmpz_init(den);
    fmpz_gcd(g, c, fmpq_poly_denref(p_));
    fmpz_divexact(num, c, g);
    fmpz_divexact(den, fmpq_poly_denref(p_), g);
    fmpz_get_mpz(out.get_num_mpz_t(), num);
    fmpz_get_mpz(out.get_den_mpz_t(), den);
    fmpz_clear(g);
    fmpz_clear(num);
    fmpz_clear(den);
}

bool QSeries::coefficient_is_one(std::int64_t i) const {
    return i >= 0 && i < length() && fmpz_equal(fmpq_poly_numref(p_) + i, fmpq_poly_denref(p_));
}

QSeries QSeries::small_constant(long c) {
    QSeries r;
    fmpq_poly_set_si(r.p_, c);
    return r;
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

void QSeries::scale(const mpq_class& c) { fmpq_poly_scalar_mul_fmpq(p_, p_, Rational(c).raw()); }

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
    const bool hyperbolic = f == Fn::Sinh || f == Fn::Cosh || f == Fn::Tanh;
    const slong scaled_max = f == Fn::Sin || f == Fn::Cos     ? kMaxScaledSinCosLength
                             : f == Fn::Sinh || f == Fn::Cosh ? kMaxScaledHyperbolicLength
                             : f == Fn::Tanh                  ? kMaxScaledTanhLength
                                                              : 0;
    const slong terms = std::min<slong>(fmpq_poly_length(a.p_), m);
    if (terms >= 3 && terms * m >= kMinScaledTrigWork && m <= scaled_max) {
        IntVec as(m);
        if (exponential_scale(a.p_, m, as, 0)) {
            IntVec s(m), c(m);
            sin_cos_scaled(as, s, c, m, hyperbolic);
            if (f == Fn::Tanh) {
                IntVec ic(m), t(m);
                inverse_scaled(c, ic, m);
                product_scaled(s, ic, t, m);
                from_exponential_scale(r.p_, t, m);
            } else {
                from_exponential_scale(r.p_, f == Fn::Sin || f == Fn::Sinh ? s : c, m);
            }
            return r;
        }
    }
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
    return *compose(a, b, n, std::numeric_limits<std::uint64_t>::max());
}

std::optional<QSeries> QSeries::compose(const QSeries& a, const QSeries& b, std::int64_t n,
                                        std::uint64_t max_bits) {
    require(constant_is(b, 0), "composition with a series that has a constant term");
    QSeries r;
    if (n <= 0) return r;
    const auto m = static_cast<slong>(n);
    const double budget = max_bits == std::numeric_limits<std::uint64_t>::max() ? HUGE_VAL : static_cast<double>(max_bits);
    if (m >= kModularMinLength) {
        IntVec as(m), bs(m);
        if (exponential_scale(a.p_, m, as) && exponential_scale(b.p_, m, bs) &&
            modular_in_exponential_scale({&as, &bs}, m, composition_bits(as, bs, m), budget, r.p_,
                                         [m](flint_ulong* out, const auto& in, nmod_t mod) {
                                             if (m >= kGraeffeMinLength) {
                                                 compose_graeffe(out, in[0].data(), in[1].data(), m, mod);
                                                 return;
                                             }
                                             const NmodPoly a = nmod_poly_of(in[0], mod),
                                                            b = nmod_poly_of(in[1], mod);
                                             NmodPoly c(mod.n);
                                             nmod_poly_compose_series(c.raw(), a.raw(), b.raw(), m);
                                             coefficients_of(c, out, m);
                                         }))
            return r;
    }
    // FLINT's composition over Q can run for seconds without a poll: on a
    // helper thread the caller still answers Ctrl-C. Its coefficients grow
    // to about m times the inner series' size.
    if (!(flint_compose_peak_bits(a, b, m) <= budget)) return std::nullopt;
    const double work = static_cast<double>(m) * static_cast<double>(m) *
                        (1 + (static_cast<double>(a.bits()) + static_cast<double>(m) * static_cast<double>(b.bits())) / 64);
    return run_stoppable(work, [a = a.clone(), b = b.clone(), m] {
        QSeries out;
        fmpq_poly_compose_series(out.p_, a.p_, b.p_, m);
        return out;
    });
}

QSeries QSeries::revert(const QSeries& a, std::int64_t n) {
    return *revert(a, n, std::numeric_limits<std::uint64_t>::max());
}

std::optional<QSeries> QSeries::revert(const QSeries& a, std::int64_t n, std::uint64_t max_bits) {
    require(constant_is(a, 0) && a.coefficient_sign(1) != 0, "reversion of a series that is not x times a unit");
    QSeries r;
    if (n < 2) return r;
    const auto m = static_cast<slong>(n);
    const double budget = max_bits == std::numeric_limits<std::uint64_t>::max() ? HUGE_VAL : static_cast<double>(max_bits);
    if (m >= kModularMinLength) {
        IntVec as(m);
        if (exponential_scale(a.p_, m, as) && fmpz_is_pm1(as[1]) &&
            modular_in_exponential_scale({&as}, m, reversion_bits(as, m), budget, r.p_,
                                         [m](flint_ulong* out, const auto& in, nmod_t mod) {
                                             if (m >= kGraeffeMinLength) {
                                                 revert_graeffe(out, in[0].data(), m, mod);
                                                 return;
                                             }
                                             const NmodPoly a = nmod_poly_of(in[0], mod);
                                             NmodPoly c(mod.n);
                                             nmod_poly_revert_series(c.raw(), a.raw(), m);
                                             coefficients_of(c, out, m);
                                         }))
            return r;
    }
    if (!(flint_revert_peak_bits(a, m) <= budget)) return std::nullopt;
    const double work = static_cast<double>(m) * static_cast<double>(m) *
                        (1 + static_cast<double>(m) * static_cast<double>(a.bits()) / 64);
    return run_stoppable(work, [a = a.clone(), m] {
        QSeries out;
        fmpq_poly_revert_series(out.p_, a.p_, m);
        return out;
    });
}

}  // namespace quenlith::flint
