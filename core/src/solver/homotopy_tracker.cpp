/*
 * Follows a single solution path from the start system at t = 0 to the target at t = 1. Each trial
 * solves for the Euler displacement, refines the prediction by damped Newton at the new t, and is
 * accepted only if both moves are small. Acceptance renormalizes the point and moves the chart
 * with it, while refusal keeps point and t and halves the step. The homotopy object carries the
 * chart between these calls, so it is mutable state belonging to one path at a time.
 */
#include "solver/homotopy_tracker.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/cancel.hpp"

namespace quenlith::solver {

// Keeps references, so both systems must outlive this object. The chart starts at zero, where the
// last equation reads −1 = 0; rechart has to run before a path can be followed.
ProjectiveHomotopy::ProjectiveHomotopy(const NumericSystem& f, const NumericSystem& g, Complex gamma)
    : f_(f), g_(g), gamma_(gamma), chart_(f.size() + 1, Complex(0.0, 0.0)) {}

// The point (3, 4) becomes (0.6, 0.8). Rescaling keeps a root of the combined equations when f_i
// and g_i are homogeneous of equal degree. A zero or non-finite norm leaves both point and chart
// untouched.
void ProjectiveHomotopy::rechart(ComplexVector& x) {
    double s = 0.0;
    for (const auto& z : x) s += std::norm(z);
    s = std::sqrt(s);
    if (!(s > 0.0) || !std::isfinite(s)) return;
    for (std::size_t j = 0; j < x.size(); ++j) {
        x[j] /= s;
        // Conjugating the already scaled entry makes chart·x = Σ|x_j|² = 1, so the chart equation
        // holds at the new point.
        chart_[j] = std::conj(x[j]);
    }
}

// Although const, the evaluation methods write the shared mutable buffers, so one object must not
// be used from two threads at once.
void ProjectiveHomotopy::value(const ComplexVector& x, double t, ComplexVector& out) const {
    const std::size_t n = f_.size();
    f_.value(x, fv_);
    g_.value(x, gv_);
    out.resize(n + 1);
    for (std::size_t i = 0; i < n; ++i) out[i] = (gamma_ * gv_[i]) * (1.0 - t) + t * fv_[i];
    Complex s(-1.0, 0.0);
    for (std::size_t j = 0; j <= n; ++j) s += chart_[j] * x[j];
    out[n] = s;
}

void ProjectiveHomotopy::jacobian(const ComplexVector& x, double t, ComplexMatrix& out) const {
    const std::size_t n = f_.size();
    f_.jacobian(x, fj_);
    g_.jacobian(x, gj_);
    out.resize(n + 1);
    const Complex s = (1.0 - t) * gamma_;
    for (std::size_t i = 0; i < n; ++i) {
        out[i].resize(n + 1);
        for (std::size_t j = 0; j <= n; ++j) out[i][j] = t * fj_[i][j] + s * gj_[i][j];
    }
    out[n] = chart_;
}

void ProjectiveHomotopy::t_derivative(const ComplexVector& x, ComplexVector& out) const {
    const std::size_t n = f_.size();
    f_.value(x, fv_);
    g_.value(x, gv_);
    out.resize(n + 1);
    for (std::size_t i = 0; i < n; ++i) out[i] = fv_[i] - gamma_ * gv_[i];
    // The chart equation does not depend on t. With this zero, the Euler displacement satisfies
    // chart·delta = 0 and the prediction stays on the chart.
    out[n] = Complex(0.0, 0.0);
}

namespace {

// Growth is slower than shrinking: one halving takes five accepted steps to recover, since 1.15⁵ ≈
// 2.01.
constexpr double kGrow = 1.15;
constexpr double kShrink = 0.5;
// Forty halvings bring the damping factor to about 9.1e-13, so 40 trial lengths are tested before
// giving up.
constexpr double kLineSearchFloor = 1e-12;
constexpr double kFinalAcceptFactor = 8.0;
constexpr double kEndT = 0.999999999999999;
constexpr double kContraction = 0.5;
constexpr double kContractionFloor = 1e-9;
constexpr double kMaxPredictorMove = 0.05;
constexpr double kMaxCorrectionRatio = 0.5;
constexpr double kCorrectionFloor = 1e-8;

ComplexVector axpy(const ComplexVector& x, double lambda, const ComplexVector& d) {
    ComplexVector r(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) r[i] = x[i] + lambda * d[i];
    return r;
}

// Newton's method at fixed t1, returning nothing when the Jacobian is singular, the steps fail to
// contract, or no damped step lowers the residual.
std::optional<ComplexVector> correct(const ProjectiveHomotopy& h, ComplexVector y, double t1, const TrackerOpts& o) {
    ComplexVector v;
    ComplexMatrix j;
    std::uint64_t c = 0;
    double last_step = 0.0;
    // The loop tests its count only after a step, so a limit of 0 would never match; here the
    // final residual test alone decides.
    if (o.max_newton_iters > 0) {
        for (;;) {
            h.value(y, t1, v);
            const double r = max_norm(v);
            if (r < o.corrector_tol) return y;
            h.jacobian(y, t1, j);
            for (auto& z : v) z = -z;
            auto delta = solve_complex_linear(std::move(j), v);
            if (!delta) return std::nullopt;
            // Newton near the path contracts; a step that does not halve is
            // heading for another path, and a smaller dt is the cure. Steps
            // at rounding level say nothing either way.
            const double step = max_norm(*delta);
            if (c > 0 && step > kContraction * last_step && step > kContractionFloor * std::max(1.0, max_norm(y)))
                return std::nullopt;
            last_step = step;
            ++c;
            // The full step is tried first and halved until the residual drops. The contraction
            // test above looks at the undamped step, so damping cannot disguise a poor direction.
            double lambda = 1.0;
            for (;;) {
                ComplexVector y2 = axpy(y, lambda, *delta);
                h.value(y2, t1, v);
                const double r2 = max_norm(v);
                if (r2 < r || r2 < o.corrector_tol) {
                    y = std::move(y2);
                    break;
                }
                lambda *= 0.5;
                if (lambda < kLineSearchFloor) return std::nullopt;
            }
            if (c == o.max_newton_iters) break;
        }
    }
    // Out of iterations, a residual up to 8 times the tolerance still passes: 8e-10 with the
    // default options.
    h.value(y, t1, v);
    if (max_norm(v) <= kFinalAcceptFactor * o.corrector_tol) return y;
    return std::nullopt;
}

}  // namespace

// x and t change only together on acceptance, so a failure returns the last accepted point with
// its own t.
TrackOutcome track_path(ProjectiveHomotopy& h, ComplexVector x, const TrackerOpts& o) {
    h.rechart(x);
    double t = 0.0, dt = o.dt_initial;
    std::uint64_t k = 0;
    ComplexMatrix j;
    ComplexVector v;
    for (;;) {
        poll_cancel();
        // k counts trials that got a prediction, refused ones included. Runs of refusals end
        // sooner through dt_min: with the defaults, 21 halvings take 0.02 below 1e-8.
        if (k > o.max_tracker_steps) return {std::move(x), t, HomotopyError::tracker_failed("max_tracker_steps")};
        double t1 = std::min(t + dt, 1.0);
        h.jacobian(x, t, j);
        h.t_derivative(x, v);
        // Uses t1 − t rather than dt because the last step is cut to land on 1; the solution is
        // then the whole displacement, not a tangent.
        for (auto& z : v) z = -((t1 - t) * z);
        auto delta = solve_complex_linear(j, v);
        if (!delta) {
            dt *= kShrink;
            if (dt < o.dt_min) return {std::move(x), t, HomotopyError::singular_jacobian()};
            continue;
        }
        // A step is taken only where the path is followed, not merely some
        // path: the predictor may move the (unit) point only a little, and
        // the corrector must land near the prediction. A corrector that
        // moves the point as far as the predictor did has converged to
        // whatever path lay there; a smaller dt is the cure.
        const double move = max_norm(*delta);
        ComplexVector pred = axpy(x, 1.0, *delta);
        std::optional<ComplexVector> xc;
        if (move <= kMaxPredictorMove) xc = correct(h, pred, t1, o);
        if (xc) {
            ComplexVector d(pred.size());
            for (std::size_t i = 0; i < pred.size(); ++i) d[i] = (*xc)[i] - pred[i];
            // A predictor move of 0.02 allows a correction of about 0.01. The small floor keeps
            // rounding from refusing very short steps.
            if (max_norm(d) > kMaxCorrectionRatio * move + kCorrectionFloor) xc.reset();
        }
        if (xc) {
            x = std::move(*xc);
            // The chart must follow the accepted point before the next Jacobian, which takes its
            // last row from it.
            h.rechart(x);
            t = t1;
            dt = std::min(dt * kGrow, o.dt_initial);
        } else {
            dt *= kShrink;
            if (dt < o.dt_min) return {std::move(x), t, HomotopyError::tracker_failed("corrector")};
        }
        ++k;
        if (t >= kEndT) return {std::move(x), t, std::nullopt};
    }
}

}  // namespace quenlith::solver
