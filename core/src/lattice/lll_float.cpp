// The reduction on floating-point Gram–Schmidt data that carries rigorous
// error bounds.
//
// The basis stays exact integers, updated in place; every Gram–Schmidt
// quantity a decision reads is computed in floating point from Gram entries
// (float dot products of the rows with their own bound, see FloatRows)
// together with a bound on its distance to the exact rational value: a
// running bound that follows each rounding, tight for the first rows, and
// past some dozens of rows one from the backward error of the whole
// computation (see tighten()). A row's data are recomputed only from the
// first column that a change of the basis has made stale. A decision whose
// answer holds throughout that distance is taken from the float; the few
// that do not (a coefficient near a half-integer, a Lovász test near
// equality) are settled on exact integral Gram–Schmidt data of the rows
// they involve. So the path, and the reduced basis, are those of the exact
// reduction.
//
// Size reduction of row k. The exact reduction subtracts, for j = k−1 … 0,
// the multiple x_j·b_j that brings the coefficient c_j (μ_kj after the
// subtractions at j+1 … k−1) to |c_j − x_j| ≤ 1/2; away from half-integers
// x_j is the nearest integer to c_j, at a half-integer it depends on c_j
// itself. When the coefficients are too large for the float to give them to
// within 1/2 (the first reductions of a long row), some passes subtract
// rounded float multiples instead, as floating-point LLL does, and X keeps
// what was subtracted. The final pass, whose every decision is certain,
// then finds the exact reduction's x_j as X_j + y_j: its own coefficient c'_j
// differs from c_j by the integer X_j, so a nearest integer is the same, and
// a half-integer is settled with c_j = c'_j + X_j.

#include <gmpxx.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/cancel.hpp"
#include "kernel/mp_float.hpp"
#include "lattice/lll_detail.hpp"
#include "lattice/wide_int.hpp"


namespace quenlith::lattice::detail {

namespace {

using WideRow = std::vector<WideInt>;

void exact_dot(WideInt& out, const WideRow& a, const WideRow& b) {
    out = WideInt();
    for (std::size_t t = 0; t < a.size(); ++t) out.addmul(a[t], b[t]);
}

// Exact integral Gram–Schmidt data (d, λ as in the integral reducer) of a
// leading run of rows, computed from exact Gram entries when a decision
// needs it and kept while those rows stay unchanged.
class ExactPrefix {
public:
    explicit ExactPrefix(std::size_t n) : d_(n + 1), lam_(n) { d_[0] = 1; }
    void invalidate(std::size_t i) { valid_ = std::min(valid_, i); }
    std::uint64_t work() const { return work_; }
    std::size_t valid() const { return valid_; }
    const mpz_class& d(std::size_t i) const { return d_[i]; }
    const mpz_class& lam(std::size_t i, std::size_t j) const { return lam_[i][j]; }

    // Makes rows 0 … rows−1 valid; false when one of them lies in the span
    // of those before it.
    // gram(i, j, u) sets u to the exact Gram entry ⟨b_i, b_j⟩.
    template <class G>
    bool extend(std::size_t rows, const G& gram) {
        mpz_class u;
        for (std::size_t i = valid_; i < rows; ++i) {
            poll_cancel();
            lam_[i].resize(i);
            for (std::size_t j = 0; j <= i; ++j) {
                gram(i, j, u);
                eliminate(u, lam_[i], j);
                if (j < i) lam_[i][j] = u;
                else d_[i + 1] = u;
            }
            work_ += (i + 1) * (i + 1);
            if (sgn(d_[i + 1]) == 0) {
                valid_ = i;
                return false;
            }
            valid_ = i + 1;
        }
        return true;
    }
    // λ of a vector w against rows 0 … j (valid), from gw[l] = ⟨w, b_l⟩;
    // gw is overwritten with the λ.
    void lambdas(std::vector<mpz_class>& gw, std::size_t j) {
        for (std::size_t l = 0; l <= j; ++l) eliminate(gw[l], gw, l);
        work_ += (j + 1) * (j + 1);
    }

private:
    // u ← the fraction-free elimination of ⟨·, b_j⟩ against rows < j, whose
    // λ of the same vector are lam[0 … j−1].
    void eliminate(mpz_class& u, const std::vector<mpz_class>& lam, std::size_t j) const {
        for (std::size_t l = 0; l < j; ++l) {
            mpz_mul(u.get_mpz_t(), u.get_mpz_t(), d_[l + 1].get_mpz_t());
            mpz_submul(u.get_mpz_t(), lam[l].get_mpz_t(), lam_[j][l].get_mpz_t());
            mpz_divexact(u.get_mpz_t(), u.get_mpz_t(), d_[l].get_mpz_t());
        }
    }

    std::vector<mpz_class> d_;
    std::vector<std::vector<mpz_class>> lam_;
    std::size_t valid_ = 0;
    std::uint64_t work_ = 0;
};

// Floating-point copies of the basis rows, the reducer's source of Gram
// entries: an exact Gram matrix kept up to date would cost some n
// multiplications of (often long) integers for every multiple a size
// reduction subtracts, while a row's dot products cost float operations,
// and only for the columns of its Gram–Schmidt data that are recomputed.
//
// An entry a_t of a copy is within ρ = 2u of A_t, so the float dot product
// of rows i and j is within c·Σ|A_it·A_jt| ≤ c·‖b_i‖·‖b_j‖ of ⟨b_i, b_j⟩,
// c = 2ρ + ρ² + γ_{m+4}·(1 + ρ)². Where that bound exceeds a small part of
// the product itself (the rows are nearly orthogonal, and the float has
// lost most of its bits), the entry is recomputed exactly and rounded once.
template <class T>
class FloatRows {
public:
    static constexpr T kU = std::numeric_limits<T>::epsilon() / 2;

    explicit FloatRows(const std::vector<WideRow>& b) : b_(b), a_(b.size()), norm_(b.size()) {
        std::size_t m = b.empty() ? 0 : b[0].size();
        c_ = static_cast<T>(m + 16) * kU * T(1.01);
        norm_infl_ = 1 + static_cast<T>(m + 16) * kU * T(1.01);
        for (std::size_t i = 0; i < b.size(); ++i)
            refresh(i, WideInt::row_bits(b[i].data(), b[i].size()) <= WideInt::kSmallBits);
    }
    // c above: every entry this source gives is within c·‖b_i‖·‖b_j‖ of the
    // exact one.
    T relative_bound() const { return c_; }

    // Row i after a change of b_i; small when its entries all fit a long.
    void refresh(std::size_t i, bool small) {
        const WideRow& r = b_[i];
        std::vector<T>& a = a_[i];
        a.resize(r.size());
        if (small) {
            WideInt::small_to_float(r.data(), r.size(), a.data());
        } else {
            for (std::size_t t = 0; t < r.size(); ++t) {
                T rad;
                a[t] = r[t].template approx<T>(rad);
            }
        }
        T s = sum_products(a.data(), a.data(), a.size());
        // ‖A‖² ≤ Σ a² / (1 − ρ)², itself computed within γ_{m+4}.
        norm_[i] = std::sqrt(s * norm_infl_) * (1 + 4 * kU);
        if (std::isinf(s)) {
            // The square overflows where the norm need not: scaled by an
            // exact power of two.
            constexpr int kShift = std::numeric_limits<T>::max_exponent / 2;
            std::vector<T>& t = scaled_;
            t.resize(a.size());
            for (std::size_t c = 0; c < a.size(); ++c) t[c] = std::ldexp(a[c], -kShift);
            T u = sum_products(t.data(), t.data(), t.size());
            norm_[i] = std::ldexp(std::sqrt(u * norm_infl_) * (1 + 4 * kU), kShift);
        }
    }
    void swap(std::size_t i, std::size_t j) {
        a_[i].swap(a_[j]);
        std::swap(norm_[i], norm_[j]);
    }

    // ⟨b_i, b_j⟩ and rad above its distance to the float.
    T dot(std::size_t i, std::size_t j, T& rad) const {
        T g = sum_products(a_[i].data(), a_[j].data(), a_[i].size());
        rad = c_ * norm_[i] * norm_[j] * (1 + 4 * kU);
        // Half the bits lost to cancellation: exact instead.
        if (!(rad <= std::fabs(g) * kCancel)) {
            exact_dot(w_, b_[i], b_[j]);
            g = w_.template approx<T>(rad);
        }
        return g;
    }

private:
    // Σ x_t·y_t in four running sums, each term rounded at most m + 3
    // times; two pairs of lanes where T is a double.
    static T sum_products(const T* x, const T* y, std::size_t m) {
        std::size_t t = 0;
        if constexpr (std::is_same_v<T, double>) {
            using Pair = double __attribute__((vector_size(16)));
            Pair s01 = {0, 0}, s23 = {0, 0};
            for (; t + 3 < m; t += 4) {
                Pair x0, x1, y0, y1;
                std::memcpy(&x0, x + t, sizeof x0);
                std::memcpy(&x1, x + t + 2, sizeof x1);
                std::memcpy(&y0, y + t, sizeof y0);
                std::memcpy(&y1, y + t + 2, sizeof y1);
                s01 += x0 * y0;
                s23 += x1 * y1;
            }
            double s0 = s01[0];
            for (; t < m; ++t) s0 += x[t] * y[t];
            return (s0 + s01[1]) + (s23[0] + s23[1]);
        } else {
            T s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (; t + 3 < m; t += 4) {
                s0 += x[t] * y[t];
                s1 += x[t + 1] * y[t + 1];
                s2 += x[t + 2] * y[t + 2];
                s3 += x[t + 3] * y[t + 3];
            }
            for (; t < m; ++t) s0 += x[t] * y[t];
            return (s0 + s1) + (s2 + s3);
        }
    }

    static constexpr T kCancel = T(1) / T(1ULL << (std::numeric_limits<T>::digits / 2));

    const std::vector<WideRow>& b_;
    std::vector<std::vector<T>> a_;
    std::vector<T> norm_;
    T c_, norm_infl_;
    mutable WideInt w_;
    std::vector<T> scaled_;
};

enum class Verdict { Holds, Fails, Unknown };
enum class Outcome { Done, Dependent, GaveUp, Escalate, Deescalate };

// Bits of the largest Gram entry each float type takes: the Gram–Schmidt
// data stay within the range of the Gram entries and the squared norms, and
// the rest of the range is margin.
constexpr std::size_t kDoubleGramBits = 900;
constexpr std::size_t kLongDoubleGramBits = 16000;

template <class T>
class FloatReducer {
public:
    FloatReducer(std::vector<WideRow>& b, const mpq_class& delta)
        : n_(b.size()), b_(b), fr_(b), delta_(delta), exact_(b.size()), rows_(b.size()), x_(b.size()) {
        bits_.resize(n_);
        for (std::size_t i = 0; i < n_; ++i) bits_[i] = WideInt::row_bits(b_[i].data(), b_[i].size());
        for (Row& r : rows_) {
            r.m.resize(n_);
            r.a.resize(n_);
            r.p.resize(n_);
            r.r.resize(n_);
            r.f.resize(n_);
            r.ar.resize(n_);
        }
        wm_.resize(n_);
        wp_.resize(n_);
        // γ bounds the relative rounding error of a dot product of at most
        // n + 4 terms; the radii, themselves computed in floating point,
        // are inflated by a factor that covers their own rounding.
        gam_ = static_cast<T>(n_ + 8) * kU * T(1.01);
        fudge_ = 1 + static_cast<T>(8 * n_ + 64) * kU;
        quenlith::MpFloat lo(std::numeric_limits<T>::digits);
        quenlith::MpFloat hi(std::numeric_limits<T>::digits);
        mpfr_set_q(lo.get(), delta.get_mpq_t(), MPFR_RNDD);
        mpfr_set_q(hi.get(), delta.get_mpq_t(), MPFR_RNDU);
        if constexpr (std::is_same_v<T, double>) {
            dlo_ = mpfr_get_d(lo.get(), MPFR_RNDD);
            dhi_ = mpfr_get_d(hi.get(), MPFR_RNDU);
        } else {
            dlo_ = mpfr_get_ld(lo.get(), MPFR_RNDD);
            dhi_ = mpfr_get_ld(hi.get(), MPFR_RNDU);
        }
        exact_budget_ = 4 * static_cast<std::uint64_t>(n_) * n_ * n_ + 100000;
        // γ_Δ covers the Gram entry's rounding and a dot product of at
        // most n + 4 roundings on both sides of ΔG; γ_s a back substitution
        // of at most n.
        post_gd_ = static_cast<T>(2 * n_ + 48) * kU;
        // Gram entries from dot products of the rows' copies add E with
        // |E_ij| ≤ c·‖b_i‖·‖b_j‖ (FloatRows). With ‖b_i‖² ≤ ‖R_i‖²·(1 + γ_Δ)/(1 − c)
        // for column i of R below, |R^−ᵀ·E·R^−1|_ab ≤ c'·ξ_a·ξ_b for ξ_a =
        // Σ_i ‖R_i‖·|R^−1|_ia, and ξ_a² ≤ (a + 1)·ζ_a², since the columns of
        // |R| are nonnegative vectors: the bound below holds with γ_Δ + c'·n.
        post_gd_ += fr_.relative_bound() * static_cast<T>(n_) * T(1.01);
        post_gs_ = static_cast<T>(n_ + 4) * kU;
        post_infl_ = 1 + static_cast<T>(4 * n_ + 64) * kU;
        post_z2_.resize(n_);
        post_cum_.resize(n_ + 1);
        post_f2_.resize(n_);
        post_om_.resize(n_);
        post_y_.resize(n_);
        post_s_.resize(n_);
    }

    // With escalate set, a decision that the floats leave open and whose
    // exact data would cost more than a few rows ends the run with Escalate
    // instead, at the start of the step or, within a size reduction, with
    // the multiples subtracted so far in carried(); a reducer of higher
    // precision goes on from there.
    void set_escalate(bool on) { escalate_ = on; }
    // With deescalate set, a reducer of long doubles ends the run with
    // Deescalate at the start of a step on a new row once doubles can take
    // over: the rows before k fit their range, and so do the products of
    // their entries with those of the rows not yet reached (whose squared
    // norms may still overflow: a row is size-reduced before its own norm
    // is read).
    void set_deescalate(bool on) { deescalate_ = on; }
    std::vector<WideInt>& carried() { return x_; }

    // x holds the multiples already subtracted from row k in this step
    // (all zero at the start of a step).
    Outcome run(std::size_t& k, std::uint64_t& steps) {
        for (std::size_t i = 0; i < k; ++i) compute_row(i);
        bool have_row = false, fresh = false;
        while (k < n_) {
            poll_cancel();
            if (steps == kMaxLllSteps) return Outcome::Done;  // the caller reports the budget
            if (deescalate_ && fresh && !have_row && doubles_suffice(k)) {
                for (WideInt& x : x_) x = WideInt();
                return Outcome::Deescalate;
            }
            if (!have_row) compute_row(k);
            switch (size_reduce(k, fresh)) {
                case Step::Ok: break;
                case Step::Dependent: return Outcome::Dependent;
                case Step::GiveUp: return Outcome::GaveUp;
                case Step::Escalate: return Outcome::Escalate;
            }
            fresh = true;
            Verdict v = lovasz(k);
            if (v == Verdict::Unknown && !(rows_[k].tight && rows_[k - 1].tight)) {
                bool narrower = tighten(k - 1);
                narrower = tighten(k) || narrower;
                if (narrower) v = lovasz(k);
            }
            if (v == Verdict::Unknown && !cheap_exact(k + 1) && exchange_by_witness(k)) v = Verdict::Fails;
            if (v == Verdict::Unknown) {
                if (escalate_ && !cheap_exact(k + 1)) {
                    for (WideInt& x : x_) x = WideInt();
                    return Outcome::Escalate;
                }
                if (!exact_.extend(k + 1, exact_gram())) return Outcome::Dependent;
                v = lovasz_integral(exact_.d(k + 1), exact_.d(k), exact_.d(k - 1), exact_.lam(k, k - 1), delta_,
                                    scratch_)
                        ? Verdict::Holds
                        : Verdict::Fails;
            }
            if (exact_.work() > exact_budget_) return Outcome::GaveUp;
            if (v == Verdict::Holds) {
                ++k;
                have_row = false;
            } else {
                std::swap(b_[k], b_[k - 1]);
                std::swap(bits_[k], bits_[k - 1]);
                fr_.swap(k, k - 1);
                std::swap(rows_[k], rows_[k - 1]);
                rows_exchanged(k);
                exact_.invalidate(k - 1);
                compute_diag(k - 1);
                if (k > 1) {
                    --k;
                    have_row = true;
                } else {
                    have_row = false;
                }
            }
            ++steps;
        }
        return Outcome::Done;
    }

private:
    static constexpr T kU = std::numeric_limits<T>::epsilon() / 2;
    // Above every absolute error that underflow can add to one radius, and
    // itself a normal number, which keeps the arithmetic at full speed.
    static constexpr T kTiny = std::numeric_limits<T>::min();
    static constexpr T kInf = std::numeric_limits<T>::infinity();
    static constexpr T pow2(int e) {
        T r = 1;
        for (; e < 0; ++e) r /= 2;
        for (; e > 0; --e) r *= 2;
        return r;
    }
    // Products of two values at least this large never underflow.
    static constexpr T kSmall = pow2(std::numeric_limits<T>::min_exponent / 3);
    // Covers the rounding of a product or quotient of up to eight positive
    // floats, or of a square root among them.
    static constexpr T kUp = 1 + 16 * kU;
    // The true ζ² over the computed one, once γ_s·(Σ ζ²)^½ ≤ 2^−20.
    static constexpr T kZetaSlack = 1 + T(0x1p-16);

    // Floating-point Gram–Schmidt data of one row i: for l < i the
    // coefficient μ_il as m ± p with a ≥ |m| + p, r_il = ⟨b_i, b*_l⟩ as r with
    // f ≥ (its radius) + γ·|r| and ar = |r|; B_i = r_ii as B ± Be, and Blo a
    // lower bound of B_i (≤ 0 when none is known).
    struct Row {
        std::vector<T> m, a, p, r, f, ar;
        T B = 0, Be = 0, Blo = 0;
        // ⟨b_i, b_i⟩ as a float and its radius, while gram_known.
        T g = 0, gr = 0;
        // Columns 0 … known−1 hold the data of the current b_i and rows
        // before it.
        std::size_t known = 0;
        bool gram_known = false;
        // Whether every nonzero m and r lies in [kSmall, ∞), so that no
        // product of them underflows; whether the radii are the tightened
        // ones of tighten().
        bool normal = false, tight = false;
    };
    enum class Step { Ok, Dependent, GiveUp, Escalate };

    // ⟨b_i, b_j⟩ as a float, and rg above its distance to the float.
    T gram_entry(std::size_t i, std::size_t j, T& rg) const {
        return fr_.dot(i, j, rg);
    }
    void exact_entry(std::size_t i, std::size_t j, mpz_class& u) const {
        exact_dot(ew_, b_[i], b_[j]);
        ew_.get(u.get_mpz_t());
    }
    auto exact_gram() const {
        return [this](std::size_t i, std::size_t j, mpz_class& u) { exact_entry(i, j, u); };
    }

    bool doubles_suffice(std::size_t k) const {
        std::size_t before = 0, after = 0;
        for (std::size_t i = 0; i < k; ++i) before = std::max(before, bits_[i]);
        for (std::size_t i = k; i < n_; ++i) after = std::max(after, bits_[i]);
        const std::size_t terms = WideInt::bit_length(b_[0].size());
        return 2 * before + terms <= kDoubleGramBits && before + after + terms <= kDoubleGramBits;
    }

    bool cheap_exact(std::size_t rows) const { return rows <= 3 || exact_.valid() >= rows; }

    // The integer nearest to x, for |x| < 2^(digits−2); a tie may go either
    // way, which no decision relies on.
    static T nearest(T x) {
        constexpr T kShift = T(3) * std::ldexp(T(1), std::numeric_limits<T>::digits - 2);
        T t = x + kShift;
        return t - kShift;
    }
    static T up(T x) { return x + std::fabs(x) * (4 * kU) + kTiny; }
    static T down(T x) { return x - std::fabs(x) * (4 * kU) - kTiny; }

    // s = g − Σ_{l<len} J.m[l]·R.r[l], and the radius of s from the radii of
    // g, of J's coefficients and of R's entries.
    T elim(const Row& J, const Row& R, std::size_t len, T g, T rg, T& rad) const {
        T s0 = 0, s1 = 0, e0 = 0, e1 = 0;
        std::size_t l = 0;
        for (; l + 1 < len; l += 2) {
            s0 += J.m[l] * R.r[l];
            s1 += J.m[l + 1] * R.r[l + 1];
            e0 += J.a[l] * R.f[l] + J.p[l] * R.ar[l];
            e1 += J.a[l + 1] * R.f[l + 1] + J.p[l + 1] * R.ar[l + 1];
        }
        if (l < len) {
            s0 += J.m[l] * R.r[l];
            e0 += J.a[l] * R.f[l] + J.p[l] * R.ar[l];
        }
        T s = g - (s0 + s1);
        rad = (rg + gam_ * std::fabs(g) + (e0 + e1)) * fudge_ + kTiny;
        return s;
    }

    static bool normal_value(T x) { return x == 0 || (std::fabs(x) >= kSmall && std::fabs(x) < kInf); }

    // Row k's Gram–Schmidt data from its first column not known since b_k
    // or the rows before it last changed: μ_kj and r_kj depend only on b_k
    // and b_0 … b_j, so the columns before the first changed row keep their
    // values and their radii.
    void compute_row(std::size_t k) {
        Row& R = rows_[k];
        post_invalidate(k);
        for (std::size_t j = std::min(R.known, k); j < k; ++j) {
            const Row& J = rows_[j];
            T e;
            T rg;
            T g = gram_entry(k, j, rg);
            T s = elim(J, R, j, g, rg, e);
            R.r[j] = s;
            R.ar[j] = std::fabs(s);
            R.f[j] = (e + gam_ * std::fabs(s)) * (1 + 4 * kU);
            T q = s / J.B;
            T p = J.Blo > 0
                      ? ((e + std::fabs(q) * J.Be * (1 + 4 * kU)) / J.Blo + kU * std::fabs(q)) * fudge_ + kTiny
                      : kInf;
            R.m[j] = q;
            R.p[j] = p;
            R.a[j] = (std::fabs(q) + p) * (1 + 4 * kU);
        }
        R.known = k;
        bool normal = true;
        for (std::size_t j = 0; j < k; ++j) {
            T s = R.r[j], q = R.m[j];
            normal = normal && normal_value(s) && normal_value(q) && (q != 0 || s == 0);
        }
        R.normal = normal;
        compute_diag(k);
    }

    // b_k has changed: its own columns and those of the rows above from k on.
    void row_changed(std::size_t k) {
        rows_[k].known = 0;
        rows_[k].gram_known = false;
        for (std::size_t i = k + 1; i < n_; ++i) rows_[i].known = std::min(rows_[i].known, k);
    }
    // Rows k−1 and k have been exchanged, with their data.
    void rows_exchanged(std::size_t k) {
        for (std::size_t i = k - 1; i < n_; ++i) rows_[i].known = std::min(rows_[i].known, k - 1);
    }

    void compute_diag(std::size_t k) {
        Row& R = rows_[k];
        post_invalidate(k);
        R.tight = false;
        if (!R.gram_known) {
            R.g = gram_entry(k, k, R.gr);
            R.gram_known = true;
        }
        T e;
        T s = elim(R, R, k, R.g, R.gr, e);
        R.B = s;
        R.Be = e;
        T lo = s - e;
        R.Blo = lo > 0 ? lo * (1 - 4 * kU) - kTiny : T(0);
    }

    // ---- Radii from the backward error ----
    //
    // The running radii above follow every rounding forward and grow like
    // the product of (1 + |μ|) along a row, so past some dozens of rows
    // they no longer decide anything, while the floats themselves are still
    // accurate. The bound here starts from the backward error instead.
    //
    // Let L be the unit lower triangular matrix of the rows' m, D = diag(B)
    // and R = D^½·Lᵀ, all of the floats as stored. Each row is computed from
    // its Gram row and the rows before it as a Cholesky factorisation
    // computes one, so RᵀR = G + ΔG with |ΔG| ≤ γ_Δ·|Rᵀ|·|R| entrywise (the
    // Gram entries rounded once, every other quantity a float product or
    // sum of stored floats; no product underflows, see Row::normal). Then
    // G = Rᵀ(I − F)R with F = R^−ᵀ·ΔG·R^−1, |F| ≤ γ_Δ·ZᵀZ for Z = |R|·|R^−1|,
    // and the exact Cholesky factor of G is CᵀR for C that of I − F. Write
    // ζ_a for the norm of column a of Z, φ ≥ ‖F‖ over rows 0 … k−1 (φ ≤
    // γ_Δ·Σ_{b<k} ζ_b²) and f_a for the part of column a of F above the
    // diagonal, ‖f_a‖ ≤ γ_Δ·ζ_a·(Σ_{b<a} ζ_b²)^½. Then C_jj² ≥ 1 − φ, row a
    // of C left of the diagonal has norm at most ‖f_a‖/(1 − φ)^½, and from
    // μ_kj = m_kj + Σ_{j<a≤k} (C_aj/C_jj)·(B_a/B_j)^½·m_ka (m_kk = 1):
    //   |μ_kj − m_kj| ≤ (ω_k + Σ_{j<a<k} ω_a·|m_ka|) / ((1 − φ)·B_j^½),
    //   ω_a = ‖f_a‖·B_a^½,
    //   |B_k/B̃_k − 1| ≤ |F_kk| + ‖f_k‖²/(1 − φ) ≤ γ_Δ·ζ_k² + ‖f_k‖²/(1 − φ).
    // Column a of R^−1 is (row a of L^−1)ᵀ/B_a^½; back substitution finds
    // it with a backward error of γ_s·|R|, which bounds the true ζ by the
    // computed one times 1 + 2^−16 once γ_s·(Σ ζ²)^½ ≤ 2^−20. For a reduced
    // basis the ζ stay modest, and these radii stay near γ_Δ·n·Σζ².

    void post_invalidate(std::size_t i) { post_valid_ = std::min(post_valid_, i); }

    // An upper bound of the computed ζ_a², from rows 0 … a; infinite when
    // a value leaves the range where the bound holds.
    T column_norm2(std::size_t a) {
        std::vector<T>& y = post_y_;
        std::vector<T>& s = post_s_;
        std::fill(y.begin(), y.begin() + static_cast<long>(a) + 1, T(0));
        std::fill(s.begin(), s.begin() + static_cast<long>(a) + 1, T(0));
        // y ← row a of L^−1 by back substitution, s ← |L|ᵀ·|y|.
        for (std::size_t c = a + 1; c-- > 0;) {
            T yc = c == a ? T(1) : -y[c];
            T ay = std::fabs(yc);
            if (!normal_value(yc)) return kInf;
            s[c] += ay;
            if (ay == 0) continue;
            const std::vector<T>& mc = rows_[c].m;
            for (std::size_t b = 0; b < c; ++b) {
                y[b] += mc[b] * yc;
                s[b] += std::fabs(mc[b]) * ay;
            }
        }
        T sum = 0;
        for (std::size_t c = 0; c <= a; ++c) sum += rows_[c].B * s[c] * s[c];
        // Nonnegative terms: the exact sum exceeds the float by at most the
        // relative error of a + 4 roundings, and underflow in the squares by
        // less than kTiny a term; ζ_a² ≥ 1 takes that absolute part.
        T z2 = (sum + static_cast<T>(2 * a + 2) * kTiny) / rows_[a].B * post_infl_;
        return std::isfinite(z2) ? z2 : kInf;
    }

    static bool usable_row(const Row& R) { return R.normal && R.B >= kSmall && R.B < kInf; }

    // Makes the ζ² of rows 0 … rows−1 known; false when a row leaves the
    // range of the bound.
    bool post_prefix(std::size_t rows) {
        for (std::size_t a = post_valid_; a < rows; ++a) {
            if (!usable_row(rows_[a])) return false;
            T z2 = column_norm2(a);
            if (!(z2 < kInf)) return false;
            post_z2_[a] = z2;
            post_cum_[a + 1] = (post_cum_[a] + z2) * kUp;
            // ‖f_a‖² and ω_a = ‖f_a‖·B_a^½ from ζ_a and the ζ before it.
            T fa2 = post_gd_ * post_gd_ * post_cum_[a] * z2 * (kZetaSlack * kZetaSlack) * kUp;
            post_f2_[a] = fa2;
            post_om_[a] = std::sqrt(fa2 * rows_[a].B * kUp) * kUp;
            post_valid_ = a + 1;
        }
        return post_valid_ >= rows;
    }

    // Replaces the radii of row k by the bound above where it is the
    // narrower; false when the bound does not apply.
    bool tighten(std::size_t k) {
        Row& R = rows_[k];
        if (R.tight) return true;
        // φ, from the rows before k, holds for both bounds below.
        if (!post_prefix(k) || !(post_gd_ * post_cum_[k] * kZetaSlack * kUp <= T(0.0625))) return false;
        T inv;
        if (!post_prefix(k + 1) || !post_applies(k, inv)) return tighten_coefficients(k);
        tighten_mu(k, inv);
        const T z2 = post_z2_[k];
        const T f2 = post_f2_[k];
        T be = R.B * ((post_gd_ * z2 * kZetaSlack + f2 * inv) * kUp) * kUp + kTiny;
        if (!(R.Be <= be)) {
            R.Be = be;
            T lo = R.B - be;
            R.Blo = lo > 0 ? lo * (1 - 4 * kU) - kTiny : T(0);
        }
        R.tight = true;
        return true;
    }

    // Whether the bound holds for row k with the ζ of rows 0 … k known,
    // and 1/(1 − φ) rounded up.
    bool post_applies(std::size_t k, T& inv) const {
        const T total = post_cum_[k + 1];
        if (!(post_gs_ * std::sqrt(total) * kUp <= T(0x1p-20))) return false;
        const T phi = post_gd_ * post_cum_[k] * kZetaSlack * kUp;
        if (!(phi <= T(0.0625))) return false;
        inv = kUp / (1 - phi) * kUp;
        return true;
    }
    // The radii of μ_kj from the bound, where narrower.
    void tighten_mu(std::size_t k, T inv) {
        Row& R = rows_[k];
        // The sums below add at most k terms, each rounded once more.
        const T sum_up = 1 + static_cast<T>(2 * k + 16) * kU;
        T acc = post_om_[k];
        for (std::size_t j = k; j-- > 0;) {
            T pj = acc * sum_up * inv / std::sqrt(rows_[j].B) * kUp + kTiny;
            if (!(R.p[j] <= pj)) {
                R.p[j] = pj;
                R.a[j] = (std::fabs(R.m[j]) + pj) * (1 + 4 * kU);
            }
            acc += post_om_[j] * std::fabs(R.m[j]);
        }
    }
    // The radii of μ_kj alone, where B_k has been lost to cancellation (b_k
    // long beside b*_k, so its float is tiny or negative and its radius as
    // wide as ‖b_k‖²) and the bound cannot start from it. Neither μ_kj
    // (j < k) nor its float depends on ⟨b_k, b_k⟩: the bound for them holds
    // as well for b_k with one more coordinate √t beside the others, whose
    // Gram diagonal is G_kk + t, within the same distance of a float
    // g̃_kk + t. Taking t = g̃_kk, the float 2·g̃_kk gives that row a B of
    // about ‖b_k‖², from which the bound starts; B_k keeps its own radius.
    // Row k's ζ is that of the other row, and is forgotten afterwards.
    [[gnu::noinline]] bool tighten_coefficients(std::size_t k) {
        Row& R = rows_[k];
        const T g2 = 2 * R.g;
        if (!(R.g > 0) || !(g2 < kInf) || !R.normal) return false;
        const T B = R.B;
        T e;
        R.B = elim(R, R, k, g2, R.gr, e);
        post_invalidate(k);
        T inv;
        const bool ok = post_prefix(k + 1) && post_applies(k, inv);
        if (ok) tighten_mu(k, inv);
        R.B = B;
        post_invalidate(k);
        if (ok) R.tight = true;
        return ok;
    }

    Verdict lovasz(std::size_t k) const {
        const Row& R = rows_[k];
        const Row& P = rows_[k - 1];
        if (!(P.Blo > 0)) return Verdict::Unknown;
        T am = std::fabs(R.m[k - 1]), rho = R.p[k - 1];
        T mu_hi = up(am + rho);
        T mu_lo = am > rho ? down(am - rho) : T(0);
        if (mu_lo < 0) mu_lo = 0;
        T d_hi = up(dhi_ - down(mu_lo * mu_lo));
        T d_lo = down(dlo_ - up(mu_hi * mu_hi));
        if (!(d_lo > 0)) return Verdict::Unknown;
        T rhs_hi = up(d_hi * up(P.B + P.Be));
        T rhs_lo = down(d_lo * P.Blo);
        T l_hi = up(R.B + R.Be), l_lo = down(R.B - R.Be);
        if (l_lo > rhs_hi) return Verdict::Holds;
        if (l_hi < rhs_lo) return Verdict::Fails;
        return Verdict::Unknown;
    }

    // Whether the exchange at k is proven without the exact data: the
    // Lovász condition fails exactly when s, the squared norm of b_k
    // projected orthogonally to b_0 … b_{k−2}, is below δ·B_{k−1}, and s is
    // the least ‖b_k − Σ c_j·b_j‖² over all real c_j, so the exact norm of
    // any one such combination bounds it from above. The floats give the
    // c_j of the projection itself; rounded to one dyadic denominator 2^e,
    // they leave an integer vector 2^e·b_k − Σ X_j·b_j whose norm is taken
    // exactly. When b_k is long beside its Gram–Schmidt vector (B_k lost to
    // cancellation, its radius as wide as ‖b_k‖²), this settles the common
    // case, an exchange far from equality, at the cost of one pass over the
    // entries instead of exact Gram–Schmidt data of the whole prefix.
    [[gnu::noinline]] bool exchange_by_witness(std::size_t k) {
        const Row& P = rows_[k - 1];
        if (!(P.Blo > 0)) return false;
        const Row& R = rows_[k];
        // Where the floats themselves put s above δ·B_{k−1}, no combination
        // can show it below.
        const T mu = R.m[k - 1];
        if (!(R.B + mu * mu * P.B < dlo_ * P.B)) return false;
        // The c_j in terms of b_0 … b_{k−2}, from the μ_kj by back
        // substitution through the unit triangular μ of those rows.
        std::vector<T>& c = wm_;
        std::copy(R.m.begin(), R.m.begin() + static_cast<long>(k - 1), c.begin());
        T top = 0;
        for (std::size_t j = k - 1; j-- > 0;) {
            const T cj = c[j];
            if (!std::isfinite(cj)) return false;
            top = std::max(top, std::fabs(cj));
            if (cj == 0) continue;
            const std::vector<T>& mj = rows_[j].m;
            for (std::size_t l = 0; l < j; ++l) c[l] -= cj * mj[l];
        }
        // |X_j| < 2^61, and 2^e a long.
        int ex = 0;
        if (top > 0) std::frexp(top, &ex);
        const int e = std::clamp(61 - ex, 0, 62);
        std::vector<long>& X = witness_x_;
        X.assign(k - 1, 0);
        for (std::size_t j = 0; j + 1 < k; ++j) {
            const T v = std::ldexp(c[j], e);
            if (!(std::fabs(v) < T(0x1p62))) return false;
            X[j] = static_cast<long>(nearest_wide(v));
        }
        WideRow& w = witness_w_;
        const WideRow& bk = b_[k];
        const std::size_t m = bk.size();
        w.assign(m, WideInt());
        const long scale = 1L << e;
        for (std::size_t t = 0; t < m; ++t) w[t].submul(-scale, bk[t]);
        for (std::size_t j = 0; j + 1 < k; ++j) {
            if (X[j] == 0) continue;
            const WideRow& bj = b_[j];
            for (std::size_t t = 0; t < m; ++t) w[t].submul(X[j], bj[t]);
        }
        WideInt norm;
        exact_dot(norm, w, w);
        T rad;
        const T v = norm.template approx<T>(rad);
        if (!std::isfinite(v) || !std::isfinite(rad)) return false;
        const T s_hi = up(std::ldexp(up(v + rad), -2 * e));
        return s_hi < down(dlo_ * P.Blo);
    }
    // An integer near x, for |x| < 2^62: any integer serves the bound, the
    // nearest keeps it tight.
    static T nearest_wide(T x) {
        return std::fabs(x) < std::ldexp(T(1), std::numeric_limits<T>::digits - 2) ? nearest(x) : x;
    }

    // Applies the multiples found by a pass to b_k and the Gram matrix.
    void apply(std::size_t k) {
        if (ys_.empty()) return;
        WideRow& bk = b_[k];
        const std::size_t m = bk.size();
        // Small multiples of small rows go a few at a time through one sweep
        // of b_k; the order of the subtractions does not change the sum.
        const WideInt* rows[WideInt::kSmallBatch];
        long mult[WideInt::kSmallBatch];
        std::size_t batch = 0;
        // Whether bits_[k] awaits a scan of b_k after entrywise updates.
        bool stale = false;
        auto flush = [&] {
            if (batch == 0) return;
            if (stale) bits_[k] = WideInt::row_bits(bk.data(), m);
            stale = bits_[k] > 60;
            if (!stale) {
                bits_[k] = WideInt::submul_small(bk.data(), mult, rows, batch, m);
            } else {
                for (std::size_t i = 0; i < batch; ++i)
                    for (std::size_t t = 0; t < m; ++t) bk[t].submul(mult[i], rows[i][t]);
            }
            batch = 0;
        };
        for (auto& [j, y] : ys_) {
            const WideRow& bj = b_[j];
            long ys;
            if (y.as_long(ys)) {
                if (bits_[j] + WideInt::bit_length(WideInt::magnitude(ys)) <= 59) {
                    rows[batch] = bj.data();
                    mult[batch] = ys;
                    if (++batch == WideInt::kSmallBatch) flush();
                } else {
                    flush();
                    for (std::size_t t = 0; t < m; ++t) bk[t].submul(ys, bj[t]);
                    stale = true;
                }
            } else {
                flush();
                for (std::size_t t = 0; t < m; ++t) bk[t].submul(y, bj[t]);
                stale = true;
            }
            x_[j].add(y);
        }
        flush();
        if (stale) bits_[k] = WideInt::row_bits(bk.data(), m);
        fr_.refresh(k, bits_[k] <= WideInt::kSmallBits);
        row_changed(k);
        exact_.invalidate(k);
    }

    // y for coefficient j of row k when the float cannot settle it: the exact
    // coefficient of w = b_k − Σ y_i·b_i (the multiples ys_ so far), brought
    // to |·| ≤ 1/2 from c'_j + X_j as the exact reduction would.
    bool exact_multiple(std::size_t k, std::size_t j, WideInt& y) {
        if (!exact_.extend(j + 1, exact_gram())) return false;
        std::vector<mpz_class>& gw = gw_;
        gw.resize(j + 1);
        WideRow w = b_[k];
        for (auto& [i, yi] : ys_)
            for (std::size_t t = 0; t < w.size(); ++t) w[t].submul(yi, b_[i][t]);
        WideInt d;
        for (std::size_t l = 0; l <= j; ++l) {
            exact_dot(d, w, b_[l]);
            d.get(gw[l].get_mpz_t());
        }
        exact_.lambdas(gw, j);
        settle(gw[j], j, y);
        return true;
    }

    // From the exact λ = d_{j+1}·c'_j, the multiple y with c'_j − y the
    // exact reduction's final coefficient.
    void settle(const mpz_class& lam, std::size_t j, WideInt& y) {
        const mpz_class& d = exact_.d(j + 1);
        mpz_class xj = x_[j].get();
        mpz_class t = lam + xj * d;
        reduce_coefficient(t, d, scratch_);
        mpz_class q = lam - t;
        mpz_divexact(q.get_mpz_t(), q.get_mpz_t(), d.get_mpz_t());
        y.set(q.get_mpz_t());
    }

    // The whole size reduction of row k on exact data, from b_k as it is and
    // the multiples X already subtracted.
    Step exact_row(std::size_t k) {
        ys_.clear();
        if (!exact_.extend(k, exact_gram())) return Step::Dependent;
        std::vector<mpz_class>& gw = gw_;
        gw.resize(k);
        for (std::size_t l = 0; l < k; ++l) exact_entry(k, l, gw[l]);
        exact_.lambdas(gw, k - 1);
        mpz_class yz;
        for (std::size_t j = k; j-- > 0;) {
            WideInt y;
            settle(gw[j], j, y);
            if (y.is_zero()) continue;
            y.get(yz.get_mpz_t());
            for (std::size_t l = 0; l < j; ++l) mpz_submul(gw[l].get_mpz_t(), yz.get_mpz_t(), exact_.lam(j, l).get_mpz_t());
            ys_.emplace_back(j, std::move(y));
        }
        apply(k);
        compute_row(k);
        return Step::Ok;
    }

    // Whether a radius of row k is too wide for its decisions to be
    // expected certain.
    bool wide(const Row& R, std::size_t k) const {
        if (!(R.Be <= R.B * T(0x1p-4))) return true;
        for (std::size_t j = 0; j < k; ++j)
            if (!(R.p[j] <= T(0x1p-3))) return true;
        return false;
    }
    // Tightens rows 0 … k−1, whose radii the size reduction of row k adds up
    // (their ζ are known once row k has been tightened); false when none
    // changed.
    bool tighten_prefix(std::size_t k) {
        bool any = false;
        for (std::size_t j = 0; j < k; ++j)
            if (!rows_[j].tight && tighten(j)) any = true;
        return any;
    }
    static bool nearly_reduced(const Row& R, std::size_t k) {
        for (std::size_t j = 0; j < k; ++j)
            if (!(std::fabs(R.m[j]) <= T(0.5) + T(0x1p-10))) return false;
        return true;
    }

    Step size_reduce(std::size_t k, bool fresh) {
        Row& R = rows_[k];
        if (fresh)
            for (std::size_t j = 0; j < k; ++j) x_[j] = WideInt();
        for (int pass = 0;; ++pass) {
            if (pass == kMaxPasses) return exact_row(k);
            // A row left (nearly) reduced by the passes before is decided in
            // full here, so its radii must be narrow; a row that still needs
            // large multiples takes them first from the floats alone.
            const bool reduced = nearly_reduced(R, k);
            if (!R.tight && reduced && wide(R, k)) tighten(k);
            std::copy(R.m.begin(), R.m.begin() + static_cast<long>(k), wm_.begin());
            std::copy(R.p.begin(), R.p.begin() + static_cast<long>(k), wp_.begin());
            ys_.clear();
            bool certain = true, restart = false;
            for (std::size_t j = k; j-- > 0;) {
                T c = wm_[j], rc = wp_[j];
                if (!std::isfinite(c)) {
                    // Beyond the float's range: a wider float, where one
                    // can go on, costs less than exact data of many rows.
                    if (escalate_ && !cheap_exact(k)) return Step::Escalate;
                    return exact_row(k);
                }
                WideInt y;
                T h;
                bool decided = false;
                if (certain && rc < T(0.25) && std::fabs(c) < T(0x1p50)) {
                    h = nearest(c);
                    if (std::fabs(c - h) + rc < T(0.5) - T(0x1p-40)) {
                        if (h == 0) continue;
                        y = WideInt::from_float(h);
                        decided = true;
                    } else if ((!R.tight && tighten(k)) || (reduced && tighten_prefix(k))) {
                        // The pass again, on the narrower radii of this row
                        // or of the rows whose multiples it subtracts.
                        restart = true;
                        break;
                    } else if (reduced) {
                        if (escalate_ && !cheap_exact(j + 1)) return Step::Escalate;
                        if (!exact_multiple(k, j, y)) return Step::Dependent;
                        if (y.is_zero()) continue;
                        T yr;
                        h = y.template approx<T>(yr);
                        decided = true;
                    }
                    // A row that still takes large multiples is decided on a
                    // later pass, once they are subtracted: their rounding
                    // would widen every radius below.
                }
                if (!decided) {
                    certain = false;
                    if (std::fabs(c) <= T(0.5)) continue;
                    h = std::fabs(c) < T(0x1p50) ? nearest(c) : std::trunc(c);
                    y = WideInt::from_float(h);
                }
                const Row& J = rows_[j];
                T ah = std::fabs(h);
                for (std::size_t l = 0; l < j; ++l) {
                    T old = wm_[l];
                    T prod = h * J.m[l];
                    wm_[l] = old - prod;
                    wp_[l] = (wp_[l] + ah * J.p[l] + 2 * kU * (std::fabs(old) + std::fabs(prod))) * (1 + 4 * kU) +
                             kTiny;
                }
                ys_.emplace_back(j, std::move(y));
            }
            if (restart) continue;
            bool any = !ys_.empty();
            apply(k);
            if (any) compute_row(k);
            if (certain) return Step::Ok;
            if (!any) {
                if (!R.tight && tighten(k)) continue;
                return exact_row(k);
            }
        }
    }

    static constexpr int kMaxPasses = 64;

    std::size_t n_;
    std::vector<WideRow>& b_;
    FloatRows<T> fr_;
    // Per row, its bit length (WideInt::row_bits).
    std::vector<std::size_t> bits_;
    mutable WideInt ew_;
    const mpq_class& delta_;
    ExactPrefix exact_;
    std::vector<Row> rows_;
    std::vector<WideInt> x_;
    std::vector<T> wm_, wp_;
    std::vector<std::pair<std::size_t, WideInt>> ys_;
    std::vector<mpz_class> gw_;
    std::vector<long> witness_x_;
    WideRow witness_w_;
    Scratch scratch_;
    T gam_, fudge_, dlo_, dhi_;
    std::uint64_t exact_budget_;
    bool escalate_ = false, deescalate_ = false;
    // The backward-error bound: γ_Δ, γ_s, the inflation of a computed ζ²,
    // and per row ζ², Σ_{b<a} ζ_b², ‖f_a‖² and ω_a, valid below post_valid_.
    T post_gd_, post_gs_, post_infl_;
    std::vector<T> post_z2_, post_cum_, post_f2_, post_om_, post_y_, post_s_;
    std::size_t post_valid_ = 0;
};

// The wider tier is the x87 extended format, with 11 more bits than a
// double and a 15-bit exponent; where long double is something else, the
// exact reducer takes over instead.
constexpr bool kExtended =
    std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::max_exponent == 16384;

}  // namespace

std::expected<bool, LatticeError> float_reduce(Basis& b, std::size_t& k, std::uint64_t& steps,
                                               const mpq_class& delta) {
    std::vector<WideRow> w(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        w[i].reserve(b[i].size());
        for (const mpz_class& x : b[i]) w[i].emplace_back(x);
    }
    // |⟨b_i, b_j⟩| ≤ max(‖b_i‖², ‖b_j‖²): the diagonal bounds every entry.
    std::size_t e = 0;
    {
        WideInt sq;
        for (const WideRow& r : w) {
            poll_cancel();
            exact_dot(sq, r, r);
            e = std::max(e, sq.bits());
        }
    }
    if (e > (kExtended ? kLongDoubleGramBits : kDoubleGramBits)) return false;
    // Doubles serve wherever their range and precision do. A decision they
    // leave open, or a value beyond their range, moves the run to the wider
    // floats, which hand it back at the start of a step once doubles can
    // serve again: the long entries of a modular or knapsack lattice need
    // the wider range only until the first rows are reduced; a long basis
    // whose later rows ask the doubles for a little more precision now and
    // then goes back and forth all along. Each hand-over recomputes the
    // rows' data, about the work of n/3 steps, so they are rationed to a
    // few per row and one per n steps taken.
    Outcome outcome = Outcome::Done;
    std::vector<WideInt> carried;
    bool wider = e > kDoubleGramBits;
    std::uint64_t handovers = 0;
    auto may_hand_back = [&] { return handovers < b.size() / 2 + 4 + steps / b.size(); };
    for (;;) {
        if (!wider) {
            FloatReducer<double> red(w, delta);
            red.set_escalate(kExtended);
            outcome = red.run(k, steps);
            if (outcome != Outcome::Escalate) break;
            carried = std::move(red.carried());
        }
        if constexpr (kExtended) {
            FloatReducer<long double> red(w, delta);
            if (!carried.empty()) red.carried() = std::move(carried);
            carried.clear();
            red.set_deescalate(may_hand_back());
            outcome = red.run(k, steps);
            if (outcome != Outcome::Deescalate) break;
            ++handovers;
            wider = false;
        } else {
            break;
        }
    }
    for (std::size_t i = 0; i < b.size(); ++i)
        for (std::size_t t = 0; t < b[i].size(); ++t) w[i][t].get(b[i][t].get_mpz_t());
    switch (outcome) {
        case Outcome::Dependent: return std::unexpected(LatticeError::dependent_rows());
        case Outcome::GaveUp: return false;
        case Outcome::Done:
        case Outcome::Escalate:
        case Outcome::Deescalate: break;
    }
    if (k < b.size()) {
        // The step budget ran out. A dependent basis is refused as such,
        // whenever its zero Gram–Schmidt vector would have shown.
        ExactPrefix ex(b.size());
        auto entry = [&](std::size_t i, std::size_t j, mpz_class& u) {
            WideInt d;
            exact_dot(d, w[i], w[j]);
            d.get(u.get_mpz_t());
        };
        if (!ex.extend(b.size(), entry)) return std::unexpected(LatticeError::dependent_rows());
        return std::unexpected(LatticeError::swap_limit(kMaxLllSteps + 1));
    }
    return true;
}

}  // namespace quenlith::lattice::detail
