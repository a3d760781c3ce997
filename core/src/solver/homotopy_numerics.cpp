/*
 * Bridges exact rational polynomials and double-precision evaluation. Exact terms are
 * differentiated first and only then rounded into flat coefficient and exponent arrays, so
 * computing a value or a Jacobian walks plain vectors without touching GMP. The residual and
 * conditioning measures build on those evaluations, the latter through repeated linear solves.
 * Variable scaling works on the exact data instead: a least-squares fit proposes powers of two,
 * and a separate step applies them without rounding.
 */
#include "solver/homotopy_numerics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/panic.hpp"

namespace quenlith::solver {

using poly::groebner::GbPoly;

std::uint64_t total_degree(const GbPoly& p) { return p.total_degree(); }

// Terms free of x_j are dropped; the others lose one power and gain the old exponent as a factor,
// so for j = 0 the polynomial 3x²y + y becomes 6xy.
GbPoly partial_derivative(const GbPoly& p, std::size_t j) {
    GbPoly r = GbPoly::zero(p.n_vars);
    for (const auto& [e, c] : p.terms) {
        if (j >= e.size() || e[j] == 0) continue;
        // Map keys are const, and the unlowered e[j] is still needed as the factor, so the shift
        // is made on a copy.
        auto m = e;
        --m[j];
        // Distinct exponent vectors stay distinct after the shift, so no
        // coefficients merge.
        r.terms.emplace_hint(r.terms.end(), std::move(m), c * e[j]);
    }
    return r;
}

// The 1000-bit limit stays below the 1024-bit edge of double range, so both conversions in the
// ordinary branch are finite and the denominator cannot turn into infinity.
double coefficient_f64(const mpq_class& c) {
    // Past double range a part converts to infinity and the quotient to
    // 0 or NaN; GMP's own quotient is exact before it rounds.
    if (mpz_sizeinbase(c.get_num_mpz_t(), 2) > 1000 || mpz_sizeinbase(c.get_den_mpz_t(), 2) > 1000)
        return mpq_get_d(c.get_mpq_t());
    return c.get_num().get_d() / c.get_den().get_d();
}

namespace {

// Binary exponentiation, with about log2(e) squarings. For e = 5 the low bit puts base into r, the
// next bit is 0, and the third multiplies in base⁴. An exponent of 0 gives 1 for every base, zero
// included.
template <class T>
T power(T base, std::uint32_t e) {
    T r(1.0);
    for (;;) {
        if (e & 1u) r *= base;
        e >>= 1;
        if (e == 0) return r;
        base *= base;
    }
}

}  // namespace

// Visiting 3x²y and then 5 gives coef_ {3, 5}, powers_ {(0, 2), (1, 1)} and start_ {0, 2, 2}: a
// constant term owns an empty range and evaluates to its bare coefficient.
NumericPoly::NumericPoly(const GbPoly& p) {
    coef_.reserve(p.terms.size());
    start_.reserve(p.terms.size() + 1);
    // The leading 0 makes start_ one longer than coef_, so start_[k + 1] exists for the last term
    // too. A default-constructed object has neither, which is harmless because the loops are
    // bounded by coef_.
    start_.push_back(0);
    for (const auto& [e, c] : p.terms) {
        coef_.push_back(coefficient_f64(c));
        for (std::size_t j = 0; j < e.size(); ++j)
            if (e[j] != 0) powers_.emplace_back(static_cast<std::uint32_t>(j), e[j]);
        start_.push_back(static_cast<std::uint32_t>(powers_.size()));
    }
}

template <class T>
T NumericPoly::eval_at(const std::vector<T>& x) const {
    T sum(0.0);
    for (std::size_t k = 0; k < coef_.size(); ++k) {
        T term(coef_[k]);
        for (auto q = start_[k]; q < start_[k + 1]; ++q) {
            auto [j, e] = powers_[q];
            // Only variables that occur with a nonzero exponent are checked, so a short point
            // passes if the missing variables never appear, and extra coordinates are ignored.
            if (j >= x.size()) panic("polynomial evaluation: point shorter than the polynomial's variables");
            term *= power(x[j], e);
        }
        sum += term;
    }
    return sum;
}

Complex NumericPoly::eval(const ComplexVector& x) const { return eval_at(x); }

// Bounds |f(x)| from above, up to rounding. For 3x²y at (2, 0.1) it gives 3·4·1 = 12, while the
// value is 1.2, because the small y is counted as 1.
double NumericPoly::magnitude(const ComplexVector& x) const {
    double sum = 0.0;
    for (std::size_t k = 0; k < coef_.size(); ++k) {
        double term = std::fabs(coef_[k]);
        for (auto q = start_[k]; q < start_[k + 1]; ++q) {
            auto [j, e] = powers_[q];
            if (j >= x.size()) panic("polynomial evaluation: point shorter than the polynomial's variables");
            term *= power(std::max(1.0, std::abs(x[j])), e);
        }
        sum += term;
    }
    return sum;
}
double NumericPoly::eval_real(const RealVector& x) const { return eval_at(x); }

// Flattens p again on every call; keep a NumericPoly when the same polynomial is evaluated at many
// points.
Complex eval_poly_complex(const GbPoly& p, const ComplexVector& x) { return NumericPoly(p).eval(x); }

// Derivatives are formed with exact coefficients and rounded once on flattening. A homogeneous
// system of n equations in n + 1 variables has to pass cols = n + 1, since ProjectiveHomotopy
// reads that many Jacobian columns per row.
NumericSystem::NumericSystem(const std::vector<GbPoly>& f, std::size_t cols) {
    const std::size_t n = f.size();
    if (cols == 0) cols = n;
    f_.reserve(n);
    df_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        f_.emplace_back(f[i]);
        df_[i].reserve(cols);
        for (std::size_t j = 0; j < cols; ++j) df_[i].emplace_back(partial_derivative(f[i], j));
    }
}

void NumericSystem::value(const ComplexVector& x, ComplexVector& out) const {
    out.resize(f_.size());
    for (std::size_t i = 0; i < f_.size(); ++i) out[i] = f_[i].eval(x);
}

void NumericSystem::jacobian(const ComplexVector& x, ComplexMatrix& out) const {
    const std::size_t n = f_.size();
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].resize(df_[i].size());
        for (std::size_t j = 0; j < df_[i].size(); ++j) out[i][j] = df_[i][j].empty() ? Complex(0.0, 0.0) : df_[i][j].eval(x);
    }
}

RealVector NumericSystem::value_real(const RealVector& x) const {
    RealVector out(f_.size());
    for (std::size_t i = 0; i < f_.size(); ++i) out[i] = f_[i].eval_real(x);
    return out;
}

// For x² − 2 at 1.5 the value 0.25 is divided by 2.25 + 2, giving about 0.059. A zero polynomial
// has magnitude 0 and contributes nothing.
double NumericSystem::backward_error(const ComplexVector& x) const {
    double worst = 0.0;
    for (const auto& f : f_) {
        const double v = std::abs(f.eval(x)), m = f.magnitude(x);
        // Infinity makes an overflowed or NaN evaluation fail any upper limit; std::max would
        // otherwise silently drop a NaN.
        if (!std::isfinite(v) || !std::isfinite(m)) return std::numeric_limits<double>::infinity();
        if (m > 0.0) worst = std::max(worst, v / m);
    }
    return worst;
}

// Builds the inverse column by column from unit right-hand sides. For x² − 2 at 1.5 the single
// entry is 3·1.5/4.25 ≈ 1.059, so the result is about 0.944.
double NumericSystem::inverse_norm(const ComplexVector& x) const {
    const std::size_t n = f_.size();
    ComplexMatrix a;
    jacobian(x, a);
    for (std::size_t i = 0; i < n; ++i) {
        const double m = f_[i].magnitude(x);
        if (!(m > 0.0) || !std::isfinite(m)) return std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < a[i].size(); ++j) a[i][j] *= std::max(1.0, std::abs(x[j])) / m;
    }
    std::vector<double> inv_rows(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        ComplexVector e(n, Complex(0.0, 0.0));
        e[k] = 1.0;
        // The solver consumes its matrix, so a is passed by copy and the elimination is repeated
        // for each of the n columns.
        auto col = solve_complex_linear(a, std::move(e));
        if (!col) return std::numeric_limits<double>::infinity();
        // The infinity norm is the largest row sum, but columns arrive one at a time, so all row
        // sums grow in parallel.
        for (std::size_t i = 0; i < n; ++i) inv_rows[i] += std::abs((*col)[i]);
    }
    double inv = 0.0;
    for (double r : inv_rows) inv = std::max(inv, r);
    return inv;
}

RealMatrix NumericSystem::jacobian_real(const RealVector& x) const {
    const std::size_t n = f_.size();
    RealMatrix out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].assign(df_[i].size(), 0.0);
        for (std::size_t j = 0; j < df_[i].size(); ++j)
            if (!df_[i][j].empty()) out[i][j] = df_[i][j].eval_real(x);
    }
    return out;
}

namespace {

// Splits z into a fraction in [0.5, 1) and a power of two, so integers far beyond double range
// still have a finite logarithm: 12 = 0.75·2⁴ gives about −0.415 + 4. Zero gives minus infinity.
double log2_abs(const mpz_class& z) {
    long e = 0;
    const double d = mpz_get_d_2exp(&e, z.get_mpz_t());
    return std::log2(std::fabs(d)) + static_cast<double>(e);
}

}  // namespace

// For x² − 2^-20 the logs are 0 and −20 at exponents 2 and 0. The sums give A = 4 − 2 = 2 and b =
// −20, hence scale −10: with x = 2^-10·u both coefficients have modulus 2^-20.
std::vector<std::int64_t> variable_scaling(const std::vector<GbPoly>& system) {
    std::size_t n = 0;
    for (const auto& p : system) n = std::max(n, p.n_vars);
    std::vector<std::int64_t> none(n, 0);
    if (n == 0) return none;
    // Σ_t ((L_t − L̄_i) + (α_t − ᾱ_i)·c)² over the terms t of every
    // equation i, L_t = log2 |coefficient|, is least at A·c = b with
    // A = Σ_i (Σ_t α_t α_tᵀ − N_i ᾱ_i ᾱ_iᵀ) and b = −Σ_i (Σ_t α_t L_t −
    // N_i ᾱ_i L̄_i); the equation factors have been solved for already.
    std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
    std::vector<double> b(n, 0.0);
    for (const auto& p : system) {
        // An equation with one term can match any size through its own factor, so it says nothing
        // about the variables.
        if (p.terms.size() < 2) continue;
        const auto count = static_cast<double>(p.terms.size());
        std::vector<double> mean_alpha(n, 0.0);
        double mean_log = 0.0;
        for (const auto& [e, c] : p.terms) {
            const double l = log2_abs(c.get_num()) - log2_abs(c.get_den());
            mean_log += l;
            for (std::size_t j = 0; j < e.size(); ++j) {
                if (e[j] == 0) continue;
                const double ej = e[j];
                mean_alpha[j] += ej;
                b[j] -= ej * l;
                for (std::size_t k = 0; k < e.size(); ++k)
                    if (e[k] != 0) a[j][k] += ej * static_cast<double>(e[k]);
            }
        }
        mean_log /= count;
        for (auto& m : mean_alpha) m /= count;
        // The loop above gathered raw sums; subtracting count times the products of the means
        // centres them, which is what eliminates each equation's own factor.
        for (std::size_t j = 0; j < n; ++j) {
            b[j] += count * mean_alpha[j] * mean_log;
            for (std::size_t k = 0; k < n; ++k) a[j][k] -= count * mean_alpha[j] * mean_alpha[k];
        }
    }
    // A is singular along rescalings that change no coefficient ratio (a
    // homogeneous system's u → λu): a slight pull towards c = 0 picks one.
    double diag = 1.0;
    // Starting at 1 keeps the pull positive even when A is entirely zero; the solve then succeeds
    // and yields c = 0.
    for (std::size_t j = 0; j < n; ++j) diag = std::max(diag, a[j][j]);
    for (std::size_t j = 0; j < n; ++j) a[j][j] += 1e-6 * diag;
    auto c = solve_real_linear(std::move(a), std::move(b));
    if (!c) return none;
    std::vector<std::int64_t> scale(n, 0);
    for (std::size_t j = 0; j < n; ++j) {
        // Clamping first also keeps the argument of llround well inside the integer range.
        const double v = std::clamp((*c)[j], -static_cast<double>(kMaxVariableScale), static_cast<double>(kMaxVariableScale));
        if (!std::isfinite(v)) return none;
        scale[j] = static_cast<std::int64_t>(std::llround(v));
    }
    // A shift of s bits lengthens a numerator or denominator by at most |s| bits, so this sum
    // bounds the total growth before any exact coefficient is built.
    double bits = 0.0;
    for (const auto& p : system)
        for (const auto& [e, c] : p.terms) {
            double shift = 0.0;
            for (std::size_t j = 0; j < e.size(); ++j) shift += static_cast<double>(e[j]) * static_cast<double>(scale[j]);
            bits += std::fabs(shift);
        }
    if (!(bits <= static_cast<double>(kMaxScalingBits))) return none;
    return scale;
}

// Exponent vectors are unchanged, so terms arrive in map order and the end hint fits. With scale
// −10, x² gets shift −20 and its coefficient is divided by 2^20. Variables past the end of scale
// stay unscaled.
GbPoly scale_variables(const GbPoly& p, std::span<const std::int64_t> scale) {
    GbPoly r = GbPoly::zero(p.n_vars);
    for (const auto& [e, c] : p.terms) {
        std::int64_t shift = 0;
        for (std::size_t j = 0; j < e.size() && j < scale.size(); ++j) shift += static_cast<std::int64_t>(e[j]) * scale[j];
        mpq_class v = c;
        if (shift > 0) mpq_mul_2exp(v.get_mpq_t(), v.get_mpq_t(), static_cast<mp_bitcnt_t>(shift));
        if (shift < 0) mpq_div_2exp(v.get_mpq_t(), v.get_mpq_t(), static_cast<mp_bitcnt_t>(-shift));
        r.terms.emplace_hint(r.terms.end(), e, std::move(v));
    }
    return r;
}

double max_norm(const ComplexVector& v) {
    double m = 0.0;
    for (const auto& z : v) {
        // hypot avoids the overflow that squaring the parts could cause.
        double a = std::hypot(z.real(), z.imag());
        if (a > m) m = a;
    }
    return m;
}

double max_norm(const RealVector& v) {
    double m = 0.0;
    for (double z : v)
        if (std::fabs(z) > m) m = std::fabs(z);
    return m;
}

// Clears each column above and below its pivot, so b ends up as the solution without back
// substitution. Rows {0, 2} and {1, 0} with b = {4, 3} are swapped, then scaled, giving {3, 2}.
std::optional<ComplexVector> solve_complex_linear(ComplexMatrix a, ComplexVector b) {
    const std::size_t n = b.size();
    if (a.size() < n) panic("solve_complex_linear: matrix has fewer rows than the right-hand side");
    for (std::size_t g = 0; g < n; ++g) {
        // Starting below 0 lets a zero column still select a row and fail on its size; pivot stays
        // n only if no modulus compares greater, as when all are NaN.
        double best = -1.0;
        std::size_t pivot = n;
        for (std::size_t r = g; r < n; ++r) {
            double m = std::hypot(a[r][g].real(), a[r][g].imag());
            if (m > best) {
                best = m;
                pivot = r;
            }
        }
        if (pivot == n || best < 1e-18) return std::nullopt;
        std::swap(a[pivot], a[g]);
        std::swap(b[pivot], b[g]);
        const Complex p = a[g][g];
        const double w = p.real() * p.real() + p.imag() * p.imag();
        // w is the squared modulus, so this refuses pivots of modulus under 1e-15, a tighter limit
        // than the one above.
        if (w < 1e-30) return std::nullopt;
        const Complex inv = std::conj(p) / w;
        for (std::size_t m = g; m < n; ++m) a[g][m] *= inv;
        b[g] *= inv;
        for (std::size_t r = 0; r < n; ++r) {
            if (r == g) continue;
            // f is copied because the first pass of the inner loop overwrites a[r][g] while later
            // columns still need it.
            const Complex f = a[r][g];
            if (std::fabs(f.real()) < 1e-30 && std::fabs(f.imag()) < 1e-30) continue;
            for (std::size_t m = g; m < n; ++m) a[r][m] -= f * a[g][m];
            b[r] -= f * b[g];
        }
    }
    return b;
}

// Same elimination as the complex solver. The singularity limit is absolute, so the scale of the
// matrix matters: multiplying all entries by a tiny factor can turn a solvable system into a
// refused one.
std::optional<RealVector> solve_real_linear(RealMatrix a, RealVector b) {
    const std::size_t n = b.size();
    if (a.size() < n) panic("solve_real_linear: matrix has fewer rows than the right-hand side");
    for (std::size_t d = 0; d < n; ++d) {
        double best = std::fabs(a[d][d]);
        std::size_t pivot = d;
        for (std::size_t r = d + 1; r < n; ++r)
            if (std::fabs(a[r][d]) > best) {
                best = std::fabs(a[r][d]);
                pivot = r;
            }
        // Written so that a NaN pivot counts as singular too.
        if (!(best >= 1e-18)) return std::nullopt;
        std::swap(a[pivot], a[d]);
        std::swap(b[pivot], b[d]);
        // The first division sets a[d][d] to 1, so the pivot must be saved for the rest of the row
        // and for b[d].
        const double v = a[d][d];
        for (std::size_t m = d; m < n; ++m) a[d][m] /= v;
        b[d] /= v;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == d) continue;
            const double f = a[i][d];
            if (std::fabs(f) < 1e-28) continue;
            for (std::size_t m = d; m < n; ++m) a[i][m] -= a[d][m] * f;
            b[i] -= f * b[d];
        }
    }
    return b;
}

}  // namespace quenlith::solver
