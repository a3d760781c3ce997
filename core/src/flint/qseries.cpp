#include "flint/qseries.hpp"

#include <algorithm>
#include <string>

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
    if (n > 0) fmpq_poly_compose_series(r.p_, a.p_, b.p_, static_cast<slong>(n));
    return r;
}

QSeries QSeries::revert(const QSeries& a, std::int64_t n) {
    require(constant_is(a, 0) && a.coefficient_sign(1) != 0, "reversion of a series that is not x times a unit");
    QSeries r;
    if (n >= 2) fmpq_poly_revert_series(r.p_, a.p_, static_cast<slong>(n));
    return r;
}

}  // namespace quenlith::flint
