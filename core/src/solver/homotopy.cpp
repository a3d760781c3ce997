#include "solver/homotopy.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "base/panic.hpp"
#include "solver/expr_to_poly.hpp"
#include "solver/homotopy_tracker.hpp"
#include "solver/polyhedral.hpp"

namespace quenlith::solver {

using poly::groebner::GbPoly;
using poly::groebner::Monomial;

namespace {

constexpr std::uint64_t kDefaultGammaSeed = 31415926535897ull;

// Relative size of the Newton step at which an endpoint is left alone.
constexpr double kPolishStep = 1e-14;
// How near t = 1 a stalled path counts as having arrived.
constexpr double kEndgameZone = 1e-6;
// Relative Newton step at which an affine endpoint counts as settled.
constexpr double kSettleStep = 1e-10;

Complex unit_from_state(std::uint64_t s) {
    s ^= s >> 12;
    s ^= s << 25;
    const std::uint64_t r = (s >> 11) ^ (s >> 38);
    const double theta = (static_cast<double>(r) * 0x1p-53) * 6.283185307179586;
    return {std::cos(theta), std::sin(theta)};
}

Complex root_of_unity(std::uint32_t k, std::uint32_t d) {
    const double theta = (static_cast<double>(2 * static_cast<std::uint64_t>(k)) / static_cast<double>(d)) * std::numbers::pi;
    return {std::cos(theta), std::sin(theta)};
}

// Exact division by the largest coefficient modulus: tolerances then mean
// the same for x²/10^20 − 2/10^20 as for x² − 2.
GbPoly scaled(const GbPoly& p) {
    mpq_class big = 0;
    for (const auto& [e, c] : p.terms)
        if (abs(c) > big) big = abs(c);
    if (big == 0) return p;
    return GbPoly::scale(p, 1 / big);
}

// X0^(d − |a|)·X^a for every term, in n + 1 variables with X0 first.
GbPoly homogenize(const GbPoly& p, std::uint32_t d, std::size_t n) {
    GbPoly h = GbPoly::zero(n + 1);
    for (const auto& [e, c] : p.terms) {
        Monomial m(n + 1, 0);
        std::uint64_t s = 0;
        for (std::size_t j = 0; j < e.size(); ++j) {
            m[j + 1] = e[j];
            s += e[j];
        }
        m[0] = static_cast<std::uint32_t>(d - s);
        h.terms.emplace(std::move(m), c);
    }
    return h;
}

// The projective point over the affine point x.
ComplexVector lift(const ComplexVector& x) {
    ComplexVector y(x.size() + 1);
    y[0] = 1.0;
    for (std::size_t j = 0; j < x.size(); ++j) y[j + 1] = x[j];
    return y;
}

// The affine point of a chart point, or nothing at infinity.
std::optional<ComplexVector> affine(const ComplexVector& y) {
    if (y[0] == Complex(0.0, 0.0)) return std::nullopt;
    ComplexVector x(y.size() - 1);
    for (std::size_t j = 0; j < x.size(); ++j) x[j] = y[j + 1] / y[0];
    const double m = max_norm(x);
    if (!(m <= kMaxFiniteNorm)) return std::nullopt;
    for (const auto& z : x)
        if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) return std::nullopt;
    return x;
}

TrackerOpts tracker_opts(const HomotopyOpts& o) {
    return {o.max_tracker_steps, o.dt_initial, o.dt_min, o.corrector_tol, o.max_newton_iters};
}

// Newton at t = 1 until the step is at rounding level. The tracker's
// residual test cannot see how close to the hyperplane at infinity a point
// is: near X0 = 0 a homogeneous residual is small for a wide range of X0.
ComplexVector polish(ProjectiveHomotopy& h, ComplexVector x, std::uint64_t max_iters) {
    ComplexVector v;
    ComplexMatrix j;
    for (std::uint64_t k = 0; k < max_iters; ++k) {
        h.value(x, 1.0, v);
        h.jacobian(x, 1.0, j);
        for (auto& z : v) z = -z;
        auto delta = solve_complex_linear(std::move(j), std::move(v));
        if (!delta) break;
        ComplexVector y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) y[i] = x[i] + (*delta)[i];
        if (!std::isfinite(max_norm(y))) break;
        x = std::move(y);
        if (max_norm(*delta) <= kPolishStep * max_norm(x)) break;
    }
    return x;
}

// Newton on the affine system from an endpoint: a finite root draws it in
// (quadratically, or linearly at a multiple root); near a point at
// infinity there is no affine root to converge to. Nothing in that case.
std::optional<ComplexVector> settle_affine(const NumericSystem& f, ComplexVector x, std::uint64_t max_iters,
                                           double tol) {
    if (max_iters == 0) return x;
    ComplexVector v;
    ComplexMatrix j;
    for (std::uint64_t k = 0; k < max_iters; ++k) {
        f.value(x, v);
        f.jacobian(x, j);
        const double r = max_norm(v);
        for (auto& z : v) z = -z;
        auto delta = solve_complex_linear(std::move(j), std::move(v));
        if (!delta) {
            // An exactly singular Jacobian at a point that already solves
            // the system is a multiple root met exactly.
            if (r < tol) return x;
            return std::nullopt;
        }
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += (*delta)[i];
        const double size = max_norm(x);
        if (!(size <= kMaxFiniteNorm)) return std::nullopt;
        if (max_norm(*delta) <= kSettleStep * std::max(1.0, size)) return x;
    }
    return std::nullopt;
}

struct PathRun {
    const NumericSystem* affine_system = nullptr;
    double tol = 0.0;
    std::uint64_t max_iters = 0;
    std::vector<ComplexVector> finite;  // affine endpoints, in path order
    std::uint64_t paths = 0;
};

// Tracks one start point; a path that fails while still at finite size is
// an error of the run, one that fails beyond kMaxFiniteNorm was going to
// infinity.
std::optional<HomotopyError> run_path(ProjectiveHomotopy& h, const ComplexVector& start, const TrackerOpts& to,
                                      PathRun& run) {
    ++run.paths;
    auto out = track_path(h, lift(start), to);
    // A path that stalls this close to t = 1 is converging to a singular
    // endpoint (a multiple root, or a component at infinity); where it
    // stalled is where it ends.
    const bool ended = !out.failure || 1.0 - out.t <= kEndgameZone;
    if (ended) out.point = polish(h, std::move(out.point), to.max_newton_iters);
    auto x = affine(out.point);
    if (!ended) {
        if (x) return std::move(*out.failure);
        return std::nullopt;
    }
    if (x)
        if (auto settled = settle_affine(*run.affine_system, std::move(*x), run.max_iters, run.tol))
            run.finite.push_back(std::move(*settled));
    return std::nullopt;
}

std::size_t distinct_count(const std::vector<ComplexVector>& pts, double tol) {
    std::vector<const ComplexVector*> kept;
    for (const auto& p : pts) {
        bool dup = false;
        for (const auto* q : kept) {
            double s = 0.0;
            for (std::size_t i = 0; i < p.size(); ++i) s += std::norm(p[i] - (*q)[i]);
            if (std::sqrt(s) < tol) {
                dup = true;
                break;
            }
        }
        if (!dup) kept.push_back(&p);
    }
    return kept.size();
}

}  // namespace

Complex gamma_from_seed(std::optional<std::uint64_t> seed) {
    return unit_from_state(seed.value_or(kDefaultGammaSeed) + 1469580727ull);
}

std::vector<ComplexVector> total_degree_start_points(std::span<const std::uint32_t> d) {
    std::vector<ComplexVector> out;
    std::vector<std::uint32_t> k(d.size(), 0);
    for (auto v : d)
        if (v == 0) return out;
    for (;;) {
        ComplexVector p(d.size());
        for (std::size_t i = 0; i < d.size(); ++i) p[i] = root_of_unity(k[i], d[i]);
        out.push_back(std::move(p));
        std::size_t i = d.size();
        while (i > 0 && ++k[i - 1] == d[i - 1]) k[--i] = 0;
        if (i == 0) return out;
    }
}


namespace {

std::vector<CertifiedSolution> finish(const std::vector<ComplexVector>& endpoints, const std::vector<GbPoly>& system,
                                      const std::vector<GbPoly>& work, const HomotopyOpts& o) {
    const NumericSystem fs(work), given(system);
    std::vector<RealVector> real;
    for (const auto& x : endpoints)
        if (auto r = project_to_real(x, fs, o.newton_tol, o.max_newton_iters)) real.push_back(std::move(*r));
    std::vector<CertifiedSolution> out;
    for (const auto& x : dedup_endpoints(real, o.dedup_tol))
        out.push_back(certify_point(x, work, given, o.certify_prec_bits));
    sort_solutions(out);
    return out;
}

std::expected<PathRun, HomotopyError> run_total_degree(const std::vector<GbPoly>& work,
                                                       const std::vector<std::uint32_t>& d, const HomotopyOpts& o) {
    const std::size_t n = work.size();
    std::vector<GbPoly> fh, gh;
    for (std::size_t i = 0; i < n; ++i) {
        fh.push_back(homogenize(work[i], d[i], n));
        Monomial xi(n + 1, 0), x0(n + 1, 0);
        xi[i + 1] = d[i];
        x0[0] = d[i];
        gh.push_back(GbPoly::sub(GbPoly::monomial(xi, 1), GbPoly::monomial(x0, 1)));
    }
    const NumericSystem f(fh, n + 1), g(gh, n + 1);
    ProjectiveHomotopy h(f, g, gamma_from_seed(o.gamma_angle_seed));
    const TrackerOpts to = tracker_opts(o);
    const NumericSystem affine_f(work);
    PathRun run{&affine_f, o.corrector_tol, o.max_newton_iters, {}, 0};
    std::vector<std::uint32_t> k(n, 0);
    ComplexVector start(n);
    for (;;) {
        for (std::size_t i = 0; i < n; ++i) start[i] = root_of_unity(k[i], d[i]);
        if (auto e = run_path(h, start, to, run)) return std::unexpected(std::move(*e));
        std::size_t i = n;
        while (i > 0 && ++k[i - 1] == d[i - 1]) k[--i] = 0;
        if (i == 0) return run;
    }
}

// Every cell is tracked with the same γ from its binomial start system.
// The cells' paths need not reach distinct endpoints, so a run that finds
// fewer than the mixed volume of distinct finite ones reports it.
std::expected<PathRun, HomotopyError> run_polyhedral(const std::vector<GbPoly>& work,
                                                     const std::vector<std::uint32_t>& d, std::uint64_t mv,
                                                     const HomotopyOpts& o, std::uint64_t& paths) {
    const std::size_t n = 2;
    std::vector<GbPoly> fh;
    for (std::size_t i = 0; i < n; ++i) fh.push_back(homogenize(work[i], d[i], n));
    const NumericSystem f(fh, n + 1);
    const Complex gamma = gamma_from_seed(o.gamma_angle_seed);
    const TrackerOpts to = tracker_opts(o);
    const NumericSystem affine_f(work);
    PathRun run{&affine_f, o.corrector_tol, o.max_newton_iters, {}, 0};
    for (const auto& cell : polyhedral_start_system(work[0], work[1])) {
        std::vector<GbPoly> gh;
        for (std::size_t i = 0; i < n; ++i) gh.push_back(homogenize(cell.start_system[i], d[i], n));
        const NumericSystem g(gh, n + 1);
        ProjectiveHomotopy h(f, g, gamma);
        for (const auto& s : cell.start_solutions) {
            auto e = run_path(h, s, to, run);
            paths = run.paths;
            if (e) return std::unexpected(std::move(*e));
        }
    }
    if (distinct_count(run.finite, o.dedup_tol) < mv)
        return std::unexpected(HomotopyError::tracker_failed("polyhedral start"));
    return run;
}

bool has_constant_term(const GbPoly& p) {
    return !p.terms.empty() && p.terms.begin()->first == Monomial(p.terms.begin()->first.size(), 0);
}

}  // namespace

std::expected<std::vector<CertifiedSolution>, HomotopyError> solve_homotopy(std::span<const kernel::ExprId> equations,
                                                                            std::span<const kernel::ExprId> vars,
                                                                            const kernel::ExprPool& pool,
                                                                            const HomotopyOpts& opts) {
    if (equations.size() != vars.size())
        return std::unexpected(HomotopyError::from_solver(SolverError::equation_count_mismatch()));
    std::vector<GbPoly> system;
    for (auto e : equations) {
        auto p = expr_to_poly(e, vars, vars.size(), pool);
        if (!p) return std::unexpected(HomotopyError::from_solver(SolverError::not_polynomial(std::move(p.error()))));
        system.push_back(std::move(*p));
    }
    return solve_homotopy_system(system, opts);
}

std::expected<std::vector<CertifiedSolution>, HomotopyError> solve_homotopy_system(const std::vector<GbPoly>& system,
                                                                                   const HomotopyOpts& opts) {
    HomotopyStats stats;
    return solve_homotopy_system(system, opts, stats);
}

std::expected<std::vector<CertifiedSolution>, HomotopyError> solve_homotopy_system(const std::vector<GbPoly>& system,
                                                                                   const HomotopyOpts& o,
                                                                                   HomotopyStats& stats) {
    if (o.certify_prec_bits < 1 || o.certify_prec_bits > kMaxCertifyPrecBits)
        panic("solve_homotopy: certify_prec_bits out of range");
    const std::size_t n = system.size();
    for (const auto& p : system)
        if (p.n_vars != n) return std::unexpected(HomotopyError::from_solver(SolverError::equation_count_mismatch()));
    if (n == 0) return std::vector<CertifiedSolution>{};
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint32_t> d;
    std::uint64_t b = 1;
    for (const auto& p : system) {
        const std::uint64_t di = std::max<std::uint64_t>(1, p.total_degree());
        if (b > kMax / di) return std::unexpected(HomotopyError::bezout_budget_exceeded(kMax));
        b *= di;
        // A degree past 32 bits makes B exceed every path count that can
        // be tracked; it is refused as the budget it is.
        if (di > std::numeric_limits<std::uint32_t>::max()) {
            if (b > o.max_bezout_paths) return std::unexpected(HomotopyError::bezout_budget_exceeded(b));
            return std::unexpected(HomotopyError::bezout_budget_exceeded(kMax));
        }
        d.push_back(static_cast<std::uint32_t>(di));
    }
    std::vector<GbPoly> work;
    for (const auto& p : system) work.push_back(scaled(p));

    // The mixed volume counts the roots in the torus only; with a constant
    // term in both equations it counts every isolated root.
    if (prefer_polyhedral_start(work) && has_constant_term(work[0]) && has_constant_term(work[1])) {
        const std::uint64_t mv = mixed_volume_2d(work).value_or(b);
        if (mv > o.max_bezout_paths) return std::unexpected(HomotopyError::bezout_budget_exceeded(mv));
        auto run = run_polyhedral(work, d, mv, o, stats.paths);
        if (run) {
            stats = {run->paths, distinct_count(run->finite, o.dedup_tol), true};
            return finish(run->finite, system, work, o);
        }
        if (b > o.max_bezout_paths) return std::unexpected(std::move(run.error()));
    } else if (b > o.max_bezout_paths) {
        return std::unexpected(HomotopyError::bezout_budget_exceeded(b));
    }
    auto run = run_total_degree(work, d, o);
    if (!run) return std::unexpected(std::move(run.error()));
    stats = {stats.paths + run->paths, distinct_count(run->finite, o.dedup_tol), false};
    return finish(run->finite, system, work, o);
}

}  // namespace quenlith::solver
