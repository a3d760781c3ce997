#include "solver/homotopy.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <mpfr.h>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "flint/integer.hpp"
#include "ideal/primary.hpp"
#include "poly/groebner/basis.hpp"
#include "poly/groebner/fglm.hpp"
#include "poly/qpoly_ball.hpp"
#include "poly/real_roots.hpp"
#include "solver/expr_to_poly.hpp"
#include "solver/homotopy_tracker.hpp"
#include "solver/polyhedral.hpp"
#include "solver/regular_chains.hpp"

namespace quenlith::solver {

using poly::groebner::GbPoly;
using poly::groebner::Monomial;

namespace {

constexpr std::uint64_t kDefaultGammaSeed = 31415926535897ull;

// Relative size of the Newton step at which an endpoint is left alone.
constexpr double kPolishStep = 1e-14;
// How near t = 1 a stalled path counts as having arrived, and how near it
// may stall on the way to a singular root.
constexpr double kEndgameZone = 1e-6;
constexpr double kLateEndgameZone = 1e-3;
// A chart point of unit norm whose direction (X1, …, Xn) solves F's
// leading forms to this backward error is near a solution at infinity; a
// failed path whose point also has |X0| below the first was going there.
constexpr double kNearInfinity = 1e-3;
constexpr double kInfinityBackwardError = 1e-3;
// Relative Newton step at which an affine endpoint counts as settled.
constexpr double kSettleStep = 1e-10;
// A settled endpoint whose Jacobian's inverse (in the measure of
// NumericSystem::inverse_norm) passes this is a singular root: a double
// root, known to about 1e-8, already shows 1e8.
constexpr double kMaxRegularInverse = 1e7;
// Regular endpoints closer than this, relative to their size, are one root.
constexpr double kSameRootTol = 1e-8;
// The resolution of a singular root, relative to its size: at least about
// the square root of the rounding, and at most the m-th root for the
// multiplicities m that double precision resolves (about 1e-2 at m = 7).
// Up to kUnresolvedSingularNorm in size a coarser point is a path not
// accounted for; beyond it, where points near infinity are as coarse, a
// singular root must be resolved ten times better, and a coarser point is
// taken for one near infinity.
constexpr double kSingularResolutionFloor = 1e-7;
constexpr double kSingularMaxResolution = 1e-2;
constexpr double kFarSingularMaxResolution = 1e-3;
constexpr double kUnresolvedSingularNorm = 1e4;
// A point known no better than this, relative to its size, is no root at
// all but the chart's image of a point at infinity.
constexpr double kNoResolution = 0.1;
// Dropping the imaginary parts δ of a singular real root may raise the
// backward error by up to this times (δ/size)².
constexpr double kSingularRealSlack = 10;
// Separates the values of γ tried one after another.
constexpr std::uint64_t kGammaSeedStride = 0x9E3779B97F4A7C15ull;
// A point read off the exact solutions is known to 2^-kExactPointBits,
// relative to its size, before its coordinates are rounded to doubles; the
// root it is a polynomial in is refined to at most kMaxExactPointPrec bits
// for it.
constexpr long kExactPointBits = 57;
constexpr std::uint32_t kMaxExactPointPrec = 1u << 14;
// A simple root of an ill-conditioned system may lie in Newton's basin only
// from a point known far better than doubles know it: the point the
// α-test is tried at again, to this many bits (of the precisions the test
// refines to).
constexpr long kCertifyPointBits = kMaxCertifyRefinePrec - 64;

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

// The affine point of a chart point, or nothing at infinity: X0 = 0, or a
// coordinate past double range (Newton at a regular point at infinity
// drives X0 down quadratically, into the subnormals).
std::optional<ComplexVector> affine(const ComplexVector& y) {
    if (y[0] == Complex(0.0, 0.0)) return std::nullopt;
    ComplexVector x(y.size() - 1);
    for (std::size_t j = 0; j < x.size(); ++j) {
        x[j] = y[j + 1] / y[0];
        if (!std::isfinite(x[j].real()) || !std::isfinite(x[j].imag())) return std::nullopt;
    }
    return x;
}

TrackerOpts tracker_opts(const HomotopyOpts& o) {
    return {o.max_tracker_steps, o.dt_initial, o.dt_min, o.corrector_tol, o.max_newton_iters};
}

// Newton at t = 1 until the step is at rounding level in every coordinate,
// relative to that coordinate: the tracker's residual test cannot see how
// close to the hyperplane at infinity a point is (near X0 = 0 a homogeneous
// residual is small for a wide range of X0), and a root at 10^50 needs X0
// to its full relative precision. At infinity X0 only shrinks, until the
// cap.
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
        bool settled = true;
        for (std::size_t i = 0; i < x.size(); ++i) settled = settled && std::abs((*delta)[i]) <= kPolishStep * std::abs(x[i]);
        if (settled) break;
    }
    return x;
}

// J scaled column by column by the sizes of x's coordinates and then row by
// row to a largest entry of 1, so that the solver's absolute pivot bound
// means the same for a root at 10^50 as for one at 1. Returns the column
// scales; nothing when a row is zero.
std::optional<std::vector<double>> equilibrate(ComplexMatrix& j, ComplexVector* rhs, const ComplexVector& x) {
    const std::size_t n = x.size();
    std::vector<double> col(n);
    for (std::size_t c = 0; c < n; ++c) col[c] = std::max(1.0, std::abs(x[c]));
    for (std::size_t r = 0; r < j.size(); ++r) {
        double big = 0.0;
        for (std::size_t c = 0; c < n; ++c) {
            j[r][c] *= col[c];
            big = std::max(big, std::abs(j[r][c]));
        }
        if (!(big > 0.0) || !std::isfinite(big)) return std::nullopt;
        for (auto& z : j[r]) z /= big;
        if (rhs) (*rhs)[r] /= big;
    }
    return col;
}

// The Newton step −J⁻¹v at x, solved on the equilibrated matrix.
std::optional<ComplexVector> newton_step(ComplexMatrix j, ComplexVector v, const ComplexVector& x) {
    for (auto& z : v) z = -z;
    auto col = equilibrate(j, &v, x);
    if (!col) return std::nullopt;
    auto y = solve_complex_linear(std::move(j), std::move(v));
    if (!y) return std::nullopt;
    for (std::size_t c = 0; c < y->size(); ++c) (*y)[c] *= (*col)[c];
    return y;
}

// The least-norm Newton step of the equations whose gradient does not
// vanish at x, when every other one holds there exactly: such an equation
// (a square such as (z − 1)² met at z = 1 exactly, as a path into a
// multiple root can be) asks nothing of a first-order step, while its zero
// row leaves the square Jacobian singular and the other equations short of
// their root. Nothing when no row vanishes, or one vanishes where its
// equation does not hold.
std::optional<ComplexVector> reduced_newton_step(ComplexMatrix j, ComplexVector v, const ComplexVector& x) {
    ComplexMatrix rows;
    ComplexVector rhs;
    for (std::size_t r = 0; r < j.size(); ++r) {
        const bool stationary =
            std::all_of(j[r].begin(), j[r].end(), [](Complex z) { return z == Complex(0.0, 0.0); });
        if (!stationary) {
            rows.push_back(std::move(j[r]));
            rhs.push_back(-v[r]);
        } else if (v[r] != Complex(0.0, 0.0)) {
            return std::nullopt;
        }
    }
    if (rows.empty() || rows.size() == j.size()) return std::nullopt;
    auto col = equilibrate(rows, &rhs, x);
    if (!col) return std::nullopt;
    // δ = Aᴴ(AAᴴ)⁻¹b, the shortest step that solves the kept rows to first
    // order.
    const std::size_t k = rows.size(), n = x.size();
    ComplexMatrix gram(k, ComplexVector(k));
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b < k; ++b)
            for (std::size_t c = 0; c < n; ++c) gram[a][b] += rows[a][c] * std::conj(rows[b][c]);
    auto y = solve_complex_linear(std::move(gram), std::move(rhs));
    if (!y) return std::nullopt;
    ComplexVector delta(n);
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t a = 0; a < k; ++a) delta[c] += std::conj(rows[a][c]) * (*y)[a];
        delta[c] *= (*col)[c];
    }
    return delta;
}

// Whether Newton ended near where it started: a tracked endpoint is already
// close to its root (relative rounding of the chart point grows with the
// affine size), while from a point at infinity it would run far.
double max_distance(const ComplexVector& a, const ComplexVector& b) {
    double d = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) d = std::max(d, std::abs(b[j] - a[j]));
    return d;
}

bool stayed_near(const ComplexVector& from, const ComplexVector& to) {
    const double size = std::max(1.0, max_norm(from));
    const double rel = std::min(0.5, std::max(1e-3, 1e-13 * size));
    return max_distance(from, to) <= rel * size;
}

struct Settled {
    ComplexVector x;
    bool regular = false;
    // How far a singular root may lie from x: the noise Newton is left
    // with (its last steps, how far it wandered from the tracked endpoint,
    // and the imaginary parts of a real root).
    double resolution = 0.0;
    // A root too coarsely known to be told from others or from infinity.
    bool unresolved = false;
    // A singular root that lies off the real space by more than any noise
    // of a real one: accounted for, and no real solution.
    bool nonreal = false;
};

// Newton on the affine system from an endpoint. A regular root draws it in
// quadratically, to a settled step where the Jacobian is well conditioned.
// A singular one draws it in only linearly and only to the rounding level,
// so there the point of least backward error stands for the root, within
// kMaxFiniteNorm (beyond, a singular point cannot be told from a point at
// infinity). Near a point at infinity there is no affine root: nothing.
std::optional<Settled> settle_affine(const NumericSystem& f, ComplexVector x, std::uint64_t max_iters, double tol) {
    if (max_iters == 0) return Settled{std::move(x), true};
    const ComplexVector start = x;
    ComplexVector best = x;
    double best_error = f.backward_error(x);
    bool converged = false;
    double last_step = 0.0;
    // The largest of the last few steps: at a singular root Newton wanders
    // at the rounding level rather than settling.
    std::array<double, 4> recent{};
    ComplexVector v;
    ComplexMatrix j;
    for (std::uint64_t k = 0; k < max_iters; ++k) {
        f.value(x, v);
        f.jacobian(x, j);
        const double r = max_norm(v);
        auto delta = newton_step(j, v, x);
        if (!delta && !(r < tol)) delta = reduced_newton_step(std::move(j), std::move(v), x);
        if (!delta) {
            // An exactly singular Jacobian at a point that already solves
            // the system is a multiple root met exactly.
            if (r < tol) best = x, best_error = 0.0;
            break;
        }
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += (*delta)[i];
        const double size = max_norm(x);
        if (!std::isfinite(size)) break;
        if (const double e = f.backward_error(x); e < best_error) {
            best_error = e;
            best = x;
        }
        last_step = max_norm(*delta);
        recent[k % recent.size()] = last_step;
        if (last_step <= kSettleStep * std::max(1.0, size)) {
            converged = true;
            break;
        }
    }
    if (converged && stayed_near(start, x) && f.inverse_norm(x) <= kMaxRegularInverse) return Settled{std::move(x), true};
    const double size = std::max(1.0, max_norm(best));
    // Newton on a root of high multiplicity may move the endpoint by more
    // than it would move a regular one: the path stalls farther from such a
    // root. At a moderate size the move counts into the root's resolution,
    // which then decides whether the root is resolved.
    const bool moderate = size <= kUnresolvedSingularNorm;
    const bool nearby = stayed_near(start, best) || (moderate && max_distance(start, best) <= kNoResolution * size);
    if (best_error <= kSingularBackwardError && size <= kMaxFiniteNorm && nearby) {
        // A root is singular at least to second order, so it is known to
        // no better than about the square root of the rounding.
        double noise = kSingularResolutionFloor * size, imag = 0.0;
        for (std::size_t i = 0; i < best.size(); ++i) {
            noise = std::max(noise, std::abs(best[i] - start[i]));
            imag = std::max(imag, std::fabs(best[i].imag()));
        }
        for (double st : recent) noise = std::max(noise, st);
        // The imaginary parts are noise too when the root is real.
        const double res = std::max(noise, imag);
        // Known only this coarsely, the point may as well be one near the
        // hyperplane at infinity, where the affine chart blows up every
        // error; at a moderate size it is a root of high multiplicity that
        // double precision cannot resolve.
        const double limit = (moderate ? kSingularMaxResolution : kFarSingularMaxResolution) * size;
        if (res <= limit) return Settled{std::move(best), false, res};
        // Newton holds the point still while it lies farther off the real
        // space than that: the root it stands for is not real.
        if (noise <= limit) return Settled{std::move(best), false, noise, false, true};
        if (moderate && res <= kNoResolution * size) return Settled{std::move(best), false, res, true};
    }
    return std::nullopt;
}

// Where one path ended.
struct PathEnd {
    // Large: an endpoint near the hyperplane at infinity that is no
    // solution there, so a finite root past what doubles resolve.
    enum class Kind : std::uint8_t { Finite, Infinite, Failed, Large };
    Kind kind = Kind::Infinite;
    ComplexVector x;  // Finite: the settled affine endpoint
    bool regular = false;
    std::optional<HomotopyError> failure;  // Failed
    double resolution = 0.0;               // Finite and singular
    bool nonreal = false;                  // Finite and singular
    // Infinite, at an affine size within kMaxFiniteNorm: in an
    // ill-conditioned system (a change of coordinates with large entries)
    // a finite root can look as near infinity as any point there.
    bool doubtful = false;
};

// A path taken to end at infinity, at the chart point y.
PathEnd infinite_end(const ComplexVector& y) {
    PathEnd e;
    auto a = affine(y);
    e.doubtful = a && max_norm(*a) <= kMaxFiniteNorm;
    return e;
}

// One start system with its start points: the total-degree start, or one
// polyhedral cell.
struct Family {
    NumericSystem g;
    std::vector<ComplexVector> starts;
};

TrackerOpts finer(TrackerOpts o, int level) {
    for (int k = 0; k < level; ++k) {
        o.dt_initial /= kRetrackStepDivisor;
        const auto mult = static_cast<std::uint64_t>(kRetrackStepDivisor);
        o.max_tracker_steps = o.max_tracker_steps > std::numeric_limits<std::uint64_t>::max() / mult
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : o.max_tracker_steps * mult;
    }
    return o;
}

// The tracked system: the square-free parts of the equations in u_j = x_j /
// 2^scale[j], each divided by its largest coefficient.
struct Scaled {
    std::vector<GbPoly> work;
    std::vector<std::int64_t> scale;
};

// The exact real points, or why there are none: past the bounds of the
// exact computation (nothing), or a point past the double range.
struct ExactPoints {
    std::optional<std::vector<CertifiedSolution>> points;
    bool past_range = false;
};
ExactPoints exact_real_points(const std::vector<GbPoly>& basis, const std::vector<GbPoly>& system, const Scaled& sc,
                              const HomotopyOpts& o);

// The GRevLex basis of the given system, computed once, when first asked
// for: whether the solutions are isolated, and their exact real points
// where the paths cannot settle them. Nothing past the bounds of the
// computation.
class ExactBasis {
public:
    // `reduced` holds the square-free parts of the given equations: the
    // same points, and the ideal the paths are tracked for.
    ExactBasis(const std::vector<GbPoly>& system, const std::vector<GbPoly>& reduced, const Scaled& sc,
               const HomotopyOpts& o)
        : system_(system), reduced_(reduced), sc_(sc), o_(o) {}

    const std::vector<GbPoly>* polys() {
        if (!tried_) {
            tried_ = true;
            if (auto b = poly::groebner::GroebnerBasis::compute(reduced_, poly::groebner::MonomialOrder::GRevLex))
                basis_ = std::move(b->polys);
        }
        return basis_ ? &*basis_ : nullptr;
    }
    // Whether the basis was asked for (and so is known, or past bounds).
    bool computed() const { return tried_; }
    // The finite solutions counted with multiplicity (the standard
    // monomials of the basis), when they are isolated and their count is
    // within the bounds of the staircase.
    std::optional<std::uint64_t> multiplicity() {
        if (!multiplicity_tried_) {
            multiplicity_tried_ = true;
            if (isolated())
                if (auto st = poly::groebner::fglm_staircase(*polys(), system_.size())) multiplicity_ = st->size();
        }
        return multiplicity_;
    }
    bool inconsistent() {
        const auto* b = polys();
        return b != nullptr && is_inconsistent(*b, system_.size());
    }
    // Shown to be a curve, surface or more of solutions.
    bool not_isolated() {
        const auto* b = polys();
        return b != nullptr && !is_inconsistent(*b, system_.size()) &&
               !poly::groebner::is_zero_dimensional(*b, system_.size());
    }
    bool isolated() {
        const auto* b = polys();
        return b != nullptr && !is_inconsistent(*b, system_.size()) &&
               poly::groebner::is_zero_dimensional(*b, system_.size());
    }
    // The real solutions read off the basis, computed once: the whole
    // answer once they are known. Nothing for a quotient past the bound of
    // the exact road, which is measured before any of its work.
    const std::vector<CertifiedSolution>* points() {
        if (!points_tried_) {
            points_tried_ = true;
            if (auto m = multiplicity(); m && *m <= kMaxPrimitiveRoadDimension) {
                ExactPoints e = exact_real_points(*polys(), system_, sc_, o_);
                points_ = std::move(e.points);
                past_range_ = e.past_range;
            }
        }
        return settled();
    }
    const std::vector<CertifiedSolution>* settled() const { return points_ ? &*points_ : nullptr; }
    // The exact points were found, and one of them lies past the double
    // range.
    bool past_range() const { return past_range_; }

private:
    const std::vector<GbPoly>& system_;
    const std::vector<GbPoly>& reduced_;
    const Scaled& sc_;
    const HomotopyOpts& o_;
    bool tried_ = false, points_tried_ = false, past_range_ = false, multiplicity_tried_ = false;
    std::optional<std::uint64_t> multiplicity_;
    std::optional<std::vector<GbPoly>> basis_;
    std::optional<std::vector<CertifiedSolution>> points_;
};

// Tracks every path of every family under one γ and accounts for each: a
// path that fails at finite size, or a regular endpoint that two paths
// reach (a regular root is the end of exactly one path; two there means
// one jumped to another's path), is tracked again with finer steps.
class PathRun {
public:
    // `bezout`: the number of paths of a total-degree start, whose ends at
    // infinity are counted against the basis; 0 for the polyhedral cells.
    PathRun(const NumericSystem& f, const std::vector<Family>& families, const NumericSystem& affine_f,
            const NumericSystem& leading, const HomotopyOpts& o, Complex gamma, ExactBasis& exact,
            std::uint64_t bezout)
        : affine_f_(affine_f), leading_(leading), o_(o), base_(tracker_opts(o)), exact_(exact), bezout_(bezout) {
        homotopies_.reserve(families.size());
        for (const auto& fam : families) {
            homotopies_.emplace_back(f, fam.g, gamma);
            for (const auto& s : fam.starts) starts_.push_back({homotopies_.size() - 1, &s});
        }
    }

    void run() {
        ends_.resize(starts_.size());
        for (std::size_t i = 0; i < starts_.size(); ++i) {
            ends_[i] = track(i, 0);
            // Along a curve or surface of solutions every path ends at a
            // singular point of it, near infinity or nowhere: at the first
            // such end the basis says whether the solutions are isolated,
            // before the other paths are tracked in vain.
            if (unsettled(ends_[i]) && exact_.not_isolated()) {
                not_isolated_ = true;
                return;
            }
            // Of the total-degree paths, B − μ end at infinity, μ the
            // number of finite solutions with multiplicity: more there than
            // that, and a finite root was taken for one at infinity, which
            // no finer track mends. The basis is asked only once a path
            // ended near infinity at an affine size a root may have.
            if (ends_[i].kind == PathEnd::Kind::Infinite && bezout_ > 0) {
                ++at_infinity_;
                if (ends_[i].doubtful) {
                    if (auto mu = exact_.multiplicity(); mu && *mu <= bezout_ && at_infinity_ > bezout_ - *mu) {
                        finite_missed_ = at_infinity_ - (bezout_ - *mu);
                        exact_.points();
                        return;
                    }
                }
            }
            // At a multiple root the exact points are the answer (the paths
            // there know it only roughly), and the other paths are not
            // needed.
            if (ends_[i].kind == PathEnd::Kind::Finite && !ends_[i].regular && exact_.points()) return;
        }
        if (all_finite_reached()) return;
        for (std::size_t i = 0; i < starts_.size(); ++i) {
            if (ends_[i].kind != PathEnd::Kind::Failed) continue;
            for (int level = 1; level <= kRetrackLevels && ends_[i].kind == PathEnd::Kind::Failed; ++level)
                ends_[i] = track(i, level);
            if (ends_[i].kind == PathEnd::Kind::Finite && !ends_[i].regular && exact_.points()) return;
        }
        if (all_finite_reached()) return;
        for (int level = 1; level <= kRetrackLevels; ++level) {
            const Crossing c = crossing();
            if (c.paths.empty()) break;
            for (std::size_t i : c.paths) ends_[i] = track(i, level);
        }
    }

    const std::vector<PathEnd>& ends() const { return ends_; }
    bool not_isolated() const { return not_isolated_; }
    // The paths beyond B − μ taken to end at infinity, when some were.
    std::uint64_t finite_missed() const { return finite_missed_; }
    bool large() const {
        return std::any_of(ends_.begin(), ends_.end(), [](const PathEnd& e) { return e.kind == PathEnd::Kind::Large; });
    }
    std::uint64_t paths() const { return tracked_; }
    std::uint64_t retracked() const { return retracked_; }
    // Paths whose end is not known: failed ones, those that ended near
    // infinity at no solution there, and all but one of the paths at each
    // regular endpoint reached more than once.
    std::uint64_t unaccounted() const {
        if (complete_) return 0;
        std::uint64_t n = 0;
        for (const auto& e : ends_) n += e.kind == PathEnd::Kind::Failed || e.kind == PathEnd::Kind::Large;
        const Crossing c = crossing();
        return n + c.paths.size() - c.groups;
    }
    // The stage named in the report of unaccounted paths.
    std::string stage() const {
        for (const auto& e : ends_)
            if (e.kind == PathEnd::Kind::Failed)
                return e.failure->kind == HomotopyError::Kind::TrackerFailed ? e.failure->reason : e.failure->display();
        return "path crossing";
    }

private:
    struct Start {
        std::size_t homotopy;
        const ComplexVector* point;
    };

    // Whether the finite ends, one path to each root of multiplicity 1 and
    // m to each of multiplicity m, number μ, where the basis was computed
    // for an unsettled end: then every other path ends at infinity,
    // however its end looked, and none need be tracked again.
    bool all_finite_reached() {
        if (bezout_ == 0 || !exact_.computed()) return false;
        const auto mu = exact_.multiplicity();
        if (!mu) return false;
        const auto finite = static_cast<std::uint64_t>(
            std::count_if(ends_.begin(), ends_.end(), [](const PathEnd& e) { return e.kind == PathEnd::Kind::Finite; }));
        complete_ = finite == *mu && crossing().paths.empty();
        return complete_;
    }

    static bool unsettled(const PathEnd& e) {
        return e.kind == PathEnd::Kind::Failed || e.kind == PathEnd::Kind::Large ||
               (e.kind == PathEnd::Kind::Finite && !e.regular);
    }

    PathEnd track(std::size_t i, int level) {
        ++tracked_;
        if (level > 0) ++retracked_;
        ProjectiveHomotopy& h = homotopies_[starts_[i].homotopy];
        const TrackerOpts to = finer(base_, level);
        auto out = track_path(h, lift(*starts_[i].point), to);
        // A path that stalls this close to t = 1 is converging to a
        // singular endpoint (a multiple root, or a component at infinity);
        // where it stalled is where it ends.
        const bool ended = !out.failure || 1.0 - out.t <= kEndgameZone;
        // Near a root of high multiplicity the corrector gives up earlier;
        // such a path counts as ended only if Newton at t = 1 takes it to a
        // singular root (to a regular one it has no business stalling).
        if (!ended && 1.0 - out.t <= kLateEndgameZone) {
            const ComplexVector y = polish(h, out.point, to.max_newton_iters);
            if (auto a = affine(y)) {
                auto s = settle_affine(affine_f_, std::move(*a), o_.max_newton_iters, o_.corrector_tol);
                if (s && !s->regular) return finite(std::move(*s), y);
            }
        }
        if (!ended) {
            auto a = affine(out.point);
            if (a && max_norm(*a) <= kMaxFiniteNorm && !near_infinity(out.point))
                return {PathEnd::Kind::Failed, {}, false, std::move(out.failure)};
            return infinite_end(out.point);
        }
        out.point = polish(h, std::move(out.point), to.max_newton_iters);
        auto a = affine(out.point);
        const bool large = !a || max_norm(*a) > kMaxFiniteNorm;
        if (a)
            if (auto s = settle_affine(affine_f_, std::move(*a), o_.max_newton_iters, o_.corrector_tol))
                return finite(std::move(*s), out.point);
        if (near_infinity(out.point)) return infinite_end(out.point);
        // Farther from X0 = 0 the lower terms hardly weigh in a homogeneous
        // residual: a path to a finite root of a poorly scaled system can
        // end there as well as one bound for infinity.
        if (at_infinity(out.point))
            return {PathEnd::Kind::Failed, {}, false, HomotopyError::tracker_failed("endpoint not resolved from infinity")};
        if (large) return {PathEnd::Kind::Large};
        return {PathEnd::Kind::Failed, {}, false, HomotopyError::tracker_failed("endpoint is no root")};
    }

    // Whether the direction (X1, …, Xn) of a chart point of unit norm
    // nearly solves the leading forms of F, measured against their own
    // coefficients: a solution at infinity does, while a finite root too
    // large to resolve, such as ±10^50 for x² − 10^100, does not (its
    // leading form 10^−100·x² is tiny only beside the constant term).
    bool at_infinity(const ComplexVector& y) const {
        ComplexVector dir(y.begin() + 1, y.end());
        double s = 0.0;
        for (const auto& z : dir) s += std::norm(z);
        s = std::sqrt(s);
        if (!(s > 0.0)) return false;
        for (auto& z : dir) z /= s;
        return leading_.backward_error(dir) <= kInfinityBackwardError;
    }
    // A failed path near such a point was on its way to infinity.
    bool near_infinity(const ComplexVector& y) const {
        return std::abs(y[0]) <= kNearInfinity && at_infinity(y);
    }

    // A settled endpoint of the chart point y. One too coarse to count as
    // a root is a point near infinity when its direction says so, and a
    // path not accounted for otherwise.
    PathEnd finite(Settled s, const ComplexVector& y) const {
        if (s.unresolved) {
            if (at_infinity(y)) return infinite_end(y);
            return {PathEnd::Kind::Failed, {}, false, HomotopyError::tracker_failed("unresolved singular endpoint")};
        }
        return {PathEnd::Kind::Finite, std::move(s.x), s.regular, std::nullopt, s.resolution, s.nonreal};
    }

    struct Crossing {
        std::vector<std::size_t> paths;  // every path of every group
        std::uint64_t groups = 0;
    };

    // The regular endpoints that more than one path reached. Sorted by the
    // first coordinate's real part, each endpoint is compared only with
    // those within tolerance of it there.
    Crossing crossing() const {
        std::vector<std::size_t> regular;
        for (std::size_t i = 0; i < ends_.size(); ++i)
            if (ends_[i].kind == PathEnd::Kind::Finite && ends_[i].regular) regular.push_back(i);
        auto key = [&](std::size_t i) { return ends_[i].x[0].real(); };
        std::stable_sort(regular.begin(), regular.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
        std::vector<bool> taken(regular.size(), false);
        Crossing out;
        for (std::size_t a = 0; a < regular.size(); ++a) {
            if (taken[a]) continue;
            const ComplexVector& p = ends_[regular[a]].x;
            const double tol = kSameRootTol * std::max(1.0, max_norm(p));
            std::vector<std::size_t> group{regular[a]};
            for (std::size_t b = a + 1; b < regular.size() && key(regular[b]) - key(regular[a]) <= tol; ++b) {
                if (taken[b]) continue;
                double d = 0.0;
                for (std::size_t j = 0; j < p.size(); ++j) d = std::max(d, std::abs(ends_[regular[b]].x[j] - p[j]));
                if (d <= tol) {
                    taken[b] = true;
                    group.push_back(regular[b]);
                }
            }
            if (group.size() > 1) {
                ++out.groups;
                out.paths.insert(out.paths.end(), group.begin(), group.end());
            }
        }
        return out;
    }

    const NumericSystem& affine_f_;
    const NumericSystem& leading_;
    const HomotopyOpts& o_;
    TrackerOpts base_;
    std::vector<ProjectiveHomotopy> homotopies_;
    std::vector<Start> starts_;
    std::vector<PathEnd> ends_;
    std::uint64_t tracked_ = 0, retracked_ = 0;
    ExactBasis& exact_;
    std::uint64_t bezout_;
    std::uint64_t at_infinity_ = 0, finite_missed_ = 0;
    bool not_isolated_ = false, complete_ = false;
};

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

Complex gamma_for_attempt(std::optional<std::uint64_t> seed, int attempt) {
    return unit_from_state(seed.value_or(kDefaultGammaSeed) + 1469580727ull +
                           static_cast<std::uint64_t>(attempt) * kGammaSeedStride);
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

struct RealPoint {
    RealVector x;
    double resolution = 0.0;  // singular points: how far the root may be
};

double distance(const RealVector& a, const RealVector& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

ComplexVector complexified(const RealVector& x) { return ComplexVector(x.begin(), x.end()); }

// The real point of a singular endpoint, or nothing when it is not real.
// Dropping the imaginary part δ of a point near a singular real root moves
// the residual by O(δ²) only (the Jacobian nearly vanishes along δ), while
// near a non-real root it moves it by the first-order term.
std::optional<RealPoint> singular_real_point(const PathEnd& e, const NumericSystem& fs, const HomotopyOpts& o) {
    const double size = std::max(1.0, max_norm(e.x));
    RealVector re;
    for (const auto& z : e.x) re.push_back(z.real());
    const double rel = e.resolution / size;
    const double allowed = kSingularBackwardError + kSingularRealSlack * rel * rel;
    const double err = fs.backward_error(complexified(re));
    if (!(err <= allowed)) return std::nullopt;
    // Newton may still improve it (the Jacobian is only nearly singular);
    // it is kept only when it does.
    if (auto r = newton_refine_real(fs, re, o.newton_tol, o.max_newton_iters))
        if (fs.backward_error(complexified(*r)) <= err && distance(*r, re) <= e.resolution + 1e-12 * size)
            return RealPoint{std::move(*r), e.resolution};
    return RealPoint{std::move(re), e.resolution};
}

// Singular real points grouped by root, where no exact basis gives the
// roots: a point joins a group only where its resolution and a member's
// overlap, so that a root beside a multiple one (a simple root 0.02 from a
// ninefold one) is never taken into it. Each group is its mean, with the
// larger of its spread and its resolution as its radius.
std::vector<RealPoint> merge_singular(const std::vector<RealPoint>& pts) {
    struct Cluster {
        RealVector sum, mean;
        double resolution = 0.0;
        std::vector<const RealPoint*> members;
    };
    std::vector<Cluster> cl;
    for (const auto& p : pts) {
        Cluster* home = nullptr;
        for (auto& c : cl) {
            for (const auto* m : c.members)
                if (distance(p.x, m->x) <= p.resolution + m->resolution) home = &c;
            if (home) break;
        }
        if (!home) {
            cl.push_back({RealVector(p.x.size(), 0.0), p.x});
            home = &cl.back();
        }
        home->members.push_back(&p);
        home->resolution = std::max(home->resolution, p.resolution);
        for (std::size_t i = 0; i < p.x.size(); ++i) {
            home->sum[i] += p.x[i];
            home->mean[i] = home->sum[i] / static_cast<double>(home->members.size());
        }
    }
    std::vector<RealPoint> out;
    for (auto& c : cl) {
        double spread = 0.0;
        for (const auto* m : c.members) spread = std::max(spread, distance(m->x, c.mean));
        out.push_back({std::move(c.mean), std::max(2.0 * spread, c.resolution)});
    }
    return out;
}

// Below every double: a coordinate known to this, absolutely, rounds to 0
// or to the smallest subnormal, and whether it is 0 is decided exactly.
constexpr long kBelowDoublesBits = 1080;

// Whether a ball of a coordinate is known to 2^-bits relative to its size,
// or to below every double.
bool sharp_enough(const ball::ArbBall& b, long bits) {
    MpFloat bound(64);
    mpfr_abs(bound.get(), b.mid().get(), MPFR_RNDD);
    mpfr_mul_2si(bound.get(), bound.get(), -bits, MPFR_RNDD);
    if (mpfr_cmp(b.rad().get(), bound.get()) <= 0) return true;
    mpfr_set_ui(bound.get(), 1, MPFR_RNDN);
    mpfr_mul_2si(bound.get(), bound.get(), -kBelowDoublesBits, MPFR_RNDD);
    return mpfr_cmp(b.rad().get(), bound.get()) <= 0;
}

// The sign of p at a rational point, exactly.
int sign_at(const flint::FlintPoly& p, const mpq_class& t) {
    mpq_class v = 0;
    for (std::int64_t i = p.degree(); i >= 0; --i) v = v * t + mpq_class(flint::fmpz_to_mpz(p.coefficient(i).raw()));
    return sgn(v);
}

// Per coordinate R_k, gcd(m, R_k) with m the minimal polynomial, when it is
// not constant: R_k(t) = 0 exactly at the roots t of m that are its roots.
std::vector<std::optional<flint::FlintPoly>> zero_factors(const ideal::PrimitiveElement& pe) {
    std::vector<std::optional<flint::FlintPoly>> out;
    for (const auto& r : pe.coordinates) {
        out.emplace_back();
        auto model = ideal::integer_model(r);
        if (!model) continue;  // R_k = 0: an exact zero everywhere
        flint::FlintPoly g = flint::FlintPoly::gcd(pe.minimal, *model);
        if (g.degree() >= 1) out.back() = std::move(g);
    }
    return out;
}

// Whether the root of m that `root` isolates is a root of g, a factor of m:
// the roots of g are simple roots of m (m is square-free), and the
// interval holds one root of m and none at its ends, so g changes sign
// across it exactly when it vanishes there.
bool vanishes_at(const flint::FlintPoly& g, const poly::RootInterval& root) {
    if (root.lo == root.hi) return sign_at(g, root.lo) == 0;
    return sign_at(g, root.lo) != sign_at(g, root.hi);
}

// x_k = R_k(t) at a root t of the primitive element's minimal polynomial,
// in balls: t is refined until every coordinate is known to 2^-bits
// relative to its size (the R_k may have large coefficients), or to below
// every double, up to a bound. A coordinate that is 0 is decided exactly,
// and comes back as the exact ball 0.
std::optional<std::vector<ball::ArbBall>> point_at(const ideal::PrimitiveElement& pe,
                                                   const std::vector<std::optional<flint::FlintPoly>>& zeros,
                                                   const poly::RootInterval& root, long bits) {
    std::vector<bool> zero;
    for (const auto& g : zeros) zero.push_back(g && vanishes_at(*g, root));
    for (std::uint32_t prec = 128; prec <= kMaxExactPointPrec; prec *= 2) {
        auto t = poly::refine_root(pe.minimal, root, prec);
        if (!t) return std::nullopt;
        std::vector<ball::ArbBall> x;
        bool sharp = true;
        for (std::size_t k = 0; k < pe.coordinates.size(); ++k) {
            if (zero[k]) {
                x.push_back(ball::ArbBall::from_f64(0.0, prec));
                continue;
            }
            ball::ArbBall acc = poly::qpoly_eval_ball(pe.coordinates[k], *t, prec);
            sharp = sharp && sharp_enough(acc, bits);
            x.push_back(std::move(acc));
        }
        if (sharp) return x;
    }
    return std::nullopt;
}

// The point at the root of the minimal polynomial in `root`, that root
// refined by Newton's method on the (square-free) minimal polynomial to
// about 2^-bits relative to each coordinate's size: a start for the α-test,
// which alone proves what it certifies, and far cheaper than bisection to
// so many bits. Nothing when the coordinates do not settle by
// kMaxExactPointPrec.
std::optional<std::vector<MpFloat>> fine_point(const ideal::PrimitiveElement& pe, const std::vector<bool>& zero,
                                               const poly::RootInterval& root, long bits) {
    auto t0 = poly::refine_root(pe.minimal, root, 128);
    if (!t0) return std::nullopt;
    const std::int64_t deg = pe.minimal.degree();
    for (std::uint32_t prec = static_cast<std::uint32_t>(bits) + 64; prec <= kMaxExactPointPrec; prec *= 2) {
        std::vector<MpFloat> c;
        for (std::int64_t i = 0; i <= deg; ++i) {
            c.emplace_back(prec);
            const mpz_class ci = flint::fmpz_to_mpz(pe.minimal.coefficient(i).raw());
            mpfr_set_z(c.back().get(), ci.get_mpz_t(), MPFR_RNDN);
        }
        MpFloat t(prec), v(prec), dv(prec), step(prec), bound(prec);
        mpfr_set(t.get(), t0->mid().get(), MPFR_RNDN);
        bool settled = false;
        for (int k = 0; k < 16 + 2 * static_cast<int>(std::bit_width(prec)); ++k) {
            poll_cancel();
            mpfr_set_zero(v.get(), 1);
            mpfr_set_zero(dv.get(), 1);
            for (std::int64_t i = deg; i >= 0; --i) {
                mpfr_mul(dv.get(), dv.get(), t.get(), MPFR_RNDN);
                mpfr_add(dv.get(), dv.get(), v.get(), MPFR_RNDN);
                mpfr_mul(v.get(), v.get(), t.get(), MPFR_RNDN);
                mpfr_add(v.get(), v.get(), c[static_cast<std::size_t>(i)].get(), MPFR_RNDN);
            }
            if (mpfr_zero_p(dv.get())) break;
            mpfr_div(step.get(), v.get(), dv.get(), MPFR_RNDN);
            mpfr_sub(t.get(), t.get(), step.get(), MPFR_RNDN);
            mpfr_abs(bound.get(), t.get(), MPFR_RNDN);
            if (mpfr_cmp_ui(bound.get(), 1) < 0) mpfr_set_ui(bound.get(), 1, MPFR_RNDN);
            mpfr_mul_2si(bound.get(), bound.get(), -bits - 8, MPFR_RNDN);
            if (mpfr_zero_p(step.get()) || mpfr_cmpabs(step.get(), bound.get()) <= 0) {
                settled = true;
                break;
            }
        }
        // Rounding noise above 2^-bits: more precision.
        if (!settled) continue;
        // The coordinates, with t taken as exact: how much their
        // evaluation loses says whether `prec` was enough.
        const ball::ArbBall tb = ball::ArbBall::from_mpfr(t.get(), prec);
        std::vector<MpFloat> x;
        bool sharp = true;
        for (std::size_t k = 0; k < pe.coordinates.size(); ++k) {
            if (zero[k]) {
                x.emplace_back(64);
                continue;
            }
            const ball::ArbBall acc = poly::qpoly_eval_ball(pe.coordinates[k], tb, prec);
            sharp = sharp && sharp_enough(acc, bits);
            x.push_back(acc.mid());
        }
        if (sharp) return x;
    }
    return std::nullopt;
}

// The real points of a zero-dimensional system, read off the primitive
// element of its radical, for a run that left paths unaccounted for: a root
// of high multiplicity, which double precision resolves only to about the
// m-th root of the rounding, is a simple point of the radical, and its
// coordinates are polynomials in a real root of one square-free univariate
// polynomial, isolated exactly. A point the α-test does not certify (a
// singular root of the system) gets the balls of that exact isolation.
// Nothing past the bounds of the exact computation.
ExactPoints exact_real_points(const std::vector<GbPoly>& basis, const std::vector<GbPoly>& system, const Scaled& sc,
                              const HomotopyOpts& o) {
    auto pe = ideal::zero_dimensional_points(basis);
    if (!pe) return {};
    auto roots = poly::isolate_real_roots(pe->minimal);
    if (!roots) return {};
    const auto zeros = zero_factors(*pe);
    const NumericSystem given(system);
    std::vector<CertifiedSolution> out;
    for (const auto& root : *roots) {
        auto balls = point_at(*pe, zeros, root, kExactPointBits);
        if (!balls) return {};
        // A coordinate that is not 0 (zeros are exact balls) yet lies
        // below the normal doubles has no double.
        for (const auto& b : *balls)
            if (!b.is_exact() && std::fabs(b.mid_f64()) + b.rad_f64() < std::numeric_limits<double>::min())
                return {std::nullopt, true};
        // The point in the tracked variables, exactly, at the precision
        // it is known to.
        auto certified = [&](const std::vector<MpFloat>& x, bool refine) {
            std::vector<MpFloat> u;
            for (std::size_t j = 0; j < x.size(); ++j) {
                u.emplace_back(x[j].prec());
                mpfr_mul_2si(u.back().get(), x[j].get(), -static_cast<long>(sc.scale[j]), MPFR_RNDN);
            }
            return certify_scaled(u, sc.work, sc.scale, given, o.certify_prec_bits, 0.0, refine);
        };
        std::vector<MpFloat> mids;
        for (const auto& b : *balls) mids.push_back(b.mid());
        // The test at the point known to about double precision, then,
        // where that fails, from one known to many more bits, refined.
        auto s = certified(mids, false);
        // A coordinate past double range is no answer in doubles.
        if (!s || !std::isfinite(max_norm(s->coordinates))) return {std::nullopt, true};
        if (!s->smale_certified) {
            std::vector<bool> zero;
            for (const auto& b : *balls) zero.push_back(b.is_exact() && mpfr_zero_p(b.mid().get()));
            if (auto fine = fine_point(*pe, zero, root, kCertifyPointBits))
                if (auto t = certified(*fine, true); t && t->smale_certified) s = std::move(t);
        }
        if (!s->smale_certified) {
            s->enclosures.clear();
            for (const auto& b : *balls) s->enclosures.emplace_back(b.mid_f64(), b.rad_about_mid_f64(), o.certify_prec_bits);
        }
        out.push_back(std::move(*s));
    }
    sort_solutions(out);
    return {std::move(out)};
}

HomotopyError past_double_range() {
    return HomotopyError::out_of_range("a solution lies past the double range");
}

// The answer to a run that left paths unaccounted for. Along a curve or
// surface of solutions the paths end anywhere on it, at points where the
// Jacobian is singular that no endgame settles, so such a system is
// reported as what it is rather than as a failure of the tracker; the
// isolated solutions of any other are read off its basis when the exact
// computation stays within its bounds.
std::expected<std::vector<CertifiedSolution>, HomotopyError> unaccounted(HomotopyError e, ExactBasis& exact) {
    if (e.kind != HomotopyError::Kind::TrackerFailed && e.kind != HomotopyError::Kind::OutOfRange)
        return std::unexpected(std::move(e));
    if (!exact.polys()) return std::unexpected(std::move(e));
    if (exact.inconsistent()) return std::vector<CertifiedSolution>{};
    if (exact.not_isolated()) return std::unexpected(HomotopyError::not_isolated());
    if (const auto* pts = exact.points()) return *pts;
    if (exact.past_range()) return std::unexpected(past_double_range());
    return std::unexpected(std::move(e));
}

std::vector<MpFloat> exact_point(const RealVector& u) {
    std::vector<MpFloat> out;
    for (double v : u) out.emplace_back(v, 53);
    return out;
}

// Regular real points, one per root: two paths reach one regular root only
// through complex conjugates that polish to the same real point (the
// tracker has already tracked every crossing again), so points farther
// apart than the rounding of a regular root are distinct roots however
// close, and dedup_tol would merge some.
std::vector<RealVector> distinct_roots(const std::vector<RealVector>& pts) {
    std::vector<RealVector> kept;
    for (const auto& p : pts) {
        bool dup = false;
        for (const auto& q : kept) {
            double d = 0.0;
            for (std::size_t i = 0; i < p.size(); ++i) d = std::max(d, std::fabs(p[i] - q[i]));
            dup = dup || d <= kSameRootTol * std::max({1.0, max_norm(p), max_norm(q)});
        }
        if (!dup) kept.push_back(p);
    }
    return kept;
}

std::expected<std::vector<CertifiedSolution>, HomotopyError> finish(const std::vector<PathEnd>& ends,
                                                                    const std::vector<GbPoly>& system,
                                                                    const Scaled& sc, const HomotopyOpts& o,
                                                                    ExactBasis& exact) {
    const NumericSystem fs(sc.work), given(system);
    std::vector<RealVector> regular;
    std::vector<RealPoint> singular;
    bool singular_end = false;
    for (const auto& e : ends) {
        if (e.kind != PathEnd::Kind::Finite) continue;
        if (!e.regular) {
            singular_end = true;
            if (e.nonreal) continue;
            if (auto r = singular_real_point(e, fs, o)) singular.push_back(std::move(*r));
            continue;
        }
        auto re = real_part(e.x);
        if (!re) continue;
        // A regular root that passed the realness test is kept even when
        // the real polish cannot lower its residual further.
        auto r = newton_refine_real(fs, *re, o.newton_tol, o.max_newton_iters);
        regular.push_back(r ? std::move(*r) : std::move(*re));
    }
    // Along a curve or surface the paths end at singular points of it,
    // real or not: the curve of x² + y² + z² − 1 = x − y met at complex
    // points leaves no real end at all, and an empty list would say that
    // no real solution exists. At a multiple root double precision knows
    // the point only to about the m-th root of the rounding, and a simple
    // root beside it may end a path that joined it, or join its cluster:
    // the real points are read off the exact basis, each multiple one with
    // the balls of that exact isolation. Past the bounds of the exact
    // computation the singular points stay, uncertified.
    if (singular_end) {
        if (exact.not_isolated()) return std::unexpected(HomotopyError::not_isolated());
        if (const auto* pts = exact.points()) return *pts;
        if (exact.past_range()) return std::unexpected(past_double_range());
    }
    std::vector<CertifiedSolution> out;
    auto add = [&](const RealVector& u, double radius) -> bool {
        auto s = certify_scaled(exact_point(u), sc.work, sc.scale, given, o.certify_prec_bits, radius);
        if (!s) return false;
        out.push_back(std::move(*s));
        return true;
    };
    const std::vector<RealVector> kept = distinct_roots(regular);
    for (const auto& u : kept)
        if (!add(u, 0.0)) return std::unexpected(past_double_range());
    for (const auto& p : merge_singular(singular)) {
        // A singular point that may be a regular root is that root.
        bool near_regular = false;
        const double tol = std::max(p.resolution, kSameRootTol * std::max(1.0, max_norm(p.x)));
        for (const auto& u : kept) near_regular = near_regular || distance(u, p.x) < tol;
        if (!near_regular && !add(p.x, p.resolution)) return std::unexpected(past_double_range());
    }
    sort_solutions(out);
    return out;
}

// Every path under one γ after another, at most `attempts` of them, until
// all are accounted for: the ends of the run that accounted for them, or
// the error naming the paths still unaccounted for under the last γ. The
// paths tracked are counted in `stats` either way.
std::expected<std::vector<PathEnd>, HomotopyError> run_paths(const NumericSystem& f,
                                                             const std::vector<Family>& families,
                                                             const NumericSystem& affine_f,
                                                             const NumericSystem& leading, const HomotopyOpts& o,
                                                             std::uint64_t total_paths, int attempts, bool total_degree,
                                                             HomotopyStats& stats, ExactBasis& exact) {
    std::string stage;
    std::uint64_t missing = 0;
    bool large = false;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        PathRun run(f, families, affine_f, leading, o, gamma_for_attempt(o.gamma_angle_seed, attempt), exact,
                    total_degree ? total_paths : 0);
        run.run();
        stats.paths += run.paths();
        stats.retracked += run.retracked();
        ++stats.gammas;
        if (run.not_isolated()) return std::unexpected(HomotopyError::not_isolated());
        if (exact.settled()) return run.ends();
        // More paths at infinity than B − μ: a finite root was taken for a
        // root there.
        if (run.finite_missed()) {
            if (exact.past_range()) return std::unexpected(past_double_range());
            return std::unexpected(HomotopyError::tracker_failed(
                fmt::format("finite roots taken for roots at infinity ({} of {} paths unaccounted for)",
                            run.finite_missed(), total_paths)));
        }
        missing = run.unaccounted();
        if (missing == 0) return run.ends();
        stage = run.stage();
        large = run.large();
    }
    // A path that ended near infinity at no solution there was bound for a
    // root past what doubles resolve, or met a set of solutions at
    // infinity that the endgame cannot settle; the exact points, when they
    // can be had, tell which.
    if (large)
        return std::unexpected(HomotopyError::out_of_range(fmt::format(
            "a solution is too large for the double-precision tracker to resolve ({} of {} paths unaccounted for)",
            missing, total_paths)));
    return std::unexpected(HomotopyError::tracker_failed(
        fmt::format("{} ({} of {} paths unaccounted for)", stage, missing, total_paths)));
}

Family total_degree_family(const std::vector<std::uint32_t>& d) {
    const std::size_t n = d.size();
    std::vector<GbPoly> gh;
    for (std::size_t i = 0; i < n; ++i) {
        Monomial xi(n + 1, 0), x0(n + 1, 0);
        xi[i + 1] = d[i];
        x0[0] = d[i];
        gh.push_back(GbPoly::sub(GbPoly::monomial(xi, 1), GbPoly::monomial(x0, 1)));
    }
    return {NumericSystem(gh, n + 1), total_degree_start_points(d)};
}

// The terms of degree d_i of each f_i: F at infinity. A constant equation
// (d_i = 1 by convention) has none.
std::vector<GbPoly> leading_forms(const std::vector<GbPoly>& work, const std::vector<std::uint32_t>& d) {
    std::vector<GbPoly> out;
    for (std::size_t i = 0; i < work.size(); ++i) {
        GbPoly top = GbPoly::zero(work[i].n_vars);
        for (const auto& [e, c] : work[i].terms) {
            std::uint64_t s = 0;
            for (auto v : e) s += v;
            if (s == d[i]) top.terms.emplace(e, c);
        }
        out.push_back(std::move(top));
    }
    return out;
}

bool has_constant_term(const GbPoly& p) {
    return !p.terms.empty() && p.terms.begin()->first == Monomial(p.terms.begin()->first.size(), 0);
}

// Every coefficient of the scaled system as a double: one that underflows
// to 0 (or to a subnormal) leaves the double system a different system,
// whose roots may lie past double range (x² − 10^100000 is x²·0 − 1).
std::optional<HomotopyError> range_error(const std::vector<GbPoly>& work) {
    for (std::size_t i = 0; i < work.size(); ++i)
        for (const auto& [e, c] : work[i].terms)
            if (!(std::fabs(coefficient_f64(c)) >= std::numeric_limits<double>::min()))
                return HomotopyError::out_of_range(
                    fmt::format("the coefficients of equation {} span more than the double range", i + 1));
    return std::nullopt;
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
        if (!p) return std::unexpected(HomotopyError::from_solver(equation_error(e, vars, std::move(p.error()), pool)));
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
    // An equation that is identically zero is no equation: the others
    // leave the solutions a positive-dimensional set (or none), and the
    // homotopy degenerates along every path.
    for (const auto& p : system)
        if (p.is_zero()) return std::unexpected(HomotopyError::from_solver(SolverError::equation_count_mismatch()));
    // An equation and its square-free part vanish at the same points, and
    // a repeated factor makes every root on it multiple: (x − 1)^10 puts
    // ten paths on a root that double precision resolves only to about
    // 0.03, where x − 1 gives one path to a regular root. The paths follow
    // the square-free parts; residuals are reported on the given equations.
    std::vector<GbPoly> reduced;
    for (const auto& p : system) reduced.push_back(ideal::square_free_part(p));
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t budget = std::min(o.max_bezout_paths, kMaxHomotopyPaths);
    std::vector<std::uint32_t> d;
    std::uint64_t b = 1;
    for (const auto& p : reduced) {
        const std::uint64_t di = std::max<std::uint64_t>(1, p.total_degree());
        if (b > kMax / di) return std::unexpected(HomotopyError::bezout_budget_exceeded(kMax));
        b *= di;
        // A degree past 32 bits makes B exceed every path count that can
        // be tracked; it is refused as the budget it is.
        if (di > std::numeric_limits<std::uint32_t>::max()) {
            if (b > budget) return std::unexpected(HomotopyError::bezout_budget_exceeded(b));
            return std::unexpected(HomotopyError::bezout_budget_exceeded(kMax));
        }
        d.push_back(static_cast<std::uint32_t>(di));
    }
    // Tracked in variables scaled to the size of the solutions, every
    // tolerance below is relative to that size: a root near 10^-7 is no
    // more merged with another, or taken for one at infinity, than a root
    // near 1.
    Scaled sc{{}, variable_scaling(reduced)};
    for (const auto& p : reduced) sc.work.push_back(scaled(scale_variables(p, sc.scale)));
    const std::vector<GbPoly>& work = sc.work;

    std::vector<GbPoly> fh;
    for (std::size_t i = 0; i < n; ++i) fh.push_back(homogenize(work[i], d[i], n));
    const NumericSystem f(fh, n + 1), affine_f(work), leading(leading_forms(work, d));
    ExactBasis exact(system, reduced, sc, o);
    stats = {};
    auto finite_count = [&](const std::vector<PathEnd>& ends) {
        std::vector<ComplexVector> finite;
        for (const auto& e : ends)
            if (e.kind == PathEnd::Kind::Finite) finite.push_back(e.x);
        return static_cast<std::uint64_t>(distinct_count(finite, o.dedup_tol));
    };

    // The mixed volume counts the roots in the torus only; with a constant
    // term in both equations it counts every isolated root.
    if (prefer_polyhedral_start(work) && has_constant_term(work[0]) && has_constant_term(work[1])) {
        const std::uint64_t mv = mixed_volume_2d(work).value_or(b);
        if (mv > budget) return std::unexpected(HomotopyError::bezout_budget_exceeded(mv));
        if (auto e = range_error(work)) return std::unexpected(std::move(*e));
        std::vector<Family> cells;
        for (const auto& cell : polyhedral_start_system(work[0], work[1])) {
            std::vector<GbPoly> gh;
            for (std::size_t i = 0; i < n; ++i) gh.push_back(homogenize(cell.start_system[i], d[i], n));
            cells.push_back({NumericSystem(gh, n + 1), cell.start_solutions});
        }
        // The cells' paths need not reach distinct endpoints (they may meet
        // however finely they are tracked), so the cells get one γ, and a
        // run that leaves paths unaccounted for or finds fewer than the
        // mixed volume of distinct finite endpoints has missed roots: the
        // total-degree start follows.
        auto run = run_paths(f, cells, affine_f, leading, o, mv, 1, false, stats, exact);
        if (!run && run.error().kind == HomotopyError::Kind::NotIsolated) return std::unexpected(std::move(run.error()));
        if (const auto* pts = exact.settled()) return *pts;
        if (run) {
            const std::uint64_t found = finite_count(*run);
            if (found >= mv) {
                stats.finite_endpoints = found;
                stats.polyhedral = true;
                return finish(*run, system, sc, o, exact);
            }
        }
        if (b > budget)
            return unaccounted(HomotopyError::tracker_failed("polyhedral start"), exact);
    } else if (b > budget) {
        return std::unexpected(HomotopyError::bezout_budget_exceeded(b));
    }
    if (auto e = range_error(work)) return std::unexpected(std::move(*e));
    auto run = run_paths(f, {total_degree_family(d)}, affine_f, leading, o, b, kGammaAttempts, true, stats, exact);
    if (const auto* pts = exact.settled()) return *pts;
    if (!run) return unaccounted(std::move(run.error()), exact);
    stats.finite_endpoints = finite_count(*run);
    return finish(*run, system, sc, o, exact);
}

}  // namespace quenlith::solver
