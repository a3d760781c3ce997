#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dae_test_util.hpp"
#include "diffalg/rosenfeld_groebner.hpp"
#include "solver/expr_to_poly.hpp"

using namespace quenlith::diffalg;
using quenlith::kernel::Domain;

namespace {

using dae_test::Env;

// Each polynomial, converted over the ranking of the input equations and
// padded with zeros, lies in the final basis: the ranking only grows at its
// end, so the first positions keep their symbols.
void expect_in_final_basis(Env& e, const RosenfeldGroebnerResult& r, const DAE& input, std::vector<ExprId> polys) {
    ASSERT_TRUE(r.final_basis);
    const auto& basis = *r.final_basis;
    ASSERT_FALSE(basis.polys.empty());
    const std::size_t n = basis.polys[0].n_vars;
    const auto ranking = dae_ranking(input, input.equations, e.p);
    for (ExprId q : polys) {
        auto g = quenlith::solver::expr_to_poly(q, ranking, n, e.p);
        ASSERT_TRUE(g);
        EXPECT_TRUE(GbPoly::reduce_by(*g, basis.polys, basis.order).is_zero());
    }
}

struct Case {
    const char* name;
    std::function<std::vector<ExprId>(Env&)> equations;
    std::size_t max_rounds;
    bool consistent;
    bool truncated;
    std::size_t rounds;
};

const Case kCases[] = {
    {"one", [](Env& e) { return std::vector{e.p.integer(1)}; }, 8, false, false, 0},
    {"bound zero", [](Env& e) { return std::vector{e.minus(e.x, e.t)}; }, 0, true, true, 0},
    {"bound zero inconsistent", [](Env& e) { return std::vector{e.p.integer(3)}; }, 0, false, true, 0},
    {"x - t, y - x", [](Env& e) { return std::vector{e.minus(e.x, e.t), e.minus(e.y, e.x)}; }, 8, true, true, 8},
    {"parameter only", [](Env& e) { return std::vector{e.c}; }, 8, true, false, 0},
    {"x - 1, x - 2", [](Env& e) { return std::vector{e.minus(e.x, e.p.integer(1)), e.minus(e.x, e.p.integer(2))}; },
     8, false, false, 0},
    // x constant, so x' = 0 and the next derivatives: consistent. Read over
    // a ranking that moves c behind the round's new variables, c − 1 would
    // turn into x'' − 1 and clash with x'' = 0.
    {"x - c, c - 1", [](Env& e) { return std::vector{e.minus(e.x, e.c), e.minus(e.c, e.p.integer(1))}; }, 8, true,
     true, 8},
    // x' = 1 contradicts x = c.
    {"x - c, x' - 1", [](Env& e) { return std::vector{e.minus(e.x, e.c), e.minus(e.dx, e.p.integer(1))}; }, 8, false,
     false, 1},
};

class DaeElimination : public ::testing::TestWithParam<Case> {};

TEST_P(DaeElimination, FlagsRoundsAndBasis) {
    Env e;
    const Case& k = GetParam();
    const DAE input = e.dae(k.equations(e));
    auto r = rosenfeld_groebner_core(input, e.p, MonomialOrder::GRevLex, k.max_rounds);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->consistent, k.consistent);
    EXPECT_EQ(r->truncated, k.truncated);
    EXPECT_EQ(r->prolongation_rounds, k.rounds);
    EXPECT_EQ(r->working_dae.equations, input.equations);
    EXPECT_EQ(r->final_basis.has_value(), k.consistent);
    EXPECT_EQ(r->component_bases.size(), k.consistent ? 1u : 0u);
    if (!k.consistent) return;
    EXPECT_EQ(r->component_bases[0].polys, r->final_basis->polys);
    EXPECT_EQ(r->final_basis->order, MonomialOrder::GRevLex);
    expect_in_final_basis(e, *r, input, input.equations);
}

INSTANTIATE_TEST_SUITE_P(Systems, DaeElimination, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n;
    for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

TEST(DaeEliminationProlongation, FirstDerivativesLieInTheBasis) {
    Env e;
    const DAE input = e.dae({e.minus(e.x, e.t), e.minus(e.y, e.x)});
    auto r = rosenfeld_groebner_default(input, e.p, MonomialOrder::Lex);
    ASSERT_TRUE(r);
    // The first round's derivatives use only symbols of the input's ranking.
    expect_in_final_basis(e, *r, input, {e.minus(e.dx, e.p.integer(1)), e.minus(e.dy, e.dx)});
    // Every round registers the next derivatives of x and y.
    EXPECT_EQ(r->working_dae.variables.size(), 2u + 2u * 8u);
}

TEST(DaeEliminationErrors, TextsAndFallback) {
    Env e;
    EXPECT_EQ(rosenfeld_groebner_core(e.dae({}), e.p, MonomialOrder::Lex, 8).error().display(),
              "empty equation system");
    auto sin_x = rosenfeld_groebner_core(e.dae({e.p.func("sin", {e.x})}), e.p, MonomialOrder::Lex, 8);
    ASSERT_FALSE(sin_x);
    EXPECT_EQ(sin_x.error().kind, DiffAlgError::Kind::NotPolynomial);
    EXPECT_EQ(sin_x.error().display().rfind("not a polynomial: not a polynomial: ", 0), 0u);
    DAE unpaired{std::nullopt, {e.x}, {e.x, e.y}, {e.dx}, e.t};
    EXPECT_EQ(rosenfeld_groebner_core(unpaired, e.p, MonomialOrder::Lex, 8).error(), DiffAlgError::length_mismatch());
    EXPECT_EQ(dae_index_reduce(unpaired, e.p, MonomialOrder::Lex).error(), quenlith::dae::DaeError::length_mismatch());
    EXPECT_EQ(rg_component_bases({}, MonomialOrder::Lex).error(), DiffAlgError::empty_system());

    // Pantelides first; the elimination only after the round bound.
    auto direct = dae_index_reduce(e.dae({e.minus(e.x, e.t), e.minus(e.y, e.dx)}), e.p, MonomialOrder::GRevLex);
    ASSERT_TRUE(direct);
    EXPECT_TRUE(direct->used_pantelides());
    auto one = dae_index_reduce(e.dae({e.p.integer(1)}), e.p, MonomialOrder::GRevLex);
    ASSERT_TRUE(one);
    ASSERT_TRUE(one->used_rosenfeld_groebner());
    const auto& rg = std::get<RosenfeldGroebnerResult>(one->value);
    EXPECT_FALSE(rg.consistent);
    EXPECT_FALSE(rg.truncated);
    EXPECT_EQ(rg.prolongation_rounds, 0u);
    // An over-determined system with sin: Pantelides gives up, the
    // elimination cannot convert it.
    ExprId s = e.p.func("sin", {e.x});
    auto not_poly = dae_index_reduce(e.dae({s, e.p.add({s, e.p.integer(1)})}), e.p, MonomialOrder::GRevLex);
    ASSERT_FALSE(not_poly);
    EXPECT_EQ(not_poly.error().kind, quenlith::dae::DaeError::Kind::Diff);
    EXPECT_EQ(not_poly.error().display().rfind("differentiation error: not a polynomial: ", 0), 0u);
}

}  // namespace
