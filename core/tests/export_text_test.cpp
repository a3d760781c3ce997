#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ball/ball_env.hpp"
#include "jit/interpreter.hpp"
#include "kernel/pool.hpp"
#include "lean/lean_export.hpp"
#include "plot/plot.hpp"
#include "stablehlo/stablehlo.hpp"

using namespace quenlith;
using namespace quenlith::kernel;

namespace {
struct Fx {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId y = p.symbol("y", Domain::Real);
};
std::string body_of(const std::string& module) {
    auto start = module.find("{\n    ") + 6;
    auto end = module.find("\n    return");
    return module.substr(start, end - start);
}
}  // namespace

TEST(StableHlo, Lowering) {
    Fx f;
    auto& p = f.p;
    auto m = stablehlo::to_stablehlo(f.x, {f.x}, "f", p);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, "module {\n  func.func @f(%arg0: tensor<f64>) -> tensor<f64> {\n    \n    return %arg0 : tensor<f64>\n  }\n}");
    struct Case {
        ExprId e;
        const char* body;
    } cases[] = {
        {p.pow(f.x, p.integer(2)), "%v0 = stablehlo.multiply %arg0, %arg0 : tensor<f64>"},
        {p.pow(f.x, p.integer(-1)),
         "%v0 = stablehlo.constant dense<1.0> : tensor<f64>\n    %v1 = stablehlo.divide %v0, %arg0 : tensor<f64>"},
        {p.pow(f.x, p.integer(3)),
         "%v0 = stablehlo.constant dense<3.0> : tensor<f64>\n    %v1 = stablehlo.power %arg0, %v0 : tensor<f64>"},
        {p.rational(1, 3), "%v0 = stablehlo.constant dense<0.3333333333333333> : tensor<f64>"},
        {p.integer_big(mpz_class(1) << 70), "%v0 = stablehlo.constant dense<1180591620717411303424.0> : tensor<f64>"},
        // A node met twice is lowered once and its value read again.
        {p.add({p.func("sin", {f.x}), p.func("sin", {f.x})}),
         "%v0 = stablehlo.sine %arg0 : tensor<f64>\n    %v1 = stablehlo.add %v0, %v0 : tensor<f64>"},
    };
    for (const auto& c : cases) {
        auto r = stablehlo::to_stablehlo(c.e, {f.x}, "quenlith_fn", p);
        ASSERT_TRUE(r);
        EXPECT_EQ(body_of(*r), c.body);
    }
    // Every finite constant is a float literal: a point, then perhaps an
    // exponent.
    struct Text {
        double v;
        const char* text;
    } texts[] = {{1e21, "1.0e+21"}, {-0.0, "-0.0"},   {0.5, "0.5"},         {1.0, "1.0"},
                 {-3.0, "-3.0"},    {2.5e-8, "2.5e-08"}, {5e-324, "5.0e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
                 {123456.0, "123456.0"}, {0.1, "0.1"}};
    for (const auto& t : texts) EXPECT_EQ(stablehlo::stablehlo_number_text(t.v), t.text);
    // Non-finite constants as the hexadecimal bit patterns MLIR parses.
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()}) {
        const std::string t = stablehlo::stablehlo_number_text(v);
        ASSERT_EQ(t.size(), 18u) << t;
        EXPECT_EQ(t.substr(0, 2), "0x");
        EXPECT_EQ(t.find_first_not_of("0123456789ABCDEF", 2), std::string::npos) << t;
        const std::uint64_t bits = std::stoull(t.substr(2), nullptr, 16);
        EXPECT_EQ(bits, std::bit_cast<std::uint64_t>(v)) << t;
    }
    EXPECT_EQ(stablehlo::stablehlo_number_text(std::numeric_limits<double>::infinity()), "0x7FF0000000000000");
    EXPECT_EQ(stablehlo::stablehlo_number_text(-std::numeric_limits<double>::infinity()), "0xFFF0000000000000");
}

TEST(StableHlo, RefusesWhatItCannotLower) {
    Fx f;
    auto& p = f.p;
    struct Case {
        ExprId e;
        const char* fn;
        const char* message;
    } cases[] = {
        {p.func("tan", {f.x}), "f", "to_stablehlo: unsupported function: tan"},
        {f.y, "f", "to_stablehlo: symbol y is not among the inputs"},
        {p.big_o(f.x), "f", "to_stablehlo: unsupported node"},
        {f.x, "f(%arg0) {\n", "to_stablehlo: fn_name is not an identifier"},
        {f.x, "", "to_stablehlo: fn_name is not an identifier"},
    };
    for (const auto& c : cases) {
        auto r = stablehlo::to_stablehlo(c.e, {f.x}, c.fn, p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.message);
    }
    // 2^40 paths through a small DAG are 40 additions, each node lowered once.
    ExprId e = f.x;
    for (int i = 0; i < 40; ++i) e = p.add({e, e});
    auto shared = stablehlo::to_stablehlo(e, {f.x}, "f", p);
    ASSERT_TRUE(shared);
    std::size_t adds = 0;
    for (std::size_t at = shared->find("stablehlo.add"); at != std::string::npos;
         at = shared->find("stablehlo.add", at + 1))
        ++adds;
    EXPECT_EQ(adds, 40u);
    // A module past the output bound is refused: half a million distinct
    // terms take three lines each.
    std::vector<ExprId> terms;
    for (long k = 3; k <= 500000; ++k) terms.push_back(p.pow(f.x, p.integer(k)));
    auto big = stablehlo::to_stablehlo(p.add(std::move(terms)), {f.x}, "f", p);
    ASSERT_FALSE(big);
    EXPECT_NE(big.error().message.find("exceeds"), std::string::npos);
}

TEST(Lean, Certificates) {
    Fx f;
    auto& p = f.p;
    ExprId x3 = p.pow(f.x, p.integer(3));
    ExprId d = p.mul({p.integer(3), p.pow(f.x, p.integer(2))});
    DerivedResult r{d, {{"power_rule", x3, d, {}}}};
    auto deriv = lean::to_lean_with_header(r, p, {lean::LeanMode::Derivative, f.x});
    ASSERT_TRUE(deriv);
    EXPECT_EQ(deriv->substr(0, 22), "import Mathlib.Tactic\n");
    EXPECT_NE(deriv->find("-- Step 1: power_rule\nexample : deriv (fun (x : \u211d) => ((x : \u211d)) ^ (3 : \u2115)) x = "
                          "((3 : \u211d) * ((x : \u211d)) ^ (2 : \u2115)) :=\n  by simp [deriv_pow, deriv_mul]\n\n"),
              std::string::npos)
        << *deriv;
    auto gen = lean::to_lean(r, p);
    ASSERT_TRUE(gen);
    EXPECT_NE(gen->find(":=\n  by ring\n\n"), std::string::npos);
    EXPECT_STREQ(lean::lean_tactic("Power_rule", lean::LeanMode::General), "by ring_nf; simp");
    EXPECT_STREQ(lean::lean_tactic("diff_sin", lean::LeanMode::Derivative), "by sorry");

    DerivedResult empty{f.x, {}};
    auto e = lean::to_lean(empty, p);
    ASSERT_TRUE(e);
    EXPECT_NE(e->find("open Real MeasureTheory\n\n-- No rewrite steps recorded.\nexample : (x : \u211d) = (x : \u211d) :=\n  rfl\n"),
              std::string::npos);

    DerivedResult cond{f.x, {{"log_of_pow", f.x, f.y, {SideCondition::non_zero(f.x), SideCondition::positive(f.y)}}}};
    auto c = lean::to_lean(cond, p);
    ASSERT_TRUE(c);
    EXPECT_NE(c->find("by rw [Real.log_pow]\n  -- Side conditions: x \u2260 0, y > 0\n\n"), std::string::npos);
}

TEST(Lean, EachStepIsStatedAsWhatItClaims) {
    Fx f;
    auto& p = f.p;
    const ExprId ex = p.func("exp", {f.x});
    const ExprId xex = p.mul({f.x, ex});
    const ExprId anti = p.mul({ex, p.add({f.x, p.integer(-1)})});
    const ExprId one_cos = p.mul({p.integer(1), p.func("cos", {f.x})});
    struct Case {
        lean::LeanMode mode;
        RewriteStep step;
        const char* block;
    } cases[] = {
        // Integration: the antiderivative is differentiated, not equated.
        {lean::LeanMode::Antiderivative, {"int_x_exp", xex, anti, {}},
         "example : deriv (fun (x : \u211d) => (Real.exp (x : \u211d) * ((x : \u211d) + (-1 : \u211d)))) x = "
         "((x : \u211d) * Real.exp (x : \u211d)) :=\n  by ring_nf; simp"},
        // A rewrite of the answer is the equation it is.
        {lean::LeanMode::Antiderivative, {"mul_one", one_cos, p.func("cos", {f.x}), {}},
         "example : ((1 : \u211d) * Real.cos (x : \u211d)) = Real.cos (x : \u211d) :=\n  by simp [mul_one]"},
        // A step about a part of the problem (x -> exp(x²)/2 for ∫ x·exp(x²)).
        {lean::LeanMode::Antiderivative,
         {"risch_exp_rde", f.x, p.mul({p.func("exp", {p.pow(f.x, p.integer(2))}), p.rational(1, 2)}), {}},
         "-- Not stated: the step is not shown to be an equation or an antiderivative"},
        // After differentiation the simplifier's steps are equations.
        {lean::LeanMode::Derivative, {"mul_one", one_cos, p.func("cos", {f.x}), {}},
         "example : ((1 : \u211d) * Real.cos (x : \u211d)) = Real.cos (x : \u211d) :=\n  by simp [mul_one]"},
        {lean::LeanMode::Derivative, {"diff_sin", p.func("sin", {f.x}), one_cos, {}},
         "example : deriv (fun (x : \u211d) => Real.sin (x : \u211d)) x = ((1 : \u211d) * Real.cos (x : \u211d)) "
         ":=\n  by sorry"},
        // A sum's step term -> antidifference is no equation.
        {lean::LeanMode::Decided, {"gosper_indefinite", f.x, p.mul({f.x, p.add({f.x, p.integer(-1)}), p.rational(1, 2)}), {}},
         "-- Not stated: the step is not shown to be an equation"},
        {lean::LeanMode::Decided, {"const_fold", p.add({p.integer(1), p.integer(1)}), p.integer(2), {}},
         "example : ((1 : \u211d) + (1 : \u211d)) = (2 : \u211d) :=\n  by norm_num"},
        // Lean's sqrt of -1 is 0: nothing holding it is stated.
        {lean::LeanMode::General, {"mul_one", p.mul({p.integer(1), p.func("sqrt", {p.integer(-1)})}),
                                   p.func("sqrt", {p.integer(-1)}), {}},
         "-- Not stated: -1 has no real square root"},
        {lean::LeanMode::General, {"const_fold", p.func("erf", {p.integer(0)}), p.integer(0), {}},
         "-- Not stated: erf has no Mathlib function of the same values written here"},
    };
    for (const auto& c : cases) {
        DerivedResult r{c.step.after, {c.step}};
        auto t = lean::to_lean_with_header(r, p, {c.mode, f.x});
        ASSERT_TRUE(t);
        EXPECT_NE(t->find(std::string("-- Step 1: ") + std::string(c.step.rule) + "\n" + c.block + "\n\n"), std::string::npos)
            << *t;
    }
    // A derivative statement in a general header brings its import.
    DerivedResult r{anti, {{"int_x_exp", xex, anti, {}}}};
    auto t = lean::to_lean_with_header(r, p, {lean::LeanMode::Antiderivative, f.x});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->find("import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic\n"
                      "import Mathlib.Analysis.SpecialFunctions.Log.Basic\n"
                      "import Mathlib.MeasureTheory.Integral.IntervalIntegral\n"
                      "import Mathlib.Analysis.Calculus.Deriv.Basic\n\nopen Real MeasureTheory\n\n-- Step 1"),
              0u)
        << *t;
}

TEST(Lean, ExpressionTextsAndNames) {
    Fx f;
    auto& p = f.p;
    struct Case {
        ExprId e;
        const char* text;
    } cases[] = {
        {p.func("sin", {p.add({f.x, p.integer(1)})}), "Real.sin ((x : \u211d) + (1 : \u211d))"},
        {p.rational(-3, 4), "(-3 / 4 : \u211d)"},
        {p.pow(f.x, p.integer(-1)), "((x : \u211d))\u207b\u00b9"},
        {p.pow(f.x, p.integer(-3)), "((x : \u211d))\u207b\u00b9 ^ (3 : \u2115)"},
        {p.pow(f.x, f.y), "((x : \u211d)) ^ (y : \u211d)"},
        {p.func("f", {f.x, f.y}), "f ((x : \u211d), (y : \u211d))"},
        {p.integer_big(mpz_class("123456789012345678901234567890")), "(123456789012345678901234567890 : \u211d)"},
        {p.symbol("a b", Domain::Real), "(\u00aba b\u00bb : \u211d)"},
        {p.func("g)(", {f.x}), "\u00abg)(\u00bb ((x : \u211d))"},
        {p.lt(f.x, f.y), "sorry"},
        // Mathlib's names; an argument that is a power or an application
        // in parentheses, as application binds tighter than ^.
        {p.func("atan", {f.x}), "Real.arctan (x : \u211d)"},
        {p.func("gamma", {f.x}), "Real.Gamma (x : \u211d)"},
        {p.func("asin", {f.x}), "Real.arcsin (x : \u211d)"},
        {p.func("abs", {f.x}), "|(x : \u211d)|"},
        {p.func("floor", {f.x}), "(\u230a(x : \u211d)\u230b : \u211d)"},
        {p.func("max", {f.x, f.y}), "(max (x : \u211d) (y : \u211d))"},
        {p.func("sin", {p.pow(f.x, p.integer(2))}), "Real.sin (((x : \u211d)) ^ (2 : \u2115))"},
        {p.func("sin", {p.func("cos", {f.x})}), "Real.sin (Real.cos (x : \u211d))"},
        // A Float as its exact value.
        {p.float_(0.1, 53), "(0.1000000000000000055511151231257827021181583404541015625 : \u211d)"},
        {p.float_(-2.5, 53), "(-2.5 : \u211d)"},
        {p.float_(3.0, 53), "(3 : \u211d)"},
    };
    for (const auto& c : cases) {
        auto t = lean::to_lean_expr(c.e, p);
        ASSERT_TRUE(t);
        EXPECT_EQ(*t, c.text);
    }
    for (const char* bad : {"a\nb", "a\u00bbb", ""}) {
        EXPECT_FALSE(lean::to_lean_expr(p.symbol(bad, Domain::Real), p));
    }
}

TEST(Plot, SvgSamplesAndEmptyImage) {
    auto id = [](double x) -> std::optional<double> { return x; };
    auto svg = plot::plot_svg_sampled(id, 0.0, 1.0, 640, 400, 300, 10);
    ASSERT_TRUE(svg);
    EXPECT_NE(svg->find("points=\"10.00,390.00 "), std::string::npos);
    EXPECT_EQ(svg->substr(svg->size() - 6), "</svg>");
    auto two = plot::plot_svg_sampled(id, 0.0, 1.0, 640, 400, 1, 10);
    ASSERT_TRUE(two);
    EXPECT_NE(two->find("points=\"10.00,390.00 630.00,10.00\""), std::string::npos);
    auto flat = plot::plot_svg_sampled([](double) { return std::optional<double>(2.0); }, 0.0, 1.0, 640, 400, 2, 10);
    EXPECT_NE(flat->find("points=\"10.00,10.00 630.00,10.00\""), std::string::npos);
    auto none = plot::plot_svg_sampled([](double) { return std::optional<double>(NAN); }, 0.0, 1.0, 101, 51, 5, 10);
    ASSERT_TRUE(none);
    EXPECT_NE(none->find("<text x=\"50\" y=\"25\" font-size=\"12\" fill=\"#888888\" text-anchor=\"middle\">no finite values</text>\n</svg>"),
              std::string::npos);
    EXPECT_FALSE(plot::plot_svg_sampled(id, 1.0, 1.0, 640, 400, 3, 10));
    EXPECT_FALSE(plot::plot_svg_sampled(id, 0.0, INFINITY, 640, 400, 3, 10));
    EXPECT_FALSE(plot::plot_svg_sampled(id, 0.0, 1.0, 640, 400, plot::kMaxPlotSamples + 1, 10));
    // No room to draw in, or no canvas.
    struct Canvas {
        std::uint32_t width, height, padding;
        bool ok;
    } canvases[] = {{640, 400, 199, true}, {640, 400, 200, false}, {21, 400, 10, true}, {20, 400, 10, false},
                    {0, 400, 0, false},    {640, 0, 0, false},     {1, 1, 0, true}};
    for (const auto& c : canvases)
        EXPECT_EQ(plot::plot_svg_sampled(id, 0.0, 1.0, c.width, c.height, 3, c.padding).has_value(), c.ok)
            << c.width << " " << c.height << " " << c.padding;
}

TEST(Plot, SvgBreaksWhereTheCurveIsNotFinite) {
    auto count = [](const std::string& s, std::string_view what) {
        std::size_t n = 0;
        for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    };
    auto inv = [](double x) { return x == 0.0 ? std::nullopt : std::optional<double>(1.0 / x); };
    // A dropped sample ends one polyline and starts the next.
    auto dropped = plot::plot_svg_sampled(inv, -1.0, 1.0, 640, 400, 3, 10);
    ASSERT_TRUE(dropped);
    EXPECT_NE(dropped->find("<polyline points=\"10.00,390.00\" fill"), std::string::npos) << *dropped;
    EXPECT_NE(dropped->find("<polyline points=\"630.00,10.00\" fill"), std::string::npos) << *dropped;
    // A check that fails only on pieces holding 0 breaks the line there,
    // whether or not a sample falls on it; one that always fails knows
    // nothing and is not used; a check failing on a wide piece only is
    // answered by halving.
    auto not_at_zero = [](double a, double b, bool) { return !(a <= 0.0 && 0.0 <= b); };
    auto never = [](double, double, bool) { return false; };
    auto narrow = [](double a, double b, bool) { return b - a < 1e-3; };
    // Bounded where defined but not shown defined next to 0, as sqrt(x^2)
    // is: no break. Without a value on (0.1, 0.15), between two samples: a
    // break (beside the one at the dropped sample 0), though the pieces reaching past that stretch are bounded where
    // defined.
    auto touches_zero = [](double a, double b, bool everywhere) { return !everywhere || !(a <= 0.0 && 0.0 <= b); };
    auto gap = [](double a, double b, bool everywhere) {
        return everywhere ? (b <= 0.1 || a >= 0.15) : !(0.1 < a && b < 0.15);
    };
    struct Case {
        plot::FiniteCheck check;
        std::uint64_t n_pts;
        std::size_t lines, points;
    } cases[] = {{not_at_zero, 300, 2, 300}, {not_at_zero, 301, 2, 300}, {never, 300, 1, 300},
                 {narrow, 300, 1, 300},      {{}, 300, 1, 300},          {touches_zero, 300, 1, 300},
                 {gap, 21, 3, 20}};
    for (const auto& c : cases) {
        auto svg = plot::plot_svg_sampled(inv, -1.0, 1.0, 640, 400, c.n_pts, 10, c.check);
        ASSERT_TRUE(svg);
        EXPECT_EQ(count(*svg, "<polyline"), c.lines) << c.n_pts;
        EXPECT_EQ(count(*svg, ","), c.points) << c.n_pts;
    }
}

TEST(Plot, SvgChecksStretchesOfSamplesBeforeTheirSegments) {
    // One check per segment made the plot of a deep expression cost ten
    // times its samples: a stretch shown finite needs no check of its parts.
    auto count = [](const std::string& s, std::string_view what) {
        std::size_t n = 0;
        for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    };
    auto inv = [](double x) { return std::optional<double>(1.0 / (x - 0.25)); };
    constexpr std::uint64_t kPoints = 100000;
    std::size_t asked = 0;
    struct Case {
        plot::FiniteCheck check;
        std::size_t lines, most_checks;
    } cases[] = {
        // Smooth: all of them at once.
        {[&](double, double, bool) { return ++asked, true; }, 1, 1},
        // One pole: the stretches holding it down to its segment, and that
        // segment's halvings.
        {[&](double a, double b, bool) { return ++asked, !(a <= 0.25 && 0.25 <= b); }, 2,
         2 * 17 + 2 * plot::kMaxPlotSegmentHalvings + 4},
        // Wide stretches fail everywhere: no more than two checks per segment.
        {[&](double a, double b, bool) { return ++asked, b - a < 1e-4; }, 1, 2 * kPoints},
    };
    for (const auto& c : cases) {
        asked = 0;
        auto svg = plot::plot_svg_sampled(inv, 0.0, 1.0, 640, 400, kPoints, 10, c.check);
        ASSERT_TRUE(svg);
        EXPECT_EQ(count(*svg, "<polyline"), c.lines);
        EXPECT_EQ(count(*svg, ","), kPoints);
        EXPECT_LE(asked, c.most_checks);
    }
}

namespace {
std::size_t count_of(const std::string& s, std::string_view what) {
    std::size_t n = 0;
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}
// The x of each polyline's first and last point, read back from the page.
std::vector<std::pair<double, double>> polyline_ends(const std::string& svg, double lo, double hi) {
    std::vector<std::pair<double, double>> out;
    auto x_of = [&](std::string_view point) { return lo + (std::stod(std::string(point)) - 10.0) / 620.0 * (hi - lo); };
    for (auto at = svg.find("points=\""); at != std::string::npos; at = svg.find("points=\"", at + 1)) {
        const std::size_t begin = at + 8, end = svg.find('"', begin);
        const std::string_view pts(svg.data() + begin, end - begin);
        const std::size_t last = pts.rfind(' ');
        out.emplace_back(x_of(pts.substr(0, pts.find(','))),
                         x_of(pts.substr(last == std::string_view::npos ? 0 : last + 1)));
    }
    return out;
}
}  // namespace

TEST(Plot, SvgSpendsChecksInProportionToItsSamples) {
    // Near poles the checks multiplied, some 60 for each pole, and a check
    // of a deep expression costs tens of its samples: tan(200x + s), s 10^4
    // nested sin, took 515 times its 64 samples. The checks of one plot are
    // bounded: past them, the segments not decided are drawn, as a plot
    // without a check draws them, and the poles found stay broken.
    const std::vector<double> ten = {0.0517, 0.1517, 0.2517, 0.3517, 0.4517,
                                     0.5517, 0.6517, 0.7517, 0.8517, 0.9517};
    const std::vector<double> one = {0.4517};
    auto value = [](double x) { return std::optional<double>(std::tan(x)); };
    std::size_t asked = 0;
    const std::vector<double>* poles = nullptr;
    plot::FiniteCheck check = [&](double a, double b, bool) {
        ++asked;
        return std::none_of(poles->begin(), poles->end(), [&](double p) { return a <= p && p <= b; });
    };
    constexpr std::size_t kPerPole = 2 * 9 + 2 * plot::kMaxPlotSegmentHalvings + 4;
    struct Case {
        const std::vector<double>* poles;
        std::uint64_t n_pts, check_nodes;
        std::size_t least_breaks, most_breaks;
    } cases[] = {
        // Enough checks: every pole.
        {&ten, 301, 1, 10, 10},
        // A check of 10^5 nodes: about one check per four of the 301
        // samples, which find the first pole, not all ten.
        {&ten, 301, 100000, 1, 2},
        // Checks for 17 samples, at 2^13 nodes each: 32 + 4, fewer than one
        // pole takes, and the line is drawn across it.
        {&one, 17, plot::kPlotCheckNodes / 32, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check_nodes);
        poles = c.poles;
        asked = 0;
        auto svg = plot::plot_svg_sampled(value, 0.0, 1.0, 640, 400, c.n_pts, 10, check, c.check_nodes);
        ASSERT_TRUE(svg);
        EXPECT_LE(asked, std::min<std::uint64_t>(plot::plot_check_budget(c.n_pts, c.check_nodes),
                                                 kPerPole * c.poles->size()));
        EXPECT_EQ(count_of(*svg, ","), c.n_pts);
        // Each break holds a pole.
        auto ends = polyline_ends(*svg, 0.0, 1.0);
        const std::size_t breaks = ends.size() - 1;
        EXPECT_GE(breaks, c.least_breaks);
        EXPECT_LE(breaks, c.most_breaks);
        for (std::size_t i = 0; i < breaks; ++i) {
            const double a = ends[i].second, b = ends[i + 1].first;
            EXPECT_TRUE(std::any_of(poles->begin(), poles->end(), [&](double p) { return a < p && p < b; }))
                << a << " " << b;
        }
    }
    EXPECT_EQ(plot::plot_check_budget(301, 100000), 2u + 75u);
    EXPECT_EQ(plot::plot_check_budget(17, plot::kPlotCheckNodes / 32), 32u + 4u);
}

TEST(Plot, SvgOfADeepExpressionChecksItsNodesThatDependOnTheVariable) {
    // 1/(x - c) + s, s nested sin of x 2000 deep, with its pole between
    // two of 16 samples: a check evaluates every node but c, and the pole
    // is found within the checks that 2000 nodes each leave.
    Fx f;
    auto& p = f.p;
    constexpr int kDepth = 2000;
    ExprId s = f.x;
    for (int i = 0; i < kDepth; ++i) s = p.func("sin", {s});
    constexpr double lo = 0.1, hi = 1.0;
    constexpr std::uint64_t kPoints = 16;
    // Between the samples 7 and 8.
    const double c = lo + 7.4 * (hi - lo) / (kPoints - 1);
    ExprId e = p.add({p.pow(p.add({f.x, p.float_(-c, 53)}), p.integer(-1)), s});
    ball::BoundedOn bounded(p, e, f.x);
    // x, the sines, the two sums and the power.
    EXPECT_EQ(bounded.nodes(), kDepth + 4u);
    std::size_t asked = 0;
    plot::FiniteCheck check = [&](double a, double b, bool everywhere) { return ++asked, bounded(a, b, everywhere); };
    jit::Evaluator evaluator(e, p);
    jit::Bindings at;
    auto sample = [&](double x) {
        at[f.x] = x;
        return evaluator.eval(at);
    };
    auto svg = plot::plot_svg_sampled(sample, lo, hi, 640, 400, kPoints, 10, check, bounded.nodes());
    ASSERT_TRUE(svg);
    EXPECT_LE(asked, plot::plot_check_budget(kPoints, bounded.nodes()));
    EXPECT_EQ(count_of(*svg, ","), kPoints);
    auto ends = polyline_ends(*svg, lo, hi);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_LT(ends[0].second, c);
    EXPECT_GT(ends[1].first, c);
    // A part free of x is no part of the work of each check: its balls are
    // formed once.
    ExprId constant = p.integer(2);
    for (int i = 0; i < kDepth; ++i) constant = p.func("sin", {constant});
    ball::BoundedOn shifted(p, p.add({p.func("tan", {f.x}), constant}), f.x);
    EXPECT_EQ(shifted.nodes(), 3u);
    EXPECT_TRUE(shifted(0.0, 1.0, true));
    EXPECT_FALSE(shifted(1.0, 2.0, true));
    EXPECT_FALSE(shifted(1.0, 2.0, false));
    EXPECT_TRUE(shifted(2.0, 3.0, true));
}

TEST(Plot, DotGraph) {
    Fx f;
    auto& p = f.p;
    ExprId xy = p.mul({f.x, f.y});
    ExprId e = p.add({f.x, xy});
    std::string dot = plot::plot_dot(p, e);
    std::string expect = "digraph expr {\n  node [shape=box fontname=\"Courier\" fontsize=10];\n"
                         "  n3 [label=\"Add\"];\n  n0 [label=\"sym\\nx\"];\n  n3 -> n0;\n"
                         "  n2 [label=\"Mul\"];\n  n2 -> n0;\n  n1 [label=\"sym\\ny\"];\n  n2 -> n1;\n  n3 -> n2;\n}\n";
    EXPECT_EQ(dot, expect);
    ExprId q = p.symbol("a\"b\nc", Domain::Real);
    EXPECT_NE(plot::plot_dot(p, q).find("label=\"sym\\na\\\"b\\nc\""), std::string::npos);
}
