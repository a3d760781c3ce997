#pragma once

#include <gmpxx.h>
#include <mpfr.h>

#include <cstdint>
#include <optional>
#include <span>

#include "kernel/mp_float.hpp"

namespace quenlith::ball {

// A real ball [mid - rad, mid + rad] of MPFR floats. Every ball built here
// contains the exact result of the operation that built it: midpoints are
// rounded to nearest, and each radius is rounded upward and absorbs the
// rounding error of every inexact step.
class ArbBall {
public:
    ArbBall(double mid, double rad, std::uint32_t prec);
    ArbBall(MpFloat mid, MpFloat rad, std::uint32_t prec);

    static ArbBall from_f64(double value, std::uint32_t prec);
    static ArbBall from_integer(const mpz_class& n, std::uint32_t prec);
    static ArbBall from_rational(const mpq_class& q, std::uint32_t prec);
    // An MPFR float of any precision, rounded to `prec` with its rounding
    // error as the radius.
    static ArbBall from_mpfr(mpfr_srcptr x, std::uint32_t prec);
    static ArbBall whole_line(std::uint32_t prec);
    // The ball at `prec` of the interval [lo, hi] (lo <= hi), which keeps
    // the end nearer 0 however far the other lies.
    static ArbBall between(const MpFloat& lo, const MpFloat& hi, std::uint32_t prec);

    const MpFloat& mid() const { return mid_; }
    const MpFloat& rad() const { return rad_; }
    std::uint32_t prec() const { return prec_; }
    // The views as doubles: the midpoint rounded to nearest; the ends and
    // the radius rounded outward, so that [lo_f64, hi_f64] holds the ball and
    // an inexact ball never shows radius 0; and the radius about mid_f64,
    // which takes in the midpoint's rounding, so that mid_f64 ±
    // rad_about_mid_f64 holds the ball too.
    double mid_f64() const { return mid_.to_double(); }
    double rad_f64() const;
    double rad_about_mid_f64() const;
    double lo_f64() const;
    double hi_f64() const;
    MpFloat lo() const;
    MpFloat hi() const;
    bool contains(double x) const;
    bool is_exact() const;
    // The double nearest every point of the ball, when they share one.
    std::optional<double> nearest_double() const;

    // The sum of all the terms, the same ball in any order of them, at the
    // largest of prec and their precisions (the exact 0 for none).
    static ArbBall sum(std::span<const ArbBall> terms, std::uint32_t prec);
    static ArbBall add(const ArbBall& a, const ArbBall& b);
    static ArbBall sub(const ArbBall& a, const ArbBall& b);
    static ArbBall mul(const ArbBall& a, const ArbBall& b);
    // The product of all the factors, the same ball in any order of them, at
    // the largest of prec and their precisions (the exact 1 for none).
    static ArbBall product(std::span<const ArbBall> factors, std::uint32_t prec);
    static std::optional<ArbBall> div(const ArbBall& x, const ArbBall& y);
    ArbBall neg() const;
    static ArbBall powi(const ArbBall& x, std::int64_t n);
    static ArbBall pow(const ArbBall& x, const ArbBall& y);
    void add_rounding_error();

    // Function enclosures.
    std::optional<ArbBall> sin() const;
    std::optional<ArbBall> cos() const;
    std::optional<ArbBall> exp() const;
    std::optional<ArbBall> log() const;
    std::optional<ArbBall> sqrt() const;
    std::optional<ArbBall> tan() const;
    std::optional<ArbBall> sinh() const;
    std::optional<ArbBall> cosh() const;
    std::optional<ArbBall> tanh() const;
    std::optional<ArbBall> asin() const;
    std::optional<ArbBall> acos() const;
    std::optional<ArbBall> atan() const;
    std::optional<ArbBall> erf() const;
    std::optional<ArbBall> erfc() const;
    std::optional<ArbBall> abs() const;
    std::optional<ArbBall> floor() const;
    std::optional<ArbBall> ceil() const;
    // None for a ball that holds a pole (0, -1, -2, ...).
    std::optional<ArbBall> gamma() const;
    // To the nearest integer, halves away from 0.
    std::optional<ArbBall> round() const;
    // The elliptic integrals in the parameter m: K(m) for m < 1, E(m) for
    // m <= 1; F(phi, m) and E(phi, m) where m·sin(t)^2 stays below 1 (at
    // most 1 for E) for t between 0 and phi, Pi(n, phi, m) where besides
    // n·sin(t)^2 does. None for a ball that reaches past the domain.
    std::optional<ArbBall> elliptic_k() const;
    std::optional<ArbBall> elliptic_e() const;
    static std::optional<ArbBall> elliptic_f(const ArbBall& phi, const ArbBall& m);
    static std::optional<ArbBall> elliptic_e(const ArbBall& phi, const ArbBall& m);
    static std::optional<ArbBall> elliptic_pi(const ArbBall& n, const ArbBall& phi, const ArbBall& m);
    // The angle of (x, y) in (-pi, pi]: none for a pair of balls that both
    // hold 0, [-pi, pi] for one that crosses the negative x-axis.
    static std::optional<ArbBall> atan2(const ArbBall& y, const ArbBall& x);
    // The enclosures on the part of the ball inside [-1, 1]; none when no
    // part of it is.
    std::optional<ArbBall> asin_on_domain() const;
    std::optional<ArbBall> acos_on_domain() const;
    // A ball of the points of this one that are not negative, [0, hi]
    // exactly when it reaches below 0; none when no point is.
    std::optional<ArbBall> nonnegative_part() const;

    // Ends rounded outward: lo_down() <= mid - rad <= lo_up(), and the same for hi.
    MpFloat lo_down() const;
    MpFloat hi_up() const;

private:
    MpFloat mid_;
    MpFloat rad_;
    std::uint32_t prec_;
};

// Panics "precision out of range" unless 1 <= prec <= the MPFR maximum.
void check_prec(std::uint64_t prec);

}  // namespace quenlith::ball
