/*
 * Checks the algebraic part of symbolic integration on curves y^n = P(x), nearly always with n =
 * 2: number-field towers, residues at poles, torsion orders and the logarithms built from them.
 * The tests follow the data. Towers express the square roots met at a pole as polynomials in one
 * generator, the pole routes turn residue records into places with rational coordinate vectors,
 * and Trager's criterion turns those vectors into divisors whose orders decide the answer. The
 * genus-one tests then compare finished antiderivatives with their integrands. Expected values are
 * exact rationals, so equality also depends on polynomials being trimmed and reduced in the same
 * way on both sides.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "algebraic_test_util.hpp"
#include "integrate/algebraic/alg_tower.hpp"
#include "integrate/algebraic/genus1_log.hpp"
#include "integrate/algebraic/genus_zero.hpp"
#include "integrate/algebraic/residues.hpp"
#include "integrate/algebraic/trager_log.hpp"

namespace {

using namespace quenlith::integrate::algebraic;
using quenlith::poly::QPoly;
using quenlith::poly::qpoly_add;
using quenlith::poly::qpoly_mul;
using quenlith::poly::qpoly_trim;
using quenlith::field::RatFn;

// GMP does not reduce a fraction read from a string, and its equality assumes canonical form, so
// literals must be written in lowest terms with a positive denominator.
mpq_class Q(const char* s) { return mpq_class(s); }
// Coefficients run from the constant term upwards: P({"2", "0", "-4", "0", "1"}) is t⁴ − 4t² + 2.
// Nothing is trimmed here, so a trailing "0" would make the result differ from an equal trimmed
// polynomial. The zero polynomial is written {}.
QPoly P(std::initializer_list<const char*> cs) {
    QPoly p;
    for (const char* c : cs) p.emplace_back(c);
    return p;
}

const QPoly kT2m2 = P({"-2", "0", "1"});  // t² − 2

// --- towers -----------------------------------------------------------------

// x is a root of m in Q[t]/(m) presented by `field`.
bool is_root_mod(const QPoly& m, const QPoly& x, const QPoly& field) {
    // Substitutes x into m and reduces by the field's polynomial; x is a root exactly when nothing
    // is left, and trimming turns an all-zero remainder into the empty vector.
    return qpoly_trim(qpoly_compose_mod(m, x, field)).empty();
}

// Joins a root α of m and a square root β of d(α) into one generator γ, and pins both the minimal
// polynomial of γ and the expressions of α and β in it. Another valid generator would fail the
// fixed values even though the root relations below still held.
TEST(AlgebraicTower, PrimitiveElements) {
    struct Case {
        QPoly m, d;
        QPoly minpoly, alpha, beta;
    };
    // In the first row γ = √2 + √3, so γ³ = 11√2 + 9√3; then (γ³ − 9γ)/2 = √2 and (11γ − γ³)/2 =
    // √3. In the second row β² = 2 + √2 already generates the field: γ = β, α = γ² − 2, and (γ² −
    // 2)² = 2 gives t⁴ − 4t² + 2.
    const std::vector<Case> cases = {
        {kT2m2, P({"3"}), P({"1", "0", "-10", "0", "1"}), P({"0", "-9/2", "0", "1/2"}), P({"0", "11/2", "0", "-1/2"})},
        {kT2m2, P({"2", "1"}), P({"2", "0", "-4", "0", "1"}), P({"-2", "0", "1"}), P({"0", "1"})},
        // β² = 0: no field, but a primitive element all the same.
        {kT2m2, {}, P({"4", "0", "-4", "0", "1"}), {}, {}},
    };
    for (const Case& c : cases) {
        auto pe = primitive_element(c.m, c.d);
        ASSERT_TRUE(pe);
        EXPECT_EQ(pe->minpoly, c.minpoly);
        // The row with d = 0 pins the minimal polynomial alone; its empty alpha and beta are
        // fillers, not expected values.
        if (!c.d.empty()) {
            EXPECT_EQ(pe->alpha, c.alpha);
            EXPECT_EQ(pe->beta, c.beta);
            // α is a root of m and β² = d(α) in Q(γ).
            EXPECT_TRUE(is_root_mod(c.m, pe->alpha, pe->minpoly));
            EXPECT_EQ(qpoly_square_mod(pe->minpoly, pe->beta), qpoly_compose_mod(c.d, pe->alpha, pe->minpoly));
        }
    }
    // A linear, a constant and a zero m are each declined with an empty result.
    EXPECT_FALSE(primitive_element(P({"1", "1"}), P({"3"})));
    EXPECT_FALSE(primitive_element(P({"5"}), P({"3"})));
    EXPECT_FALSE(primitive_element({}, P({"3"})));
}

// Write c = t² − r, d = d0 + d1·t and N = d0² − r·d1². For d = 2 + √2, N = 2 and N·r = 4 is a
// square, which gives a cyclic group; for d = 3, N = 9 is itself a square, which gives a
// biquadratic field.
TEST(AlgebraicTower, QuarticGaloisTowers) {
    auto cyclic = galois_tower_quartic(kT2m2, P({"2", "1"}));
    ASSERT_TRUE(cyclic);
    // Conjugates are the images of the generator, written as polynomials in it. Here γ = √(2 +
    // √2), and the third entry is γ(3 − γ²) = γ(1 − √2), whose square is (2 + √2)(3 − 2√2) = 2 −
    // √2.
    EXPECT_EQ(cyclic->conjugates, (std::vector<QPoly>{P({"0", "1"}), P({"0", "-1"}), P({"0", "3", "0", "-1"}),
                                                      P({"0", "-3", "0", "1"})}));
    auto biquadratic = galois_tower_quartic(kT2m2, P({"3"}));
    ASSERT_TRUE(biquadratic);
    // With γ = √2 + √3 the entries are √2 + √3, √2 − √3, −√2 + √3 and −√2 − √3; the second is γ³ −
    // 10γ = 11√2 + 9√3 − 10√2 − 10√3.
    EXPECT_EQ(biquadratic->conjugates, (std::vector<QPoly>{P({"0", "1"}), P({"0", "-10", "0", "1"}),
                                                           P({"0", "10", "0", "-1"}), P({"0", "-1"})}));
    // Each image is an automorphism: it sends α to ±α and β to a square root
    // of d at the image of α.
    for (const auto* t : {&*cyclic, &*biquadratic}) {
        const QPoly& m = t->minpoly;
        for (std::size_t i = 0; i < 4; ++i) {
            // Substituting a conjugate for the generator in α applies that automorphism to α. The
            // order of the list is part of the contract: entries 0 and 1 fix α, entries 2 and 3
            // negate it.
            const QPoly a = qpoly_compose_mod(t->alpha, t->conjugates[i], m);
            EXPECT_EQ(a, i < 2 ? t->alpha : qpoly_rem(quenlith::poly::qpoly_scale(t->alpha, -1), m));
        }
    }
    struct Absent {
        QPoly c, d;
    };
    // In the first row N = 1 − 2 = −1 and N·r = −2, and neither is a rational square, so the
    // closure has degree 8 and belongs to the octic tower. The last two rows have a c with a
    // linear term and a cubic c.
    const std::vector<Absent> absent = {
        {kT2m2, P({"1", "1"})},             // N = −1, no square roots
        {kT2m2, {}},                        // N = 0
        {P({"-4", "0", "1"}), P({"2", "1"})},  // d0² = d1²·r
        {P({"-2", "1", "1"}), P({"3"})},
        {P({"-2", "0", "0", "1"}), P({"3"})},
    };
    for (const Absent& a : absent) EXPECT_FALSE(galois_tower_quartic(a.c, a.d));
}

// Takes the case the quartic tower declines: d = 1 + √2 has conjugate 1 − √2, and a single field
// of degree 8 must hold the square roots of both. Besides the pinned minimal polynomial, the
// elements are tested through their squares, so either sign of a root passes.
TEST(AlgebraicTower, OcticTower) {
    auto o = galois_tower_octic(kT2m2, P({"1", "1"}));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->minpoly, P({"4", "0", "32", "0", "4", "0", "0", "0", "1"}));
    const QPoly& m = o->minpoly;
    EXPECT_EQ(qpoly_square_mod(m, o->alpha), P({"2"}));
    EXPECT_EQ(qpoly_square_mod(m, o->beta), qpoly_add(P({"1"}), o->alpha));
    EXPECT_EQ(qpoly_square_mod(m, o->beta_conj),
              qpoly_rem(quenlith::poly::qpoly_sub(P({"1"}), o->alpha), m));
    // A zero d, a c with a linear term and a cubic c give no tower.
    EXPECT_FALSE(galois_tower_octic(kT2m2, {}));
    EXPECT_FALSE(galois_tower_octic(P({"-2", "1", "1"}), P({"1", "1"})));
    EXPECT_FALSE(galois_tower_octic(P({"-2", "0", "0", "1"}), P({"1", "1"})));
}

TEST(AlgebraicTower, ExactHelpers) {
    using Pair = std::optional<std::pair<mpq_class, mpq_class>>;
    // quadratic_sqrt(a, b, r) looks for rational u, v with (u + v√r)² = a + b√r. For (3, −2, 2)
    // that is (1 − √2)² = 3 − 2√2; for (1, 1, 2) the norm 1 − 2 = −1 is not a square, so no such
    // pair exists.
    EXPECT_EQ(quadratic_sqrt(0, 0, 5), (Pair{{0, 0}}));
    EXPECT_EQ(quadratic_sqrt(3, -2, 2), (Pair{{1, -1}}));
    EXPECT_EQ(quadratic_sqrt(2, 0, 2), (Pair{{0, 1}}));
    EXPECT_EQ(quadratic_sqrt(1, 1, 2), Pair{});
    EXPECT_EQ(exact_rational_sqrt(Q("9/4")), Q("3/2"));
    EXPECT_EQ(exact_rational_sqrt(0), 0);
    EXPECT_FALSE(exact_rational_sqrt(2));
    EXPECT_FALSE(exact_rational_sqrt(-1));
    using Col = std::vector<mpq_class>;
    // The matrix is given by columns and the result holds one coefficient per column. With the
    // second column zero, no combination reaches the −4 in the second row.
    const std::vector<Col> id{{1, 0}, {0, 1}}, zero_col{{1, 0}, {0, 0}};
    const Col rhs{Q("3/7"), -4};
    EXPECT_EQ(solve_columns_q(id, rhs, 2), rhs);
    EXPECT_FALSE(solve_columns_q(zero_col, rhs, 2));
    // The zero polynomial stays empty under composition and a constant keeps its value; both are
    // edge cases for code that starts from the leading coefficient.
    EXPECT_TRUE(qpoly_compose_mod({}, P({"0", "1"}), kT2m2).empty());
    EXPECT_EQ(qpoly_compose_mod(P({"5"}), P({"0", "1"}), kT2m2), P({"5"}));
    EXPECT_EQ(qpoly_compose_mod(P({"0", "0", "0", "1"}), P({"0", "1"}), kT2m2), P({"0", "2"}));  // t³ = 2t
    EXPECT_EQ(signed_radicand(3, 2, P({"0", "1"}), -1), P({"3", "-2"}));
    // Each polynomial fills a block of exactly two slots and the blocks are joined: {1, 2, 9} is
    // cut to 1, 2 and {4} is padded to 4, 0. The fixed block length keeps coordinates aligned
    // between elements.
    EXPECT_EQ(tower_coordinates({P({"1", "2", "9"}), P({"4"})}, 2), (Col{1, 2, 4, 0}));
}

// --- square-free kernels and the two routes --------------------------------

TEST(AlgebraicLogPart, SquarefreeKernel) {
    const mpz_class q("100000000000000003");  // an 18-digit prime
    struct Case {
        mpq_class v;
        std::optional<mpz_class> want;
    };
    // The kernel s satisfies v = s·w² with w rational and keeps the sign of v: 18 = 2·3², −2/9 =
    // −2·(1/3)², 3/4 = 3·(1/2)². Zero maps to zero. The last row, 2²⁰⁰, is a perfect square, yet
    // the expected result is no kernel rather than 1.
    const std::vector<Case> cases = {
        {12, 3}, {18, 2}, {Q("-2/9"), -2}, {Q("3/4"), 3}, {-1, -1}, {1, 1}, {0, 0},
        // Trial division would run to q; the factorisation does not.
        {mpq_class(12 * q * q), 3},
        {mpq_class(mpz_class(1) << 200), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(squarefree_kernel(c.v), c.want) << c.v.get_str();
}

// Builds a residue record by hand: factor has the pole's x as its roots, and the residue at a
// point (x, y) is one(x) + y(x)·y, with y(x) the third argument. The degree is passed separately
// so that a test can make it disagree with the factor.
LogPartResidue residue(QPoly factor, QPoly one, QPoly y, std::uint64_t degree) {
    return {std::move(factor), std::move(one), std::move(y), degree};
}

// Weights are indexed by the power of y they multiply, y⁰ first. Zeros suffice where the residue
// records are supplied directly.
const std::vector<RatFn> kNoWeights{RatFn::from_i64(0), RatFn::from_i64(0)};

// Over x = ±√2 the curve has y² = 2 ± √2, so all four points lie in the cyclic quartic field
// generated by √(2 + √2). The test pins their coordinates and residues in that field.
TEST(AlgebraicLogPart, QuadraticPoleQuarticField) {
    // P ≡ x + 2 modulo x² − 2: P = x³(x² − 2) + x + 2.
    const QPoly p = P({"2", "1", "0", "-2", "0", "1"});
    const std::vector<LogPartResidue> rs{residue(kT2m2, {}, P({"1"}), 2)};
    auto in = quadratic_pole_input(p, kNoWeights, rs);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->dim, 4u);
    const QPoly a = P({"2", "0", "-4", "0", "1"});
    struct Want {
        QPoly x, y;
        std::vector<mpq_class> v;
    };
    // With t = √(2 + √2), x = √2 is t² − 2 and y = ±t; x = −√2 is 2 − t² and y = ±(3t − t³). The
    // residue equals y, so v is y's coefficient list padded to the field degree 4.
    const std::vector<Want> want = {
        {P({"-2", "0", "1"}), P({"0", "1"}), {0, 1, 0, 0}},
        {P({"-2", "0", "1"}), P({"0", "-1"}), {0, -1, 0, 0}},
        {P({"2", "0", "-1"}), P({"0", "3", "0", "-1"}), {0, 3, 0, -1}},
        {P({"2", "0", "-1"}), P({"0", "-3", "0", "1"}), {0, -3, 0, 1}},
    };
    ASSERT_EQ(in->algebraic_places.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const AlgebraicPlace& pl = in->algebraic_places[i];
        EXPECT_EQ(pl.theta_poly, a);
        EXPECT_EQ(pl.x_poly, want[i].x);
        EXPECT_EQ(pl.y_poly, want[i].y);
        // Multiplicities are still zero at this stage because they are derived later from a basis
        // of the residue vectors. The four conjugate points are listed one by one, hence
        // all_conjugates is false.
        EXPECT_EQ(pl.multiplicity, 0);
        EXPECT_FALSE(pl.all_conjugates);
        EXPECT_EQ(in->algebraic_residues[i], want[i].v);
        // Every place is a point of the curve.
        EXPECT_EQ(qpoly_square_mod(a, pl.y_poly), qpoly_compose_mod(p, pl.x_poly, a));
    }
}

TEST(AlgebraicLogPart, QuadraticPoleOcticField) {
    // P ≡ x + 1 modulo x² − 2: √(1 ± √2) needs the degree-8 closure.
    const QPoly p = P({"1", "1", "0", "-2", "0", "1"});
    auto in = quadratic_pole_input(p, kNoWeights, std::vector<LogPartResidue>{residue(kT2m2, {}, P({"1"}), 2)});
    ASSERT_TRUE(in);
    EXPECT_EQ(in->dim, 8u);
    ASSERT_EQ(in->algebraic_places.size(), 4u);
    const QPoly& m = in->algebraic_places[0].theta_poly;
    for (std::size_t i = 0; i < 4; ++i) {
        const AlgebraicPlace& pl = in->algebraic_places[i];
        // A residue vector has one slot per power of the generator, eight here, so trailing zeros
        // must be trimmed before it can be compared with a polynomial.
        EXPECT_EQ(in->algebraic_residues[i].size(), 8u);
        EXPECT_EQ(qpoly_square_mod(m, pl.y_poly), qpoly_compose_mod(p, pl.x_poly, m)) << i;
        // The residue at (x, y) is y itself here.
        EXPECT_EQ(qpoly_trim(in->algebraic_residues[i]), pl.y_poly) << i;
    }
    // Places 0 and 1 form a pair (x, y), (x, −y) over one root of x² − 2.
    EXPECT_EQ(in->algebraic_places[1].x_poly, in->algebraic_places[0].x_poly);
    EXPECT_EQ(in->algebraic_places[1].y_poly, quenlith::poly::qpoly_scale(in->algebraic_places[0].y_poly, -1));
}

// Each route must decline poles of the wrong shape with not_handled, which is distinct from an
// undecided torsion answer: the former says the route does not apply.
TEST(AlgebraicLogPart, RoutesNotHandled) {
    const QPoly p = P({"2", "0", "0", "0", "0", "1"});
    const LogPartResidue quad = residue(kT2m2, {}, P({"1"}), 2);
    const LogPartResidue lin = residue(P({"0", "1"}), {}, P({"1"}), 1);
    const LogPartResidue cubic = residue(P({"-2", "0", "0", "1"}), {}, P({"1"}), 3);
    // The factor is linear but the record claims degree 2, so the two disagree and the quadratic
    // route must not take it.
    const LogPartResidue says_two = residue(P({"0", "1"}), {}, P({"1"}), 2);
    const LogPartResidue on_root = residue(P({"1", "1"}), {}, P({"1"}), 1);  // x = −1 on x⁵ + 1
    using V = std::vector<LogPartResidue>;
    const LogPartAnswer nh = LogPartAnswer::not_handled();
    EXPECT_EQ(log_part_quadratic_pole(p, kNoWeights, V{lin, quad}), nh);
    EXPECT_EQ(log_part_quadratic_pole(p, kNoWeights, V{cubic}), nh);
    EXPECT_EQ(log_part_quadratic_pole(p, kNoWeights, V{says_two}), nh);
    EXPECT_EQ(log_part_quadratic_pole(p, kNoWeights, V{}), nh);
    EXPECT_EQ(log_part_rational_poles(p, kNoWeights, V{lin, quad}), nh);
    // P(−1) = 0 puts the pole on a branch point, where (x, y) and (x, −y) are the same point and
    // there is no pair of opposite places.
    EXPECT_EQ(log_part_rational_poles(P({"1", "0", "0", "0", "0", "1"}), kNoWeights, V{on_root}), nh);
}

// At a rational pole x₀, y = w√s where s is the square-free kernel of P(x₀). The rows check that
// poles share a basis element exactly when their kernels agree.
TEST(AlgebraicLogPart, RationalPoleBases) {
    struct Pole {
        mpq_class x0;
        std::vector<mpq_class> vec_plus;
        QPoly theta;
        QPoly y_plus;
    };
    struct Case {
        const char* name;
        QPoly p;
        std::vector<Pole> poles;
        std::uint64_t dim;
    };
    // P(0) = 12 = 3·2² gives y = 2√3, hence theta X² − 3 and vector {0, 2}. In the second row P(0)
    // = 2 and P(1) = 8 = 2·2², so both use √2 and dim is 2. In the last two rows P(1) is 3 or −2,
    // a second kernel, so the basis is 1, √2, √s and dim is 3.
    const std::vector<Case> cases = {
        {"P(0) = 12", P({"12", "0", "0", "0", "0", "1"}), {{0, {0, 2}, P({"-3", "0", "1"}), P({"0", "2"})}}, 2},
        {"kernels 2, 2", P({"2", "5", "0", "0", "0", "1"}),
         {{0, {0, 1}, kT2m2, P({"0", "1"})}, {1, {0, 2}, kT2m2, P({"0", "2"})}}, 2},
        {"kernels 2, 3", P({"2", "0", "0", "0", "0", "1"}),
         {{0, {0, 1, 0}, kT2m2, P({"0", "1"})}, {1, {0, 0, 1}, P({"-3", "0", "1"}), P({"0", "1"})}}, 3},
        {"kernels 2, -2", P({"2", "-5", "0", "0", "0", "1"}),
         {{0, {0, 1, 0}, kT2m2, P({"0", "1"})}, {1, {0, 0, 1}, P({"2", "0", "1"}), P({"0", "1"})}}, 3},
    };
    for (const Case& c : cases) {
        std::vector<LogPartResidue> rs;
        for (const Pole& pl : c.poles) rs.push_back(residue(P({"0", "1"}), {}, P({"1"}), 1));
        // Replaces the filler factor by x − x₀, constant term first: x₀ = 1 gives {−1, 1}.
        for (std::size_t i = 0; i < c.poles.size(); ++i) rs[i].factor = {-c.poles[i].x0, mpq_class(1)};
        auto in = rational_poles_input(c.p, kNoWeights, rs);
        ASSERT_TRUE(in) << c.name;
        EXPECT_EQ(in->dim, c.dim) << c.name;
        ASSERT_EQ(in->algebraic_places.size(), 2 * c.poles.size()) << c.name;
        for (std::size_t i = 0; i < c.poles.size(); ++i) {
            const Pole& pl = c.poles[i];
            // Places come in pairs in pole order: index 2i has +y and index 2i + 1 has −y. Residue
            // vectors use the same indexing.
            const AlgebraicPlace& plus = in->algebraic_places[2 * i];
            const AlgebraicPlace& minus = in->algebraic_places[2 * i + 1];
            EXPECT_EQ(plus.theta_poly, pl.theta) << c.name;
            EXPECT_EQ(plus.x_poly, QPoly{pl.x0}) << c.name;
            EXPECT_EQ(plus.y_poly, pl.y_plus) << c.name;
            EXPECT_EQ(minus.y_poly, quenlith::poly::qpoly_scale(pl.y_plus, -1)) << c.name;
            EXPECT_EQ(in->algebraic_residues[2 * i], pl.vec_plus) << c.name;
            // The residue is a multiple of y with no constant part, so changing the sign of y
            // negates its whole vector.
            std::vector<mpq_class> neg = pl.vec_plus;
            for (auto& e : neg) e = -e;
            EXPECT_EQ(in->algebraic_residues[2 * i + 1], neg) << c.name;
            // (x₀, y) lies on the curve: y² = P(x₀) modulo X² − s.
            EXPECT_EQ(qpoly_square_mod(pl.theta, plus.y_poly), qpoly_compose_mod(c.p, plus.x_poly, pl.theta));
        }
    }
}

TEST(AlgebraicLogPart, RationalPolesThroughTheResidueCode) {
    // ∫ √(x⁵ + 2)/x: residues ±√2 at (0, ±√2). The class of (0, √2) has
    // order 5 (y − √2 vanishes to order 5 there), so no route may call it
    // non-torsion; over Q(√2) an order above 1 is not confirmed.
    const QPoly p = P({"2", "0", "0", "0", "0", "1"});
    const std::vector<RatFn> w{RatFn::from_i64(0), RatFn::create(P({"1"}), P({"0", "1"}))};
    const auto rs = log_part_residues(2, p, w);
    // One record covers both points over x = 0; the route splits it into the two signs of y.
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(log_part_rational_poles(p, w, rs), LogPartAnswer::from(TorsionAnswer::undecided()));
}

TEST(AlgebraicLogPart, QuadraticPoleThroughTheResidueCode) {
    // ∫ √P/(x² − 2) with P ≡ x + 2 modulo x² − 2: the residue code's pole
    // record feeds the quartic field, and each place's residue is its y
    // times the residue of B at x (1/(2x) there, from 1/(x² − 2)).
    const QPoly p = P({"2", "1", "0", "-2", "0", "1"});
    const std::vector<RatFn> w{RatFn::from_i64(0), RatFn::create(P({"1"}), kT2m2)};
    const auto rs = log_part_residues(2, p, w);
    ASSERT_EQ(rs.size(), 1u);
    ASSERT_EQ(rs[0].degree, 2u);
    auto in = quadratic_pole_input(p, w, rs);
    ASSERT_TRUE(in);
    ASSERT_EQ(in->algebraic_places.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const AlgebraicPlace& pl = in->algebraic_places[i];
        const QPoly& a = pl.theta_poly;
        EXPECT_EQ(qpoly_square_mod(a, pl.y_poly), qpoly_compose_mod(p, pl.x_poly, a)) << i;
        // 2·x·residue = y at the place.
        const QPoly two_x_res = qpoly_rem(qpoly_mul(quenlith::poly::qpoly_scale(pl.x_poly, 2),
                                                    qpoly_trim(in->algebraic_residues[i])),
                                          a);
        EXPECT_EQ(two_x_res, pl.y_poly) << i;
    }
    // Asserts only that the route accepts this input; which torsion answer it reaches is left
    // open.
    EXPECT_NE(log_part_quadratic_pole(p, w, rs), LogPartAnswer::not_handled());
}

// --- Trager's criterion -----------------------------------------------------

struct Call {
    std::vector<mpq_class> multiplicities;
    std::vector<mpz_class> algebraic;
};

// Runs the criterion against a scripted oracle to see which divisors it asks about. The expected
// calls match the coordinate columns of the residue vectors with denominators cleared; zero or
// dependent columns cause no call. The result is the lcm of the orders, or the first non-torsion
// answer.
TEST(AlgebraicLogPart, TragerBasisDivisors) {
    using Vec = std::vector<mpq_class>;
    const QPoly p = P({"1", "0", "0", "0", "0", "1"});
    // The first member is the point's y and r.x its x. The points need not lie on the curve, since
    // the oracle below never looks at their coordinates.
    auto place = [](int x) {
        ResiduePlace r;
        r.x = x;
        return DivisorPlace{mpq_class(1), r};
    };
    struct Case {
        const char* name;
        std::vector<Vec> vectors;
        std::uint64_t dim;
        std::vector<TorsionAnswer> answers;
        std::vector<std::vector<mpq_class>> want_calls;
        TorsionAnswer want;
    };
    const TorsionAnswer t1 = TorsionAnswer::torsion(1);
    // Column (1/2, −1/2) times 2 is the call {1, −1}. In "dependent" both columns are (1, 2), so
    // one call is enough. In "padded to dim" the columns are (5, 0), (0, 0) and (0, 1), and the
    // middle one is skipped. With no non-zero column the divisor is trivial and the order is 1
    // without a call.
    const std::vector<Case> cases = {
        {"opposite halves", {{Q("1/2")}, {Q("-1/2")}}, 1, {TorsionAnswer::torsion(7)}, {{1, -1}},
         TorsionAnswer::torsion(7)},
        {"dependent", {{1, 1}, {2, 2}}, 2, {TorsionAnswer::torsion(3)}, {{1, 2}}, TorsionAnswer::torsion(3)},
        {"two basis vectors", {{1, 0}, {0, 1}}, 2, {TorsionAnswer::torsion(2), TorsionAnswer::torsion(3)},
         {{1, 0}, {0, 1}}, TorsionAnswer::torsion(6)},
        {"stops at the first non-torsion", {{1, 0}, {0, 1}}, 2, {TorsionAnswer::non_torsion()}, {{1, 0}},
         TorsionAnswer::non_torsion()},
        {"cut to dim", {{1, 2, 3}, {2, 4}}, 2, {t1}, {{1, 2}}, t1},
        {"padded to dim", {{5}, {0, 0, 1}}, 3, {t1, t1}, {{5, 0}, {0, 1}}, t1},
        {"dim 0", {{1}}, 0, {}, {}, t1},
        {"all zero", {{0, 0}, {}}, 2, {}, {}, t1},
        // 65537·65539 > 2³² − 1.
        {"lcm past 32 bits", {{1, 0}, {0, 1}}, 2, {TorsionAnswer::torsion(65537), TorsionAnswer::torsion(65539)},
         {{1, 0}, {0, 1}}, TorsionAnswer::undecided()},
    };
    for (const Case& c : cases) {
        std::vector<DivisorPlace> places;
        for (std::size_t i = 0; i < c.vectors.size(); ++i) places.push_back(place(static_cast<int>(i)));
        std::vector<std::vector<mpq_class>> calls;
        // Multiplicities arrive in the residue field of each place. Every call is recorded before
        // it is answered, so the answer index is size − 1; a call beyond the script gets undecided
        // and also shows up in the comparison of calls.
        TorsionOracle oracle = [&](std::uint64_t n, const QPoly& rad, std::span<const DivisorPlace> d,
                                   std::span<const AlgebraicPlace>) {
            EXPECT_EQ(n, 2u);
            EXPECT_EQ(rad, p);
            std::vector<mpq_class> ms;
            for (const auto& pl : d) ms.push_back(pl.second.residue);
            calls.push_back(ms);
            return calls.size() <= c.answers.size() ? c.answers[calls.size() - 1] : TorsionAnswer::undecided();
        };
        EXPECT_EQ(trager_log_part_with(oracle, 2, p, places, c.vectors, {}, {}, c.dim), c.want) << c.name;
        EXPECT_EQ(calls, c.want_calls) << c.name;
    }
    // Mismatched lists and no vectors at all are not decided.
    const std::vector<DivisorPlace> two{place(0), place(1)};
    // Two places with only one vector: the lists must have equal length.
    EXPECT_EQ(trager_log_part(2, p, two, std::vector<Vec>{{1}}, {}, {}, 1), TorsionAnswer::undecided());
    EXPECT_EQ(trager_log_part(2, p, {}, {}, {}, {}, 1), TorsionAnswer::undecided());
}

TEST(AlgebraicLogPart, TragerOnTorsionPoints) {
    // On y² = x⁵ + 1, (−1, 0) has order 2 and (0, 1) order 5.
    const QPoly p = P({"1", "0", "0", "0", "0", "1"});
    ResiduePlace a, b;
    a.x = -1;
    b.x = 0;
    const std::vector<DivisorPlace> places{{mpq_class(0), a}, {mpq_class(1), b}};
    using Vec = std::vector<mpq_class>;
    // The columns (1/3, 0) and (0, 2/7) become the multiplicities (1, 0) and (0, 2). The first
    // class has order 2; twice a class of order 5 still has order 5; lcm(2, 5) = 10.
    EXPECT_EQ(trager_log_part(2, p, places, std::vector<Vec>{{Q("1/3"), 0}, {0, Q("2/7")}}, {}, {}, 2),
              TorsionAnswer::torsion(10));
    // Algebraic places take their multiplicities from the same basis.
    const AlgebraicPlace w{kT2m2, P({"0", "1"}), {}, 0, false};
    const QPoly q = qpoly_mul(kT2m2, P({"1", "1", "0", "1"}));  // (x² − 2)(x³ + x + 1)
    // The column entry 3/2 is cleared to 3, and an odd multiple of a class of order 2 has order 2.
    EXPECT_EQ(trager_log_part(2, q, {}, {}, std::vector<AlgebraicPlace>{w}, std::vector<Vec>{{0, Q("3/2")}}, 2),
              TorsionAnswer::torsion(2));
}

}  // namespace

// --- genus one: logarithms from torsion divisors on Weierstrass models --------

namespace genus1_cases {

using quenlith::integrate::algebraic::testing::Alg;
using quenlith::integrate::algebraic::testing::expect_derivative;

// c/(x·(x³ + 1)): the weight of √(x³ + 1) in c/(x·√(x³ + 1)).
RatFn over_x(const mpq_class& c) { return RatFn::create(QPoly{c}, P({"0", "1", "0", "0", "1"})); }

// An integrand is passed as weights of y⁰ and y¹ with y = √P, so 1/(x·y) enters as y/(x·P). Rows
// with an empty integrand must yield no answer; the others are checked by differentiating the
// result.
TEST(AlgebraicLogPart, Genus1LogPart) {
    struct Row {
        const char* what;
        QPoly p;
        std::vector<RatFn> weights;
        const char* integrand;  // empty: no answer
    };
    const QPoly cubic = P({"1", "0", "0", "1"});                 // x³ + 1
    // Factors as x(2x + 1)(x² + x + 1), so it has rational roots. The weight in its row has
    // denominator (x + 1)·P.
    const QPoly root_quartic = P({"0", "1", "3", "3", "2"});     // 2x⁴ + 3x³ + 3x² + x
    const QPoly point_quartic = P({"-71", "-96", "10", "0", "1"});
    const RatFn zero = RatFn::from_i64(0);
    // −2⁶³ is the smallest signed 64-bit integer and its absolute value does not fit that type,
    // which tests the range check on multiplicities.
    const mpz_class two63 = mpz_class(1) << 63;
    // For c/(x·y) the residues at (0, ±1) are ±c, and (0, 1) has order 3 on y² = x³ + 1. Thus c =
    // 85 gives N·k = 255, which is accepted, while c = 86 gives 258, which is declined.
    const std::vector<Row> rows = {
        {"cubic model", cubic, {zero, over_x(1)}, "1/(x*sqrt(x^3 + 1))"},
        {"root model", root_quartic, {zero, RatFn::create(P({"0", "1"}), P({"0", "1", "4", "6", "5", "2"}))},
         "x/((x + 1)*sqrt(2*x^4 + 3*x^3 + 3*x^2 + x))"},
        {"N·k at the cap", cubic, {zero, over_x(85)}, "85/(x*sqrt(x^3 + 1))"},
        {"N·k past the cap", cubic, {zero, over_x(86)}, ""},
        {"multiplier past the cap", cubic, {zero, over_x(300)}, ""},
        {"multiplicity -2^63", cubic, {zero, over_x(mpq_class(-two63))}, ""},
        {"no logarithmic part, no algebraic part", P({"1", "1", "0", "1"}), {zero, RatFn::from_i64(1)}, ""},
        {"weighted places at infinity on a quartic", point_quartic, {zero, RatFn::create(P({"0", "1"}), P({"-71", "-96", "10", "0", "1"}))}, ""},
        {"degree 5", P({"1", "0", "0", "0", "0", "1"}), {zero, RatFn::create(P({"1"}), P({"0", "1"}))}, ""},
        {"not square-free", P({"1", "0", "-2", "0", "1"}), {zero, RatFn::create(P({"1"}), P({"0", "1"}))}, ""},
    };
    for (const Row& r : rows) {
        Alg a;
        auto f = genus1_log_part(r.p, r.weights, a.x, a.pool);
        if (std::string(r.integrand).empty()) {
            EXPECT_FALSE(f) << r.what;
            continue;
        }
        ASSERT_TRUE(f) << r.what;
        // The sample points are positive, where both accepted radicands are positive and the
        // integrands have no pole.
        expect_derivative(a, *f, a.e(r.integrand), {0.3, 1.1, 2.5});
    }
}

// Poles at infinity: the polynomial part of the y⁰ weight and the terms of
// the y¹ weight down to x⁻¹ are an algebraic part; an x⁻² term left is a
// pole of the second kind and gives no answer. Answers hold on both sides
// of the pole at 0 and pass the 200-bit check.
TEST(AlgebraicLogPart, Genus1PolesAtInfinity) {
    struct Row {
        const char* what;
        std::vector<RatFn> weights;
        const char* integrand;  // empty: no answer
    };
    const QPoly cubic = P({"1", "0", "0", "1"});
    const RatFn zero = RatFn::from_i64(0);
    // The y¹ weight (x³ + 3)/(x(x³ + 1)) expands at infinity from x⁻¹ and is accepted, while x/(x³
    // + 1) starts at x⁻² and must be declined.
    const std::vector<Row> rows = {
        {"y/x", {zero, RatFn::create(P({"1"}), P({"0", "1"}))}, "sqrt(x^3 + 1)/x"},
        {"x + 1/(x·y)", {RatFn::from_poly(P({"0", "1"})), over_x(1)}, "x + 1/(x*sqrt(x^3 + 1))"},
        {"5y/x + 3x²", {RatFn::from_poly(P({"0", "0", "3"})), RatFn::create(P({"5"}), P({"0", "1"}))},
         "3*x^2 + 5*sqrt(x^3 + 1)/x"},
        {"(x³ + 3)/(x·y)", {zero, RatFn::create(P({"3", "0", "0", "1"}), P({"0", "1", "0", "0", "1"}))},
         "(x^3 + 3)/(x*sqrt(x^3 + 1))"},
        {"y", {zero, RatFn::from_poly(P({"1"}))}, ""},  // second kind at infinity
        {"x/y", {zero, RatFn::create(P({"0", "1"}), cubic)}, ""},
    };
    for (const Row& r : rows) {
        Alg a;
        auto f = genus1_log_part(cubic, r.weights, a.x, a.pool);
        if (std::string(r.integrand).empty()) {
            EXPECT_FALSE(f) << r.what;
            continue;
        }
        ASSERT_TRUE(f) << r.what;
        // x³ + 1 is positive for x > −1, so −0.7 and −0.2 are real points left of the pole at 0; a
        // logarithm valid on the right side alone would fail there.
        expect_derivative(a, *f, a.e(r.integrand), {-0.7, -0.2, 0.3, 1.1, 2.5});
        EXPECT_TRUE(ball_check_antiderivative(*f, a.e(r.integrand), a.x, a.pool)) << r.what;
    }
}

TEST(AlgebraicLogPart, Genus1NumericHelpers) {
    Alg a;
    // 9 + 1/2 is exact in binary floating point, so plain equality is sound. The evaluator returns
    // nothing for sin.
    EXPECT_EQ(genus1_eval_f64(a.e("x^2 + 1/2"), a.x, 3.0, a.pool), 9.5);
    EXPECT_FALSE(genus1_eval_f64(a.e("sin(x)"), a.x, 1.0, a.pool));
    // d/dx 2·√(x³ + 1) = 3x²/(x³ + 1) · √(x³ + 1)
    const std::vector<mpq_class> p = {Q("1"), Q("0"), Q("0"), Q("1")};
    const std::vector<RatFn> right = {RatFn::from_i64(0), RatFn::create(P({"0", "0", "3"}), P({"1", "0", "0", "1"}))};
    // Lacks the denominator x³ + 1. At x = 1 it claims 3√2 ≈ 4.24 where the derivative is 3/√2 ≈
    // 2.12, so the check must reject it.
    const std::vector<RatFn> wrong = {RatFn::from_i64(0), RatFn::from_poly(P({"0", "0", "3"}))};
    EXPECT_TRUE(genus1_numeric_check(a.e("2*sqrt(x^3 + 1)"), right, p, a.x, a.pool));
    EXPECT_FALSE(genus1_numeric_check(a.e("2*sqrt(x^3 + 1)"), wrong, p, a.x, a.pool));
}

}  // namespace genus1_cases
