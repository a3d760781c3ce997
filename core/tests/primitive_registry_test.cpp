/*
 * Pins down the default primitive registry: which names it holds, their capability masks, the
 * markdown report made from them, numeric evaluation and display text. Most tests read one shared
 * constant registry through small helpers; the replacement test builds its own because it changes
 * it. Numeric lookups return an optional, and the tests keep "no value" apart from a NaN or
 * infinite result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "kernel/pool.hpp"
#include "primitive/primitive.hpp"

using namespace quenlith::primitive;
using quenlith::kernel::Domain;

namespace {

// Built on first use and then shared; being const, it cannot be altered by one test under another.
const PrimitiveRegistry& reg() {
    static const PrimitiveRegistry r = PrimitiveRegistry::default_registry();
    return r;
}

std::optional<double> f64(const char* name, std::vector<double> xs) { return reg().numeric_f64(name, xs); }

}  // namespace

TEST(PrimitiveRegistry, CapabilitiesOfTheBuiltins) {
    // The masks are sums of powers of two: 30 is 16 + 8 + 4 + 2, matching the four ticks EllipticE
    // has in the report below, and 94 adds 64.
    const std::map<std::string, Capabilities> expected = {
        {"sin", 94},      {"cos", 94},      {"exp", 94},        {"log", 94},        {"sqrt", 94},
        {"tan", 94},      {"sinh", 94},     {"cosh", 94},       {"tanh", 94},       {"atan", 94},
        {"asin", 30},     {"acos", 30},     {"erf", 30},        {"erfc", 30},       {"EllipticK", 30},
        {"EllipticE", 30}, {"EllipticF", 30}, {"heaviside", 14}, {"EllipticPi", 26}, {"abs", 24},
        {"floor", 24},    {"ceil", 24},     {"sign", 8},        {"round", 24},      {"min", 8},
        {"max", 8},       {"atan2", 88},    {"gamma", 88},      {"diracdelta", 0}};
    auto rows = reg().sorted_names();
    // The loop only shows that each returned row is expected; the count is what reveals a missing
    // one.
    ASSERT_EQ(rows.size(), 29u);
    for (const auto& [name, caps] : rows) {
        // Must be fatal, since at() below throws for a name not in the map.
        ASSERT_TRUE(expected.contains(name)) << name;
        EXPECT_EQ(caps, expected.at(name)) << name;
        EXPECT_EQ(reg().capabilities(name), caps);
    }
    EXPECT_TRUE(reg().is_registered("diracdelta"));
    EXPECT_FALSE(reg().is_registered("foo"));
    // An unknown name has the mask 0, the same as the registered diracdelta, so only is_registered
    // tells the two apart.
    EXPECT_EQ(reg().capabilities("foo"), 0u);
}

TEST(PrimitiveRegistry, CoverageReport) {
    auto rows = reg().sorted_names();
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.first);
    const std::vector<std::string> order = {"EllipticE", "EllipticF", "EllipticK", "EllipticPi", "abs", "acos",
                                            "asin", "atan", "atan2", "ceil", "cos", "cosh", "diracdelta", "erf",
                                            "erfc", "exp", "floor", "gamma", "heaviside", "log", "max", "min",
                                            "round", "sign", "sin", "sinh", "sqrt", "tan", "tanh"};
    // The order is by byte value, which puts capitals before all lower-case names: EllipticPi
    // comes before abs.
    EXPECT_EQ(names, order);
    const std::string md = PrimitiveRegistry::coverage_report_markdown(rows);
    const std::string head =
        "| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | lower_llvm | lean |\n"
        "|---|---|---|---|---|---|---|---|\n"
        "| EllipticE | \u2717 | \u2713 | \u2713 | \u2713 | \u2713 | \u2717 | \u2717 |\n"
        "| EllipticF | \u2717 | \u2713 | \u2713 | \u2713 | \u2713 | \u2717 | \u2717 |\n";
    EXPECT_EQ(md.substr(0, head.size()), head);
    // With rows present the text ends at the last bar without a newline, whereas the empty report
    // further down ends with one after its rule line.
    EXPECT_EQ(md.back(), '|');
    std::istringstream in(md);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // The first two lines are the column heads and the rule.
        if (n <= 2) continue;
        // simplify and lower_llvm are never set.
        EXPECT_NE(line.find("| \u2717 | "), std::string::npos);
        // The marks take 3 bytes each in UTF-8, so the last 12 bytes are a space, the lower_llvm
        // mark, the separator, the lean mark and the closing " |": 1 + 3 + 3 + 3 + 2.
        EXPECT_EQ(line.substr(line.size() - 12).find("\u2713 | \u2717"), std::string::npos) << line;
    }
    // 2 heading lines and 29 primitives.
    EXPECT_EQ(n, 31);
    EXPECT_EQ(PrimitiveRegistry::coverage_report_markdown({}),
              "| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | lower_llvm | lean |\n"
              "|---|---|---|---|---|---|---|---|\n");
}

namespace {
// Takes the name of a builtin but overrides little beyond numeric_f64, with a result no sine can
// have, so its use is easy to detect.
class FakeSin final : public Primitive {
public:
    std::string_view name() const override { return "sin"; }
    std::string display(std::span<const ExprId>, const ExprPool&) const override { return "fake"; }
    std::optional<double> numeric_f64(std::span<const double>) const override { return 42.0; }
};
}  // namespace

TEST(PrimitiveRegistry, ReRegistrationReplaces) {
    PrimitiveRegistry r = PrimitiveRegistry::default_registry();
    r.register_primitive(std::make_unique<FakeSin>());
    EXPECT_EQ(r.sorted_names().size(), 29u);
    // The old entry's mask is replaced, not merged: the other capabilities of the builtin sin are
    // gone, and the number of names stays 29.
    EXPECT_EQ(r.capabilities("sin"), NUMERIC_F64);
    EXPECT_EQ(*r.numeric_f64("sin", std::vector<double>{0.0}), 42.0);
}

TEST(PrimitiveRegistry, FloatingPointFormulas) {
    EXPECT_EQ(*f64("heaviside", {0.0}), 0.5);
    // NaN is neither below nor above zero and shares the value given at 0.
    EXPECT_EQ(*f64("heaviside", {NAN}), 0.5);
    EXPECT_EQ(*f64("heaviside", {-3.0}), 0.0);
    EXPECT_EQ(*f64("sign", {-0.0}), 0.0);
    EXPECT_EQ(*f64("sign", {NAN}), 0.0);
    EXPECT_EQ(*f64("sign", {-2.0}), -1.0);
    // Needs signbit because -0.0 == 0.0 holds, so an equality check would accept a negative zero.
    EXPECT_FALSE(std::signbit(*f64("abs", {-0.0})));
    // A NaN argument is passed over in favour of the other, on either side.
    EXPECT_EQ(*f64("min", {NAN, 1.0}), 1.0);
    EXPECT_EQ(*f64("min", {1.0, NAN}), 1.0);
    EXPECT_EQ(*f64("max", {2.0, 3.0}), 3.0);
    EXPECT_FALSE(f64("min", {1.0, 2.0, 3.0}));
    EXPECT_EQ(*f64("atan2", {1.0, 0.0}), M_PI / 2);
    // Halves round away from zero; rounding to even would give 2.
    EXPECT_EQ(*f64("round", {2.5}), 3.0);
    EXPECT_EQ(*f64("log", {0.0}), -INFINITY);
    // Outside the real domain the result is a NaN inside the optional, unlike the empty optional
    // for a wrong argument count.
    EXPECT_TRUE(std::isnan(*f64("sqrt", {-1.0})));
    EXPECT_FALSE(f64("sin", {}));
    // Extra arguments to sin are ignored, while min and the incomplete integrals refuse a wrong
    // count.
    EXPECT_EQ(*f64("sin", {0.0, 7.0}), 0.0);
    EXPECT_FALSE(f64("EllipticK", {1.0}));
    EXPECT_TRUE(f64("EllipticK", {0.5}));
    EXPECT_FALSE(f64("EllipticF", {0.5}));
    EXPECT_FALSE(f64("EllipticF", {0.5, 0.3, 0.1}));
    EXPECT_FALSE(f64("EllipticE", {0.5, 0.3, 0.1}));
    // A registered primitive without numeric evaluation answers like an unknown name.
    EXPECT_FALSE(f64("diracdelta", {0.0}));
    EXPECT_FALSE(f64("nosuch", {0.0}));
}

TEST(PrimitiveRegistry, DisplayTexts) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real), z = pool.symbol("z", Domain::Real);
    struct Case {
        const char* name;
        std::vector<ExprId> args;
        const char* text;
    };
    // EllipticE prints one or two arguments and drops a third, although its numeric form refuses
    // three.
    for (const Case& c : {Case{"abs", {x}, "|x|"}, Case{"heaviside", {x}, "\u03b8(x)"},
                          Case{"diracdelta", {x}, "\u03b4(x)"}, Case{"gamma", {x}, "\u0393(x)"},
                          Case{"EllipticE", {x}, "EllipticE(x)"}, Case{"EllipticE", {x, y, z}, "EllipticE(x, y)"},
                          Case{"EllipticPi", {x, y, z}, "EllipticPi(x, y, z)"}, Case{"atan2", {y, x}, "atan2(y, x)"},
                          Case{"tanh", {x}, "tanh(x)"}}) {
        EXPECT_EQ(reg().find(c.name)->display(c.args, pool), c.text);
    }
}
