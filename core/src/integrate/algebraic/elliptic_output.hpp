#pragma once

// Antiderivatives in EllipticF, EllipticE and EllipticPi for ∫ (N/D)·√P with
// deg P = 3 or 4. The forms are built from the exact roots of P (rational
// roots and a ± √d from quadratic factors), so every number in an answer is
// exact; double precision only chooses between forms, fits coefficients that
// are then snapped to fractions, and runs the first check. A candidate is
// accepted only when its derivative also agrees with the integrand in
// 200-bit ball arithmetic.

#include <gmpxx.h>

#include <complex>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::algebraic {

using poly::QPoly;

// --- numeric helpers ----------------------------------------------------------------

// All complex roots by the Durand–Kerner iteration; none for an empty list.
std::optional<std::vector<std::complex<double>>> poly_roots_f64(const std::vector<double>& coeffs);

struct RootSplit {
    std::vector<double> reals;
    std::vector<std::pair<double, double>> pairs;  // (real part, |imaginary part|)
};
RootSplit classify_roots(const std::vector<std::complex<double>>& roots);

// Which one-argument functions the double evaluator knows.
enum class EvalFunctions : std::uint8_t {
    Radicals,    // exp, log, sqrt, cbrt
    Elementary,  // and sin, cos, tan, asin, acos, atan
};
// Integer and Rational leaves (rounded toward zero), x bound to value when
// given, sums, products, powers and the functions named; none for any other
// node. NaN and infinities are values.
std::optional<double> eval_f64_with(kernel::ExprId e, std::optional<kernel::ExprId> x, double value,
                                    const kernel::ExprPool& pool, EvalFunctions functions);
std::optional<double> eval_const_f64(kernel::ExprId e, const kernel::ExprPool& pool);
std::optional<double> eval_point_f64(kernel::ExprId e, kernel::ExprId x, double value, const kernel::ExprPool& pool);
// The exact value of a finite double: an Integer node for a whole number, a
// Rational one otherwise; none for NaN and infinities.
std::optional<kernel::ExprId> f64_to_expr(double value, const kernel::ExprPool& pool);

// --- exact numbers --------------------------------------------------------------------

// An exact real number as an expression, with its double value for
// comparisons, the rational value when it has one, and the rational value of
// its square when that is known (a rational multiple of a square root).
struct ExactNum {
    kernel::ExprId expr;
    double approx;
    std::optional<mpq_class> rational;
    std::optional<mpq_class> square = std::nullopt;
};

class ExactArith {
public:
    explicit ExactArith(const kernel::ExprPool& pool) : pool_(pool) {}
    ExactNum num(const mpq_class& q) const;
    ExactNum add(const ExactNum& a, const ExactNum& b) const;
    ExactNum sub(const ExactNum& a, const ExactNum& b) const;
    ExactNum mul(const ExactNum& a, const ExactNum& b) const;
    ExactNum neg(const ExactNum& a) const;
    // none for a divisor that is zero or too close to zero to be told apart.
    std::optional<ExactNum> div(const ExactNum& a, const ExactNum& b) const;
    // none for a negative number.
    std::optional<ExactNum> sqrt(const ExactNum& a) const;
    const kernel::ExprPool& pool() const { return pool_; }

private:
    const kernel::ExprPool& pool_;
};

struct ExactRoots {
    std::vector<ExactNum> reals;                          // in no particular order
    std::vector<std::pair<ExactNum, ExactNum>> pairs;     // (p, q > 0) for p ± i·q
};
// The roots of a square-free P whose irreducible factors over Q have degree
// at most 2; none otherwise.
std::optional<ExactRoots> exact_roots(const QPoly& p, const kernel::ExprPool& pool);

// --- first kind --------------------------------------------------------------------------

// The amplitude is asin(√w), acos(w) or atan(w) of w = (α·x + β)/(γ·x + δ).
enum class AmplitudeKind : std::uint8_t { AsinSqrt, Acos, Atan };

// scale·EllipticF(amplitude, m) has derivative 1/√P where the amplitude is
// real.
struct FirstKindForm {
    ExactNum scale;
    ExactNum m;
    kernel::ExprId amplitude;
    AmplitudeKind kind;
    ExactNum alpha, beta, gamma, delta;
};

std::optional<FirstKindForm> elliptic_first_kind_form(const QPoly& p, kernel::ExprId x, const kernel::ExprPool& pool);

// ∫ B·√P for A = 0 and B·P a nonzero constant; none when the route does not
// apply or a check fails.
std::optional<kernel::ExprId> elliptic_firstkind_output(kernel::ExprId a, kernel::ExprId b, kernel::ExprId p,
                                                        kernel::ExprId x, const kernel::ExprPool& pool);

// --- higher kinds --------------------------------------------------------------------------
std::optional<kernel::ExprId> elliptic_higherkind_output(kernel::ExprId a, kernel::ExprId b, kernel::ExprId p,
                                                         kernel::ExprId x, const kernel::ExprPool& pool);

// --- fit and checks ----------------------------------------------------------------------

std::vector<double> sample_points(const std::vector<double>& d);
// The double snapped to a fraction with denominator at most 60, exactly;
// none when no such fraction lies within the snapping tolerance.
std::optional<mpq_class> snap_coefficient(double y);
// Least squares on the derivatives of the basis at the samples, coefficients
// snapped; none when a step fails or a coefficient does not snap.
std::optional<kernel::ExprId> elliptic_ansatz_fit(const std::vector<kernel::ExprId>& basis,
                                                  const std::vector<double>& samples, const std::vector<double>& p,
                                                  const std::vector<double>& n, const std::vector<double>& d,
                                                  kernel::ExprId x, const kernel::ExprPool& pool);
bool check_ratfn_antiderivative(kernel::ExprId big_f, const std::vector<double>& p, const std::vector<double>& n,
                                const std::vector<double>& d, kernel::ExprId x, const kernel::ExprPool& pool);
// diff(F) − f in 200-bit balls at the given abscissae: at least three where
// both are real, and everywhere within 2^-150 relative.
bool ball_check_antiderivative(kernel::ExprId big_f, kernel::ExprId integrand, kernel::ExprId x,
                               const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::algebraic
