/*
 * Moves between exact rationals and balls: polynomials and intervals go in, and signs or rational
 * ends come out.
 */
#include "poly/qpoly_ball.hpp"

#include <mpfr.h>

#include <cmath>

namespace quenlith::poly {

namespace {

// f must be finite; a finite MPFR number is a binary fraction, so the conversion is exact.
mpq_class to_q(const MpFloat& f) {
    mpq_class q;
    mpfr_get_q(q.get_mpq_t(), f.get());
    return q;
}

}  // namespace

ball::ArbBall qpoly_eval_ball(const QPoly& p, const ball::ArbBall& at, std::uint32_t prec) {
    ball::ArbBall v = ball::ArbBall::from_integer(0, prec);
    for (auto it = p.rbegin(); it != p.rend(); ++it)
        v = ball::ArbBall::add(ball::ArbBall::mul(v, at), ball::ArbBall::from_rational(*it, prec));
    return v;
}

// Both tests are strict, so a ball that touches 0 gives 0.
int sign_of_ball(const ball::ArbBall& b) {
    if (mpfr_sgn(b.lo_down().get()) > 0) return 1;
    if (mpfr_sgn(b.hi_up().get()) < 0) return -1;
    return 0;
}

// Needs lo <= hi, or the radius would be negative. For [1, 2] the midpoint is 3/2 and the radius
// is just over 0.5.
ball::ArbBall rational_interval_ball(const mpq_class& lo, const mpq_class& hi, std::uint32_t prec) {
    if (lo == hi) return ball::ArbBall::from_rational(lo, prec);
    const mpq_class mid = (lo + hi) / 2, rad = (hi - lo) / 2;
    // Widened past the rounding of the radius to a double.
    const double r = std::nextafter(rad.get_d() * (1 + 1e-12), INFINITY);
    return ball::ArbBall::add(ball::ArbBall::from_rational(mid, prec), ball::ArbBall(0.0, r, prec));
}

std::optional<std::pair<mpq_class, mpq_class>> rational_ends(const ball::ArbBall& b) {
    if (!mpfr_number_p(b.mid().get()) || !mpfr_number_p(b.rad().get())) return std::nullopt;
    return std::pair{to_q(b.lo_down()), to_q(b.hi_up())};
}

}  // namespace quenlith::poly
