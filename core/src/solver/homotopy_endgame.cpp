#include "solver/homotopy_endgame.hpp"

#include <gmpxx.h>
#include <mpfr.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <utility>

namespace quenlith::solver {

using ball::ArbBall;
using poly::groebner::GbPoly;

namespace {

constexpr double kRealnessTol = 1e-6;
constexpr double kNewtonFloor = 1e-14;
constexpr double kMinRadius = 1e-12;
constexpr double kUncertifiedRadius = 1e-6;
constexpr std::uint32_t P = kCertifyWorkPrec;

// An upper bound of |b|: |mid| + rad rounded up; +inf for a NaN ball.
MpFloat upper_abs(const ArbBall& b) {
    MpFloat r(P);
    mpfr_abs(r.get(), b.mid().get(), MPFR_RNDU);
    mpfr_add(r.get(), r.get(), b.rad().get(), MPFR_RNDU);
    if (mpfr_nan_p(r.get())) mpfr_set_inf(r.get(), 1);
    return r;
}

void add_up(MpFloat& acc, const MpFloat& v) { mpfr_add(acc.get(), acc.get(), v.get(), MPFR_RNDU); }
void max_up(MpFloat& acc, const MpFloat& v) {
    if (mpfr_greater_p(v.get(), acc.get())) mpfr_set(acc.get(), v.get(), MPFR_RNDU);
}

ArbBall eval_ball(const GbPoly& p, const std::vector<ArbBall>& x) {
    ArbBall sum = ArbBall::from_f64(0.0, P);
    for (const auto& [e, c] : p.terms) {
        ArbBall t = ArbBall::from_rational(c, P);
        for (std::size_t j = 0; j < e.size(); ++j)
            if (e[j] != 0) t = ArbBall::mul(t, ArbBall::powi(x[j], e[j]));
        sum = ArbBall::add(sum, t);
    }
    return sum;
}

// M[k] bounds max_i ‖D^k f_i(x)/k!‖ as a k-linear map in the max norm: the
// sum of the moduli of the degree-k Taylor coefficients of f_i at x. Terms
// are merged per multi-index first, since the expansion of a polynomial
// about a nearby root cancels heavily. Nothing when the expansion passes
// kMaxCertifyTaylorTerms.
std::optional<std::vector<MpFloat>> taylor_bounds(const std::vector<GbPoly>& f, const std::vector<ArbBall>& x) {
    std::uint64_t budget = kMaxCertifyTaylorTerms;
    std::uint64_t max_deg = 0;
    for (const auto& p : f) max_deg = std::max<std::uint64_t>(max_deg, p.total_degree());
    if (max_deg > budget) return std::nullopt;
    std::vector<MpFloat> bound(max_deg + 1, MpFloat(P));
    for (const auto& p : f) {
        std::map<std::vector<std::uint32_t>, ArbBall> coef;
        for (const auto& [e, c] : p.terms) {
            std::uint64_t count = 1;
            for (auto a : e) {
                count *= static_cast<std::uint64_t>(a) + 1;
                if (count > budget) return std::nullopt;
            }
            budget -= count;
            const ArbBall cb = ArbBall::from_rational(c, P);
            // Odometer over alpha <= e.
            std::vector<std::uint32_t> alpha(e.size(), 0);
            for (;;) {
                std::uint64_t k = 0;
                for (auto a : alpha) k += a;
                if (k >= 2) {
                    ArbBall t = cb;
                    for (std::size_t j = 0; j < e.size(); ++j) {
                        if (alpha[j] != 0) {
                            mpz_class b;
                            mpz_bin_uiui(b.get_mpz_t(), e[j], alpha[j]);
                            t = ArbBall::mul(t, ArbBall::from_integer(b, P));
                        }
                        if (e[j] - alpha[j] != 0) t = ArbBall::mul(t, ArbBall::powi(x[j], e[j] - alpha[j]));
                    }
                    auto it = coef.find(alpha);
                    if (it == coef.end())
                        coef.emplace(alpha, std::move(t));
                    else
                        it->second = ArbBall::add(it->second, t);
                }
                std::size_t j = 0;
                while (j < e.size() && alpha[j] == e[j]) alpha[j++] = 0;
                if (j == e.size()) break;
                ++alpha[j];
            }
        }
        std::vector<MpFloat> row(max_deg + 1, MpFloat(P));
        for (const auto& [alpha, t] : coef) {
            std::uint64_t k = 0;
            for (auto a : alpha) k += a;
            add_up(row[k], upper_abs(t));
        }
        for (std::size_t k = 0; k <= max_deg; ++k) max_up(bound[k], row[k]);
    }
    return bound;
}

struct AlphaBounds {
    MpFloat alpha{P};
    MpFloat beta{P};
};

// β = ‖J⁻¹F(x)‖∞ and α = β·γ bounded from above. With R a floating
// approximate inverse and ε ≥ ‖I − R·J‖∞ (in balls) below 1, ‖J⁻¹v‖ ≤
// ‖R·v‖/(1 − ε) for every v, which bounds both β and ‖J⁻¹‖.
std::optional<AlphaBounds> alpha_bounds(const RealVector& x, const std::vector<GbPoly>& f) {
    const std::size_t n = x.size();
    std::vector<ArbBall> xb;
    xb.reserve(n);
    for (double v : x) xb.push_back(ArbBall::from_f64(v, P));
    std::vector<std::vector<ArbBall>> jb(n);
    std::vector<ArbBall> fb;
    for (std::size_t i = 0; i < n; ++i) {
        fb.push_back(eval_ball(f[i], xb));
        for (std::size_t j = 0; j < n; ++j) jb[i].push_back(eval_ball(partial_derivative(f[i], j), xb));
    }
    // The approximate inverse comes from the Jacobian at the working
    // precision: beside a multiple root its entries are small differences
    // of large terms, which double evaluation gets wrong in every digit.
    RealMatrix jd(n, RealVector(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) jd[i][j] = jb[i][j].mid_f64();
    RealMatrix r(n, RealVector(n, 0.0));
    for (std::size_t k = 0; k < n; ++k) {
        RealVector ek(n, 0.0);
        ek[k] = 1.0;
        auto col = solve_real_linear(jd, std::move(ek));
        if (!col) return std::nullopt;
        for (std::size_t i = 0; i < n; ++i) r[i][k] = (*col)[i];
    }
    MpFloat eps(P), rnorm(P), rf(P);
    for (std::size_t i = 0; i < n; ++i) {
        MpFloat row_e(P), row_r(P);
        ArbBall rfi = ArbBall::from_f64(0.0, P);
        for (std::size_t j = 0; j < n; ++j) {
            ArbBall s = ArbBall::from_f64(i == j ? 1.0 : 0.0, P);
            for (std::size_t k = 0; k < n; ++k) s = ArbBall::sub(s, ArbBall::mul(ArbBall::from_f64(r[i][k], P), jb[k][j]));
            add_up(row_e, upper_abs(s));
            add_up(row_r, upper_abs(ArbBall::from_f64(r[i][j], P)));
            rfi = ArbBall::add(rfi, ArbBall::mul(ArbBall::from_f64(r[i][j], P), fb[j]));
        }
        max_up(eps, row_e);
        max_up(rnorm, row_r);
        max_up(rf, upper_abs(rfi));
    }
    MpFloat one_minus(P);
    mpfr_ui_sub(one_minus.get(), 1, eps.get(), MPFR_RNDD);
    if (!(mpfr_sgn(one_minus.get()) > 0)) return std::nullopt;
    AlphaBounds out;
    mpfr_div(out.beta.get(), rf.get(), one_minus.get(), MPFR_RNDU);
    MpFloat inv(P);
    mpfr_div(inv.get(), rnorm.get(), one_minus.get(), MPFR_RNDU);
    auto m = taylor_bounds(f, xb);
    if (!m) return std::nullopt;
    MpFloat gamma(P), g(P);
    for (std::size_t k = 2; k < m->size(); ++k) {
        if (mpfr_zero_p((*m)[k].get())) continue;
        mpfr_mul(g.get(), inv.get(), (*m)[k].get(), MPFR_RNDU);
        mpfr_rootn_ui(g.get(), g.get(), static_cast<unsigned long>(k - 1), MPFR_RNDU);
        max_up(gamma, g);
    }
    mpfr_mul(out.alpha.get(), out.beta.get(), gamma.get(), MPFR_RNDU);
    if (!mpfr_number_p(out.alpha.get()) || !mpfr_number_p(out.beta.get())) return std::nullopt;
    return out;
}

bool less_coordinates(const RealVector& a, const RealVector& b) {
    const std::size_t m = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < m; ++i) {
        if (a[i] < b[i]) return true;
        if (a[i] > b[i]) return false;
        if (std::isnan(a[i]) || std::isnan(b[i])) return false;
    }
    return a.size() < b.size();
}

}  // namespace

std::optional<RealVector> newton_refine_real(const NumericSystem& f, RealVector x, double tol, std::uint64_t cap) {
    if (cap == 0) return x;
    std::uint64_t k = 0;
    for (;;) {
        RealVector fx = f.value_real(x);
        const double r = max_norm(fx);
        // An exact zero is a solution whatever the tolerance, 0 included.
        if (r < tol || r == 0.0) return x;
        for (auto& v : fx) v = -v;
        auto delta = solve_real_linear(f.jacobian_real(x), std::move(fx));
        if (!delta) return std::nullopt;
        ++k;
        double lambda = 1.0;
        for (;;) {
            RealVector x2(x.size());
            for (std::size_t i = 0; i < x.size(); ++i) x2[i] = x[i] + lambda * (*delta)[i];
            if (max_norm(f.value_real(x2)) < r) {
                x = std::move(x2);
                break;
            }
            lambda *= 0.5;
            if (lambda < kNewtonFloor) return std::nullopt;
        }
        if (k == cap) return x;
    }
}

std::optional<RealVector> real_part(const ComplexVector& x) {
    // Relative to the point's size, so that a large real root keeps the
    // rounding noise of its imaginary part.
    const double limit = kRealnessTol * std::max(1.0, max_norm(x));
    RealVector re;
    re.reserve(x.size());
    for (const auto& z : x) {
        if (!(std::fabs(z.imag()) < limit)) return std::nullopt;
        re.push_back(z.real());
    }
    return re;
}

std::optional<RealVector> project_to_real(const ComplexVector& x, const NumericSystem& f, double newton_tol,
                                          std::uint64_t max_newton_iters) {
    auto re = real_part(x);
    if (!re) return std::nullopt;
    return newton_refine_real(f, std::move(*re), newton_tol, max_newton_iters);
}

std::vector<RealVector> dedup_endpoints(const std::vector<RealVector>& points, double dedup_tol) {
    std::vector<RealVector> kept;
    for (const auto& p : points) {
        bool dup = false;
        for (const auto& q : kept) {
            double s = 0.0;
            for (std::size_t i = 0; i < std::min(p.size(), q.size()); ++i) s += (p[i] - q[i]) * (p[i] - q[i]);
            if (std::sqrt(s) < dedup_tol) {
                dup = true;
                break;
            }
        }
        if (!dup) kept.push_back(p);
    }
    return kept;
}

CertifiedSolution certify_point(const RealVector& x, const std::vector<GbPoly>& f, const NumericSystem& given,
                                std::uint32_t certify_prec_bits, double uncertified_radius) {
    CertifiedSolution s;
    s.coordinates = x;
    s.max_residual = max_norm(given.value_real(x));
    double radius = std::max(kUncertifiedRadius, uncertified_radius);
    if (auto b = alpha_bounds(x, f)) {
        s.smale_alpha = mpfr_get_d(b->alpha.get(), MPFR_RNDU);
        s.smale_certified = *s.smale_alpha < kAlphaBound;
        if (s.smale_certified) {
            MpFloat two_beta(P);
            mpfr_mul_ui(two_beta.get(), b->beta.get(), 2, MPFR_RNDU);
            radius = std::max(kMinRadius, mpfr_get_d(two_beta.get(), MPFR_RNDU));
        }
    }
    s.enclosures.reserve(x.size());
    for (double v : x) s.enclosures.emplace_back(v, radius, certify_prec_bits);
    return s;
}

void sort_solutions(std::vector<CertifiedSolution>& s) {
    auto less = [](const CertifiedSolution& a, const CertifiedSolution& b) {
        return less_coordinates(a.coordinates, b.coordinates);
    };
    if (s.size() <= 20) {
        for (std::size_t i = 1; i < s.size(); ++i)
            for (std::size_t j = i; j > 0 && less(s[j], s[j - 1]); --j) std::swap(s[j], s[j - 1]);
        return;
    }
    // Bottom-up merge: stable, and sound for a comparison that is not a
    // strict weak order (NaN coordinates).
    std::vector<CertifiedSolution> buf;
    buf.reserve(s.size());
    for (std::size_t w = 1; w < s.size(); w *= 2) {
        buf.clear();
        for (std::size_t lo = 0; lo < s.size(); lo += 2 * w) {
            std::size_t mid = std::min(lo + w, s.size()), hi = std::min(lo + 2 * w, s.size());
            std::size_t i = lo, j = mid;
            while (i < mid && j < hi) buf.push_back(std::move(less(s[j], s[i]) ? s[j++] : s[i++]));
            while (i < mid) buf.push_back(std::move(s[i++]));
            while (j < hi) buf.push_back(std::move(s[j++]));
        }
        s.swap(buf);
    }
}

}  // namespace quenlith::solver
