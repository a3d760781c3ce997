/*
 * Checks the codes that stand for known function names, called heads, against the code that relies
 * on them. The tests first pin the mapping between name and head in both directions. They then
 * follow a head into the pool, whether a node is built, interned or loaded from a file, into the
 * primitive registry, and last into the pole facts, which are tried against the complex evaluator.
 * Several tests walk one shared list of named heads, so a new head is covered without an edit
 * here, except in the handwritten set of heads with poles.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "kernel/heads.hpp"
#include "kernel/pool_file.hpp"
#include "kernel/views.hpp"
#include "primitive/builtin.hpp"
#include "primitive/primitive.hpp"

using namespace quenlith;
using kernel::ExprId;
using kernel::ExprPool;
using kernel::Head;

namespace {

// Every named head, by its index.
std::vector<Head> named_heads() {
    std::vector<Head> hs;
    // Starts at 1 because index 0 is Other, which has an empty name and would fail the name checks
    // below.
    for (std::size_t i = 1; i < kernel::kHeadCount; ++i) hs.push_back(static_cast<Head>(i));
    return hs;
}

}  // namespace

TEST(Heads, EveryNameReadsBackAsItsHeadAndOtherNamesAsOther) {
    std::set<std::string_view> names;
    for (Head h : named_heads()) {
        const std::string_view n = kernel::head_name(h);
        ASSERT_FALSE(n.empty());
        EXPECT_TRUE(names.insert(n).second) << n;
        EXPECT_EQ(kernel::head_of_name(n), h) << n;
    }
    // The lookup matches whole names exactly: a change of case, a trailing space, a mere prefix or
    // a longer word must all fall through to Other.
    for (std::string_view other : {"", "s", "Sin", "sin ", "arctan", "sinx", "ellipticK", "EllipticPi2", "f"})
        EXPECT_EQ(kernel::head_of_name(other), Head::Other) << other;
    EXPECT_EQ(kernel::head_name(Head::Other), "");
}

TEST(Heads, EveryBuiltinPrimitiveHasItsOwnHead) {
    std::set<Head> seen;
    for (const auto& p : primitive::builtin_primitives()) {
        const Head h = kernel::head_of_name(p->name());
        EXPECT_NE(h, Head::Other) << p->name();
        // insert reports false when the head was already there, so two primitives sharing one head
        // fail here.
        EXPECT_TRUE(seen.insert(h).second) << p->name();
    }
}

TEST(Heads, PoolGivesTheHeadOfEachFuncNodeHoweverItWasBuilt) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", kernel::Domain::Real);
    const ExprId s = pool.func("sin", {x});
    EXPECT_EQ(pool.head(s), Head::Sin);
    EXPECT_EQ(pool.func_owned("atan2", {x, x}), pool.func("atan2", {x, x}));
    EXPECT_EQ(pool.head(pool.func_owned("atan2", {x, x})), Head::Atan2);
    EXPECT_EQ(pool.head(pool.intern(kernel::Func{"EllipticK", {x}})), Head::EllipticK);
    EXPECT_EQ(pool.head(pool.func_string("cbrt", {x})), Head::Cbrt);
    // A name without a head, and every node that is no Func.
    EXPECT_EQ(pool.head(pool.func("arctan", {x})), Head::Other);
    EXPECT_EQ(pool.head(pool.func("f", {})), Head::Other);
    EXPECT_EQ(pool.head(x), Head::Other);
    EXPECT_EQ(pool.head(pool.integer(3)), Head::Other);
    EXPECT_EQ(pool.head(pool.pow(s, pool.integer(2))), Head::Other);

    EXPECT_TRUE(kernel::is_func(pool, s, Head::Sin));
    EXPECT_FALSE(kernel::is_func(pool, s, Head::Cos));
    // The argument comes back only when the head matches and there is exactly one argument. sin(x,
    // x) below does carry the head Sin, but still gives nothing.
    EXPECT_EQ(kernel::unary_func_arg(pool, s, Head::Sin), x);
    EXPECT_EQ(kernel::unary_func_arg(pool, s, Head::Cos), std::nullopt);
    EXPECT_EQ(kernel::unary_func_arg(pool, pool.func("sin", {x, x}), Head::Sin), std::nullopt);
}

// A node built by head is the node built by the head's name, whichever of
// the two the pool made first, and in a pool that already holds other
// applications of the head.
TEST(Heads, BuildingByHeadGivesTheNodeTheNameGives) {
    for (bool head_first : {true, false}) {
        ExprPool pool;
        const ExprId x = pool.symbol("x", kernel::Domain::Real), y = pool.symbol("y", kernel::Domain::Real);
        std::vector<ExprId> warm;
        // Gives every head one application, to y, before the loop below. That loop applies the
        // heads to x or to (x, y), so its nodes are new even though the head is already in use.
        for (Head h : named_heads()) warm.push_back(pool.func(kernel::head_name(h), {y}));
        for (Head h : named_heads()) {
            const std::vector<ExprId> args = kernel::head_facts(h).min_args == 2 ? std::vector<ExprId>{x, y}
                                                                                  : std::vector<ExprId>{x};
            // x and y are already in the pool, so the pair of builds below may add exactly one
            // node: the first creates it and the second must find it. Two nodes would mean that
            // head and name are hashed or compared differently.
            const std::uint64_t before = pool.len();
            const ExprId a = head_first ? pool.func(h, args) : pool.func(kernel::head_name(h), args);
            const ExprId b = head_first ? pool.func(kernel::head_name(h), args) : pool.func(h, args);
            EXPECT_EQ(a, b) << kernel::head_name(h);
            EXPECT_EQ(pool.len(), before + 1) << kernel::head_name(h);
            EXPECT_EQ(pool.head(a), h);
            EXPECT_EQ(pool.intern(kernel::Func{h, kernel::IdList(args)}), a);
        }
        // warm was filled in the order of named_heads(), so index i names the same head in both.
        // The earlier nodes must still be found after all the additions.
        for (std::size_t i = 0; i < warm.size(); ++i) EXPECT_EQ(pool.func(named_heads()[i], {y}), warm[i]);
    }
}

TEST(Heads, OtherHasNoNameToBuildBy) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", kernel::Domain::Real);
    EXPECT_THROW(pool.func(Head::Other, {x}), Panic);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside them would split the macro's arguments.
    EXPECT_THROW((kernel::Func{Head::Other, {x}}), Panic);
}

TEST(Heads, LoadedPoolKnowsTheHeadsOfItsNodes) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("qn-heads-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "p.qnlp").string();
    ExprId e, g;
    {
        ExprPool pool;
        const ExprId x = pool.symbol("x", kernel::Domain::Real);
        // Ids are kept outside the block and used on the loaded pool, so this also relies on a
        // checkpoint preserving the numbering of nodes.
        e = pool.func("exp", {pool.func("log", {x})});
        g = pool.func("g", {x});
        ASSERT_TRUE(kernel::pool_checkpoint(pool, path).has_value());
    }
    auto loaded = kernel::pool_load_from(path);
    // Removed before the assertion, which returns from the test on failure and would leave the
    // directory behind. The loaded pool is therefore read after its file is gone.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    const ExprPool& p = ***loaded;
    EXPECT_EQ(p.head(e), Head::Exp);
    EXPECT_EQ(p.head(std::get<kernel::Func>(p.node(e)).args[0]), Head::Log);
    EXPECT_EQ(p.head(g), Head::Other);
}

TEST(Heads, RegistryFindsByHeadWhatItFindsByName) {
    const auto& shared = primitive::PrimitiveRegistry::shared();
    for (Head h : named_heads()) EXPECT_EQ(shared.find(h, kernel::head_name(h)), shared.find(kernel::head_name(h)));
    // A primitive entered under a head's name takes that head, and one of
    // another name is found by name.
    struct Twice final : primitive::Primitive {
        std::string_view n;
        explicit Twice(std::string_view name) : n(name) {}
        std::string_view name() const override { return n; }
        std::string display(std::span<const ExprId>, const ExprPool&) const override { return "twice"; }
        std::optional<double> numeric_f64(std::span<const double> xs) const override {
            if (xs.size() != 1) return std::nullopt;
            return 2 * xs[0];
        }
    };
    primitive::PrimitiveRegistry r = primitive::PrimitiveRegistry::default_registry();
    // Doubling tells the replacement from the real sine: at 0.25 it gives 0.5, while sin(0.25) is
    // about 0.247. The cosine check further down shows that the other entries stay in place.
    r.register_primitive(std::make_unique<Twice>("sin"));
    r.register_primitive(std::make_unique<Twice>("twice"));
    const double x = 0.25;
    EXPECT_EQ(r.numeric_f64(Head::Sin, "sin", std::span<const double>(&x, 1)), 0.5);
    EXPECT_EQ(r.numeric_f64(Head::Other, "twice", std::span<const double>(&x, 1)), 0.5);
    EXPECT_EQ(r.numeric_f64(Head::Cos, "cos", std::span<const double>(&x, 1)), std::cos(x));
}

TEST(Heads, EveryHeadWithAPoleStatesItAndTheRootsAreItsPoles) {
    using kernel::PoleKind;
    const std::set<Head> with_poles{Head::Tan,  Head::Tanh,      Head::Atan,       Head::Atanh,
                                    Head::Log,  Head::Ln,        Head::DiracDelta, Head::EllipticK,
                                    Head::Gamma, Head::Atan2,    Head::EllipticF,  Head::EllipticPi};
    for (Head h : named_heads()) {
        const kernel::PoleFacts& pf = kernel::head_facts(h).pole;
        // Compares both ways, so a head that gains a pole without being listed above fails just
        // like one that loses it.
        EXPECT_EQ(pf.kind != PoleKind::None, with_poles.contains(h)) << kernel::head_name(h);
        if ((kernel::head_facts(h).singular & kernel::kPoles) != 0) EXPECT_NE(pf.kind, PoleKind::None) << kernel::head_name(h);
        if (pf.kind == PoleKind::None) continue;
        // The facts hold for one argument count only. The address is compared, so poles_of must
        // hand out the table's own entry, not a copy.
        EXPECT_EQ(kernel::poles_of(h, pf.arity()), &pf);
        EXPECT_EQ(kernel::poles_of(h, pf.arity() + 1), nullptr);
        if (pf.kind != PoleKind::Root || !kernel::has_complex_value(h)) continue;
        // The roots t of c0 + c1·t + c2·t^2, and the arguments u with
        // through(u) = t: the double evaluator is infinite or huge there.
        using C = std::complex<double>;
        std::vector<C> roots;
        // With no square term the quadratic formula would divide by zero, so the single root is
        // -c0/c1.
        if (pf.poly[2] == 0) {
            roots.push_back(C(-pf.poly[0]) / C(pf.poly[1]));
        } else {
            // The root is taken in complex numbers because the discriminant may be negative: for 1
            // + t^2 it is -4, d is 2i, and the roots are -i and i. A real square root would give
            // NaN.
            const C d = std::sqrt(C(pf.poly[1] * pf.poly[1] - 4 * pf.poly[0] * pf.poly[2]));
            for (double s : {-1.0, 1.0}) roots.push_back((C(-pf.poly[1]) + s * d) / C(2.0 * pf.poly[2]));
        }
        for (C t : roots) {
            // With through equal to Other, the root is itself the argument. Otherwise the inverse
            // function recovers one argument that maps to t; a table entry with a different inner
            // function stops at the assertion until its inverse is added here.
            C u = t;
            if (pf.through == Head::Cos) u = std::acos(t);
            else if (pf.through == Head::Cosh) u = std::acosh(t);
            else ASSERT_EQ(pf.through, Head::Other) << kernel::head_name(h);
            // u is rounded, so the evaluator may just miss the pole. For t = 0 through Cos, u is
            // the double nearest pi/2, about 6e-17 off, and a simple pole there gives roughly
            // 1.6e16, well above the bound of 1e12.
            const C v = kernel::complex_value(h, u);
            EXPECT_TRUE(!std::isfinite(std::abs(v)) || std::abs(v) > 1e12)
                << kernel::head_name(h) << " at " << u.real() << " + " << u.imag() << "i";
        }
    }
    // asinh and acosh have branch points, with values there, and no pole.
    EXPECT_EQ(kernel::poles_of(Head::Asinh, 1), nullptr);
    EXPECT_EQ(kernel::poles_of(Head::Acosh, 1), nullptr);
}
