#include <chrono>
#include <random>

#include "groebner_test_util.hpp"
#include "poly/groebner/basis.hpp"
#include "poly/groebner/f5.hpp"
#include "poly/groebner/zpoly.hpp"

namespace {

using namespace gbtest;
using quenlith::poly::groebner::buchberger;
using quenlith::poly::groebner::f5;
using quenlith::poly::groebner::GroebnerBasis;
using quenlith::poly::groebner::kMaxGroebnerReductionSteps;
using quenlith::poly::groebner::kMaxGroebnerUnivariateDegree;

constexpr MonomialOrder kOrders[] = {MonomialOrder::Lex, MonomialOrder::GrLex, MonomialOrder::GRevLex};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// x·z²/2 + x − y·z + 1/2, 3x²z − y/2 + 3z + 1: signature reduction alone
// kept adding elements of growing signature here.
std::vector<GbPoly> f5_stall_system() {
    return {P(3, {{mpq_class(1, 2), {1, 0, 2}}, {1, {1, 0, 0}}, {-1, {0, 1, 1}}, {mpq_class(1, 2), {0, 0, 0}}}),
            P(3, {{3, {2, 0, 1}}, {mpq_class(-1, 2), {0, 1, 0}}, {3, {0, 0, 1}}, {1, {0, 0, 0}}})};
}

TEST(GroebnerEngine, F5EndsWithBuchbergersBasisOnTheStallingSystem) {
    for (MonomialOrder o : kOrders) {
        auto t = std::chrono::steady_clock::now();
        std::vector<GbPoly> a = f5(f5_stall_system(), o);
        EXPECT_LT(seconds_since(t), 2.0);
        std::vector<GbPoly> b = buchberger(f5_stall_system(), o);
        EXPECT_EQ(as_set(a), as_set(b));
        expect_reduced_gb(a, f5_stall_system(), o);
    }
}

TEST(GroebnerEngine, F5AndBuchbergerAgreeOnRandomSystems) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 120; ++round) {
        std::vector<GbPoly> f = random_system(rng, 3, 3, [&] { return 1 + round % 3; });
        MonomialOrder o = kOrders[1 + round % 2];
        std::vector<GbPoly> b = buchberger(f, o);
        std::vector<GbPoly> s = f5(f, o);
        EXPECT_EQ(as_set(s), as_set(b)) << "round " << round;
        expect_reduced_gb(b, f, o);
    }
}

TEST(GroebnerEngine, BenchmarkSystemsAreReducedBases) {
    // Arnborg–Lazard, cyclic-5, katsura-4 in each order the front end uses.
    for (const auto& sys : {arnborg_lazard(), cyclic(5), katsura(4)}) {
        auto g = GroebnerBasis::compute(sys, MonomialOrder::GRevLex);
        ASSERT_TRUE(g);
        expect_reduced_gb(g->polys, sys, MonomialOrder::GRevLex);
        EXPECT_EQ(as_set(f5(sys, MonomialOrder::GRevLex)), as_set(g->polys));
        auto lex = GroebnerBasis::compute_lex_via_fglm(sys);
        ASSERT_TRUE(lex);
        expect_reduced_gb(lex->polys, sys, MonomialOrder::Lex);
    }
}

TEST(GroebnerEngine, OneVariableIdealsAreGcds) {
    // x^(2^31) − 1 and x^3 − 1 have gcd x − 1; the huge power is reduced by
    // squaring modulo the cubic.
    std::vector<GbPoly> f = {P(1, {{1, {1u << 31}}, {-1, {0}}}), P(1, {{1, {3}}, {-1, {0}}})};
    auto t = std::chrono::steady_clock::now();
    auto g = GroebnerBasis::compute(f, MonomialOrder::GRevLex);
    EXPECT_LT(seconds_since(t), 1.0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->polys, (std::vector<GbPoly>{P(1, {{1, {1}}, {-1, {0}}})}));
    // In the second of two variables, and coprime generators give [1].
    auto y = GroebnerBasis::compute({P(2, {{1, {0, 4}}, {-1, {0, 0}}}), P(2, {{2, {0, 2}}, {2, {0, 0}}})}, MonomialOrder::Lex);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->polys, (std::vector<GbPoly>{P(2, {{1, {0, 2}}, {1, {0, 0}}})}));
    auto one = GroebnerBasis::compute({P(1, {{1, {2}}, {-2, {0}}}), P(1, {{1, {1}}, {-1, {0}}})}, MonomialOrder::Lex);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->polys, (std::vector<GbPoly>{GbPoly::constant(1, 1)}));
    // Two generators both past the dense degree bound are refused by name.
    std::uint32_t big = static_cast<std::uint32_t>(kMaxGroebnerUnivariateDegree) * 2;
    auto huge = GroebnerBasis::compute({P(1, {{1, {big}}, {-1, {0}}}), P(1, {{1, {big + 1}}, {-1, {0}}})},
                                       MonomialOrder::Lex);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().display(), "Gröbner basis: the computation exceeds its bound of " +
                                          std::to_string(kMaxGroebnerUnivariateDegree) +
                                          " degree of the least univariate generator");
}

TEST(GroebnerEngine, LargeLinearSystemsAndLongReductionsEnd) {
    // 10^4 linear equations in three variables, consistent with
    // (x, y, z) = (1, 2, 3): interreduced to an echelon form first.
    std::vector<GbPoly> lin;
    for (int i = 0; i < 10000; ++i) {
        int a = 1 + i % 7, b = 1 + (i * i) % 5, c = (i % 3) - 1;
        lin.push_back(P(3, {{a, {1, 0, 0}}, {b, {0, 1, 0}}, {c, {0, 0, 1}}, {-(a + 2 * b + 3 * c), {0, 0, 0}}}));
    }
    auto t = std::chrono::steady_clock::now();
    auto g = GroebnerBasis::compute(lin, MonomialOrder::GRevLex);
    // About two seconds alone; the margin is for a loaded machine, the bound
    // for a run that would go on for minutes.
    EXPECT_LT(seconds_since(t), 60.0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->polys, (std::vector<GbPoly>{P(3, {{1, {1, 0, 0}}, {-1, {0, 0, 0}}}), P(3, {{1, {0, 1, 0}}, {-2, {0, 0, 0}}}),
                                             P(3, {{1, {0, 0, 1}}, {-3, {0, 0, 0}}})}));
    // x^(2^26) − 1 beside x² − y: every step lowers the power of x by two,
    // so the run stops at its step bound instead of running for minutes.
    t = std::chrono::steady_clock::now();
    auto slow = GroebnerBasis::compute({P(2, {{1, {1u << 26, 0}}, {-1, {0, 0}}}), P(2, {{1, {2, 0}}, {-1, {0, 1}}})},
                                       MonomialOrder::GRevLex);
    EXPECT_LT(seconds_since(t), 60.0);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().display(), "Gröbner basis: the computation exceeds its bound of " +
                                          std::to_string(kMaxGroebnerReductionSteps) + " reduction steps");
}

}  // namespace

// The run reduces S-pairs of large coefficients modulo the word prime
// 2147483629 first and checks the pairs so put aside over Q at the end;
// coefficients that are multiples of the prime make the image lie.
TEST(GroebnerEngine, PairsPutAsideModuloThePrimeAreCheckedOverQ) {
    const mpz_class p("2147483629");
    const mpz_class big = (mpz_class(1) << 300) + 7;
    auto m = [](mpq_class c, std::uint32_t a, std::uint32_t b, std::uint32_t d) { return T{std::move(c), {a, b, d}}; };
    // S(B·x² + p·y·z, x·y) = p·y²·z: its image vanishes, the exact
    // polynomial is the basis element y²·z.
    std::vector<GbPoly> lying = {P(3, {m(mpq_class(big), 2, 0, 0), m(mpq_class(p), 0, 1, 1)}), P(3, {m(1, 1, 1, 0)})};
    // A leading coefficient p·B has no image.
    std::vector<GbPoly> no_image = {P(3, {m(mpq_class(p * big), 2, 0, 0), m(1, 0, 1, 1), m(mpq_class(big), 0, 0, 1)}),
                                    P(3, {m(1, 1, 1, 0), m(mpq_class(p), 0, 0, 2)})};
    for (const auto& sys : {lying, no_image})
        for (MonomialOrder o : kOrders) {
            std::vector<GbPoly> b = buchberger(sys, o);
            expect_reduced_gb(b, sys, o);
            EXPECT_EQ(as_set(f5(sys, o)), as_set(b));
        }
    std::vector<GbPoly> b = buchberger(lying, MonomialOrder::GRevLex);
    EXPECT_EQ(as_set(b), as_set({P(3, {m(1, 2, 0, 0), m(mpq_class(p, big), 0, 1, 1)}), P(3, {m(1, 1, 1, 0)}),
                                 P(3, {m(1, 0, 2, 1)})}));
}

TEST(GroebnerEngine, CyclicSixIsTheReducedBasis) {
    // Most of its pairs are put aside modulo the prime.
    std::vector<GbPoly> b = buchberger(cyclic(6), MonomialOrder::GRevLex);
    EXPECT_EQ(b.size(), 45u);
    expect_reduced_gb(b, cyclic(6), MonomialOrder::GRevLex);
}
