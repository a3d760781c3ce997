#pragma once

// From complex endpoints to certified real solutions: the realness test and
// real Newton polish, de-duplication, the α-test certificate with its
// enclosure balls, and the final order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ball/arb_ball.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "solver/homotopy_numerics.hpp"

namespace quenlith::solver {

struct CertifiedSolution {
    RealVector coordinates;
    double max_residual = 0.0;
    std::optional<double> smale_alpha;
    bool smale_certified = false;
    std::vector<ball::ArbBall> enclosures;
};

// Working precision of the ball arithmetic that bounds β, γ and ‖J⁻¹‖.
inline constexpr std::uint32_t kCertifyWorkPrec = 128;
// Taylor coefficients the γ bound may expand, summed over all terms; a
// point whose system needs more is not certified.
inline constexpr std::uint64_t kMaxCertifyTaylorTerms = 1u << 18;
// Newton's method and the α-test run at twice the precision, again and
// again up to this, while the test fails for want of precision; a refined
// point stands for the given one within this, relative to its size.
inline constexpr std::uint32_t kMaxCertifyRefinePrec = 2048;
inline constexpr double kCertifySameRoot = 1e-8;
// The α-theory bound under which Newton's method converges quadratically
// from the point to a root within 2β.
inline constexpr double kAlphaBound = 0.125;

// Real parts of an endpoint whose imaginary parts are all below 1e-6 times
// max(1, ‖x‖∞); nothing otherwise.
std::optional<RealVector> real_part(const ComplexVector& x);
// real_part polished by newton_refine_real; nothing when either fails.
std::optional<RealVector> project_to_real(const ComplexVector& x, const NumericSystem& f, double newton_tol,
                                          std::uint64_t max_newton_iters);
std::optional<RealVector> newton_refine_real(const NumericSystem& f, RealVector x, double tol,
                                             std::uint64_t max_iters);
std::vector<RealVector> dedup_endpoints(const std::vector<RealVector>& points, double dedup_tol);
// `f` is the exact system (any nonzero rescaling of the given equations,
// or of their square-free parts, which vanish at the same points, certifies
// the same roots); `given` evaluates the residual reported.
// An uncertified point's balls get radius max(1e-6, uncertified_radius):
// a singular root is known only to its cluster's spread. A point the test
// rejects for want of precision is refined and tested again at higher
// precision (certify_scaled), and then reported at the refined point.
CertifiedSolution certify_point(const RealVector& x, const std::vector<poly::groebner::GbPoly>& f,
                                const NumericSystem& given, std::uint32_t certify_prec_bits,
                                double uncertified_radius = 0.0);
// certify_point in scaled variables: u (at any precision, taken as exact)
// is a point of f in u_j = x_j / 2^scale[j] (no scale: u_j = x_j), and
// `given` evaluates the residual in x. The coordinates are the point in x
// rounded to doubles and the enclosures are balls in x about them; the
// uncertified radius is in u. Nothing when a coordinate that is not 0 lies
// past the range of the normal doubles. Without `refine`, the α-test runs
// at u alone, without Newton's method at higher precision.
std::optional<CertifiedSolution> certify_scaled(const std::vector<MpFloat>& u, const std::vector<poly::groebner::GbPoly>& f,
                                                std::span<const std::int64_t> scale, const NumericSystem& given,
                                                std::uint32_t certify_prec_bits, double uncertified_radius = 0.0,
                                                bool refine = true);
void sort_solutions(std::vector<CertifiedSolution>& solutions);

}  // namespace quenlith::solver
