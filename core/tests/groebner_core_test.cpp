/*
 * Tests the parts the Gröbner algorithms are built from, then the front end over them. A monomial
 * order picks leading terms; these decide which critical pairs are made and kept, how an
 * S-polynomial is formed and which divisor reduces it. Exponent overflow is thrown by the
 * polynomial arithmetic but reaches the caller of compute as an error value.
 */
#include <gtest/gtest.h>

#include "groebner_test_util.hpp"
#include "poly/groebner/basis.hpp"
#include "poly/groebner/buchberger.hpp"
#include "poly/groebner/errors.hpp"

using namespace quenlith::poly::groebner;
using gbtest::P;

namespace {
constexpr MonomialOrder Lex = MonomialOrder::Lex;
constexpr MonomialOrder GrLex = MonomialOrder::GrLex;
constexpr MonomialOrder GRevLex = MonomialOrder::GRevLex;
}  // namespace

TEST(GroebnerOrders, CompareTable) {
    struct Case {
        MonomialOrder order;
        Monomial a, b;
        std::strong_ordering want;
    };
    // Lex goes by the first differing exponent, the graded orders by total degree first. On equal
    // degree GRevLex takes the last difference, and the larger exponent there loses: x0·x1 is
    // below x0^2. Lengths may differ: under GRevLex {1, 2} and {0, 1, 2} are equal, both of degree
    // 3 and agreeing from the last entry back.
    const Case cases[] = {
        {Lex, {1, 0}, {0, 5}, std::strong_ordering::greater},
        {GrLex, {1, 0}, {0, 5}, std::strong_ordering::less},
        {GRevLex, {1, 0}, {0, 5}, std::strong_ordering::less},
        {GRevLex, {1, 1, 0}, {2, 0, 0}, std::strong_ordering::less},
        {GrLex, {1, 1, 0}, {2, 0, 0}, std::strong_ordering::less},
        {GRevLex, {2, 0}, {1, 1}, std::strong_ordering::greater},
        {GRevLex, {1, 1}, {0, 2}, std::strong_ordering::greater},
        {Lex, {1}, {1, 0}, std::strong_ordering::less},
        {GRevLex, {1, 2}, {0, 1, 2}, std::strong_ordering::equal},
        {Lex, {}, {}, std::strong_ordering::equal},
        {GrLex, {}, {}, std::strong_ordering::equal},
        {GRevLex, {}, {}, std::strong_ordering::equal},
        // Degrees are summed in 64 bits: a wrapping 32-bit sum would make
        // x0^(2^32-1)·x1 smaller than x0^2.
        {GrLex, {0xFFFFFFFFu, 1}, {2, 0}, std::strong_ordering::greater},
        {GRevLex, {0xFFFFFFFFu, 1}, {2, 0}, std::strong_ordering::greater},
    };
    for (const Case& c : cases) EXPECT_EQ(c.order.compare(c.a, c.b), c.want);
}

TEST(GroebnerOrders, ParseTable) {
    struct Case {
        const char* name;
        std::optional<MonomialOrder> want;
    };
    // Letter case is ignored, but blanks, longer words and other spellings are refused. DegRevLex
    // is accepted as another name for GRevLex, while deglex is not accepted.
    const Case cases[] = {{"GRevLex", GRevLex}, {"DegRevLex", GRevLex}, {"LEX", Lex}, {"grlex", GrLex},
                          {" lex", std::nullopt}, {"lexx", std::nullopt}, {"", std::nullopt},
                          {"deglex", std::nullopt}, {"l\xc3\xa9x", std::nullopt}};
    for (const Case& c : cases) {
        auto got = MonomialOrder::parse(c.name);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (got) EXPECT_EQ(static_cast<MonomialOrder::Value>(*got), static_cast<MonomialOrder::Value>(*c.want));
    }
}

TEST(GroebnerPoly, ArithmeticEdgeCases) {
    GbPoly x = P(2, {{1, {1, 0}}});
    GbPoly zero = GbPoly::add(x, GbPoly::neg(x));
    EXPECT_TRUE(zero.is_zero());
    EXPECT_EQ(zero.n_vars, 2u);
    EXPECT_TRUE(GbPoly::constant(0, 3).is_zero());
    EXPECT_EQ(GbPoly::constant(0, 3).n_vars, 3u);
    EXPECT_TRUE(GbPoly::from_term({1, 2}, 0).is_zero());
    GbPoly f = P(1, {{2, {1}}, {4, {0}}});
    for (auto o : {Lex, GrLex, GRevLex}) EXPECT_EQ(GbPoly::make_monic(f, o), P(1, {{1, {1}}, {2, {0}}}));
    EXPECT_TRUE(GbPoly::make_monic(GbPoly::zero(1), Lex).is_zero());
    GbPoly prod = GbPoly::mul(P(1, {{1, {1}}, {1, {0}}}), P(1, {{1, {1}}, {-1, {0}}}));
    EXPECT_EQ(prod, P(1, {{1, {2}}, {-1, {0}}}));
    EXPECT_EQ(prod.terms.size(), 2u);
    // Exponent sums past 32 bits are refused, never wrapped.
    EXPECT_THROW(GbPoly::mul(P(1, {{1, {0xFFFFFFFFu}}}), P(1, {{1, {1}}})), ExponentOverflow);
}

TEST(GroebnerReduce, SPolynomialAndReduction) {
    GbPoly f = P(2, {{2, {2, 1}}, {1, {0, 1}}});
    GbPoly g = P(2, {{3, {1, 2}}, {1, {1, 0}}});
    // The leading monomials have lcm x^2·y^2, so S = (y/2)·f - (x/3)·g; the x^2·y^2 terms cancel
    // and y^2/2 - x^2/3 is left.
    EXPECT_EQ(GbPoly::s_polynomial(f, g, Lex), P(2, {{mpq_class(1, 2), {0, 2}}, {mpq_class(-1, 3), {2, 0}}}));
    EXPECT_TRUE(GbPoly::s_polynomial(GbPoly::zero(3), g, Lex).is_zero());
    EXPECT_EQ(GbPoly::s_polynomial(GbPoly::zero(3), g, Lex).n_vars, 3u);

    GbPoly h = P(2, {{1, {2, 1}}});
    GbPoly d1 = P(2, {{1, {1, 1}}, {-1, {0, 0}}});
    GbPoly d2 = P(2, {{1, {2, 0}}, {-1, {0, 1}}});
    // The first divisor that applies is used, and these two are not a Gröbner basis, so their
    // order matters: d1 gives x^2·y - x·(x·y - 1) = x, d2 gives x^2·y - y·(x^2 - y) = y^2.
    EXPECT_EQ(GbPoly::reduce_by(h, std::vector{d1, d2}, Lex), P(2, {{1, {1, 0}}}));
    EXPECT_EQ(GbPoly::reduce_by(h, std::vector{d2, d1}, Lex), P(2, {{1, {0, 2}}}));
    EXPECT_EQ(GbPoly::reduce_by(h, std::vector<GbPoly>{}, Lex), h);
    EXPECT_TRUE(GbPoly::reduce_by(h, std::vector{GbPoly::zero(2), GbPoly::constant(5, 2)}, GRevLex).is_zero());
    // A divisor of another length never applies.
    EXPECT_EQ(GbPoly::reduce_by(h, std::vector{P(3, {{1, {1, 1, 0}}})}, Lex), h);
}

TEST(GroebnerPairs, RankingCandidatesAndCriterion) {
    // The fourth field decides first, so (1, 2) with 4 leaves before the rest; then the smaller
    // fifth field, 2 before 4; the last tie goes to the larger i, (2, 3) before (0, 3).
    std::vector<CriticalPair> pairs = {{{}, 0, 3, 5, 4}, {{}, 2, 3, 5, 4}, {{}, 1, 2, 4, 6}, {{}, 0, 1, 5, 2}};
    auto heap = pair_heap_rebuild(pairs);
    std::vector<std::pair<std::size_t, std::size_t>> order;
    while (auto p = pair_heap_pop(heap)) order.emplace_back(p->i, p->j);
    EXPECT_EQ(order, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {0, 1}, {2, 3}, {0, 3}}));
    EXPECT_FALSE(pair_heap_pop(heap));

    std::vector<GbPoly> basis = {P(2, {{1, {1, 0}}}), P(2, {{1, {1, 1}}}), GbPoly::zero(2)};
    std::vector<std::uint64_t> sugars = {1, 3, 0};
    Monomial mnew = {0, 2};
    // x and y^2 are coprime, so their S-polynomial reduces to zero and no pair is made.
    EXPECT_FALSE(make_critical_pair(basis, sugars, Lex, mnew, 0));
    auto c = make_critical_pair(basis, sugars, Lex, mnew, 1);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->lcm, (Monomial{1, 2}));
    // Element 1 has sugar 3 and leading monomial x·y of degree 2, which leaves 1. With sugar 1
    // below, the difference has to stop at 0, since unsigned it would wrap.
    EXPECT_EQ(c->excess, 1u);
    sugars[1] = 1;
    EXPECT_EQ(make_critical_pair(basis, sugars, Lex, mnew, 1)->excess, 0u);
    EXPECT_FALSE(make_critical_pair(basis, sugars, Lex, mnew, 2));

    std::vector<GbPoly> b3 = {P(3, {{1, {1, 1, 0}}}), P(3, {{1, {0, 1, 1}}})};
    // True keeps the pair. Here y divides the lcm x·y·z, and its lcm with either leading monomial
    // is smaller than that, so the pair is covered by two others and can be dropped.
    EXPECT_FALSE(pair_lcm_criterion(b3, Lex, Monomial{0, 1, 0}, 0, 1));
    // x·y·z also divides the lcm, but its own lcm with x·y is again x·y·z, so the pair must stay.
    // In the next case z^2 does not divide the lcm at all.
    EXPECT_TRUE(pair_lcm_criterion(b3, Lex, Monomial{1, 1, 1}, 0, 1));
    EXPECT_TRUE(pair_lcm_criterion(b3, Lex, Monomial{0, 0, 2}, 0, 1));
}

TEST(GroebnerBasisOps, ReduceContainsAndErrors) {
    auto empty = GroebnerBasis::compute({}, GRevLex);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->polys.empty());
    EXPECT_EQ(static_cast<MonomialOrder::Value>(empty->order), MonomialOrder::GRevLex);
    GbPoly p = P(2, {{3, {1, 1}}, {1, {0, 0}}});
    EXPECT_EQ(*empty->reduce(p), p);

    auto b = GroebnerBasis::compute({P(2, {{1, {1, 0}}, {-1, {0, 1}}})}, GrLex);
    ASSERT_TRUE(b);
    EXPECT_TRUE(*b->contains(GbPoly::zero(2)));
    EXPECT_FALSE(*b->contains(GbPoly::constant(7, 2)));
    auto whole = GroebnerBasis::compute({P(2, {{1, {1, 0}}}), P(2, {{1, {1, 0}}, {1, {0, 0}}})}, Lex);
    EXPECT_TRUE(*whole->contains(GbPoly::constant(7, 2)));

    auto mixed = GroebnerBasis::compute_lex_via_fglm({P(2, {{1, {1, 0}}}), P(3, {{1, {0, 0, 1}}})});
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error().display(), "inconsistent n_vars across generators");
    EXPECT_FALSE(GroebnerBasis::compute({P(1, {{1, {1}}}), P(2, {{1, {0, 1}}})}, GRevLex));
    EXPECT_FALSE(GroebnerBasis::compute_f5({P(1, {{1, {1}}}), P(2, {{1, {0, 1}}})}, GRevLex));

    // x·y^K + x^K with K = 2^32 - 1 leads with x·y^K under GRevLex; its
    // S-polynomial with x^2 - 1 multiplies x^K by x.
    constexpr std::uint32_t K = 0xFFFFFFFFu;
    // The S-polynomial is x·(x·y^K + x^K) - y^K·(x^2 - 1), where x^(K+1) needs exponent 2^32, one
    // past the 32-bit range.
    auto big = GroebnerBasis::compute({P(2, {{1, {1, K}}, {1, {K, 0}}}), P(2, {{1, {2, 0}}, {-1, {0, 0}}})}, GRevLex);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().display(), "exponent overflow in polynomial arithmetic");
}

TEST(GroebnerBasisOps, IdealErrorTexts) {
    EXPECT_EQ(IdealError::empty_generators().display(), "ideal generators must be non-empty");
    EXPECT_EQ(IdealError::inconsistent_n_vars().display(), "inconsistent n_vars across generators");
    EXPECT_EQ(IdealError::recursion_depth_exceeded().display(), "primary decomposition exceeded recursion depth");
    EXPECT_EQ(IdealError::factorization_failed("").display(), "univariate factorization failed: ");
    EXPECT_EQ(IdealError::factorization_failed("deg 0").display(), "univariate factorization failed: deg 0");
    // Checks the numeric kind beside the texts: renumbering the kinds fails here even when no
    // message changes.
    EXPECT_EQ(IdealError::exponent_overflow().index(), 4);
}
