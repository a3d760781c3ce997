/*
 * Checks the complex enclosures that zero::complex_ball::function returns for special functions,
 * against mpmath decimals and against cases where it has to return nothing. Arguments go in as a
 * span of ComplexBall and the answer comes back as an optional, so a test settles whether there is
 * a ball before it reads the parts. Narrow results are held to both closeness and width, while
 * results over wide boxes are held to containing a known value and, for some, to a least width.
 * The tests share no state, and precision is passed explicitly to the balls they build.
 */
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kernel/heads.hpp"
#include "zero/complex_balls.hpp"
#include "zero_test_util.hpp"

using namespace quenlith;
using ball::ArbBall;
using kernel::Head;
using zero::ComplexBall;
using zero_test::decimal;

namespace {

// Whether a ball meets the reference value, known to 1e-48 of its size,
// and is at most 2^-bits of that size wide.
void expect_close(const ArbBall& b, const std::string& ref, int bits, const std::string& what) {
    // The decimal is kept as a rational because a double would cut the reference to about 16
    // digits, far short of the 1e-48 compared below.
    const mpq_class v = decimal(ref);
    // The floor of 1 makes both tolerances absolute for small values: a reference of 1.37e-6 is
    // still checked to 1e-48, while one of -663331.9 gets a slack of about 6.6e-43.
    const double size = std::max(1.0, std::fabs(v.get_d()));
    // Subtracting as balls carries the radius of b, and the rounding of the reference to b's
    // precision, into the radius of the difference.
    const ArbBall diff = ArbBall::sub(b, ArbBall::from_rational(v, b.prec()));
    // This asks that 0 lie within the slack of the difference ball. The slack is needed because
    // the references are cut off at about 50 digits, so a correct 512-bit ball can be narrower
    // than the error of the reference and miss it.
    EXPECT_LE(std::fabs(diff.mid_f64()), size * 1e-48 + diff.rad_f64()) << what;
    // Without a bound on the radius, a ball wide enough to hold nearly anything would pass the
    // closeness check above.
    EXPECT_LE(b.rad_f64(), size * std::ldexp(1.0, -bits)) << what;
}

// Evaluates a one-argument head at re + i·im, with both parts at the same precision. The span
// borrows the local z, which outlives the call, and an empty result is handed on for the caller to
// judge.
std::optional<ComplexBall> at(Head h, double re, double im, std::uint32_t prec) {
    const ComplexBall z{ArbBall::from_f64(re, prec), ArbBall::from_f64(im, prec)};
    return zero::complex_ball::function(h, std::span<const ComplexBall>(&z, 1));
}

// The ball of a function over the box of half-width 1e-3 about 1 + i: it
// holds the value at the centre, known to 30 digits, and is as wide as the
// box makes it.
void expect_box_holds(Head h, const char* want_re, double min_rad) {
    const std::uint32_t p = 128;
    const ComplexBall box{ArbBall(1.0, 1e-3, p), ArbBall(1.0, 1e-3, p)};
    auto v = zero::complex_ball::function(h, std::span<const ComplexBall>(&box, 1));
    // A failed ASSERT leaves this helper but not the test that called it; it keeps the lines below
    // from reading an empty optional.
    ASSERT_TRUE(v) << kernel::head_name(h);
    // The difference contains 0 when the result reaches the reference. Cutting the reference at 30
    // digits does not matter here, since the result has to be wider than min_rad, which is many
    // orders larger.
    EXPECT_TRUE(ArbBall::sub(v->re, ArbBall::from_rational(decimal(want_re), p)).contains(0.0)) << kernel::head_name(h);
    // The lower bound on the radius catches a ball computed from the centre alone: over a box of
    // half-width 1e-3 the function really varies, and a narrower ball would leave out some of its
    // values.
    EXPECT_GT(v->re.rad_f64(), min_rad) << kernel::head_name(h);
}

}  // namespace

TEST(ComplexBalls, FunctionsWithoutARealBallAgreeWithMpmath) {
    // mpmath at 60 digits.
    struct Row {
        Head head;
        double re, im;
        // Text rather than double, so that the roughly 50 digits reach expect_close intact.
        const char* want_re;
        const char* want_im;
    };
    // Some rows tie together: gamma(1 + i) = i·gamma(i), so the parts of one reappear in the other
    // with a sign changed, and erfc(i) = 1 - erf(i). The cube root of -8 + i is the principal one,
    // near 1 + 1.73i and not near -2. The last three rows lie on the real line, where the
    // imaginary part has to enclose 0 just as narrowly.
    const Row rows[] = {
        {Head::Erf, 0, 1, "0", "1.650425758797542876025337729561362443895679874874"},
        {Head::Erf, 1, 1, "1.316151281697947644880271080243670369027706529252",
         "0.19045346923783468628410886196916244243777730975071"},
        {Head::Erf, -2, 3, "20.829461427614568389103088451981112874439035666354",
         "8.6873182714701631444280787545418715530519896486487"},
        {Head::Erf, 0.5, -4, "-663331.89724045882327787250000238632535482973573826",
         "748715.47699971028590347220700341867964598598574109"},
        {Head::Erf, 3, 0.25, "1.0000001178855737768733477547071064388922148516213",
         "0.000023452504654894034785074748414942745053778243527113"},
        {Head::Erfc, 0, 1, "1", "-1.650425758797542876025337729561362443895679874874"},
        {Head::Erfc, 2, 1, "-0.0036063427256517509129118282054191423553292853659506",
         "0.011259006028815025076400915631648224853665159881988"},
        {Head::Erfc, -1, -2, "0.46335643422143496600820444068580725055790613118572",
         "-5.0491437034470346695430369586141405655530910763099"},
        {Head::Gamma, 0, 1, "-0.15494982830181068512495513048388660519587965207932",
         "-0.49801566811835604271369111746219809195296296758765"},
        {Head::Gamma, 1, 1, "0.49801566811835604271369111746219809195296296758765",
         "-0.15494982830181068512495513048388660519587965207932"},
        {Head::Gamma, -1.5, 0.5, "0.93791666278788505096733697963085046437349930831472",
         "0.34920566814780486859408038373989967692231401856968"},
        {Head::Gamma, 10, 20, "-0.13371397782847203151952932789613720497705902854114",
         "0.12367497527124524958916167284746466357384999311762"},
        {Head::Gamma, 0.25, -7, "0.000025820035094033418080272765223839066464198682787623",
         "0.0000013703869497676168475374144957371604442022199134759"},
        {Head::Gamma, -7.5, 0.125, "0.00020084910396690582544253017809242189756283471471316",
         "0.000053433719292774344144304540855117828333399510594429"},
        {Head::Asinh, 1, 2, "1.4693517443681852732558443173616476167878033573348",
         "1.0634400235777520561894919970895510028518424086279"},
        {Head::Atanh, 0.5, 0.25, "0.50037000005253101744183408445131488109361905822478",
         "0.31439814320771647724669226055257892801346185737557"},
        {Head::Acosh, 2, 1, "1.4693517443681852732558443173616476167878033573348",
         "0.50735630321714456304182969455020043924674229105965"},
        {Head::Cbrt, -8, 1, "1.0736876943589128838574618211630889549354978397982",
         "1.6934935764777201087233098364698854797077713156865"},
        {Head::Asinh, 0.5, 0, "0.48121182505960344749775891342436842313518433438566", "0"},
        {Head::Atanh, 0.5, 0, "0.54930614433405484569762261846126285232374527891137", "0"},
        {Head::Acosh, 3, 0, "1.7627471740390860504652186499595846180563206565233", "0"},
    };
    for (const Row& r : rows) {
        // The 512-bit pass asks for a radius of 2^-150, finer than 128-bit arithmetic gives for
        // values of size 1, so a function that ignored the requested precision would fail it.
        for (std::uint32_t prec : {128u, 512u}) {
            const std::string what = std::string(kernel::head_name(r.head)) + "(" + std::to_string(r.re) + ", " +
                                     std::to_string(r.im) + ") at " + std::to_string(prec);
            auto v = at(r.head, r.re, r.im, prec);
            // Stops the whole test at the first row without a ball, as the reads of v below need a
            // value.
            ASSERT_TRUE(v.has_value()) << what;
            // The gamma balls narrow to about 320 bits.
            const int bits = prec == 128 ? 100 : 150;
            expect_close(v->re, r.want_re, bits, what + " re");
            expect_close(v->im, r.want_im, bits, what + " im");
        }
    }
}

TEST(ComplexBalls, CompleteEllipticIntegralsOffTheLineAgreeWithMpmath) {
    // mpmath at 60 digits: K(m) and E(m) near the line and far from it, on
    // both sides of it, with a real part past the branch point 1 and below
    // 0; their balls narrow with the precision.
    struct Row {
        // The arguments are doubles, so a reference has to belong to the double and not to the
        // decimal as written: 0.001 as a double is off by about 2e-20, far more than the slack of
        // expect_close.
        double re, im;
        const char* k_re;
        const char* k_im;
        const char* e_re;
        const char* e_im;
    };
    // In these rows the imaginary part of K has the sign of the argument's imaginary part and that
    // of E the opposite sign, so a wrong side of the cut shows as a sign error. The row at 1e6 -
    // 1e6·i has an E of size about 1100, which scales its tolerances, while its small K is held to
    // absolute ones.
    const Row rows[] = {
        {1, 1, "1.5092369540512728292683161848819545589139112840416", "0.625146415202696884270118779602658813690462082447",
         "1.2838409578982445831294525253381458694448863595267", "-0.53178433669151862716590799911423213896238170774101"},
        {0.5, -2, "1.2495664558209872458796212142654283218630126971741", "-0.4730704959460252710594627081668444200300114600392",
         "1.6217157765246346512442631683478396739802527733762", "0.73654447695540412161634886731923397019891257330244"},
        {-30, 0.25, "0.56045742121407651208973278837185445379137652449617",
         "0.001555145609861851453354830295480428507498183581548", "5.8038257831515872587235283733197507010521091957229",
         "-0.021846993551977140932965984238418561215415062533934"},
        {5, 3, "0.80441615395715038692687856802976362553038903102031", "0.75798242705210756554638272117900069683499814820473",
         "1.0664019827122897894034472302902928709023754984308", "-1.8465460747107147280109393086691657947922876986036"},
        {0, 0.001, "1.5707961059017806090231116925547155264924484048723",
         "0.00039269892830074050512676379011160080146986602053406", "1.5707964004259576598345032147534652975266836397727",
         "-0.00039269905101911897535076033648918071464995252856279"},
        {1.5, -0.125, "1.6708942053382071538392190580202687453274346522422",
         "-1.2882517185975695944984564436603908703174649579809", "0.78574222651446177072566992022851493591575160932803",
         "0.37699704646336972244049912573273529217967017411798"},
        {1e6, -1e6, "0.0036400140452717359135124069190763101475773127798228",
         "-0.0061990554460575754550707681405287644032375748532186", "455.09176101826703671655158176899062497682066524379",
         "1098.6808197184023765435449366173405723824015862532"},
        {-0.25, 4, "1.0138204986101490093516489044285656554497240716745", "0.39714632070755840153463727442799770314103575460804",
         "2.0589121575455828190505738089502809075168225864391", "-1.0783816581506142664843022917394615153365208338676"},
    };
    for (const Row& r : rows) {
        for (std::uint32_t prec : {128u, 512u}) {
            const std::string where = "(" + std::to_string(r.re) + ", " + std::to_string(r.im) + ") at " + std::to_string(prec);
            const int bits = prec == 128 ? 100 : 150;
            auto k = at(Head::EllipticK, r.re, r.im, prec);
            auto e = at(Head::EllipticE, r.re, r.im, prec);
            ASSERT_TRUE(k.has_value() && e.has_value()) << where;
            expect_close(k->re, r.k_re, bits, "K" + where + " re");
            expect_close(k->im, r.k_im, bits, "K" + where + " im");
            expect_close(e->re, r.e_re, bits, "E" + where + " re");
            expect_close(e->im, r.e_im, bits, "E" + where + " im");
        }
    }
    // A box that reaches the cut [1, oo) has none, nor has K on the line
    // past 1; a box off the line holds the values over the box.
    const std::uint32_t p = 128;
    // The box holds the real point 2 and points on both sides of it. K and E jump there between
    // conjugate values, so even a half-width of 1e-30 cannot give a narrow ball.
    const ComplexBall across{ArbBall::from_f64(2, p), ArbBall(0.0, 1e-30, p)};
    EXPECT_FALSE(zero::complex_ball::function(Head::EllipticK, std::span<const ComplexBall>(&across, 1)));
    EXPECT_FALSE(zero::complex_ball::function(Head::EllipticE, std::span<const ComplexBall>(&across, 1)));
    // The imaginary part is exactly 0 here, so this refusal concerns the cut itself and not a box
    // that straddles it.
    EXPECT_FALSE(at(Head::EllipticK, 3, 0, p));
    // The centre is 1 + i, so the expected value is the first row's k_re cut to 30 digits.
    expect_box_holds(Head::EllipticK, "1.50923695405127282926831618488", 1e-5);
}

TEST(ComplexBalls, NoBallAcrossAPoleOrPastTheErfBound) {
    const std::uint32_t p = 128;
    // gamma about -2 with an imaginary part that may be 0: a pole inside.
    const ComplexBall near_pole{ArbBall::from_f64(-2, p), ArbBall(0.0, 1e-30, p)};
    EXPECT_FALSE(zero::complex_ball::function(Head::Gamma, std::span<const ComplexBall>(&near_pole, 1)));
    // A box across both Re z = 0 and Re z = 1 is neither side's.
    const ComplexBall wide{ArbBall(0.5, 0.75, p), ArbBall::from_f64(1, p)};
    // The real part spans [-0.25, 1.25] and the imaginary part is 1. The poles of gamma lie on the
    // real axis, so none is inside: the refusal comes from the spread of the box, not from a pole.
    EXPECT_FALSE(zero::complex_ball::function(Head::Gamma, std::span<const ComplexBall>(&wide, 1)));
    // erf and erfc are entire, so values exist at both points; what is refused is the size of the
    // argument, about 17 here and 20 in the next line, against at most about 4 in the table of
    // accepted rows.
    EXPECT_FALSE(at(Head::Erf, 12, 12, p));
    EXPECT_FALSE(at(Head::Erfc, 0, 20, p));
    // A box about a point off the line holds the function over the box.
    expect_box_holds(Head::Gamma, "0.498015668118356042713691117462", 1e-4);
}

TEST(ComplexBalls, StepsAndExtremaFollowTheEndsOfTheBalls) {
    const std::uint32_t p = 128;
    // Wraps real balls as complex arguments and expects a result that is real as well, so the
    // cases below need to look at the real part alone.
    auto real = [&](Head h, std::initializer_list<ArbBall> args) {
        std::vector<ComplexBall> zs;
        for (const ArbBall& a : args) zs.push_back(ComplexBall::of_real(a));
        auto v = zero::complex_ball::function(h, zs);
        EXPECT_TRUE(v && v->is_real());
        return v ? std::optional(v->re) : std::nullopt;
    };
    // 0.25 and -3 are exact in binary, which lets the checks below compare with EXPECT_EQ. The
    // third ball spans [-0.001, 0.001] and so has no definite sign.
    const ArbBall pos = ArbBall::from_f64(0.25, p), neg = ArbBall::from_f64(-3, p), about0(0.0, 1e-3, p);
    EXPECT_EQ(real(Head::Sign, {neg})->mid_f64(), -1.0);
    EXPECT_EQ(real(Head::Heaviside, {neg})->mid_f64(), 0.0);
    EXPECT_EQ(real(Head::Heaviside, {pos})->mid_f64(), 1.0);
    // About 0 both values are held, and 1/2 at 0 itself.
    EXPECT_TRUE(real(Head::Sign, {about0})->contains(-1.0) && real(Head::Sign, {about0})->contains(1.0));
    EXPECT_TRUE(real(Head::Heaviside, {about0})->contains(0.5));
    // The upper end of a minimum is the least of the upper ends: of 0.25, -3 and 0.001 that is -3.
    EXPECT_EQ(real(Head::Min, {pos, neg, about0})->hi_f64(), -3.0);
    EXPECT_TRUE(real(Head::Max, {pos, neg, about0})->contains(0.25));
    // At a real negative argument the cube root is the real one, about -1.442, unlike the
    // principal root expected for -8 + i in the table above. The tolerance reflects std::cbrt,
    // which is good to double precision only.
    EXPECT_NEAR(real(Head::Cbrt, {neg})->mid_f64(), -std::cbrt(3.0), 1e-15);
}

TEST(ComplexBalls, EllipticIntegralsAndAtan2AreTheBallLayersNarrowEnclosures) {
    // mpmath at 60 digits. At real arguments inside the real domains the
    // complex balls are the ball layer's, narrowing with the precision; E
    // past its real domain keeps a complex enclosure that holds the value.
    struct Row {
        Head head;
        // Arguments stand in call order: the angle before the parameter for F and E, the
        // characteristic first for Pi, and y before x for Atan2, where (0.5, -1.5) gives pi -
        // atan(1/3) = 2.8198.
        std::vector<double> args;
        const char* want;
    };
    const Row rows[] = {
        {Head::EllipticF, {0.5, 0.3}, "0.506140211962355292264270269789390414443410349145174315178894"},
        {Head::EllipticE, {0.5, 0.3}, "0.49399114472896842837287289079701006010285368270517137480093"},
        {Head::EllipticPi, {0.25, 0.5, 0.3}, "0.516635602841371620003033257683711975295066507134477423007547"},
        {Head::EllipticK, {0.3}, "1.71388944817879105554570427045868314478243902735639546326944"},
        {Head::Atan2, {0.5, -1.5}, "2.81984209919315104506123876892084156517641410381744962954214"},
    };
    for (const Row& r : rows) {
        for (std::uint32_t prec : {64u, 128u}) {
            std::vector<ComplexBall> args;
            for (double a : r.args) args.push_back(ComplexBall::of_real(ArbBall::from_f64(a, prec)));
            auto v = zero::complex_ball::function(r.head, args);
            ASSERT_TRUE(v.has_value()) << kernel::head_name(r.head);
            EXPECT_TRUE(v->is_real()) << kernel::head_name(r.head);
            // Allows a loss of 16 bits: a radius of 2^-48 at 64 bits and 2^-112 at 128, tighter
            // than the 2^-100 the tables above ask at 128.
            expect_close(v->re, r.want, static_cast<int>(prec) - 16, std::string(kernel::head_name(r.head)));
        }
    }
    // Angle 1.25 and parameter 2: 2·sin(1.25)^2 is about 1.80, so 1 - m·sin^2 turns negative on
    // the way, past pi/4. From there the integrand is imaginary, which is why the value has two
    // nonzero parts.
    const std::vector<ComplexBall> past{ComplexBall::of_real(ArbBall::from_f64(1.25, 64)),
                                        ComplexBall::of_real(ArbBall::from_f64(2, 64))};
    auto e = zero::complex_ball::function(Head::EllipticE, past);
    ASSERT_TRUE(e.has_value());
    // An infinite ball would contain any reference, so the two containment checks that follow mean
    // something only after this one.
    EXPECT_TRUE(e->finite());
    EXPECT_TRUE(ArbBall::sub(e->re, ArbBall::from_rational(decimal("0.5990701173677961037199612461"), 64)).contains(0.0));
    EXPECT_TRUE(ArbBall::sub(e->im, ArbBall::from_rational(decimal("0.2894029791098481906948248542"), 64)).contains(0.0));
    // No angle at the origin, the hull of both sides across the cut.
    const std::vector<ComplexBall> origin{ComplexBall::of_real(ArbBall(0.0, 0.5, 64)),
                                          ComplexBall::of_real(ArbBall(0.0, 0.5, 64))};
    // Both coordinates span [-0.5, 0.5], so the box includes (0, 0), where no direction is
    // defined.
    EXPECT_FALSE(zero::complex_ball::function(Head::Atan2, origin).has_value());
    const std::vector<ComplexBall> cut{ComplexBall::of_real(ArbBall(0.0, 0.5, 64)),
                                       ComplexBall::of_real(ArbBall::from_f64(-2, 64))};
    auto a = zero::complex_ball::function(Head::Atan2, cut);
    ASSERT_TRUE(a.has_value());
    // With x = -2 and y in [-0.5, 0.5] the angle comes near pi for small positive y and near -pi
    // for small negative y. One real ball has to cover both pieces, and with them the gap between.
    // The constants lie just inside ±pi, so they are angles the box really attains.
    EXPECT_TRUE(a->re.contains(3.1415926535) && a->re.contains(-3.1415926535));
}
