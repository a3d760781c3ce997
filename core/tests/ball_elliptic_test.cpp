/*
 * Checks the elliptic integrals and the two-argument arctangent of ArbBall against values worked
 * out separately in MPFR. The operations return an optional ball, and an empty one stands for a
 * refused argument, so the tests ask both for a ball where the value is finite and for none at
 * poles and beyond cuts. Known closed forms go through a comparison that limits the width as well
 * as the containment, while boxes of inputs are compared with balls computed at single points
 * inside them. The last test reaches the same functions through the table of heads and varies the
 * number of arguments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "ball/arb_ball.hpp"
#include "ball/ball_heads.hpp"

using quenlith::MpFloat;
using quenlith::ball::ArbBall;

namespace {

// The working precision stays 56 bits above the 200 that holds_tightly demands, which is the room
// left for rounding piled up over a whole evaluation.
constexpr std::uint32_t kPrec = 256;

// A double's 53 bits fit in the precision, so the argument is the double itself. Use q for a
// fraction such as 1/3 that no double equals.
ArbBall at(double v, std::uint32_t p = kPrec) { return ArbBall::from_f64(v, p); }
ArbBall q(long a, long b, std::uint32_t p = kPrec) { return ArbBall::from_rational(mpq_class(a, b), p); }

// Whether the ball holds the MPFR value v (rounded both ways at 600 bits by
// `f`) and is no wider than 2^-200 of it.
bool holds_tightly(const std::optional<ArbBall>& b, const std::function<void(mpfr_ptr, mpfr_rnd_t)>& f) {
    // An empty result fails the check, so a refusal is reported as a failed expectation and is
    // never dereferenced.
    if (!b) return false;
    MpFloat d(600), u(600);
    // The two directed roundings bracket the true value, provided f honours the direction it is
    // given. Where the value is representable both calls agree, so even a ball of zero radius can
    // pass.
    f(d.get(), MPFR_RNDD);
    f(u.get(), MPFR_RNDU);
    const MpFloat lo = b->lo_down(), hi = b->hi_up();
    if (!mpfr_lessequal_p(lo.get(), d.get()) || !mpfr_greaterequal_p(hi.get(), u.get())) return false;
    MpFloat w(64);
    mpfr_sub(w.get(), hi.get(), lo.get(), MPFR_RNDU);
    // Scaling the width by 2^200 avoids dividing the value: for a value of 7 the ball may be at
    // most 7 * 2^-200 wide. The width is rounded up, so rounding can only make the test stricter.
    mpfr_mul_2si(w.get(), w.get(), 200, MPFR_RNDU);
    // This overwrites the lower bound, so it has to come after the containment check above.
    mpfr_abs(d.get(), d.get(), MPFR_RNDD);
    // A relative width means nothing at 0, so there only containment counts.
    return mpfr_lessequal_p(w.get(), d.get()) || mpfr_zero_p(d.get());
}

bool holds(const ArbBall& outer, const ArbBall& inner) {
    const MpFloat a = outer.lo_down(), b = outer.hi_up(), c = inner.lo_down(), d = inner.hi_up();
    return mpfr_lessequal_p(a.get(), c.get()) && mpfr_greaterequal_p(b.get(), d.get());
}

}  // namespace

// Closed forms the integrals reduce to, computed by MPFR: the Carlson
// series, the amplitude reduction and the corners all take part.
TEST(BallElliptic, SpecialValuesHoldTheirClosedForms) {
    // The ball is computed while the table is built; the reference function is kept and run twice
    // later, once for each rounding direction.
    struct Case {
        const char* what;
        std::optional<ArbBall> ball;
        std::function<void(mpfr_ptr, mpfr_rnd_t)> value;
    };
    // Both steps round the same way, which gives a true bracket only for k > 0. A negative factor
    // would need pi rounded the opposite way.
    auto pi_times = [](double k) {
        return [k](mpfr_ptr r, mpfr_rnd_t d) {
            mpfr_const_pi(r, d);
            mpfr_mul_d(r, r, k, d);
        };
    };
    // K(1/2) = Gamma(1/4)^2/(4 sqrt(pi)).
    auto k_half = [](mpfr_ptr r, mpfr_rnd_t d) {
        // The intermediate steps carry 700 bits and round to nearest; only the last division
        // follows the requested direction. The 100 extra bits keep the earlier errors far below
        // the last place of the 600-bit result.
        MpFloat g(700), s(700);
        mpfr_gamma(g.get(), MpFloat(0.25, 700).get(), MPFR_RNDN);
        mpfr_sqr(g.get(), g.get(), MPFR_RNDN);
        mpfr_const_pi(s.get(), MPFR_RNDN);
        mpfr_sqrt(s.get(), s.get(), MPFR_RNDN);
        mpfr_div(g.get(), g.get(), s.get(), MPFR_RNDN);
        mpfr_div_ui(r, g.get(), 4, d);
    };
    const Case cases[] = {
        {"K(0) = pi/2", at(0).elliptic_k(), pi_times(0.5)},
        {"E(0) = pi/2", at(0).elliptic_e(), pi_times(0.5)},
        {"E(1) = 1", at(1).elliptic_e(), [](mpfr_ptr r, mpfr_rnd_t) { mpfr_set_ui(r, 1, MPFR_RNDN); }},
        {"K(1/2)", q(1, 2).elliptic_k(), k_half},
        {"F(7, 0) = 7", ArbBall::elliptic_f(at(7), at(0)),
         [](mpfr_ptr r, mpfr_rnd_t) { mpfr_set_ui(r, 7, MPFR_RNDN); }},
        {"E(-9/2, 0) = -9/2", ArbBall::elliptic_e(q(-9, 2), at(0)),
         [](mpfr_ptr r, mpfr_rnd_t) { mpfr_set_d(r, -4.5, MPFR_RNDN); }},
        {"F(1, 1) = atanh(sin 1)", ArbBall::elliptic_f(at(1), at(1)),
         [](mpfr_ptr r, mpfr_rnd_t d) {
             MpFloat s(700);
             mpfr_sin(s.get(), MpFloat(1.0, 700).get(), MPFR_RNDN);
             mpfr_atanh(r, s.get(), d);
         }},
        {"E(5, 1) = 4 + sin 5", ArbBall::elliptic_e(at(5), at(1)),
         [](mpfr_ptr r, mpfr_rnd_t d) {
             // At m = 1 the integrand is |cos t|: 1 up to pi/2, 2 more up to 3 pi/2 = 4.712, then
             // sin 5 + 1 up to 5, which adds up to 4 + sin 5, about 3.041.
             mpfr_sin(r, MpFloat(5.0, 700).get(), d);
             mpfr_add_ui(r, r, 4, d);
         }},
        // Pi(n, phi, 0) = atan(sqrt(1 - n) tan(phi))/sqrt(1 - n) for |phi| < pi/2.
        {"Pi(-3, 1, 0)", ArbBall::elliptic_pi(at(-3), at(1), at(0)),
         [](mpfr_ptr r, mpfr_rnd_t d) {
             // With n = -3 the root sqrt(1 - n) is 2, hence the doubling before the arctangent and
             // the halving after it.
             MpFloat t(700);
             mpfr_tan(t.get(), MpFloat(1.0, 700).get(), MPFR_RNDN);
             mpfr_mul_ui(t.get(), t.get(), 2, MPFR_RNDN);
             mpfr_atan(t.get(), t.get(), MPFR_RNDN);
             mpfr_div_ui(r, t.get(), 2, d);
         }},
        // Past pi/2: Pi(n, k pi + psi, 0) = (k pi + atan(sqrt(1 - n) tan(psi)))/sqrt(1 - n), 10 = 3 pi + psi.
        {"Pi(3/4, 10, 0)", ArbBall::elliptic_pi(q(3, 4), at(10), at(0)),
         [](mpfr_ptr r, mpfr_rnd_t d) {
             // Here sqrt(1 - n) is 1/2, so the tangent is halved and the sum doubled. The tangent
             // has period pi, so tan(10) is tan(psi) with psi = 0.575, and the 3 pi that the
             // arctangent drops is added back.
             MpFloat t(700), pi(700);
             mpfr_tan(t.get(), MpFloat(10.0, 700).get(), MPFR_RNDN);
             mpfr_div_2ui(t.get(), t.get(), 1, MPFR_RNDN);
             mpfr_atan(t.get(), t.get(), MPFR_RNDN);
             mpfr_const_pi(pi.get(), MPFR_RNDN);
             mpfr_mul_ui(pi.get(), pi.get(), 3, MPFR_RNDN);
             mpfr_add(t.get(), t.get(), pi.get(), MPFR_RNDN);
             mpfr_mul_2ui(r, t.get(), 1, d);
         }},
    };
    for (const auto& c : cases) EXPECT_TRUE(holds_tightly(c.ball, c.value)) << c.what;
    // Legendre's relation E K' + E' K - K K' = pi/2, K' and E' at 1 - m.
    const auto k = q(1, 3).elliptic_k(), e = q(1, 3).elliptic_e(), k1 = q(2, 3).elliptic_k(), e1 = q(2, 3).elliptic_e();
    // The four results are dereferenced below, so a refusal must stop the test here.
    ASSERT_TRUE(k && e && k1 && e1);
    const ArbBall legendre =
        ArbBall::sub(ArbBall::add(ArbBall::mul(*e, *k1), ArbBall::mul(*e1, *k)), ArbBall::mul(*k, *k1));
    EXPECT_TRUE(holds_tightly(legendre, pi_times(0.5)));
}

TEST(BallElliptic, DomainEndsAreRefusedOrKept) {
    // Refused: the pole of K at 1 and what lies past the cuts; kept: the
    // ends where the integrals are finite.
    EXPECT_FALSE(at(1).elliptic_k());
    // The centre is a valid parameter, but the ball reaches 1.05 and so covers the pole: one bad
    // point refuses the whole ball.
    EXPECT_FALSE(ArbBall(0.95, 0.1, kPrec).elliptic_k());
    EXPECT_FALSE(q(10000001, 10000000).elliptic_e());
    EXPECT_TRUE(q(-100000, 1).elliptic_k());
    EXPECT_FALSE(ArbBall::elliptic_f(at(1), at(2)));        // 2 sin(1)^2 > 1
    EXPECT_TRUE(ArbBall::elliptic_f(q(1, 2), at(3)));        // 3 sin(1/2)^2 < 1
    // Near m = 1 the integrand of F grows like 1/cos t and diverges at pi/2, while that of E stays
    // finite, so the same arguments are accepted on the next line.
    EXPECT_FALSE(ArbBall::elliptic_f(at(2), at(1)));        // past pi/2 at m = 1
    EXPECT_TRUE(ArbBall::elliptic_e(at(2), at(1)));
    EXPECT_FALSE(ArbBall::elliptic_e(at(1), at(2)));
    EXPECT_FALSE(ArbBall::elliptic_pi(at(2), at(1), q(1, 2)));  // 1 - 2 sin(t)^2 vanishes
    EXPECT_FALSE(ArbBall::elliptic_pi(at(1), at(2), q(1, 2)));
    // n is above 1, but 1.5 sin(1/2)^2 is about 0.345, so the amplitude stops short of the pole.
    EXPECT_TRUE(ArbBall::elliptic_pi(q(3, 2), q(1, 2), q(1, 3)));
    EXPECT_TRUE(ArbBall::elliptic_pi(q(1, 2), at(1e4), q(9, 10)));
    EXPECT_FALSE(ArbBall::elliptic_f(ArbBall(1.0, INFINITY, kPrec), q(1, 2)));
    EXPECT_FALSE(ArbBall::elliptic_f(at(std::ldexp(1.0, 70000)), q(1, 2)));
}

// Over a box of balls the enclosure holds the integral at its corners, its
// centre and points inside, each evaluated at an exact point: a corner
// chosen on the wrong side of a monotone direction would miss one.
TEST(BallElliptic, BoxesHoldEveryPointInside) {
    // The ranges keep F, E, Pi and K finite: m reaches at most 0.97 + 0.4 * 0.05 = 0.99, and n at
    // most 0.5 + 0.4 = 0.9.
    std::mt19937_64 rng(96);
    std::uniform_real_distribution<double> phi(-8, 8), m(-6, 0.97), n(-6, 0.5), t(-1, 1), w(0, 0.4);
    using Fn3 = std::function<std::optional<ArbBall>(const ArbBall&, const ArbBall&, const ArbBall&)>;
    // One signature lets the same loop drive all the functions; each entry ignores the arguments
    // it has no use for. The atan2 entry reads the amplitude as y and the parameter as x.
    const std::pair<const char*, Fn3> fns[] = {
        {"F", [](const ArbBall&, const ArbBall& p, const ArbBall& m) { return ArbBall::elliptic_f(p, m); }},
        {"E", [](const ArbBall&, const ArbBall& p, const ArbBall& m) { return ArbBall::elliptic_e(p, m); }},
        {"Pi", [](const ArbBall& n, const ArbBall& p, const ArbBall& m) { return ArbBall::elliptic_pi(n, p, m); }},
        {"K", [](const ArbBall&, const ArbBall&, const ArbBall& m) { return m.elliptic_k(); }},
        {"E(m)", [](const ArbBall&, const ArbBall&, const ArbBall& m) { return m.elliptic_e(); }},
        {"atan2", [](const ArbBall&, const ArbBall& p, const ArbBall& m) { return ArbBall::atan2(p, m); }},
    };
    for (const auto& [name, f] : fns) {
        for (int trial = 0; trial < 12; ++trial) {
            const double cn = n(rng), cp = phi(rng), cm = m(rng), rn = w(rng), rp = w(rng), rm = w(rng) * 0.05;
            const ArbBall nb(cn, rn, 64), pb(cp, rp, 64), mb(cm, rm, 64);
            auto box = f(nb, pb, mb);
            ASSERT_TRUE(box) << name << " " << cn << " " << cp << " " << cm;
            // The three low bits of k pick the corner: k = 5 puts n and m at their upper ends and
            // the amplitude at its lower end.
            for (int k = 0; k < 12; ++k) {
                // Corners first, then the centre, then random points.
                const double sn = k < 8 ? (k & 1 ? 1 : -1) : k == 8 ? 0 : t(rng);
                const double sp = k < 8 ? (k & 2 ? 1 : -1) : k == 8 ? 0 : t(rng);
                const double sm = k < 8 ? (k & 4 ? 1 : -1) : k == 8 ? 0 : t(rng);
                auto point = [](const ArbBall& b, double s) {
                    MpFloat x(200);
                    mpfr_mul_d(x.get(), b.rad().get(), s, MPFR_RNDN);
                    mpfr_add(x.get(), x.get(), b.mid().get(), MPFR_RNDN);
                    return ArbBall(std::move(x), MpFloat(200), 200);
                };
                auto v = f(point(nb, sn), point(pb, sp), point(mb, sm));
                ASSERT_TRUE(v) << name;
                // The point result has a width of its own, and the box must hold all of it.
                // Evaluating points at 200 bits against 64 for the box keeps that width small.
                EXPECT_TRUE(holds(*box, *v)) << name << " trial " << trial << " point " << k;
            }
        }
    }
}

TEST(BallElliptic, Atan2ReadsTheQuadrantAndIsExactOnTheAxes) {
    const auto pi = ArbBall::atan2(at(0), at(-5));
    ASSERT_TRUE(pi);
    EXPECT_TRUE(holds_tightly(pi, [](mpfr_ptr r, mpfr_rnd_t d) { mpfr_const_pi(r, d); }));
    const auto zero = ArbBall::atan2(at(0), at(5));
    ASSERT_TRUE(zero);
    // holds_tightly accepts any width around 0, so exactness is asked for directly.
    EXPECT_TRUE(zero->is_exact() && mpfr_zero_p(zero->mid().get()));
    // A zero end reached from below is +0 all the same: atan2(0, -1) is pi.
    const auto top = ArbBall::atan2(ArbBall(0.5, 0.5, kPrec), at(-1));
    ASSERT_TRUE(top);
    // The angles run from 3 pi/4 up to pi. Taking the zero end as -0 would bring in -pi instead.
    EXPECT_TRUE(top->contains(M_PI) && !top->contains(-M_PI));
    for (double s : {1.0, -1.0}) {
        const auto axis = ArbBall::atan2(at(3 * s), at(0));
        EXPECT_TRUE(holds_tightly(axis, [s](mpfr_ptr r, mpfr_rnd_t d) {
            // For s = -1 the factor is negative and reverses the order, so a lower bound of -pi/2
            // needs pi rounded up.
            mpfr_const_pi(r, s > 0 ? d : (d == MPFR_RNDD ? MPFR_RNDU : MPFR_RNDD));
            mpfr_mul_d(r, r, 0.5 * s, d);
        }));
    }
    // atan2(y, x) for x > 0 is atan(y/x).
    const auto a = ArbBall::atan2(at(79), q(1384, 7));
    EXPECT_TRUE(holds_tightly(a, [](mpfr_ptr r, mpfr_rnd_t d) {
        MpFloat t(700);
        // 79 / (1384/7) is 553/1384, so the reference needs just one rounded division before the
        // arctangent.
        mpfr_set_ui(t.get(), 553, MPFR_RNDN);
        mpfr_div_ui(t.get(), t.get(), 1384, MPFR_RNDN);
        mpfr_atan(r, t.get(), d);
    }));
    // Across the cut the angle takes both ends; at the origin it has none.
    const auto cut = ArbBall::atan2(ArbBall(0, 1e-3, kPrec), at(-1));
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->contains(M_PI - 1e-3) && cut->contains(-M_PI + 1e-3));
    EXPECT_FALSE(ArbBall::atan2(at(0), at(0)));
    EXPECT_FALSE(ArbBall::atan2(ArbBall(0, 1, kPrec), ArbBall(0, 1, kPrec)));
    // y is exactly 0 and x spans [-3, 1], so the origin lies inside although neither end of x is
    // 0.
    EXPECT_FALSE(ArbBall::atan2(at(0), ArbBall(-1, 2, kPrec)));
}

TEST(BallElliptic, EveryHeadOfTheTablesTakesItsArgumentCount) {
    using quenlith::kernel::Head;
    using quenlith::ball::ball_value;
    // All three values lie inside the domains used below, so an empty result there does not come
    // from a pole or a cut.
    const ArbBall a = q(1, 3), b = q(1, 2), c = q(-2, 5);
    for (Head h : {Head::Atan2, Head::EllipticK, Head::EllipticE, Head::EllipticF, Head::EllipticPi})
        EXPECT_TRUE(quenlith::ball::has_ball_value(h));
    // EllipticE is accepted with one argument, the parameter, or with two, the amplitude and the
    // parameter.
    EXPECT_TRUE(ball_value(Head::EllipticE, std::vector{b}));
    EXPECT_TRUE(ball_value(Head::EllipticE, std::vector{a, b}));
    EXPECT_FALSE(ball_value(Head::EllipticE, std::vector{a, b, c}));
    EXPECT_TRUE(ball_value(Head::EllipticPi, std::vector{c, a, b}));
    EXPECT_FALSE(ball_value(Head::EllipticPi, std::vector{c, a}));
    EXPECT_FALSE(ball_value(Head::Atan2, std::vector{a}));
    EXPECT_FALSE(ball_value(Head::Sin, std::vector{a, b}));
    EXPECT_FALSE(ball_value(Head::Sign, std::vector{a}));
}
