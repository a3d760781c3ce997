#include "solver/homotopy_endgame.hpp"

#include <gmpxx.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <expected>
#include <limits>
#include <map>
#include <utility>

#include "base/cancel.hpp"

namespace quenlith::solver {

using ball::ArbBall;
using poly::groebner::GbPoly;

namespace {

constexpr double kRealnessTol = 1e-6;
constexpr double kNewtonFloor = 1e-14;
constexpr double kMinRadius = 1e-12;
constexpr double kUncertifiedRadius = 1e-6;

// An upper bound of |b|: |mid| + rad rounded up; +inf for a NaN ball.
MpFloat upper_abs(const ArbBall& b, std::uint32_t prec) {
    MpFloat r(prec);
    mpfr_abs(r.get(), b.mid().get(), MPFR_RNDU);
    mpfr_add(r.get(), r.get(), b.rad().get(), MPFR_RNDU);
    if (mpfr_nan_p(r.get())) mpfr_set_inf(r.get(), 1);
    return r;
}

void add_up(MpFloat& acc, const MpFloat& v) { mpfr_add(acc.get(), acc.get(), v.get(), MPFR_RNDU); }
void max_up(MpFloat& acc, const MpFloat& v) {
    if (mpfr_greater_p(v.get(), acc.get())) mpfr_set(acc.get(), v.get(), MPFR_RNDU);
}

// The system and its partial derivatives, evaluated in balls at points of
// one precision after another: the coefficients are rounded once per
// precision and the powers of the coordinates once per point.
class BallSystem {
public:
    explicit BallSystem(const std::vector<GbPoly>& f) : f_(f), df_(f.size()) {
        for (std::size_t i = 0; i < f.size(); ++i)
            for (std::size_t j = 0; j < f.size(); ++j) df_[i].push_back(partial_derivative(f[i], j));
        for (const auto& p : f)
            for (const auto& [e, c] : p.terms)
                for (std::size_t j = 0; j < e.size(); ++j) {
                    if (degree_.size() <= j) degree_.resize(j + 1, 0);
                    degree_[j] = std::max(degree_[j], e[j]);
                }
    }
    const std::vector<GbPoly>& polys() const { return f_; }
    std::size_t size() const { return f_.size(); }

    // Sets the point: x as balls at `prec`, and their powers.
    void at(const std::vector<MpFloat>& x, std::uint32_t prec) {
        if (prec != prec_) {
            prec_ = prec;
            coef_.clear();
        }
        x_.clear();
        powers_.assign(x.size(), {});
        for (std::size_t j = 0; j < x.size(); ++j) {
            x_.push_back(ArbBall::from_mpfr(x[j].get(), prec));
            powers_[j].push_back(ArbBall::from_f64(1.0, prec));
            const std::uint32_t top = j < degree_.size() ? degree_[j] : 0;
            for (std::uint32_t k = 1; k <= top; ++k) powers_[j].push_back(ArbBall::mul(powers_[j].back(), x_[j]));
        }
    }
    const std::vector<ArbBall>& point() const { return x_; }
    ArbBall value(std::size_t i) { return eval(f_[i], i * (f_.size() + 1)); }
    ArbBall derivative(std::size_t i, std::size_t j) { return eval(df_[i][j], i * (f_.size() + 1) + j + 1); }

private:
    // `slot` numbers the polynomial among f_ and df_.
    ArbBall eval(const GbPoly& p, std::size_t slot) {
        if (coef_.empty()) coef_.resize(f_.size() * (f_.size() + 1));
        auto& coef = coef_[slot];
        if (coef.empty())
            for (const auto& [e, c] : p.terms) coef.push_back(ArbBall::from_rational(c, prec_));
        ArbBall sum = ArbBall::from_f64(0.0, prec_);
        std::size_t k = 0;
        for (const auto& [e, c] : p.terms) {
            ArbBall t = coef[k++];
            for (std::size_t j = 0; j < e.size(); ++j)
                if (e[j] != 0) t = ArbBall::mul(t, powers_[j][e[j]]);
            sum = ArbBall::add(sum, t);
        }
        return sum;
    }

    const std::vector<GbPoly>& f_;
    std::vector<std::vector<GbPoly>> df_;
    std::vector<std::uint32_t> degree_;
    std::uint32_t prec_ = 0;
    std::vector<std::vector<ArbBall>> coef_;  // at prec_, by slot
    std::vector<ArbBall> x_;
    std::vector<std::vector<ArbBall>> powers_;
};

// M[i][k] bounds ‖D^k f_i(x)/k!‖ as a k-linear map in the max norm: the
// sum of the moduli of the degree-k Taylor coefficients of f_i at x. Terms
// are merged per multi-index first, since the expansion of a polynomial
// about a nearby root cancels heavily. Nothing when the expansion passes
// kMaxCertifyTaylorTerms.
std::optional<std::vector<std::vector<MpFloat>>> taylor_bounds(const std::vector<GbPoly>& f, const std::vector<ArbBall>& x,
                                                  std::uint32_t prec) {
    std::uint64_t budget = kMaxCertifyTaylorTerms;
    std::uint64_t max_deg = 0;
    for (const auto& p : f) max_deg = std::max<std::uint64_t>(max_deg, p.total_degree());
    if (max_deg > budget) return std::nullopt;
    std::vector<std::vector<MpFloat>> bound;
    for (const auto& p : f) {
        std::map<std::vector<std::uint32_t>, ArbBall> coef;
        for (const auto& [e, c] : p.terms) {
            std::uint64_t count = 1;
            for (auto a : e) {
                count *= static_cast<std::uint64_t>(a) + 1;
                if (count > budget) return std::nullopt;
            }
            budget -= count;
            const ArbBall cb = ArbBall::from_rational(c, prec);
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
                            t = ArbBall::mul(t, ArbBall::from_integer(b, prec));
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
        std::vector<MpFloat> row(max_deg + 1, MpFloat(prec));
        for (const auto& [alpha, t] : coef) {
            std::uint64_t k = 0;
            for (auto a : alpha) k += a;
            add_up(row[k], upper_abs(t, prec));
        }
        bound.push_back(std::move(row));
    }
    return bound;
}

using MpMatrix = std::vector<std::vector<MpFloat>>;

// A floating inverse of the midpoints of J, by Gauss–Jordan with partial
// pivoting at the working precision: beside a multiple root, or after a
// change of coordinates with large entries, J is too ill-conditioned for an
// inverse in doubles. Nothing when a pivot is exactly zero.
std::optional<MpMatrix> approximate_inverse(const std::vector<std::vector<ArbBall>>& jb, std::uint32_t prec) {
    const std::size_t n = jb.size();
    MpMatrix a(n, std::vector<MpFloat>(2 * n, MpFloat(prec)));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) mpfr_set(a[i][j].get(), jb[i][j].mid().get(), MPFR_RNDN);
        mpfr_set_ui(a[i][n + i].get(), 1, MPFR_RNDN);
    }
    MpFloat t(prec);
    for (std::size_t d = 0; d < n; ++d) {
        std::size_t pivot = d;
        for (std::size_t r = d + 1; r < n; ++r)
            if (mpfr_cmpabs(a[r][d].get(), a[pivot][d].get()) > 0) pivot = r;
        if (mpfr_zero_p(a[pivot][d].get()) || !mpfr_number_p(a[pivot][d].get())) return std::nullopt;
        std::swap(a[pivot], a[d]);
        for (std::size_t m = d + 1; m < 2 * n; ++m) mpfr_div(a[d][m].get(), a[d][m].get(), a[d][d].get(), MPFR_RNDN);
        mpfr_set_ui(a[d][d].get(), 1, MPFR_RNDN);
        for (std::size_t i = 0; i < n; ++i) {
            if (i == d || mpfr_zero_p(a[i][d].get())) continue;
            for (std::size_t m = d + 1; m < 2 * n; ++m) {
                mpfr_mul(t.get(), a[i][d].get(), a[d][m].get(), MPFR_RNDN);
                mpfr_sub(a[i][m].get(), a[i][m].get(), t.get(), MPFR_RNDN);
            }
            mpfr_set_zero(a[i][d].get(), 1);
        }
    }
    MpMatrix r(n);
    for (std::size_t i = 0; i < n; ++i) r[i].assign(std::make_move_iterator(a[i].begin() + n), std::make_move_iterator(a[i].end()));
    return r;
}

struct Linearization {
    std::vector<ArbBall> value;
    std::vector<std::vector<ArbBall>> jacobian;
    MpMatrix inverse;  // approximate
};

// F and J at the point in balls, and R; nothing when J's midpoints are
// exactly singular.
std::optional<Linearization> linearize(const std::vector<MpFloat>& x, BallSystem& f, std::uint32_t prec) {
    const std::size_t n = x.size();
    f.at(x, prec);
    Linearization l;
    l.jacobian.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        l.value.push_back(f.value(i));
        for (std::size_t j = 0; j < n; ++j) l.jacobian[i].push_back(f.derivative(i, j));
    }
    auto r = approximate_inverse(l.jacobian, prec);
    if (!r) return std::nullopt;
    l.inverse = std::move(*r);
    return l;
}

// The Newton step −R·F(x), at the midpoints.
std::vector<MpFloat> newton_step(const Linearization& l, std::uint32_t prec) {
    const std::size_t n = l.value.size();
    std::vector<MpFloat> step;
    MpFloat t(prec);
    for (std::size_t i = 0; i < n; ++i) {
        MpFloat acc(prec);
        for (std::size_t j = 0; j < n; ++j) {
            mpfr_mul(t.get(), l.inverse[i][j].get(), l.value[j].mid().get(), MPFR_RNDN);
            mpfr_sub(acc.get(), acc.get(), t.get(), MPFR_RNDN);
        }
        step.push_back(std::move(acc));
    }
    return step;
}

struct AlphaBounds {
    MpFloat alpha;
    MpFloat beta;
};

enum class AlphaFailure : std::uint8_t { Inverse, TooLarge };

// β = ‖J⁻¹F(x)‖∞ and α = β·γ bounded from above at a point given exactly.
// With R a floating approximate inverse and ε ≥ ‖I − R·J‖∞ (in balls) below
// 1, J⁻¹ = (RJ)⁻¹R with ‖(RJ)⁻¹‖ ≤ 1/(1 − ε), so ‖J⁻¹v‖ ≤ ‖R·v‖/(1 − ε)
// for every v, which bounds β and, taken on D^kF, γ.
// Inverse: no R good enough at this precision (J singular, or too
// ill-conditioned for it); TooLarge: the Taylor expansion passes its bound.
std::expected<AlphaBounds, AlphaFailure> alpha_bounds(const std::vector<MpFloat>& x, BallSystem& f, std::uint32_t prec) {
    const std::size_t n = x.size();
    auto l = linearize(x, f, prec);
    if (!l) return std::unexpected(AlphaFailure::Inverse);
    MpFloat eps(prec), rf(prec);
    for (std::size_t i = 0; i < n; ++i) {
        MpFloat row_e(prec);
        ArbBall rfi = ArbBall::from_f64(0.0, prec);
        for (std::size_t j = 0; j < n; ++j) {
            ArbBall s = ArbBall::from_f64(i == j ? 1.0 : 0.0, prec);
            for (std::size_t k = 0; k < n; ++k)
                s = ArbBall::sub(s, ArbBall::mul(ArbBall::from_mpfr(l->inverse[i][k].get(), prec), l->jacobian[k][j]));
            add_up(row_e, upper_abs(s, prec));
            const ArbBall rij = ArbBall::from_mpfr(l->inverse[i][j].get(), prec);
            rfi = ArbBall::add(rfi, ArbBall::mul(rij, l->value[j]));
        }
        max_up(eps, row_e);
        max_up(rf, upper_abs(rfi, prec));
    }
    MpFloat one_minus(prec);
    mpfr_ui_sub(one_minus.get(), 1, eps.get(), MPFR_RNDD);
    if (!(mpfr_sgn(one_minus.get()) > 0)) return std::unexpected(AlphaFailure::Inverse);
    AlphaBounds out{MpFloat(prec), MpFloat(prec)};
    mpfr_div(out.beta.get(), rf.get(), one_minus.get(), MPFR_RNDU);
    // γ = max_k ‖J⁻¹D^kF/k!‖^(1/(k−1)), with ‖R·D^kF/k!‖ ≤ max_l Σ_i
    // |R_li|·M[i][k]: a bound that does not change when an equation is
    // multiplied by a constant, as ‖J⁻¹‖·max_i M[i][k] would.
    auto m = taylor_bounds(f.polys(), f.point(), prec);
    if (!m) return std::unexpected(AlphaFailure::TooLarge);
    const std::size_t top = m->empty() ? 0 : (*m)[0].size();
    MpFloat gamma(prec), g(prec), row(prec), t(prec);
    for (std::size_t k = 2; k < top; ++k) {
        mpfr_set_zero(g.get(), 1);
        for (std::size_t lrow = 0; lrow < n; ++lrow) {
            mpfr_set_zero(row.get(), 1);
            for (std::size_t i = 0; i < n; ++i) {
                mpfr_abs(t.get(), l->inverse[lrow][i].get(), MPFR_RNDU);
                mpfr_mul(t.get(), t.get(), (*m)[i][k].get(), MPFR_RNDU);
                add_up(row, t);
            }
            max_up(g, row);
        }
        if (mpfr_zero_p(g.get())) continue;
        mpfr_div(g.get(), g.get(), one_minus.get(), MPFR_RNDU);
        mpfr_rootn_ui(g.get(), g.get(), static_cast<unsigned long>(k - 1), MPFR_RNDU);
        max_up(gamma, g);
    }
    mpfr_mul(out.alpha.get(), out.beta.get(), gamma.get(), MPFR_RNDU);
    if (!mpfr_number_p(out.alpha.get()) || !mpfr_number_p(out.beta.get())) return std::unexpected(AlphaFailure::Inverse);
    return out;
}

MpFloat max_abs(const std::vector<MpFloat>& v) {
    MpFloat m(64), a(64);
    for (const auto& z : v) {
        mpfr_abs(a.get(), z.get(), MPFR_RNDU);
        max_up(m, a);
    }
    return m;
}

enum class Refined : std::uint8_t { Converged, Stalled, Failed };

// Newton's method at `prec` from x until its step falls below 2^(−prec/2)
// relative to the point's size, past which one more step reaches the
// rounding where Newton converges quadratically. Stalled: the steps did
// not shrink by a quarter each before that, or one passed the same-root
// tolerance (an ill-conditioned Jacobian leaves noise above that level,
// which more precision lowers, and a multiple root draws Newton in only
// linearly); x is then left as it was. Failed: J is singular.
Refined refine(std::vector<MpFloat>& x, BallSystem& f, const MpFloat& size, std::uint32_t prec) {
    MpFloat fine(64), last(64), quarter(64), away(64);
    mpfr_mul_2si(fine.get(), size.get(), -static_cast<long>(prec / 2), MPFR_RNDU);
    mpfr_mul_d(away.get(), size.get(), kCertifySameRoot, MPFR_RNDU);
    std::vector<MpFloat> y = x;
    const int cap = 8 + 2 * static_cast<int>(std::bit_width(prec));
    for (int k = 0; k < cap; ++k) {
        poll_cancel();
        auto l = linearize(y, f, prec);
        if (!l) return Refined::Failed;
        const auto step = newton_step(*l, prec);
        const MpFloat s = max_abs(step);
        if (!mpfr_number_p(s.get()) || mpfr_cmp(s.get(), away.get()) > 0) return Refined::Stalled;
        if (k >= 2 && mpfr_cmp(s.get(), fine.get()) > 0) {
            mpfr_div_ui(quarter.get(), last.get(), 4, MPFR_RNDU);
            if (mpfr_cmp(s.get(), quarter.get()) > 0) return Refined::Stalled;
        }
        for (std::size_t j = 0; j < y.size(); ++j) mpfr_add(y[j].get(), y[j].get(), step[j].get(), MPFR_RNDN);
        if (mpfr_cmp(s.get(), fine.get()) <= 0) {
            x = std::move(y);
            return Refined::Converged;
        }
        mpfr_set(last.get(), s.get(), MPFR_RNDU);
    }
    return Refined::Stalled;
}

// The certificate of the point the α-test passed at, and that point.
struct Certificate {
    std::vector<MpFloat> point;
    MpFloat alpha{2}, beta{2};
};

// The α-test at x, then, while it fails for want of precision, Newton's
// method and the test again at twice the precision, up to
// kMaxCertifyRefinePrec: a double point of an ill-conditioned system (a
// simple root beside a multiple one, or after a change of coordinates with
// large entries) is often far outside the region the test accepts in
// doubles, though Newton from it converges. A refined point counts only
// where Newton converged quadratically and stayed within kCertifySameRoot
// of x, relative to its size: a point near a multiple root must not be
// certified by a simple root beside it. `first_alpha` receives the α at x.
std::optional<Certificate> certify_with_refinement(const std::vector<MpFloat>& x0, const std::vector<GbPoly>& polys,
                                                   std::optional<double>& first_alpha, bool refine_point) {
    BallSystem f(polys);
    std::uint32_t prec = kCertifyWorkPrec;
    std::vector<MpFloat> x;
    for (const auto& v : x0) {
        x.emplace_back(prec);
        mpfr_set(x.back().get(), v.get(), MPFR_RNDN);
    }
    auto b = alpha_bounds(x, f, prec);
    if (b) first_alpha = mpfr_get_d(b->alpha.get(), MPFR_RNDU);
    if (b && *first_alpha < kAlphaBound) return Certificate{std::move(x), std::move(b->alpha), std::move(b->beta)};
    if (!refine_point || (!b && b.error() == AlphaFailure::TooLarge)) return std::nullopt;
    std::optional<double> last_alpha = first_alpha;
    MpFloat size = max_abs(x0);
    if (mpfr_cmp_ui(size.get(), 1) < 0) mpfr_set_ui(size.get(), 1, MPFR_RNDN);
    MpFloat d(64), dj(64), tol(64);
    mpfr_mul_d(tol.get(), size.get(), kCertifySameRoot, MPFR_RNDD);
    bool refined = false;
    while (prec < kMaxCertifyRefinePrec) {
        prec *= 2;
        // Until Newton has converged once, each precision starts afresh
        // from x0, which may hold more bits than the last one did.
        for (std::size_t j = 0; j < x.size(); ++j) {
            if (refined) {
                mpfr_prec_round(x[j].get(), prec, MPFR_RNDN);
            } else {
                mpfr_set_prec(x[j].get(), prec);
                mpfr_set(x[j].get(), x0[j].get(), MPFR_RNDN);
            }
        }
        const Refined r = refine(x, f, size, prec);
        if (r == Refined::Failed) return std::nullopt;
        if (r == Refined::Stalled) continue;
        refined = true;
        mpfr_set_zero(d.get(), 1);
        for (std::size_t j = 0; j < x.size(); ++j) {
            mpfr_sub(dj.get(), x[j].get(), x0[j].get(), MPFR_RNDU);
            mpfr_abs(dj.get(), dj.get(), MPFR_RNDU);
            max_up(d, dj);
        }
        if (mpfr_cmp(d.get(), tol.get()) > 0) return std::nullopt;
        auto cb = alpha_bounds(x, f, prec);
        if (!cb) {
            if (cb.error() == AlphaFailure::TooLarge) return std::nullopt;
            continue;
        }
        const double a = mpfr_get_d(cb->alpha.get(), MPFR_RNDU);
        if (a < kAlphaBound) return Certificate{std::move(x), std::move(cb->alpha), std::move(cb->beta)};
        // More precision helps only while α falls with it.
        if (last_alpha && a > *last_alpha / 4) return std::nullopt;
        last_alpha = a;
    }
    return std::nullopt;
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

namespace {

// A coordinate whose Newton step is below 2^-kResolvedBits of it is known
// relative to its size.
constexpr long kResolvedBits = 30;

// The ball of radius `rad` about x at `prec`, widened by the rounding of x
// when `prec` cannot hold it.
ArbBall enclosure(double x, const MpFloat& rad, std::uint32_t prec) {
    MpFloat m(prec), r(prec), t(prec);
    const int inexact = mpfr_set_d(m.get(), x, MPFR_RNDN);
    mpfr_set(r.get(), rad.get(), MPFR_RNDU);
    if (inexact != 0) {
        mpfr_sub_d(t.get(), m.get(), x, MPFR_RNDA);
        mpfr_abs(t.get(), t.get(), MPFR_RNDU);
        mpfr_add(r.get(), r.get(), t.get(), MPFR_RNDU);
    }
    return ArbBall(std::move(m), std::move(r), prec);
}

}  // namespace

std::optional<CertifiedSolution> certify_scaled(const std::vector<MpFloat>& u, const std::vector<GbPoly>& f,
                                                std::span<const std::int64_t> scale, const NumericSystem& given,
                                                std::uint32_t certify_prec_bits, double uncertified_radius,
                                                bool refine) {
    const std::size_t n = u.size();
    // The test's norm weighs a coordinate past 1 relative to its size (in
    // u, 1 is the size of the solutions): a root at (10^165, 1) is
    // certified with a radius about 1 that is small beside 10^165, not one
    // about 10^149 for both coordinates. The weights are powers of two, so
    // the system is rescaled exactly once more.
    // A coordinate below 1 counts relative to its size too where the
    // Newton step shows it resolved: otherwise its noise (a root's 0 known
    // as 10^-20) would decide the whole test.
    std::vector<std::int64_t> local(n, 0);
    std::optional<std::vector<MpFloat>> step;
    {
        BallSystem plain(f);
        if (auto l = linearize(u, plain, kCertifyWorkPrec)) step = newton_step(*l, kCertifyWorkPrec);
    }
    MpFloat resolved(64);
    for (std::size_t j = 0; j < n; ++j) {
        if (!mpfr_regular_p(u[j].get())) continue;
        const long e = mpfr_get_exp(u[j].get()) - 1;
        if (e > 0) {
            local[j] = e;
        } else if (step) {
            mpfr_mul_2si(resolved.get(), u[j].get(), -kResolvedBits, MPFR_RNDN);
            if (mpfr_cmpabs((*step)[j].get(), resolved.get()) <= 0) local[j] = e;
        }
    }
    std::vector<GbPoly> weighted;
    double bits = 0.0;
    for (const auto& p : f)
        for (const auto& [e, c] : p.terms)
            for (std::size_t j = 0; j < e.size() && j < n; ++j) bits += static_cast<double>(e[j]) * static_cast<double>(local[j]);
    if (!(bits <= static_cast<double>(kMaxScalingBits))) std::fill(local.begin(), local.end(), 0);
    const bool reweigh = std::any_of(local.begin(), local.end(), [](std::int64_t l) { return l != 0; });
    std::vector<MpFloat> v;
    for (std::size_t j = 0; j < n; ++j) {
        v.emplace_back(u[j].prec());
        mpfr_mul_2si(v.back().get(), u[j].get(), -static_cast<long>(local[j]), MPFR_RNDN);
    }
    if (reweigh)
        for (const auto& p : f) weighted.push_back(scale_variables(p, local));
    CertifiedSolution s;
    std::optional<double> first_alpha;
    auto cert = certify_with_refinement(v, reweigh ? weighted : f, first_alpha, refine);
    // The radius in the weighted u: the certificate's 2β, or the fixed
    // radius of an uncertified point. A certified radius is at least
    // kMinRadius relative to the coordinate.
    MpFloat radius(64);
    if (cert) {
        s.smale_alpha = mpfr_get_d(cert->alpha.get(), MPFR_RNDU);
        s.smale_certified = true;
        mpfr_mul_ui(radius.get(), cert->beta.get(), 2, MPFR_RNDU);
    } else {
        s.smale_alpha = first_alpha;
        s.smale_certified = false;
        mpfr_set_d(radius.get(), kUncertifiedRadius, MPFR_RNDU);
    }
    const std::vector<MpFloat>& centre = cert ? cert->point : v;
    s.coordinates.resize(n);
    std::vector<MpFloat> radii;
    MpFloat xj(64), rj(64), d(64);
    for (std::size_t j = 0; j < n; ++j) {
        const long c0 = static_cast<long>(j < scale.size() ? scale[j] : 0);
        const long c = c0 + static_cast<long>(local[j]);
        mpfr_set_prec(xj.get(), std::max<mpfr_prec_t>(64, centre[j].prec()));
        mpfr_mul_2si(xj.get(), centre[j].get(), c, MPFR_RNDN);
        const double x = mpfr_get_d(xj.get(), MPFR_RNDN);
        mpfr_mul_2si(rj.get(), radius.get(), c, MPFR_RNDU);
        // Past the double range the coordinate is no double; below the
        // normal doubles it is one only when the root may be 0 there.
        if (!std::isfinite(x)) return std::nullopt;
        if (std::fabs(x) < std::numeric_limits<double>::min() && mpfr_cmpabs(xj.get(), rj.get()) > 0) return std::nullopt;
        if (cert) {
            mpfr_abs(d.get(), xj.get(), MPFR_RNDU);
            mpfr_mul_d(d.get(), d.get(), kMinRadius, MPFR_RNDU);
        } else {
            // The resolution of a singular root is in u, unweighted.
            mpfr_set_d(d.get(), uncertified_radius, MPFR_RNDU);
            mpfr_mul_2si(d.get(), d.get(), c0, MPFR_RNDU);
        }
        if (mpfr_cmp(d.get(), rj.get()) > 0) mpfr_set(rj.get(), d.get(), MPFR_RNDU);
        mpfr_sub_d(d.get(), xj.get(), x, MPFR_RNDA);
        mpfr_abs(d.get(), d.get(), MPFR_RNDU);
        mpfr_add(rj.get(), rj.get(), d.get(), MPFR_RNDU);
        s.coordinates[j] = x;
        radii.push_back(rj);
    }
    s.max_residual = max_norm(given.value_real(s.coordinates));
    s.enclosures.reserve(n);
    for (std::size_t j = 0; j < n; ++j) s.enclosures.push_back(enclosure(s.coordinates[j], radii[j], certify_prec_bits));
    return s;
}

CertifiedSolution certify_point(const RealVector& x, const std::vector<GbPoly>& f, const NumericSystem& given,
                                std::uint32_t certify_prec_bits, double uncertified_radius) {
    std::vector<MpFloat> u;
    for (double v : x) u.emplace_back(v, 53);
    if (auto s = certify_scaled(u, f, {}, given, certify_prec_bits, uncertified_radius)) return std::move(*s);
    // Only a coordinate that is no number gets here.
    CertifiedSolution s;
    s.coordinates = x;
    s.max_residual = max_norm(given.value_real(x));
    for (double v : x) s.enclosures.emplace_back(v, std::max(kUncertifiedRadius, uncertified_radius), certify_prec_bits);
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
