/*
 * Finds antiderivatives of b·√P, for P a cubic or quartic with rational coefficients, in terms of
 * the elliptic integrals F, E and Π. P is factored into exact roots, and the root pattern picks a
 * reduction of 1/√P to scale·F(amplitude, m). When b·P is constant, that reduction is the answer
 * up to a factor; otherwise it supplies terms of an ansatz whose coefficients are fitted in
 * doubles and snapped to fractions. A candidate is returned after its derivative agrees with the
 * integrand at sample points, first in doubles, then in ball arithmetic.
 */
#include "integrate/algebraic/elliptic_output.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "ball/ball_env.hpp"
#include "eval/walk.hpp"
#include "integrate/expr_tests.hpp"
#include "integrate/algebraic/walk.hpp"
#include "integrate/risch/derivative.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/unipoly.hpp"
#include "simplify/engine.hpp"

namespace quenlith::integrate::algebraic {

using kernel::ExprId;
using kernel::Head;
using kernel::ExprPool;

namespace {

// The ball check runs at this precision and asks diff(F) − f to vanish to
// this many bits relative to |f| + 1: double-precision agreement of a form
// with a wrong constant in it cannot pass.
inline constexpr std::uint32_t kBallCheckBits = 200;
// The working precision exceeds this tolerance by 50 bits, which leaves room for the rounding that
// evaluating a long derivative piles up.
inline constexpr int kBallCheckToleranceBits = 150;

// A fitted coefficient is a fraction with a denominator up to this bound or
// the fit is refused.
inline constexpr int kMaxSnapDenominator = 60;

// The points lie on both sides of zero because P may be positive on a bounded interval or outside
// one. The checks skip points they cannot use and need three that remain. The order matters to
// elliptic_firstkind_output, which leaves out the last entry in its double check.
const std::vector<double> kCheckAbscissae = {-3.5, -2.7, -1.6, -0.9, -0.4, 0.15, 0.3, 0.55, 0.7,
                                             0.9,  1.1,  1.4,  1.9,  2.6,  3.4,  4.7,  5.3};

// Coefficients run from the constant term up, and an empty vector evaluates to 0. For {1, 0, 2} at
// t = 3 the value goes 2, 6, 19.
double horner(const std::vector<double>& c, double t) {
    double v = 0.0;
    for (std::size_t i = c.size(); i-- > 0;) v = v * t + c[i];
    return v;
}

std::vector<double> to_doubles(const QPoly& p) {
    std::vector<double> out;
    out.reserve(p.size());
    for (const auto& c : p) out.push_back(c.get_d());
    return out;
}

// The Radicals mode of F64Policy::func admits these four heads, exponential and logarithm
// included; the other mode adds kTrig.
constexpr kernel::HeadSet kRadicals{Head::Exp, Head::Log, Head::Sqrt, Head::Cbrt};
constexpr kernel::HeadSet kTrig{Head::Sin,  Head::Cos,  Head::Tan,
                                Head::Asin, Head::Acos, Head::Atan};

// Policy through which eval::Walk computes in doubles, with at most one variable bound to a value.
// Results may be NaN or infinite, for instance a fractional power of a negative number, so callers
// test for a finite value as well as for a present one.
struct F64Policy {
    using Value = double;
    static constexpr bool kPredicateValues = false;
    static constexpr bool kRestrictOperands = false;

    const ExprPool& pool;
    std::optional<ExprId> var;
    double value;
    EvalFunctions functions;

    const kernel::ExprData* node(ExprId id) { return &pool.node(id); }
    std::optional<double> leaf(ExprId id, const kernel::ExprData& d) {
        if (var && id == *var) return value;
        if (const auto* i = std::get_if<kernel::Integer>(&d)) return i->value.get_d();
        if (const auto* r = std::get_if<kernel::Rational>(&d)) return r->value.get_d();
        return std::nullopt;
    }
    double add_zero() { return 0.0; }
    double add(double a, double b) { return a + b; }
    double mul_one() { return 1.0; }
    double mul(double a, double b) { return a * b; }
    std::optional<double> pow(double b, double e, const kernel::ExprData&) { return std::pow(b, e); }
    kernel::Head head(ExprId id) { return pool.head(id); }
    std::optional<double> func(kernel::Head h, const std::string&, std::vector<double>& args) {
        // EllipticF, EllipticE and EllipticPi take two or three arguments and so have no value
        // here. The numeric checks therefore work on derivatives, where those functions have
        // turned into radicals and trigonometric functions of the amplitude.
        if (args.size() != 1) return std::nullopt;
        if (!(functions == EvalFunctions::Radicals ? kRadicals : kRadicals | kTrig).contains(h)) return std::nullopt;
        return kernel::real_value(h, args[0]);
    }
    kernel::Truth compare(kernel::PredicateKind, const double&, const double&) { return std::nullopt; }
    double truth_value(bool t) { return t ? 1.0 : 0.0; }
    std::optional<kernel::Truth> shortcut(ExprId) { return std::nullopt; }
};

}  // namespace

// --- numeric helpers ------------------------------------------------------------------

namespace {

// Durand–Kerner sweeps from the given start points of a monic c.
std::vector<std::complex<double>> durand_kerner(const std::vector<double>& c, std::vector<std::complex<double>> z) {
    // A sweep moves z[k] by c(z[k]) over the product of its differences from the other points, so
    // the start points must be distinct and c must have leading coefficient 1. After 500 sweeps
    // the current points are returned as they stand.
    const std::size_t n = z.size();
    for (int sweep = 0; sweep < 500; ++sweep) {
        double largest = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            std::complex<double> v(0.0, 0.0);
            for (std::size_t i = c.size(); i-- > 0;) v = v * z[k] + c[i];
            std::complex<double> den(1.0, 0.0);
            for (std::size_t l = 0; l < n; ++l)
                if (l != k) den *= z[k] - z[l];
            const std::complex<double> corr = v / den;
            // Updated in place: the points after k in the same sweep already use the new value.
            z[k] -= corr;
            const double m = std::abs(corr);
            if (m > largest) largest = m;
        }
        // A NaN correction fails the test m > largest and leaves largest unchanged, so leaving the
        // loop does not show convergence; poly_roots_f64 tests the points with all_finite.
        if (largest < 1e-14 || !std::isfinite(largest)) break;
    }
    return z;
}

bool all_finite(const std::vector<std::complex<double>>& z) {
    return std::all_of(z.begin(), z.end(), [](const auto& w) { return std::isfinite(w.real()) && std::isfinite(w.imag()); });
}

}  // namespace

// Takes coefficients from the constant term up, with a nonzero last one because it divides by it.
// A constant gives an empty list; an empty input, or iterations that leave the range of doubles
// from both sets of start points, gives nullopt.
std::optional<std::vector<std::complex<double>>> poly_roots_f64(const std::vector<double>& coeffs) {
    if (coeffs.empty()) return std::nullopt;
    const std::size_t n = coeffs.size() - 1;
    if (n == 0) return std::vector<std::complex<double>>{};
    std::vector<double> c(coeffs);
    const double lead = c.back();
    for (double& v : c) v /= lead;
    std::vector<std::complex<double>> z(n);
    // Powers of a non-real number of modulus √0.97, about 0.985, give distinct start points close
    // to the unit circle.
    const std::complex<double> seed(0.4, 0.9);
    std::complex<double> acc(1.0, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        z[j] = acc;
        acc *= seed;
    }
    z = durand_kerner(c, std::move(z));
    if (all_finite(z)) return z;
    // Start points near the unit circle can throw the iteration past the
    // range of doubles when the roots lie far from it (a degree-24 RootSum
    // of roots near 2.6): start again on a circle of Fujiwara's bound,
    // which holds every root.
    double radius = 0.0;
    // For x² − 100 the constant term gives √(100/2) ≈ 7.07, doubled below to 14.1, which encloses
    // the roots ±10.
    for (std::size_t i = 0; i < n; ++i)
        if (c[i] != 0.0)
            radius = std::max(radius, std::pow(std::fabs(c[i]) / (i == 0 ? 2.0 : 1.0), 1.0 / static_cast<double>(n - i)));
    radius *= 2.0;
    // The radius is zero when the lower coefficients all vanish, and then the new start points
    // would coincide.
    if (!(radius > 0.0) || !std::isfinite(radius)) return std::nullopt;
    for (std::size_t j = 0; j < n; ++j)
        z[j] = std::polar(radius, 0.4 + 2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n));
    z = durand_kerner(c, std::move(z));
    if (all_finite(z)) return z;
    return std::nullopt;
}

// Splits numeric roots into reals and conjugate pairs stored as real part and positive imaginary
// part: 1 + 2i and 1 − 2i become the pair (1, 2). A non-real root with no partner within 1e-5 is
// left out, so the counts can fall short of the input size.
RootSplit classify_roots(const std::vector<std::complex<double>>& roots) {
    RootSplit out;
    std::vector<bool> taken(roots.size(), false);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (taken[i]) continue;
        if (std::fabs(roots[i].imag()) < 1e-7) {
            out.reals.push_back(roots[i].real());
            taken[i] = true;
            continue;
        }
        std::size_t best = roots.size();
        double best_d = std::numeric_limits<double>::infinity();
        for (std::size_t j = i + 1; j < roots.size(); ++j) {
            if (taken[j]) continue;
            // Distance from roots[j] to the conjugate of roots[i]: the imaginary parts are added
            // because they cancel in a true pair.
            const double d = std::fabs(roots[j].real() - roots[i].real()) + std::fabs(roots[j].imag() + roots[i].imag());
            if (d < best_d) {
                best_d = d;
                best = j;
            }
        }
        if (best < roots.size() && best_d < 1e-5) {
            out.pairs.emplace_back(roots[best].real(), std::fabs(roots[best].imag()));
            taken[i] = taken[best] = true;
        }
    }
    return out;
}

std::optional<double> eval_f64_with(ExprId e, std::optional<ExprId> x, double value, const ExprPool& pool,
                                    EvalFunctions functions) {
    F64Policy p{pool, x, value, functions};
    eval::Walk<F64Policy> w(p);
    return w.value(e);
}

// With no variable bound and trigonometric heads refused, this serves constants built from
// arithmetic, powers, exp, log and roots.
std::optional<double> eval_const_f64(ExprId e, const ExprPool& pool) {
    return eval_f64_with(e, std::nullopt, 0.0, pool, EvalFunctions::Radicals);
}

// Trigonometric heads are allowed because derivatives of elliptic terms can contain sines and
// cosines of an asin, acos or atan amplitude.
std::optional<double> eval_point_f64(ExprId e, ExprId x, double value, const ExprPool& pool) {
    return eval_f64_with(e, x, value, pool, EvalFunctions::Elementary);
}

// The conversion does not look for a simple fraction: 0.1 comes back as
// 3602879701896397/36028797018963968, not 1/10. Infinities and NaN have no rational value and are
// refused.
std::optional<ExprId> f64_to_expr(double value, const ExprPool& pool) {
    if (!std::isfinite(value)) return std::nullopt;
    mpq_class q(value);  // exact: a double is a dyadic rational
    q.canonicalize();
    return pool.number(q);
}

// --- exact numbers ------------------------------------------------------------------------

ExactNum ExactArith::num(const mpq_class& q) const { return {pool_.number(q), q.get_d(), q}; }

// An ExactNum carries an expression, its double value, the rational value if known and, for some
// irrationals, the rational value of the square. Rational operands combine exactly, and a zero
// returns the other operand untouched, which keeps its square. Otherwise the sum records neither a
// rational value nor a square.
ExactNum ExactArith::add(const ExactNum& a, const ExactNum& b) const {
    if (a.rational && b.rational) return num(*a.rational + *b.rational);
    if (a.rational && *a.rational == 0) return b;
    if (b.rational && *b.rational == 0) return a;
    return {pool_.add({a.expr, b.expr}), a.approx + b.approx, std::nullopt};
}

ExactNum ExactArith::neg(const ExactNum& a) const {
    if (a.rational) return num(-*a.rational);
    return {pool_.mul({pool_.integer(-1), a.expr}), -a.approx, std::nullopt, a.square};
}

ExactNum ExactArith::sub(const ExactNum& a, const ExactNum& b) const {
    // Identical expression ids cancel to an exact zero. Without this, √2 − √2 would be a sum with
    // no rational value, and later tests for a rational zero would miss it.
    if (a.expr == b.expr) return num(0);
    return add(a, neg(b));
}

ExactNum ExactArith::mul(const ExactNum& a, const ExactNum& b) const {
    if (a.rational && b.rational) return num(*a.rational * *b.rational);
    if ((a.rational && *a.rational == 0) || (b.rational && *b.rational == 0)) return num(0);
    if (a.rational && *a.rational == 1) return b;
    if (b.rational && *b.rational == 1) return a;
    // A value times itself uses the stored square, so √2·√2 becomes the rational 2 and later steps
    // can stay exact.
    if (a.expr == b.expr && a.square) return num(*a.square);
    std::optional<mpq_class> square;
    // The square of 3·√2 is kept as 9·2 = 18. Two irrational factors leave the square unset.
    if (a.rational && b.square) square = *a.rational * *a.rational * *b.square;
    if (b.rational && a.square) square = *b.rational * *b.rational * *a.square;
    return {pool_.mul({a.expr, b.expr}), a.approx * b.approx, std::nullopt, square};
}

std::optional<ExactNum> ExactArith::div(const ExactNum& a, const ExactNum& b) const {
    if (b.rational) {
        if (*b.rational == 0) return std::nullopt;
        if (a.rational) return num(*a.rational / *b.rational);
    }
    // An irrational divisor is never zero, but one this small is a sign of
    // a degenerate configuration the forms do not cover.
    if (!(std::fabs(b.approx) > 1e-300)) return std::nullopt;
    // √2/3 keeps the square 2/9; dividing by an irrational leaves the square unset.
    std::optional<mpq_class> square;
    if (b.rational && a.square) square = *a.square / (*b.rational * *b.rational);
    return ExactNum{pool_.mul({a.expr, pool_.pow(b.expr, pool_.integer(-1))}), a.approx / b.approx, std::nullopt,
                    square};
}

// Perfect squares in numerator and denominator give a rational, as 4/9 gives 2/3. For other
// rationals the radicand is remembered as the square, so that mul can undo the root. Negative
// rationals are refused, and an irrational argument is judged by its double value, which must be
// positive.
std::optional<ExactNum> ExactArith::sqrt(const ExactNum& a) const {
    if (a.rational) {
        if (*a.rational < 0) return std::nullopt;
        // The integer square root rounds down, so multiplying back tells whether it is exact: 8
        // gives 2, and 2·2 is not 8.
        const mpz_class n = ::sqrt(a.rational->get_num()), d = ::sqrt(a.rational->get_den());
        if (n * n == a.rational->get_num() && d * d == a.rational->get_den()) {
            mpq_class r(n, d);
            r.canonicalize();
            return num(r);
        }
    } else if (!(a.approx > 0)) {
        return std::nullopt;
    }
    return ExactNum{pool_.pow(a.expr, pool_.rational(1, 2)), std::sqrt(a.approx), std::nullopt, a.rational};
}

// The roots come from factoring over the integers, so there is an answer when the factors have
// degree one or two and occur once; a repeated factor or an irreducible cubic gives nullopt. The
// reals follow the order of the factors, so callers that need them by size must sort.
std::optional<ExactRoots> exact_roots(const QPoly& p_in, const ExprPool& pool) {
    const QPoly p = poly::qpoly_trim(p_in);
    if (p.size() < 2) return std::nullopt;
    const std::vector<mpz_class> ints = poly::qpoly_integer_multiple(p);
    poly::UniPoly u(flint::FlintPoly::from_integers(ints), pool.bound_symbol(kernel::Domain::Real, {}));
    auto f = u.factor_z();
    if (!f) return std::nullopt;
    ExactArith ar(pool);
    ExactRoots out;
    for (const auto& [g, k] : f->factors) {
        if (k != 1) return std::nullopt;
        const auto c = g.integer_coefficients();
        if (c.size() == 2) {
            mpq_class r(-c[0], c[1]);
            r.canonicalize();
            out.reals.push_back(ar.num(r));
        } else if (c.size() == 3) {
            // x² − 2x + 5 has discriminant 4 − 20 = −16, centre 1 and half-width 4/2 = 2, so it is
            // stored as the pair (1, 2) for 1 ± 2i. x² − 2 has discriminant 8 and gives the two
            // reals ±√8/2.
            const mpz_class disc = c[1] * c[1] - 4 * c[2] * c[0];
            mpq_class mid(-c[1], 2 * c[2]);
            mid.canonicalize();
            mpq_class inv2a(1, 2 * c[2]);
            inv2a.canonicalize();
            // The factor is irreducible, so √|disc| is irrational.
            const mpz_class absd = disc < 0 ? mpz_class(-disc) : disc;
            const ExactNum root = *ar.sqrt(ar.num(mpq_class(absd)));
            const ExactNum w = ar.mul(ar.num(inv2a), root);
            const ExactNum m = ar.num(mid);
            if (disc > 0) {
                out.reals.push_back(ar.add(m, w));
                out.reals.push_back(ar.sub(m, w));
            } else {
                // The imaginary part is stored positive whatever the sign of the leading
                // coefficient; complex_pairs_form refuses a pair without that.
                out.pairs.emplace_back(m, w.approx < 0 ? ar.neg(w) : w);
            }
        } else {
            return std::nullopt;
        }
    }
    return out;
}

namespace {

// Horner's rule over exact numbers.
ExactNum eval_exact(const QPoly& p, const ExactNum& t, const ExactArith& ar) {
    ExactNum v = ar.num(0);
    for (std::size_t i = p.size(); i-- > 0;) v = ar.add(ar.mul(v, t), ar.num(p[i]));
    return v;
}

using simplify::simplified;

// x − a as an Add of x and −a.
ExprId x_minus(ExprId x, const ExactNum& a, const ExactArith& ar) {
    const ExprId na = ar.neg(a).expr;
    return ar.pool().add({std::min(x, na), std::max(x, na)});
}

ExprId inv(ExprId e, const ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }

// w(t) = (α·t + β)/(γ·t + δ) at an exact t.
std::optional<ExactNum> mobius_at(const FirstKindForm& f, const ExactNum& t, const ExactArith& ar) {
    // When γ·t + δ is exactly zero the quotient does not exist and the result is nullopt, on which
    // elliptic_higherkind_output gives that pole no Π term.
    return ar.div(ar.add(ar.mul(f.alpha, t), f.beta), ar.add(ar.mul(f.gamma, t), f.delta));
}

// sin² of the amplitude as a function of w.
std::optional<ExactNum> sin2_of(const FirstKindForm& f, const ExactNum& w, const ExactArith& ar) {
    // With w = 1/2 the acos amplitude gives 1 − 1/4 = 3/4 and the atan amplitude gives (1/4)/(5/4)
    // = 1/5.
    switch (f.kind) {
        case AmplitudeKind::AsinSqrt: return w;
        case AmplitudeKind::Acos: return ar.sub(ar.num(1), ar.mul(w, w));
        case AmplitudeKind::Atan: return ar.div(ar.mul(w, w), ar.add(ar.num(1), ar.mul(w, w)));
    }
    return std::nullopt;
}

// Expects the roots in descending order. The substitution sin² = (e0 − e2)/(x − e2) takes x from
// e0 to infinity onto amplitudes from π/2 down to 0, hence the negative scale. Roots 1, 0, −1 with
// j = 1 give m = 1/2, w = 2/(x + 1) and scale −2/√2.
std::optional<FirstKindForm> cubic_three_real(const std::vector<ExactNum>& e, const ExactNum& j, ExprId x,
                                              const ExactArith& ar) {
    const auto& pool = ar.pool();
    const ExactNum d13 = ar.sub(e[0], e[2]);
    if (!(d13.approx > 0)) return std::nullopt;
    auto r13 = ar.sqrt(d13);
    auto m = ar.div(ar.sub(e[1], e[2]), d13);
    if (!r13 || !m) return std::nullopt;
    auto scale = ar.div(ar.mul(j, ar.num(-2)), *r13);
    if (!scale) return std::nullopt;
    const ExprId w = pool.mul({d13.expr, inv(x_minus(x, e[2], ar), pool)});
    const ExprId amp = pool.func(Head::Asin, {pool.func(Head::Sqrt, {w})});
    // The last four entries state w again as (0·x + d13)/(1·x − e2). They must describe the same
    // map as the amplitude, because mobius_at computes the characteristics of Π from them.
    return FirstKindForm{*scale, *m, amp, AmplitudeKind::AsinSqrt, ar.num(0), d13, ar.num(1), ar.neg(e[2])};
}

// rho is the distance from the real root r to p + i·q. The cosine of the amplitude, (rho − (x −
// r))/(rho + (x − r)), is 1 at x = r and falls towards −1, so the amplitude grows from 0 towards
// π. For x³ + x, with r = p = 0 and q = 1, this gives rho = 1, m = 1/2 and the cosine (1 − x)/(1 +
// x).
std::optional<FirstKindForm> cubic_one_real(const ExactNum& r, const ExactNum& p, const ExactNum& q,
                                            const ExactNum& j, ExprId x, const ExactArith& ar) {
    const auto& pool = ar.pool();
    const ExactNum rp = ar.sub(r, p);
    const ExactNum rho2 = ar.add(ar.mul(q, q), ar.mul(rp, rp));
    auto rho = ar.sqrt(rho2);
    if (!rho) return std::nullopt;
    auto sr = ar.sqrt(*rho);
    if (!sr) return std::nullopt;
    auto scale = ar.div(j, *sr);
    auto m = ar.div(ar.add(ar.sub(p, r), *rho), ar.mul(ar.num(2), *rho));
    if (!scale || !m) return std::nullopt;
    const ExprId xr = x_minus(x, r, ar);
    const ExprId top = pool.add({rho->expr, pool.mul({pool.integer(-1), xr})});
    const ExprId bottom = pool.add({rho->expr, xr});
    const ExprId amp = pool.func(Head::Acos, {pool.mul({top, inv(bottom, pool)})});
    return FirstKindForm{*scale, *m, amp, AmplitudeKind::Acos, ar.num(-1), ar.add(*rho, r), ar.num(1),
                         ar.sub(*rho, r)};
}

// Expects descending roots. w is 0 at r[2] and 1 at r[1], so the amplitude is real between the two
// middle roots. Roots 2, 1, −1, −2 with j = 1 give w = 3(x + 1)/(2(x + 2)), m = (2·4)/(3·3) = 8/9
// and scale 2/3.
std::optional<FirstKindForm> four_real_roots_form(const std::vector<ExactNum>& r, const ExactNum& j, ExprId x,
                                                  const ExactArith& ar) {
    const auto& pool = ar.pool();
    const ExactNum r12 = ar.sub(r[1], r[2]), r02 = ar.sub(r[0], r[2]), r13 = ar.sub(r[1], r[3]),
                   r03 = ar.sub(r[0], r[3]);
    if (!(r12.approx > 0) || !(r02.approx > 0) || !(r13.approx > 0)) return std::nullopt;
    const ExprId u = pool.mul({r13.expr, x_minus(x, r[2], ar)});
    const ExprId v = pool.mul({r12.expr, x_minus(x, r[3], ar)});
    const ExprId amp = pool.func(Head::Asin, {pool.func(Head::Sqrt, {pool.mul({u, inv(v, pool)})})});
    auto root = ar.sqrt(ar.mul(r02, r13));
    if (!root) return std::nullopt;
    auto scale = ar.div(ar.mul(j, ar.num(2)), *root);
    auto m = ar.div(ar.mul(r12, r03), ar.mul(r02, r13));
    if (!scale || !m) return std::nullopt;
    return FirstKindForm{*scale, *m, amp, AmplitudeKind::AsinSqrt, r13, ar.neg(ar.mul(r13, r[2])), r12,
                         ar.neg(ar.mul(r12, r[3]))};
}

// A quartic lead·(x − a)(x − b)((x − p)² + q²), a > b, with ra, rb the
// distances from a and b to p + i·q. For lead < 0 the radicand is positive
// between the roots and the amplitude runs from 0 at b to π at a; for
// lead > 0 it is positive outside them and the amplitude is the one that
// grows with x on both sides. Both quotients are divided through by rb so
// that equal distances give rational coefficients.
std::optional<FirstKindForm> two_real_roots_pair_form(const ExactNum& a, const ExactNum& b,
                                                      const std::pair<ExactNum, ExactNum>& pair, const mpq_class& lead,
                                                      const ExactNum& j, ExprId x, const ExactArith& ar) {
    const auto& pool = ar.pool();
    const ExactNum &p = pair.first, &q = pair.second;
    // For x⁴ − 1 we have a = 1, b = −1, p = 0, q = 1: both squared distances are 2, rho is 1, the
    // scale is 1/√2, m = (4 + 4 − 4)/8 = 1/2 and w = 2/(2x) = 1/x. For 1 − x⁴ the same m results,
    // with w = −x.
    const ExactNum ap = ar.sub(a, p), bp = ar.sub(b, p), ab = ar.sub(a, b);
    const ExactNum ra2 = ar.add(ar.mul(ap, ap), ar.mul(q, q)), rb2 = ar.add(ar.mul(bp, bp), ar.mul(q, q));
    if (!(ab.approx > 0) || !(ra2.approx > 0) || !(rb2.approx > 0)) return std::nullopt;
    auto rab = ar.sqrt(ar.mul(ra2, rb2));
    // Taking one root of the quotient, not a quotient of two roots, turns equal rational squared
    // distances into a rho of exactly 1.
    auto ratio = ar.div(ra2, rb2);
    if (!rab || !ratio) return std::nullopt;
    auto rho = ar.sqrt(*ratio);
    auto root = ar.sqrt(*rab);
    if (!rho || !root) return std::nullopt;
    auto scale = ar.div(j, *root);
    // (ra ± rb)² − (a − b)² over 4·ra·rb, with (ra ± rb)² = ra² + rb² ± 2·ra·rb.
    const ExactNum two_rab = ar.mul(ar.num(2), *rab), ab2 = ar.mul(ab, ab), sum2 = ar.add(ra2, rb2);
    // The two choices add up to 4·ra·rb, so the values of m for the two signs of lead add up to 1.
    const ExactNum top_m = lead > 0 ? ar.sub(ar.add(sum2, two_rab), ab2) : ar.sub(ab2, ar.sub(sum2, two_rab));
    auto m = ar.div(top_m, ar.mul(ar.num(4), *rab));
    if (!scale || !m || !(m->approx > 0 && m->approx < 1)) return std::nullopt;
    const ExactNum one = ar.num(1);
    // w = (α·x + β)/(γ·x + δ): for lead > 0 ((x − b)·ρ − (x − a))/((x − b)·ρ + (x − a)),
    // for lead < 0 ((a − x) − (x − b)·ρ)/((a − x) + (x − b)·ρ).
    const ExactNum brho = ar.mul(b, *rho);
    ExactNum alpha = ar.sub(*rho, one), beta = ar.sub(a, brho), gamma = ar.add(*rho, one),
             delta = ar.neg(ar.add(a, brho));
    if (lead < 0) {
        alpha = ar.neg(ar.add(*rho, one));
        beta = ar.add(a, brho);
        gamma = ar.sub(*rho, one);
        delta = ar.sub(a, brho);
    }
    // Simplified because coefficients can be exactly zero, as alpha and delta are for x⁴ − 1.
    auto affine = [&](const ExactNum& c1, const ExactNum& c0) {
        return simplified(pool.add({pool.mul({c1.expr, x}), c0.expr}), pool);
    };
    const ExprId amp = pool.func(Head::Acos, {pool.mul({affine(alpha, beta), inv(affine(gamma, delta), pool)})});
    return FirstKindForm{*scale, *m, amp, AmplitudeKind::Acos, alpha, beta, gamma, delta};
}

// A real Möbius map t and l in (0, 1) with scale·F(atan t, 1 − l²)′ = ±1/√P,
// for a quartic with the two conjugate pairs p1 ± i·e, p2 ± i·f.
std::optional<FirstKindForm> complex_pairs_form(const std::pair<ExactNum, ExactNum>& pair1,
                                                const std::pair<ExactNum, ExactNum>& pair2, const mpq_class& lead,
                                                ExprId x, const ExactArith& ar) {
    const auto& pool = ar.pool();
    // With t = (w·x + a0)/(b1·x + b0), the coefficients sought make numerator² + denominator²
    // equal to (x − p1)² + e², and l²·numerator² + denominator² equal to H·((x − p2)² + f²), where
    // H is big_h. Then 1 + t² and 1 + l²·t² supply the two quadratic factors of P.
    const ExactNum &p1 = pair1.first, &e = pair1.second, &p2 = pair2.first, &f = pair2.second;
    if (!(e.approx > 0) || !(f.approx > 0) || lead == 0) return std::nullopt;
    const ExactNum g = ar.mul(e, f);
    if (g.approx < 1e-30) return std::nullopt;
    const ExactNum dp = ar.sub(p1, p2);
    // s_ is at least e² + f², which is at least 2·e·f, so the exact delta is not negative and the
    // test on it below concerns rounding.
    const ExactNum s_ = ar.add(ar.mul(dp, dp), ar.add(ar.mul(f, f), ar.mul(e, e)));
    const ExactNum delta = ar.sub(ar.mul(s_, s_), ar.mul(ar.num(4), ar.mul(g, g)));
    if (delta.approx < 0) return std::nullopt;
    auto h = ar.sqrt(delta);
    if (!h) return std::nullopt;
    // l is the smaller root of g·l² − s_·l + g = 0, whose roots multiply to 1, so it cannot exceed
    // 1. The pairs ±i and ±2i give g = 2, s_ = 5, delta = 9 and l = (5 − 3)/4 = 1/2, hence m = 1 −
    // 1/4 = 3/4.
    auto l = ar.div(ar.sub(s_, *h), ar.mul(ar.num(2), g));
    if (!l || !std::isfinite(l->approx) || !(l->approx > 0)) return std::nullopt;
    const ExactNum l2 = ar.mul(*l, *l);
    const ExactNum u = ar.sub(ar.num(1), l2);
    if (!(u.approx > 0 && u.approx < 1) || std::fabs(l2.approx - 1) < 1e-15) return std::nullopt;
    auto le_f = ar.div(ar.mul(*l, e), f);
    if (!le_f) return std::nullopt;
    // In the same example, with e = 1 and f = 2, w² = (1/4 − 1)/(1/4 − 1) = 1. So s = 0, H = 1/4,
    // the scale is √(1/4) = 1/2 for lead 1, and the amplitude is atan(x).
    auto w2 = ar.div(ar.sub(*le_f, ar.num(1)), ar.sub(l2, ar.num(1)));
    // w² and 1 − w² are squared below: exactly, they must not be negative.
    if (!w2 || !(w2->approx >= 0 && w2->approx <= 1)) return std::nullopt;
    auto w = w2->rational && *w2->rational == 0 ? std::optional<ExactNum>(ar.num(0)) : ar.sqrt(*w2);
    const ExactNum one_w2 = ar.sub(ar.num(1), *w2);
    auto s = one_w2.rational && *one_w2.rational == 0 ? std::optional<ExactNum>(ar.num(0)) : ar.sqrt(one_w2);
    if (!w || !s) return std::nullopt;
    const ExactNum big_h = ar.add(ar.mul(l2, *w2), one_w2);
    // r = (s² + w²)·H/(lead·e²) with s² + w² = 1.
    auto r = ar.div(big_h, ar.mul(ar.num(lead), ar.mul(e, e)));
    // H and e² are positive, so this refuses a negative lead, for which a quartic without real
    // roots is negative on the whole line.
    if (!r || !std::isfinite(r->approx) || !(r->approx > 0)) return std::nullopt;
    const double tau = (std::fabs(big_h.approx) + 1) * 1e-7;
    const ExactNum ps = ar.mul(p1, *s), pw = ar.mul(p1, *w), ew = ar.mul(e, *w), es = ar.mul(e, *s);
    struct Trial {
        ExactNum b1, b0, a0, target;
    };
    // The four sign choices keep numerator² + denominator² equal to (x − p1)² + e² and give the
    // determinant w·b0 − b1·a0 the value e or −e. The linear coefficient of the second quadratic,
    // which must equal −p2·H, decides between them.
    const std::vector<Trial> trials = {
        {*s, ar.sub(ew, ps), ar.sub(ar.neg(pw), es), e},
        {*s, ar.sub(ar.neg(ew), ps), ar.add(ar.neg(pw), es), ar.neg(e)},
        {ar.neg(*s), ar.add(ew, ps), ar.add(ar.neg(pw), es), e},
        {ar.neg(*s), ar.add(ar.neg(ew), ps), ar.sub(ar.neg(pw), es), ar.neg(e)},
    };
    for (const auto& t : trials) {
        const double a1 = w->approx;
        // The comparisons are made in doubles because the exact values can be nested radicals,
        // whose equality this arithmetic does not decide.
        if (std::fabs(a1 * t.b0.approx - t.b1.approx * t.a0.approx - t.target.approx) > 1e-7) continue;
        if (std::fabs(t.b1.approx * t.b0.approx + l2.approx * a1 * t.a0.approx + p2.approx * big_h.approx) > tau)
            continue;
        auto scale = ar.sqrt(*r);
        if (!scale) return std::nullopt;
        const ExprId top = pool.add({pool.mul({w->expr, x}), t.a0.expr});
        const ExprId bottom = pool.add({pool.mul({t.b1.expr, x}), t.b0.expr});
        const ExprId amp = pool.func(Head::Atan, {pool.mul({top, inv(bottom, pool)})});
        return FirstKindForm{*scale, u, amp, AmplitudeKind::Atan, *w, t.a0, t.b1, t.b0};
    }
    return std::nullopt;
}

}  // namespace

// Chooses the reduction by the numbers of real roots and conjugate pairs. exact_roots refuses
// repeated factors, so the five cases cover every pattern for degrees 3 and 4. The result is a
// candidate that callers must test by differentiation, since an amplitude may be real on just part
// of the line.
std::optional<FirstKindForm> elliptic_first_kind_form(const QPoly& p_in, ExprId x, const ExprPool& pool) {
    const QPoly p = poly::qpoly_trim(p_in);
    const auto degree = poly::qpoly_degree(p);
    if (degree != 3 && degree != 4) return std::nullopt;
    auto roots = exact_roots(p, pool);
    if (!roots) return std::nullopt;
    ExactArith ar(pool);
    const mpq_class lead = p.back();
    auto reals = roots->reals;
    // Descending order, because the forms index the largest root first and refuse root differences
    // that are not positive.
    std::sort(reals.begin(), reals.end(), [](const ExactNum& a, const ExactNum& b) { return a.approx > b.approx; });
    // j = 1/√|lead| accounts for the leading coefficient, so the forms can work from the roots
    // alone; lead 4 gives j = 1/2. complex_pairs_form takes lead itself, because its scale is the
    // root of one combined quotient.
    auto j = ar.div(ar.num(1), *ar.sqrt(ar.num(lead < 0 ? mpq_class(-lead) : lead)));
    if (!j) return std::nullopt;
    const auto nr = reals.size(), np = roots->pairs.size();
    std::optional<FirstKindForm> form;
    if (degree == 3 && nr == 3) form = cubic_three_real(reals, *j, x, ar);
    if (degree == 3 && nr == 1 && np == 1)
        form = cubic_one_real(reals[0], roots->pairs[0].first, roots->pairs[0].second, *j, x, ar);
    if (degree == 4 && nr == 4) form = four_real_roots_form(reals, *j, x, ar);
    if (degree == 4 && nr == 2 && np == 1)
        form = two_real_roots_pair_form(reals[0], reals[1], roots->pairs[0], lead, *j, x, ar);
    if (degree == 4 && np == 2) form = complex_pairs_form(roots->pairs[0], roots->pairs[1], lead, x, ar);
    if (!form) return std::nullopt;
    form->scale.expr = simplified(form->scale.expr, pool);
    form->m.expr = simplified(form->m.expr, pool);
    return form;
}

// --- checks -----------------------------------------------------------------------------

namespace {

// Tests F′ = N/D·√P at the abscissae. A point is skipped where P is not clearly positive, D is
// near zero or a value is not finite; one mismatch refuses F. Requiring three agreeing points
// keeps a form that is undefined nearly everywhere from passing untested.
bool check_against(ExprId big_f, const std::vector<double>& abscissae, const std::vector<double>& p,
                   const std::vector<double>& n, const std::vector<double>& d, ExprId x, const ExprPool& pool) {
    auto g = risch::derivative(big_f, x, pool);
    if (!g) return false;
    const ExprId gv = simplified(g->value, pool);
    int agreed = 0;
    for (double t : abscissae) {
        const double pv = horner(p, t);
        if (!(pv > 1e-6)) continue;
        const double dv = horner(d, t);
        if (std::fabs(dv) < 1e-12) continue;
        const double want = horner(n, t) / dv * std::sqrt(pv);
        auto got = eval_point_f64(gv, x, t, pool);
        if (!std::isfinite(want) || !got || !std::isfinite(*got)) continue;
        // The tolerance is absolute for small values and relative for large ones: a wanted value
        // of 0.5 allows an error of 1.5e-7.
        if (std::fabs(*got - want) > (std::fabs(want) + 1) * 1e-7) return false;
        ++agreed;
    }
    return agreed >= 3;
}

}  // namespace

bool check_ratfn_antiderivative(ExprId big_f, const std::vector<double>& p, const std::vector<double>& n,
                                const std::vector<double>& d, ExprId x, const ExprPool& pool) {
    return check_against(big_f, kCheckAbscissae, p, n, d, x, pool);
}

// Evaluates F′ − f as one expression in ball arithmetic, so that the cancellation takes place at
// the working precision and the radius bounds the error left over. Points without a finite
// enclosure are skipped, and three must remain, as in check_against.
bool ball_check_antiderivative(ExprId big_f, ExprId integrand, ExprId x, const ExprPool& pool) {
    auto g = risch::derivative(big_f, x, pool);
    if (!g) return false;
    const ExprId gv = simplified(g->value, pool);
    const ExprId residual = pool.add({gv, pool.mul({pool.integer(-1), integrand})});
    int agreed = 0;
    for (double t : kCheckAbscissae) {
        ball::BallEnv env(kBallCheckBits, true);
        // The double is converted to the exact rational it stands for, so the abscissa brings no
        // double rounding of its own into the test.
        env.bind(x, ball::ArbBall::from_rational(mpq_class(t), kBallCheckBits));
        auto want = env.eval(integrand, pool);
        auto res = env.eval(residual, pool);
        if (!want || !res) continue;
        const double w = want->mid_f64(), rmid = res->mid_f64(), rrad = res->rad_f64();
        if (!std::isfinite(w) || !std::isfinite(rmid) || !std::isfinite(rrad)) continue;
        // Midpoint plus radius is the largest magnitude the ball allows, so an enclosure too wide
        // to show agreement counts as a failure.
        if (std::fabs(rmid) + rrad > std::ldexp(std::fabs(w) + 1, -kBallCheckToleranceBits)) return false;
        ++agreed;
    }
    return agreed >= 3;
}

// --- first kind ---------------------------------------------------------------------------

namespace {

// B·P, exactly as a rational number when both are rational functions whose
// product is constant (a radicand written as a product does not simplify
// against its own inverse), else simplified.
ExprId constant_product(ExprId b, ExprId p, ExprId x, const ExprPool& pool) {
    // For b = 3/(x·(x² + 1)) and p = x·(x² + 1) the product is (3x³ + 3x)/(x³ + x); dividing both
    // parts by their gcd leaves constants whose quotient is 3.
    auto bn = poly::expr_to_ratfn(b, x, pool);
    auto pn = poly::expr_to_ratfn(p, x, pool);
    if (bn && pn) {
        const QPoly num = poly::qpoly_trim(poly::qpoly_mul(bn->first, pn->first));
        const QPoly den = poly::qpoly_trim(poly::qpoly_mul(bn->second, pn->second));
        if (!den.empty()) {
            const QPoly g = poly::qpoly_gcd(num, den);
            if (!num.empty() && poly::qpoly_degree(poly::qpoly_quo(num, g)) == 0 &&
                poly::qpoly_degree(poly::qpoly_quo(den, g)) == 0)
                return pool.number(poly::qpoly_quo(num, g)[0] / poly::qpoly_quo(den, g)[0]);
        }
    }
    return simplified(pool.mul({b, p}), pool);
}

}  // namespace

// Handles b·√P when b·P is a constant c, so that the integrand equals c/√P and the answer is
// c·scale·F(amplitude, m). A nonzero a, or a product b·P that depends on x, is refused.
std::optional<ExprId> elliptic_firstkind_output(ExprId a, ExprId b, ExprId p, ExprId x, const ExprPool& pool) {
    if (!is_numeric_zero(a, pool)) return std::nullopt;
    auto pq = polynomial_in(p, x, pool);
    if (!pq) return std::nullopt;
    const QPoly pt = poly::qpoly_trim(*pq);
    if (pt.size() != 4 && pt.size() != 5) return std::nullopt;
    const ExprId c_expr = constant_product(b, p, x, pool);
    if (!poly::is_free_of(c_expr, x, pool)) return std::nullopt;
    auto c = eval_const_f64(c_expr, pool);
    if (!c || !std::isfinite(*c) || *c == 0) return std::nullopt;
    auto form = elliptic_first_kind_form(pt, x, pool);
    if (!form) return std::nullopt;
    const ExprId fn = pool.func(Head::EllipticF, {form->amplitude, form->m.expr});
    const ExprId k = simplified(pool.mul({c_expr, form->scale.expr}), pool);
    const ExprId big_f = simplified(pool.mul({k, fn}), pool);
    const std::vector<double> coeffs = to_doubles(pt);
    const std::vector<double> abscissae(kCheckAbscissae.begin(), kCheckAbscissae.end() - 1);
    // Passing c as N and P as D writes c/√P as (c/P)·√P, the shape check_against tests. The double
    // test comes first because it costs less than the ball check.
    if (!check_against(big_f, abscissae, coeffs, {*c}, coeffs, x, pool)) return std::nullopt;
    if (!ball_check_antiderivative(big_f, pool.mul({b, pool.func(Head::Sqrt, {p})}), x, pool)) return std::nullopt;
    return big_f;
}

// --- fit -------------------------------------------------------------------------------------

std::vector<double> sample_points(const std::vector<double>& d) {
    std::vector<double> out;
    for (double t = -4.0; t <= 6.0; t += 0.137)
        if (std::fabs(horner(d, t)) > 0.001) out.push_back(t);
    return out;
}

// Tries the denominators 1, 2, 3 and so on and stops at the first that fits: 0.3333333333 fails
// for 1 and 2 and matches 1/3 within 3.4e-11. The allowed error grows with |y|.
std::optional<mpq_class> snap_coefficient(double y) {
    if (!std::isfinite(y)) return std::nullopt;
    // Close to zero the answer is settled at once: below about 1e-10 the coefficient is 0, and
    // from there up to 1e-9 it is too uncertain and is refused.
    if (std::fabs(y) < 1e-9) {
        if (std::fabs(y) >= 1e-10 * (std::fabs(y) + 1)) return std::nullopt;
        return mpq_class(0);
    }
    for (int u = 1; u <= kMaxSnapDenominator; ++u) {
        const double t = std::round(y * u) / u;
        if (std::fabs(t - y) < 1e-9 * (std::fabs(y) + 1)) {
            // The first qualifying denominator decides; a looser match is
            // not an exact coefficient.
            if (std::fabs(t - y) >= 1e-10 * (std::fabs(y) + 1)) return std::nullopt;
            mpq_class q(static_cast<long>(std::round(y * u)), u);
            q.canonicalize();
            return q;
        }
    }
    return std::nullopt;
}

// Looks for rational c_i for which Σ c_i·basis_i′ equals N/D·√P, by least squares over the
// samples. The snapped coefficients are not compared with the targets again, so the caller must
// check the returned sum by differentiation.
std::optional<ExprId> elliptic_ansatz_fit(const std::vector<ExprId>& basis, const std::vector<double>& samples,
                                          const std::vector<double>& p, const std::vector<double>& n,
                                          const std::vector<double>& d, ExprId x, const ExprPool& pool) {
    const std::size_t nb = basis.size();
    if (nb == 0) return std::nullopt;
    std::vector<ExprId> derivs;
    for (ExprId b : basis) {
        auto g = risch::derivative(b, x, pool);
        if (!g) return std::nullopt;
        derivs.push_back(simplified(g->value, pool));
    }
    std::vector<std::vector<double>> rows;
    std::vector<double> targets;
    for (double s : samples) {
        const double pv = horner(p, s);
        if (!(pv > 1e-6)) continue;
        const double dv = horner(d, s);
        if (std::fabs(dv) < 1e-12) continue;
        const double target = horner(n, s) / dv * std::sqrt(pv);
        if (!std::isfinite(target)) continue;
        std::vector<double> row;
        bool ok = true;
        for (ExprId g : derivs) {
            auto v = eval_point_f64(g, x, s, pool);
            if (!v || !std::isfinite(*v)) {
                ok = false;
                break;
            }
            row.push_back(*v);
        }
        // A sample is dropped whole when one derivative has no finite value there, so that a row
        // has one entry for each basis element.
        if (!ok) continue;
        rows.push_back(std::move(row));
        targets.push_back(target);
    }
    // With no more rows than unknowns, even a wrong basis could match the samples exactly, and the
    // residual test at the end would mean nothing.
    if (rows.size() <= nb) return std::nullopt;
    // Least squares by Householder reflections on the rows themselves: the
    // normal equations square the condition number, and the coefficients
    // must come out to about 1e-10 to be snapped to exact fractions.
    const std::size_t nr = rows.size();
    // The reflections overwrite a and rhs; rows and targets stay intact for the residual.
    std::vector<std::vector<double>> a = rows;
    std::vector<double> rhs = targets;
    for (std::size_t t = 0; t < nb; ++t) {
        double norm = 0.0;
        for (std::size_t r = t; r < nr; ++r) norm += a[r][t] * a[r][t];
        norm = std::sqrt(norm);
        if (!(norm >= 1e-6)) return std::nullopt;  // a column dependent on the ones before
        // alpha takes the sign opposite to the pivot so that the subtraction in v[0] does not
        // cancel. The column (3, 4) has norm 5, alpha = −5 and v = (8, 4), and the reflection
        // turns it into (−5, 0).
        const double alpha = a[t][t] > 0 ? -norm : norm;
        std::vector<double> v(nr - t);
        for (std::size_t r = t; r < nr; ++r) v[r - t] = a[r][t];
        v[0] -= alpha;
        double vv = 0.0;
        for (double c : v) vv += c * c;
        if (vv == 0.0) continue;
        // Column t itself is included, which puts alpha on the diagonal. Its magnitude is at least
        // 1e-6, so the back substitution divides by a pivot away from zero.
        for (std::size_t c = t; c < nb; ++c) {
            double dot = 0.0;
            for (std::size_t r = t; r < nr; ++r) dot += v[r - t] * a[r][c];
            const double f = 2 * dot / vv;
            for (std::size_t r = t; r < nr; ++r) a[r][c] -= f * v[r - t];
        }
        double dot = 0.0;
        for (std::size_t r = t; r < nr; ++r) dot += v[r - t] * rhs[r];
        const double f = 2 * dot / vv;
        for (std::size_t r = t; r < nr; ++r) rhs[r] -= f * v[r - t];
    }
    std::vector<double> y(nb);
    for (std::size_t i = nb; i-- > 0;) {
        double acc = rhs[i];
        for (std::size_t c = i + 1; c < nb; ++c) acc -= a[i][c] * y[c];
        y[i] = acc / a[i][i];
        if (!std::isfinite(y[i])) return std::nullopt;
    }
    double worst = 0.0;
    // The residual is taken with y before snapping. A relative error above 1e-7 means the
    // integrand is not a combination of these derivatives, and the basis is given up.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        double dot = 0.0;
        for (std::size_t i = 0; i < nb; ++i) dot += rows[r][i] * y[i];
        const double rel = std::fabs(dot - targets[r]) / (1 + std::fabs(targets[r]));
        if (rel > worst) worst = rel;
    }
    if (!std::isfinite(worst) || worst > 1e-7) return std::nullopt;
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < nb; ++i) {
        // One coefficient that is not a small fraction refuses the whole basis; coefficients that
        // snap to zero just drop their term.
        auto c = snap_coefficient(y[i]);
        if (!c) return std::nullopt;
        if (*c == 0) continue;
        terms.push_back(pool.mul({pool.number(*c), basis[i]}));
    }
    if (terms.empty()) return std::nullopt;
    return simplified(pool.add(std::move(terms)), pool);
}

// --- higher kinds -------------------------------------------------------------------------

namespace {

ExprId power_times_sqrt(ExprId x, ExprId sqrt_p, std::uint64_t k, const ExprPool& pool) {
    const ExprId u = k == 0 ? pool.integer(1) : k == 1 ? x : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(k)));
    return pool.mul({u, sqrt_p});
}

// Builds √P/(x − a)^power. The derivative of such a term can cancel a pole at a that the
// derivative of an elliptic term brings in.
ExprId sqrt_over_linear(ExprId x, ExprId sqrt_p, const ExactNum& a, int power, const ExactArith& ar) {
    return ar.pool().mul({sqrt_p, ar.pool().pow(x_minus(x, a, ar), ar.pool().integer(-power))});
}

// The poles of N/D on the real line with an exact form, in ascending order.
std::vector<ExactNum> real_poles(const QPoly& n, const QPoly& d, const ExactArith& ar) {
    std::vector<ExactNum> out;
    if (d.size() < 2 || n.empty()) return out;
    // Only the square-free part's roots matter; its irreducible factors of
    // degree three and more give no exact pole and no third-kind term.
    const QPoly sf = poly::qpoly_quo(d, poly::qpoly_gcd(d, poly::qpoly_derivative(d)));
    const std::vector<mpz_class> ints = poly::qpoly_integer_multiple(sf);
    poly::UniPoly u(flint::FlintPoly::from_integers(ints), ar.pool().bound_symbol(kernel::Domain::Real, {}));
    auto f = u.factor_z();
    if (!f) return out;
    for (const auto& [g, k] : f->factors) {
        const auto c = g.integer_coefficients();
        if (c.size() != 2 && c.size() != 3) continue;
        // exact_roots is called on one factor at a time, because on the whole denominator a single
        // irreducible cubic would make it refuse the linear and quadratic factors too.
        QPoly gq(c.begin(), c.end());
        auto r = exact_roots(gq, ar.pool());
        if (!r) continue;
        for (const auto& root : r->reals) {
            if (std::fabs(horner(to_doubles(n), root.approx)) <= 1e-7) continue;
            out.push_back(root);
        }
    }
    std::sort(out.begin(), out.end(), [](const ExactNum& a, const ExactNum& b) { return a.approx < b.approx; });
    return out;
}

}  // namespace

// Integrates b·√P for a rational function b = N/D by offering elliptic_ansatz_fit a list of bases,
// made of algebraic terms, F, E and, where b has suitable real poles, Π and logarithms. A nullopt
// says that these bases gave no verified answer, not that no elliptic form exists.
std::optional<ExprId> elliptic_higherkind_output(ExprId a, ExprId b, ExprId p, ExprId x, const ExprPool& pool) {
    if (!is_numeric_zero(a, pool) || is_numeric_zero(b, pool)) return std::nullopt;
    auto pq = polynomial_in(p, x, pool);
    if (!pq) return std::nullopt;
    const QPoly pt = poly::qpoly_trim(*pq);
    if (pt.size() != 4 && pt.size() != 5) return std::nullopt;
    auto nd = poly::expr_to_ratfn(b, x, pool);
    if (!nd) return std::nullopt;
    QPoly num = poly::qpoly_trim(nd->first), den = poly::qpoly_trim(nd->second);
    if (den.empty()) return std::nullopt;
    const QPoly g = poly::qpoly_gcd(num, den);
    // Cancelling the gcd keeps a removable singularity from counting as a pole and from removing
    // sample points around it.
    if (poly::qpoly_degree(g) >= 1) {
        num = poly::qpoly_quo(num, g);
        den = poly::qpoly_quo(den, g);
    }
    auto form = elliptic_first_kind_form(pt, x, pool);
    if (!form || !std::isfinite(form->scale.approx) || !(form->m.approx < 1)) return std::nullopt;
    ExactArith ar(pool);
    const std::vector<double> pd = to_doubles(pt), nd_ = to_doubles(num), dd = to_doubles(den);
    const ExprId m_expr = form->m.expr;
    const ExprId sqrt_p = pool.func(Head::Sqrt, {p});
    const ExprId fterm =
        simplified(pool.mul({form->scale.expr, pool.func(Head::EllipticF, {form->amplitude, m_expr})}), pool);
    const ExprId eterm =
        simplified(pool.mul({form->scale.expr, pool.func(Head::EllipticE, {form->amplitude, m_expr})}), pool);

    // The dereference relies on form having been found: that required exact_roots to succeed on
    // the same polynomial. The order here is ascending, the reverse of that in
    // elliptic_first_kind_form, so preal[0] is the smallest root.
    std::vector<ExactNum> preal = exact_roots(pt, pool)->reals;
    std::sort(preal.begin(), preal.end(), [](const ExactNum& u, const ExactNum& v) { return u.approx < v.approx; });
    const std::int64_t dn = std::max<std::int64_t>(poly::qpoly_degree(num), 0),
                       ddg = std::max<std::int64_t>(poly::qpoly_degree(den), 0);
    // The excess of the degree of N over that of D, or 0. Degree 3 over degree 1 gives 2 and the
    // algebraic terms √P, x·√P, x²·√P and x³·√P.
    const std::uint64_t big_o = static_cast<std::uint64_t>(std::max<std::int64_t>(0, dn - ddg));
    // The ansatz holds O + 2 algebraic terms; a weight of high degree is
    // held to the degree the rational-function reader accepts.
    if (big_o > static_cast<std::uint64_t>(poly::kMaxRatfnDegree)) return std::nullopt;
    const std::vector<ExactNum> poles = real_poles(num, den, ar);
    // The point −δ/γ, where the map w has its pole, can be a pole of the derivative of the E term
    // though the integrand has none there. For x³ + x the map (1 − x)/(1 + x) puts it at −1, and
    // √P over powers of x + 1 can cancel it.
    std::vector<ExactNum> special;
    if (form->gamma.approx != 0) {
        auto sp = ar.div(ar.neg(form->delta), form->gamma);
        if (sp && std::isfinite(sp->approx)) special.push_back(*sp);
    }
    auto lin = [&](const ExactNum& at, int power) { return sqrt_over_linear(x, sqrt_p, at, power, ar); };
    std::vector<ExprId> alg;
    for (std::uint64_t k = 0; k <= big_o + 1; ++k) alg.push_back(power_times_sqrt(x, sqrt_p, k, pool));
    const std::vector<ExprId> alg2 = {alg[0], alg[1]};

    // The bases are tried in the order they are added. Linearly dependent derivatives make the fit
    // refuse a basis, so the terms are offered in several selections and not as one set that holds
    // them all.
    std::vector<std::vector<ExprId>> bases;
    auto cat = [](std::vector<ExprId> acc, const std::vector<ExprId>& more) {
        acc.insert(acc.end(), more.begin(), more.end());
        return acc;
    };
    bases.push_back(cat(alg, {fterm, eterm}));
    if (!special.empty()) {
        auto b2 = alg;
        for (const auto& sp : special) b2 = cat(b2, {lin(sp, 1), lin(sp, 2)});
        bases.push_back(cat(b2, {fterm, eterm}));
    }
    if (!preal.empty()) bases.push_back(cat(alg2, {lin(preal[0], 1), fterm, eterm}));
    if (preal.size() >= 2) {
        auto b4 = alg2;
        for (const auto& r : preal) b4.push_back(lin(r, 1));
        bases.push_back(cat(b4, {fterm, eterm}));
    }
    // Third-kind terms at the real poles, with the characteristic n = 1/sin²
    // of the amplitude there, exactly.
    std::vector<std::pair<ExactNum, ExactNum>> pis;
    for (const auto& pole : poles) {
        // A pole that is also a root of P gets no Π term; some bases carry √P/(x − r) terms at
        // such roots instead.
        if (std::any_of(preal.begin(), preal.end(),
                        [&](const ExactNum& r) { return std::fabs(r.approx - pole.approx) <= 1e-7; }))
            continue;
        // For x³ + x and a pole at 2, w = −1/3, sin² = 1 − 1/9 = 8/9 and n = 9/8, so 1 − n·sin²
        // vanishes exactly at the pole.
        auto w = mobius_at(*form, pole, ar);
        if (!w) continue;
        auto s2 = sin2_of(*form, *w, ar);
        if (!s2 || std::fabs(s2->approx) < 1e-12) continue;
        auto n = ar.div(ar.num(1), *s2);
        // At n = 1 the Π integral reduces to F, E and an elementary term, so it is not treated as
        // a separate third-kind term.
        if (!n || !std::isfinite(n->approx) || std::fabs(n->approx - 1) <= 1e-9) continue;
        n->expr = simplified(n->expr, pool);
        pis.emplace_back(pole, *n);
    }
    std::vector<ExprId> pi_terms;
    for (const auto& [pole, n] : pis)
        pi_terms.push_back(simplified(
            pool.mul({form->scale.expr, pool.func(Head::EllipticPi, {n.expr, form->amplitude, m_expr})}), pool));
    if (!pis.empty()) {
        bases.push_back(cat(cat(alg2, {fterm}), pi_terms));
        // The fullest basis without logarithms: it adds √P over linear factors at the smallest
        // real root of P, at the pole of the map and at the poles that received a Π term.
        auto b6 = alg2;
        if (!preal.empty()) b6.push_back(lin(preal[0], 1));
        for (const auto& sp : special) b6 = cat(b6, {lin(sp, 1), lin(sp, 2)});
        b6 = cat(cat(b6, {fterm, eterm}), pi_terms);
        for (const auto& pr : pis) b6.push_back(lin(pr.first, 1));
        bases.push_back(b6);
        // log(x − x1) and log(√P + √P(x1)) at the mirror x1 of each pole,
        // where sin² of the amplitude takes its value again: w(x1) = −w(a)
        // for the acos and atan amplitudes; asin(√w) has no mirror.
        std::vector<ExprId> logs;
        for (const auto& pr : pis) {
            if (form->kind == AmplitudeKind::AsinSqrt) continue;
            auto w = mobius_at(*form, pr.first, ar);
            if (!w) continue;
            const ExactNum w1 = ar.neg(*w);
            // This quotient solves w1 = (α·x + β)/(γ·x + δ) for x. In the x³ + x example the pole
            // 2 has w = −1/3, so w1 = 1/3 and x1 = (1/3 − 1)/(−1 − 1/3) = 1/2.
            auto x1 = ar.div(ar.sub(ar.mul(form->delta, w1), form->beta),
                             ar.sub(form->alpha, ar.mul(form->gamma, w1)));
            // A pole with w = 0 is its own mirror and contributes no logarithm here.
            if (!x1 || !std::isfinite(x1->approx) || std::fabs(x1->approx - pr.first.approx) <= 1e-4) continue;
            x1->expr = simplified(x1->expr, pool);
            logs.push_back(pool.func(Head::Log, {x_minus(x, *x1, ar)}));
            const ExactNum pv = eval_exact(pt, *x1, ar);
            // √P(x1) is real and nonzero when P(x1) > 0; otherwise the mirror contributes the
            // first logarithm alone.
            if (pv.approx > 0 && std::isfinite(pv.approx)) {
                auto r = ar.sqrt(pv);
                if (r) logs.push_back(pool.func(Head::Log, {pool.add({sqrt_p, simplified(r->expr, pool)})}));
            }
        }
        if (!logs.empty()) {
            bases.push_back(cat(cat(cat(alg2, {fterm}), pi_terms), logs));
            auto b8 = alg2;
            if (!preal.empty()) b8.push_back(lin(preal[0], 1));
            bases.push_back(cat(cat(cat(b8, {fterm, eterm}), pi_terms), logs));
        }
    }
    const std::vector<double> samples = sample_points(dd);
    const ExprId integrand = pool.mul({b, sqrt_p});
    // The fit and the double check weed out bases before the costlier ball check. A failure at one
    // of these stages moves on to the next basis, and the first form to pass all three is
    // returned.
    for (const auto& basis : bases) {
        auto big_f = elliptic_ansatz_fit(basis, samples, pd, nd_, dd, x, pool);
        if (!big_f) continue;
        if (!check_ratfn_antiderivative(*big_f, pd, nd_, dd, x, pool)) continue;
        if (!ball_check_antiderivative(*big_f, integrand, x, pool)) continue;
        return big_f;
    }
    return std::nullopt;
}

}  // namespace quenlith::integrate::algebraic
