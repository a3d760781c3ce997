#pragma once

// One path of a homotopy H(X, t) = (1 − t)·γ·G(X) + t·F(X) = 0, followed
// from t = 0 to t = 1 by an Euler predictor, a damped Newton corrector and
// an adaptive step. Both systems are homogeneous and the point lives in
// projective space, on the chart conj(X₀)·X = 1 of the last accepted point
// X₀ (of unit norm): a path whose affine image runs off to infinity still
// ends at a point of norm 1, and no fixed chart can be met badly.

#include <cstdint>
#include <optional>
#include <vector>

#include "solver/errors.hpp"
#include "solver/homotopy_numerics.hpp"

namespace quenlith::solver {

struct TrackerOpts {
    std::uint64_t max_tracker_steps = 50000;
    double dt_initial = 0.02;
    double dt_min = 1e-8;
    double corrector_tol = 1e-10;
    std::uint64_t max_newton_iters = 48;
};

class ProjectiveHomotopy {
public:
    // f and g hold n homogeneous polynomials in n + 1 variables.
    ProjectiveHomotopy(const NumericSystem& f, const NumericSystem& g, Complex gamma);
    // Scales x to unit norm and makes its chart the current one.
    void rechart(ComplexVector& x);
    void value(const ComplexVector& x, double t, ComplexVector& out) const;
    void jacobian(const ComplexVector& x, double t, ComplexMatrix& out) const;
    void t_derivative(const ComplexVector& x, ComplexVector& out) const;

private:
    const NumericSystem& f_;
    const NumericSystem& g_;
    Complex gamma_;
    ComplexVector chart_;
    mutable ComplexVector fv_, gv_;
    mutable ComplexMatrix fj_, gj_;
};

struct TrackOutcome {
    ComplexVector point;                  // the endpoint, or the last point reached
    double t = 0.0;                       // where the point is
    std::optional<HomotopyError> failure;  // SingularJacobian or TrackerFailed
};

TrackOutcome track_path(ProjectiveHomotopy& h, ComplexVector start, const TrackerOpts& opts);

}  // namespace quenlith::solver
