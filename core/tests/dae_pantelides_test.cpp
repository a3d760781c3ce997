#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dae/mod.hpp"
#include "dae_test_util.hpp"
#include "jit/interpreter.hpp"
#include "kernel/display.hpp"

using namespace quenlith::dae;
using quenlith::kernel::Domain;

namespace {

using dae_test::Env;

// A trajectory: the k-th time derivative of each of x, y, z at t.
using Trajectory = std::function<double(char, int, double)>;

double solution(char v, int k, double t) {
    const double q = k * std::numbers::pi / 2;
    if (v == 'x') return std::sin(t + q);
    if (v == 'y') return std::cos(t + q);
    return k == 0 ? t : k == 1 ? 1.0 : 0.0;
}

// Not a solution of anything: for checking the chain rule.
double arbitrary(char v, int k, double t) {
    if (v == 'x') return std::pow(0.3, k) * std::exp(0.3 * t);
    if (v == 'y') return std::pow(1.7, k) * std::sin(1.7 * t + k * std::numbers::pi / 2);
    return std::pow(0.5, k) * std::cos(0.5 * t + k * std::numbers::pi / 2);
}

// Binds t and every symbol d…d{v}/dt…/dt (k d's) to the trajectory.
quenlith::jit::Bindings bind(Env& e, const Trajectory& traj, double t) {
    quenlith::jit::Bindings b{{e.t, t}};
    for (char v : {'x', 'y', 'z'})
        for (int k = 0; k < 16; ++k) {
            std::string name(1, v);
            for (int j = 0; j < k; ++j) name = "d" + name + "/dt";
            b[e.p.symbol(name, Domain::Real)] = traj(v, k, t);
        }
    return b;
}

double value(Env& e, ExprId eq, const Trajectory& traj, double t) {
    auto v = quenlith::jit::eval_expr(eq, bind(e, traj, t), e.p);
    if (!v) throw std::runtime_error("unevaluable equation " + quenlith::kernel::display(e.p, eq));
    return *v;
}

TEST(DaePantelides, RoundsOfSmallSystems) {
    Env e;
    // Empty, and x − sin t, y − x' (matched at once).
    auto empty = pantelides(e.dae({}, {e.x}, {e.dx}), e.p);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->dae.structural_index, 0u);
    EXPECT_TRUE(empty->differentiation_counts.empty());
    auto direct = pantelides(e.dae({e.minus(e.x, e.sin_t()), e.minus(e.y, e.dx)}, {e.x, e.y}, {e.dx, e.dy}), e.p);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->dae.structural_index, 0u);
    EXPECT_EQ(direct->dae.equations.size(), 2u);
    // x − sin t, x' − y, x² + y² − 1 over (x, y, z): three equations on two
    // pairs; differentiating the circle registers x' and y', which frees
    // the matching in one round.
    ExprId circle = e.p.add({e.p.mul({e.x, e.x}), e.p.mul({e.y, e.y}), e.p.integer(-1)});
    auto one = pantelides(
        e.dae({e.minus(e.x, e.sin_t()), e.minus(e.dx, e.y), circle}, {e.x, e.y, e.z}, {e.dx, e.dy, e.dz}), e.p);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->dae.structural_index, 1u);
    EXPECT_EQ(one->differentiation_steps, 1u);
    EXPECT_EQ(one->differentiation_counts, (std::vector<std::size_t>{0, 0, 0, 1}));
    EXPECT_EQ(one->dae.variables, (std::vector<ExprId>{e.x, e.y, e.z, e.dx, e.dy}));
    EXPECT_EQ(quenlith::kernel::display(e.p, one->dae.derivatives[3]), "ddx/dt/dt");
}

TEST(DaePantelides, FailuresAndTheirTexts) {
    Env e;
    // Incident to no pair, and over-determined: the tenth round gives up.
    EXPECT_EQ(pantelides(e.dae({e.p.integer(1)}, {e.x}, {e.dx}), e.p).error(), DaeError::index_too_high());
    auto over = e.dae({e.minus(e.x, e.p.integer(1)), e.minus(e.x, e.p.integer(2))}, {e.x}, {e.dx});
    EXPECT_EQ(pantelides(over, e.p).error().display(), "DAE structural index too high (> 10)");
    auto unknown = e.dae({e.p.func("f", {e.x}), e.p.func("f", {e.x})}, {e.x}, {e.dx});
    EXPECT_EQ(pantelides(unknown, e.p).error().display(),
              "differentiation error: cannot differentiate unknown function 'f'");
    // Unpaired lists are refused before anything reads past the shorter one.
    auto unpaired = e.dae({e.minus(e.dx, e.x)}, {e.x, e.y}, {e.dx});
    EXPECT_EQ(pantelides(unpaired, e.p).error(), DaeError::length_mismatch());
    EXPECT_EQ(pantelides(unpaired, e.p).error().display(), "variables and derivatives must have the same length");
}

TEST(DaePantelides, RegistrationAndNames) {
    Env e;
    std::vector<ExprId> vars{e.x}, ders{e.dx};
    dae_register_derivatives(vars, ders, e.minus(e.dx, e.p.integer(1)), e.p);
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_EQ(vars[1], e.dx);
    EXPECT_EQ(quenlith::kernel::display(e.p, ders[1]), "ddx/dt/dt");
    dae_register_derivatives(vars, ders, e.dx, e.p);
    EXPECT_EQ(vars.size(), 2u);  // already a variable
    EXPECT_EQ(dae_derivative_name(e.p.add({e.x, e.y}), e.p), "d?/dt");
    EXPECT_EQ(DAE::fmt(e.dae({}, {}, {}), e.p), "");
    auto m = DAE::incidence_matrix(e.dae({e.minus(e.dx, e.y), e.x}, {e.x, e.y}, {e.dx, e.dy}), e.p);
    EXPECT_EQ(m, (std::vector<std::vector<bool>>{{true, true}, {true, false}}));
}

TEST(DaePantelides, AugmentingPathAsLongAsTheSystem) {
    // Equation i may take pair i or i + 1, the last only pair 0: the last
    // search shifts every earlier equation along one path.
    const std::size_t n = 200000;
    std::vector<std::vector<std::size_t>> adjacency(n);
    for (std::size_t i = 0; i + 1 < n; ++i) adjacency[i] = {i, i + 1};
    adjacency[n - 1] = {0};
    std::vector<std::optional<std::size_t>> match(n);
    std::vector<std::size_t> visited(n, 0);
    for (std::size_t e = 0; e < n; ++e) ASSERT_TRUE(pantelides_augment_path(e, adjacency, match, visited, e + 1));
    EXPECT_EQ(match[0], n - 1);
    for (std::size_t i = 1; i < n; ++i) ASSERT_EQ(match[i], i - 1);
    // An equation with nowhere to go leaves the matching as it was.
    adjacency.push_back({0});
    EXPECT_FALSE(pantelides_augment_path(n, adjacency, match, visited, n + 1));
    EXPECT_EQ(match[0], n - 1);
}

TEST(DaePantelides, DeepAndSharedEquations) {
    Env e;
    // Nested far past any recursion depth, and a DAG of 2^64 unfolded paths.
    ExprId deep = e.x;
    for (int i = 0; i < 200000; ++i) deep = e.p.add({e.p.integer(1), e.p.mul({e.p.integer(2), deep})});
    EXPECT_TRUE(dae_expr_contains(deep, e.x, e.p));
    EXPECT_FALSE(dae_expr_contains(deep, e.y, e.p));
    EXPECT_TRUE(dae_incident(deep, e.y, e.x, e.p));
    ExprId shared = e.minus(e.x, e.y);
    for (int i = 0; i < 64; ++i) shared = e.p.add({shared, e.p.mul({e.p.integer(3), shared})});
    EXPECT_FALSE(dae_expr_contains(shared, e.dx, e.p));
    auto r = pantelides(e.dae({shared}, {e.x, e.y}, {e.dx, e.dy}), e.p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dae.structural_index, 0u);
}

}  // namespace

namespace {

// Systems solved by x = sin t, y = cos t (z free), with the rounds this
// matching needs: equations that share too few pairs stay unmatched until
// the derivative symbols they contain are registered as variables.
struct Known {
    const char* name;
    std::function<std::vector<ExprId>(Env&)> equations;
    std::size_t rounds;
};

const Known kKnown[] = {
    {"x - sin t, y - x'", [](Env& e) { return std::vector{e.minus(e.x, e.sin_t()), e.minus(e.y, e.dx)}; }, 0},
    // Three equations on the pairs of x and y; the circle's derivative
    // registers x' and y'.
    {"circle", [](Env& e) {
         return std::vector{e.minus(e.x, e.sin_t()), e.minus(e.dx, e.y),
                            e.p.add({e.p.mul({e.x, e.x}), e.p.mul({e.y, e.y}), e.p.integer(-1)})};
     }, 1},
    // Four equations on two pairs: round 1 differentiates the last two and
    // registers x', y', y''; one equation is still short of a pair and is
    // differentiated in round 2.
    {"two rounds", [](Env& e) {
         ExprId r = e.minus(e.dx, e.y);
         return std::vector{r, e.minus(e.y, e.p.func("cos", {e.t})), e.p.mul({e.dy, r}),
                            e.p.mul({e.y, e.p.add({e.dy, e.x})})};
     }, 2},
    {"three rounds", [](Env& e) {
         ExprId r = e.minus(e.dx, e.y);
         return std::vector{e.minus(e.x, e.sin_t()), e.p.mul({e.dy, r}), e.p.mul({e.x, r}),
                            e.p.mul({e.y, e.p.add({e.dy, e.x})})};
     }, 3},
};

class DaePantelidesKnown : public ::testing::TestWithParam<Known> {};

TEST_P(DaePantelidesKnown, KeepsTheSolutionAndDifferentiatesTruly) {
    Env e;
    auto eqs = GetParam().equations(e);
    auto r = pantelides(e.dae(eqs, {e.x, e.y, e.z}, {e.dx, e.dy, e.dz}), e.p);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->dae.structural_index, GetParam().rounds);
    const auto& all = r->dae.equations;
    ASSERT_EQ(all.size(), r->differentiation_counts.size());
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pick(-2.0, 2.0);
    for (int trial = 0; trial < 5; ++trial) {
        const double t = pick(rng);
        for (ExprId eq : all) EXPECT_NEAR(value(e, eq, solution, t), 0.0, 1e-9) << quenlith::kernel::display(e.p, eq);
        // Each appended equation is the total time derivative of an earlier
        // one of one differentiation less, along a trajectory that solves
        // nothing (central differences).
        const double h = 1e-4;
        for (std::size_t k = eqs.size(); k < all.size(); ++k) {
            const double got = value(e, all[k], arbitrary, t);
            bool found = false;
            for (std::size_t j = 0; j < k && !found; ++j) {
                if (r->differentiation_counts[j] + 1 != r->differentiation_counts[k]) continue;
                const double fd = (value(e, all[j], arbitrary, t + h) - value(e, all[j], arbitrary, t - h)) / (2 * h);
                found = std::abs(fd - got) < 1e-6 * (1 + std::abs(got));
            }
            EXPECT_TRUE(found) << quenlith::kernel::display(e.p, all[k]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, DaePantelidesKnown, ::testing::ValuesIn(kKnown),
                         [](const auto& info) {
                             std::string n;
                             for (char c : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

}  // namespace
