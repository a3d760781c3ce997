#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dae/pantelides.hpp"
#include "dae_test_util.hpp"
#include "jit/interpreter.hpp"
#include "kernel/display.hpp"

using namespace quenlith::dae;
using quenlith::kernel::Domain;

namespace {

using dae_test::Env;

// A trajectory: the k-th time derivative of each of x, y, z at t.
using Trajectory = std::function<double(char, int, double)>;

// x = sin t, y = cos t, z = −sin t.
double solution(char v, int k, double t) {
    const double q = k * std::numbers::pi / 2;
    if (v == 'x') return std::sin(t + q);
    if (v == 'y') return std::cos(t + q);
    return -std::sin(t + q);
}

// Not a solution of anything: for checking the chain rule.
double arbitrary(char v, int k, double t) {
    if (v == 'x') return std::pow(0.3, k) * std::exp(0.3 * t);
    if (v == 'y') return std::pow(1.7, k) * std::sin(1.7 * t + k * std::numbers::pi / 2);
    const double w = 0.5 + 0.1 * (v % 7);
    return std::pow(w, k) * std::cos(w * t + k * std::numbers::pi / 2);
}

// Binds t and every symbol d…d{v}/dt…/dt (k d's) to the trajectory.
quenlith::jit::Bindings bind(Env& e, const Trajectory& traj, double t, std::string_view names = "xyz") {
    quenlith::jit::Bindings b{{e.t, t}};
    for (char v : names)
        for (int k = 0; k < 16; ++k) {
            std::string name(1, v);
            for (int j = 0; j < k; ++j) name = "d" + name + "/dt";
            b[e.p.symbol(name, Domain::Real)] = traj(v, k, t);
        }
    return b;
}

double value(Env& e, ExprId eq, const Trajectory& traj, double t, std::string_view names = "xyz") {
    auto v = quenlith::jit::eval_expr(eq, bind(e, traj, t, names), e.p);
    if (!v) throw std::runtime_error("unevaluable equation " + quenlith::kernel::display(e.p, eq));
    return *v;
}

// Each appended equation is the total time derivative of an earlier one of
// one differentiation less, along a trajectory that solves nothing
// (central differences).
void expect_true_derivatives(Env& e, const PantelidesResult& r, std::size_t inputs, std::string_view names) {
    const auto& all = r.dae.equations;
    ASSERT_EQ(all.size(), r.differentiation_counts.size());
    const double h = 1e-4;
    for (double t : {-1.3, 0.4, 1.9})
        for (std::size_t k = inputs; k < all.size(); ++k) {
            const double got = value(e, all[k], arbitrary, t, names);
            bool found = false;
            for (std::size_t j = 0; j < k && !found; ++j) {
                if (r.differentiation_counts[j] + 1 != r.differentiation_counts[k]) continue;
                const double fd = (value(e, all[j], arbitrary, t + h, names) -
                                   value(e, all[j], arbitrary, t - h, names)) / (2 * h);
                found = std::abs(fd - got) < 1e-6 * (1 + std::abs(got));
            }
            EXPECT_TRUE(found) << quenlith::kernel::display(e.p, all[k]);
        }
}

TEST(DaePantelides, SmallSystems) {
    Env e;
    auto empty = pantelides(e.dae({}, {e.x}, {e.dx}), e.p);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->dae.structural_index, 0u);
    EXPECT_TRUE(empty->differentiation_counts.empty());
    // x − sin t, y − x': the unknowns are x' and y, so x − sin t holds no
    // unknown until it is differentiated once; y is algebraic, and the index
    // is 2.
    auto direct = pantelides(e.dae({e.minus(e.x, e.sin_t()), e.minus(e.y, e.dx)}, {e.x, e.y}, {e.dx, e.dy}), e.p);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->dae.structural_index, 2u);
    EXPECT_EQ(direct->differentiation_steps, 1u);
    EXPECT_EQ(direct->differentiation_counts, (std::vector<std::size_t>{0, 0, 1}));
    EXPECT_EQ(quenlith::kernel::display(e.p, direct->dae.equations[2]), quenlith::kernel::display(e.p, e.minus(e.dx, e.p.func("cos", {e.t}))));
    EXPECT_EQ(direct->dae.variables, (std::vector<ExprId>{e.x, e.y, e.dx}));
    EXPECT_EQ(quenlith::kernel::display(e.p, direct->dae.derivatives[2]), "ddx/dt/dt");
}

// The pendulum x' = u, y' = v, u' = T·x, v' = T·y − g, x² + y² = L²: the
// constraint is differentiated twice, x' = u and y' = v once, and the
// tension T stays algebraic: index 3.
TEST(DaePantelides, Pendulum) {
    Env e;
    auto sym = [&](const char* n) { return e.p.symbol(n, Domain::Real); };
    // g = 3 and L = 2: parameters would vary along the test trajectory.
    ExprId u = sym("u"), v = sym("v"), T = sym("T"), g = e.p.integer(3), L = e.p.integer(2);
    ExprId du = sym("du/dt"), dv = sym("dv/dt"), dT = sym("dT/dt");
    auto times = [&](ExprId a, ExprId b) { return e.p.mul({a, b}); };
    std::vector<ExprId> eqs{e.minus(e.dx, u), e.minus(e.dy, v), e.minus(du, times(T, e.x)),
                            e.p.add({e.minus(dv, times(T, e.y)), g}),
                            e.minus(e.p.add({times(e.x, e.x), times(e.y, e.y)}), times(L, L))};
    auto r = pantelides(e.dae(eqs, {e.x, e.y, u, v, T}, {e.dx, e.dy, du, dv, dT}), e.p);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->dae.structural_index, 3u);
    EXPECT_EQ(r->differentiation_steps, 4u);
    EXPECT_EQ(r->differentiation_counts, (std::vector<std::size_t>{0, 0, 0, 0, 0, 1, 1, 1, 2}));
    // Which equation each derivative came from, by value along a trajectory.
    expect_true_derivatives(e, *r, eqs.size(), "xyuvT");
    // The chains are registered: x' is a variable whose derivative is x''.
    const auto& vars = r->dae.variables;
    auto at = std::find(vars.begin(), vars.end(), e.dx);
    ASSERT_NE(at, vars.end());
    EXPECT_EQ(quenlith::kernel::display(e.p, r->dae.derivatives[static_cast<std::size_t>(at - vars.begin())]),
              "ddx/dt/dt");
}

TEST(DaePantelides, FailuresAndTheirTexts) {
    Env e;
    // Incident to no pair, and over-determined (structurally singular): the
    // differentiations never free an assignment and stop at the bound.
    EXPECT_EQ(pantelides(e.dae({e.p.integer(1)}, {e.x}, {e.dx}), e.p).error(), DaeError::index_too_high());
    auto over = e.dae({e.minus(e.x, e.p.integer(1)), e.minus(e.x, e.p.integer(2))}, {e.x}, {e.dx});
    EXPECT_EQ(pantelides(over, e.p).error().display(), "DAE structural index too high (> 10)");
    ExprId circle = e.p.add({e.p.mul({e.x, e.x}), e.p.mul({e.y, e.y}), e.p.integer(-1)});
    auto three_on_two = e.dae({e.minus(e.x, e.sin_t()), e.minus(e.dx, e.y), circle}, {e.x, e.y, e.z}, {e.dx, e.dy, e.dz});
    EXPECT_EQ(pantelides(three_on_two, e.p).error(), DaeError::index_too_high());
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
    EXPECT_EQ(r->dae.structural_index, 1u);  // x takes it: algebraic
    EXPECT_EQ(r->differentiation_steps, 0u);
}

}  // namespace

namespace {

// Systems solved by x = sin t, y = cos t, z = −sin t, with the
// differentiations of each input equation and the index.
struct Known {
    const char* name;
    std::function<std::vector<ExprId>(Env&)> equations;
    std::vector<std::size_t> differentiations;
    std::size_t index;
};

const Known kKnown[] = {
    {"ODE x' - y, y' + x", [](Env& e) { return std::vector{e.minus(e.dx, e.y), e.p.add({e.dy, e.x})}; }, {0, 0}, 0},
    // Semi-explicit of index 1: y and z are algebraic, each its equation's.
    {"x' - y, y - cos t, z + x", [](Env& e) {
         return std::vector{e.minus(e.dx, e.y), e.minus(e.y, e.p.func("cos", {e.t})), e.p.add({e.z, e.x})};
     }, {0, 0, 0}, 1},
    {"x' - y, x - sin t", [](Env& e) { return std::vector{e.minus(e.dx, e.y), e.minus(e.x, e.sin_t())}; }, {0, 1}, 2},
    // x is given, y = x', z = y': x − sin t twice, x' − y once.
    {"x - sin t, x' - y, y' - z", [](Env& e) {
         return std::vector{e.minus(e.x, e.sin_t()), e.minus(e.dx, e.y), e.minus(e.dy, e.z)};
     }, {2, 1, 0}, 3},
};

class DaePantelidesKnown : public ::testing::TestWithParam<Known> {};

TEST_P(DaePantelidesKnown, KeepsTheSolutionAndDifferentiatesTruly) {
    Env e;
    auto eqs = GetParam().equations(e);
    auto r = pantelides(e.dae(eqs, {e.x, e.y, e.z}, {e.dx, e.dy, e.dz}), e.p);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->dae.structural_index, GetParam().index);
    // How often each input equation was differentiated: the largest count
    // among the equations descended from it, found by value.
    const auto& all = r->dae.equations;
    ASSERT_EQ(all.size(), r->differentiation_counts.size());
    std::vector<std::size_t> times(eqs.size(), 0);
    const double h = 1e-4, t0 = 0.7;
    std::vector<std::size_t> root(all.size());
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (k < eqs.size()) {
            root[k] = k;
            continue;
        }
        const double got = value(e, all[k], arbitrary, t0);
        bool found = false;
        for (std::size_t j = 0; j < k && !found; ++j) {
            if (r->differentiation_counts[j] + 1 != r->differentiation_counts[k]) continue;
            const double fd = (value(e, all[j], arbitrary, t0 + h) - value(e, all[j], arbitrary, t0 - h)) / (2 * h);
            if (std::abs(fd - got) < 1e-6 * (1 + std::abs(got))) {
                found = true;
                root[k] = root[j];
            }
        }
        ASSERT_TRUE(found) << quenlith::kernel::display(e.p, all[k]);
        times[root[k]] = std::max(times[root[k]], r->differentiation_counts[k]);
    }
    EXPECT_EQ(times, GetParam().differentiations);
    expect_true_derivatives(e, *r, eqs.size(), "xyz");
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pick(-2.0, 2.0);
    for (int trial = 0; trial < 5; ++trial) {
        const double t = pick(rng);
        for (ExprId eq : all) EXPECT_NEAR(value(e, eq, solution, t), 0.0, 1e-9) << quenlith::kernel::display(e.p, eq);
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
