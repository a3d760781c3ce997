#pragma once

// Real solutions of a square polynomial system by homotopy continuation:
// the start system (total degree with γ, or polyhedral for sparse 2 × 2
// systems), the path budget, and the order in which paths, endgame,
// de-duplication, certification and sorting run.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "solver/errors.hpp"
#include "solver/homotopy_endgame.hpp"
#include "solver/homotopy_numerics.hpp"

namespace quenlith::solver {

// The most paths a run tracks, whatever max_bezout_paths says: past it the
// start points alone outgrow memory (ten equations of degree 10 ask for
// 10^10 of them) and the tracking would take days.
inline constexpr std::uint64_t kMaxHomotopyPaths = 1'000'000;

// The largest quotient (solutions counted with multiplicity) whose real
// points are read off a primitive element of the radical when paths are
// left unaccounted for. The minimal polynomial and the coordinates in it
// have degree up to that dimension and coefficients that grow with it, and
// each real point is refined and certified in them: the road takes seconds
// at 128 and over ten times as long at each doubling past it, so a larger
// system keeps the tracker's error.
inline constexpr std::uint64_t kMaxPrimitiveRoadDimension = 128;

struct HomotopyOpts {
    std::optional<std::uint64_t> gamma_angle_seed = 31415926535897ull;
    std::uint64_t max_tracker_steps = 50000;
    double dt_initial = 0.02;
    double dt_min = 1e-8;
    double corrector_tol = 1e-10;
    double newton_tol = 1e-12;
    std::uint64_t max_newton_iters = 48;
    double dedup_tol = 1e-5;
    std::uint64_t max_bezout_paths = 20000;
    std::uint32_t certify_prec_bits = 128;
};

// A path that fails beyond this affine size was on its way to infinity, and
// a singular endpoint beyond it is taken for a point at infinity: near the
// hyperplane at infinity a singular point cannot be told from a large one.
// A regular endpoint counts at any size within double range.
inline constexpr double kMaxFiniteNorm = 1e8;
// A point that Newton's method cannot settle is a singular root when its
// backward error (NumericSystem::backward_error) is below this.
inline constexpr double kSingularBackwardError = 1e-10;
// The finer tracks a failed or crossing path gets before its γ is given up,
// each dividing the step by kRetrackStepDivisor again; and the values of γ
// tried before paths are reported unaccounted for.
inline constexpr int kRetrackLevels = 2;
inline constexpr double kRetrackStepDivisor = 8;
inline constexpr int kGammaAttempts = 3;
// The ball precisions certify_prec_bits may take.
inline constexpr std::uint32_t kMaxCertifyPrecBits = 2147483647u;

Complex gamma_from_seed(std::optional<std::uint64_t> seed);
// The γ of attempt k ≥ 1 after paths were left unaccounted for; attempt 0
// is gamma_from_seed.
Complex gamma_for_attempt(std::optional<std::uint64_t> seed, int attempt);
// The d_i-th roots of unity combined, last variable fastest.
std::vector<ComplexVector> total_degree_start_points(std::span<const std::uint32_t> degrees);

// The expression front end: checks the shape and converts, then runs
// solve_homotopy_system.
std::expected<std::vector<CertifiedSolution>, HomotopyError> solve_homotopy(std::span<const kernel::ExprId> equations,
                                                                            std::span<const kernel::ExprId> vars,
                                                                            const kernel::ExprPool& pool,
                                                                            const HomotopyOpts& opts);
// The converted, square system; reads no pool, so it may run without any
// lock the caller holds. Panics on a certify_prec_bits outside
// [1, kMaxCertifyPrecBits]: callers refuse that first.
std::expected<std::vector<CertifiedSolution>, HomotopyError> solve_homotopy_system(
    const std::vector<poly::groebner::GbPoly>& system, const HomotopyOpts& opts);

// What a run did, for benchmarks and tests: the paths tracked (retracks
// included), the distinct finite complex endpoints they reached, the paths
// tracked again with finer steps, and the values of γ used.
struct HomotopyStats {
    std::uint64_t paths = 0;
    std::uint64_t finite_endpoints = 0;
    bool polyhedral = false;
    std::uint64_t retracked = 0;
    int gammas = 0;
};
std::expected<std::vector<CertifiedSolution>, HomotopyError> solve_homotopy_system(
    const std::vector<poly::groebner::GbPoly>& system, const HomotopyOpts& opts, HomotopyStats& stats);

}  // namespace quenlith::solver
