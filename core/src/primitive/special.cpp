#include "primitive/special.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/cancel.hpp"

namespace quenlith::primitive {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
// pi - kPi, so that phi - j pi is formed to about twice the precision.
constexpr double kPiLow = 1.2246467991473532e-16;
// Absolute tolerance of one quadrature.
constexpr double kQuadratureTolerance = 1e-11;
// Reductions of an amplitude by multiples of pi: each shrinks the rest by
// about 2^-52, so twenty meet the largest double.
constexpr int kMaxPeriodReductions = 24;
// Integrals smaller than this are measured again against their own size, so
// every value keeps about nine digits.
constexpr double kRefineBelow = 1e-2;
// The most of -m phi^2 (or -n phi^2) the quadrature resolves: the peak of
// width 1/sqrt(-m) then spans 2^-40 of the interval, some ten halvings
// above the finest panel.
constexpr double kMaxPeakSharpness = 0x1p80;
}  // namespace

double erf_f64(double x) { return std::erf(x); }

double erfc_f64(double x) { return std::erfc(x); }

double gamma_f64(double x) { return std::tgamma(x); }

namespace {
double agm_k(double m) {
    double a = 1.0, b = std::sqrt(1.0 - m);
    for (int i = 0; i < 100; ++i) {
        if (std::fabs(a) * 1e-16 >= std::fabs(a - b)) break;
        double na = (a + b) * 0.5, nb = std::sqrt(a * b);
        a = na;
        b = nb;
    }
    return kPi / (a + a);
}
}  // namespace

std::optional<double> elliptic_k(double m) {
    if (m >= 1.0) return std::nullopt;
    return agm_k(m);
}

std::optional<double> elliptic_e(double m) {
    if (m >= 1.0) {
        if (std::fabs(m - 1.0) < 1e-15) return 1.0;
        return std::nullopt;
    }
    double k = agm_k(m);
    double a = 1.0, b = std::sqrt(1.0 - m), s = m * 0.5, pw = 1.0;
    for (int i = 0; i < 40; ++i) {
        double c = (a - b) * 0.5;
        if (std::fabs(a) * 1e-15 >= std::fabs(c)) break;
        s = s + (pw * c) * c;
        pw = pw + pw;
        double na = (b + a) * 0.5, nb = std::sqrt(b * a);
        a = na;
        b = nb;
    }
    return k * (1.0 - s);
}

namespace {

enum class Kind { F, E, Pi };

struct Integrand {
    Kind kind;
    double n, m;
    // 1 - m sin^2 written as cos^2 + (1 - m) sin^2: near a singular end the
    // plain form loses every digit to cancellation and the quadrature chases
    // that noise down to its depth limit.
    bool conditioned = false;
    long evals = 0;
    double operator()(double th) {
        // The budget is a few tenths of a second.
        if ((++evals & 0xfff) == 0) poll_cancel();
        double s = std::sin(th);
        double s2 = s * s;
        double c2 = 0.0;
        if (conditioned) {
            double c = std::cos(th);
            c2 = c * c;
        }
        auto one_minus = [&](double k) { return conditioned ? c2 + (1.0 - k) * s2 : 1.0 - k * s2; };
        switch (kind) {
            case Kind::F: return 1.0 / std::sqrt(one_minus(m));
            case Kind::E: return std::sqrt(one_minus(m));
            case Kind::Pi: {
                double q = one_minus(n);
                if (q == 0.0) return std::numeric_limits<double>::quiet_NaN();
                return 1.0 / (q * std::sqrt(one_minus(m)));
            }
        }
        return 0.0;
    }
};

bool finite(double v) { return std::isfinite(v); }

// A halving of the tolerance that falls below the rounding noise of the
// panel sums can never be met; `noise` (0 to disable) accepts a panel whose
// correction is within that many units in the last place of its sum.
std::optional<double> adaptive_simpson(Integrand& f, double a, double b, double fa, double fb, double fm,
                                       double whole, double eps, int depth, double noise) {
    if (f.evals > kMaxQuadratureEvals) return std::nullopt;
    double mid = (a + b) * 0.5, lm = (a + mid) * 0.5, rm = (b + mid) * 0.5;
    double flm = f(lm), frm = f(rm);
    if (!finite(flm) || !finite(frm)) return std::nullopt;
    double left = ((4.0 * flm + fa) + fm) * ((mid - a) / 6.0);
    double right = ((4.0 * frm + fm) + fb) * ((b - mid) / 6.0);
    double d = (left + right) - whole;
    if (depth == 0 || 15.0 * eps >= std::fabs(d) ||
        std::fabs(d) <= noise * std::numeric_limits<double>::epsilon() * (std::fabs(left) + std::fabs(right))) {
        return (left + right) + d / 15.0;
    }
    auto l = adaptive_simpson(f, a, mid, fa, fm, flm, left, eps * 0.5, depth - 1, noise);
    if (!l) return std::nullopt;
    auto r = adaptive_simpson(f, mid, b, fm, fb, frm, right, eps * 0.5, depth - 1, noise);
    if (!r) return std::nullopt;
    return *l + *r;
}

// The largest value of sin^2 on [min(phi,0), max(phi,0)], or NaN.
double max_sin2(double phi) {
    double lo = std::isnan(phi) ? 0.0 : std::min(phi, 0.0);
    double hi = std::isnan(phi) ? 0.0 : std::max(phi, 0.0);
    double sl = std::sin(lo) * std::sin(lo), sh = std::sin(hi) * std::sin(hi);
    double s = std::isnan(sl) ? sh : (std::isnan(sh) ? sl : std::max(sl, sh));
    double kd = std::ceil((lo - kHalfPi) / kPi);
    std::int64_t k0;
    if (std::isnan(kd)) {
        k0 = 0;
    } else if (kd >= 9.2233720368547758e18) {
        k0 = std::numeric_limits<std::int64_t>::max();
    } else if (kd <= -9.2233720368547758e18) {
        k0 = std::numeric_limits<std::int64_t>::min();
    } else {
        k0 = static_cast<std::int64_t>(kd);
    }
    if (k0 <= std::numeric_limits<std::int64_t>::max() - 4) {
        for (std::int64_t k = k0; k < k0 + 4; ++k) {
            double t = static_cast<double>(k) * kPi + kHalfPi;
            if (lo <= t && t <= hi) {
                s = 1.0;
                break;
            }
        }
    }
    return s;
}

// The integral over [0, phi] for |phi| at most about pi/2, where one pass of
// the quadrature meets every feature of the integrand.
std::optional<double> quadrature(Kind kind, double n, double phi, double m) {
    if (phi == 0.0) return 0.0;
    // A parameter far below 0 squeezes the integrand of the first and third
    // kinds into a peak at 0 narrower than the finest panel of the
    // quadrature, which would miss it and answer a wrong value.
    double squeeze = std::max({0.0, kind == Kind::E ? 0.0 : -m, kind == Kind::Pi ? -n : 0.0});
    if (!(squeeze * phi * phi <= kMaxPeakSharpness)) return std::nullopt;
    auto integrate = [&](Integrand& f, double eps, double noise) -> std::optional<double> {
        double f0 = f(0.0), fm = f(phi * 0.5), fb = f(phi);
        if (!finite(f0) || !finite(fm) || !finite(fb)) return std::nullopt;
        double whole = (fb + (4.0 * fm + f0)) * (phi / 6.0);
        return adaptive_simpson(f, 0.0, phi, f0, fb, fm, whole, eps, 50, noise);
    };
    auto pass = [&](double eps) -> std::optional<double> {
        Integrand plain{kind, n, m};
        auto value = integrate(plain, eps, 0.0);
        if (value || plain.evals <= kMaxQuadratureEvals) return value;
        // The budget ran out: a near-singular integrand that converges gets
        // one more pass in the well-conditioned form, bounded by the same
        // budget.
        Integrand conditioned{kind, n, m, true};
        return integrate(conditioned, eps, kQuadratureNoiseUlps);
    };
    auto value = pass(kQuadratureTolerance);
    // The tolerance is absolute: an integral far below it (a parameter of
    // huge size squeezes the integrand into a narrow peak) is measured once
    // more against its own size.
    if (value && *value != 0.0 && std::fabs(*value) < kRefineBelow) {
        if (auto finer = pass(kQuadratureTolerance * std::fabs(*value))) return finer;
    }
    return value;
}

std::optional<double> incomplete(Kind kind, double n, double phi, double m) {
    if (!(0.0 >= m)) {
        double s = max_sin2(phi);
        // The second kind's integrand sqrt(1 - m sin^2) is still real where
        // it reaches 0.
        if (kind == Kind::E ? !(s * m <= 1.0) : !(s * m < 1.0)) return std::nullopt;
    }
    if (kind == Kind::Pi && n > 0.0) {
        // 1 - n sin^2 reaches 0 on the interval: the integral diverges.
        double s = max_sin2(phi);
        if (!(s * n < 1.0)) return std::nullopt;
    }
    if (!(std::fabs(phi) > kHalfPi) || std::isinf(phi)) return quadrature(kind, n, phi, m);
    // Past pi/2 the interval holds a whole period of sin^2 or more, which the
    // checks above allow only for m < 1 (m <= 1 for the second kind) and
    // n < 1: each multiple j of pi adds the complete integral 2j times, and
    // the quadrature only meets the rest. One reduction leaves a rest of the
    // size of the rounding of phi / pi, so a huge phi takes a few.
    std::optional<double> whole;
    switch (kind) {
        case Kind::F: whole = elliptic_k(m); break;
        case Kind::E: whole = elliptic_e(m); break;
        case Kind::Pi: whole = quadrature(kind, n, kHalfPi, m); break;
    }
    if (!whole) return std::nullopt;
    double periods = 0.0, rest = phi;
    for (int round = 0; round < kMaxPeriodReductions && std::fabs(rest) > kHalfPi; ++round) {
        double j = std::nearbyint(rest / kPi);
        rest = std::fma(-j, kPi, rest) - j * kPiLow;
        periods += j;
    }
    if (std::fabs(rest) > kHalfPi + kPi) return std::nullopt;
    auto part = quadrature(kind, n, rest, m);
    if (!part) return std::nullopt;
    return (2.0 * periods) * *whole + *part;
}

}  // namespace

std::optional<double> elliptic_f(double phi, double m) { return incomplete(Kind::F, 0.0, phi, m); }
std::optional<double> elliptic_e_inc(double phi, double m) { return incomplete(Kind::E, 0.0, phi, m); }
std::optional<double> elliptic_pi(double n, double phi, double m) { return incomplete(Kind::Pi, n, phi, m); }

}  // namespace quenlith::primitive
