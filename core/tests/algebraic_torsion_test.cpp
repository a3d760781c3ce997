/*
 * Tests the decision whether a divisor class on a curve such as y² = p(x) has finite order, from
 * arithmetic modulo p up to the final answers. Brute-force helpers count points on small random
 * curves, which gives the Mumford arithmetic a group order found without it. Later tests climb
 * through exact multiples over the rationals, a candidate order pieced together from reductions,
 * and moving a root to infinity, to jacobian_torsion_test, torsion_order and find_order. Answers
 * are three-valued, and many rows pin the undecided one. Polynomials are listed from the constant
 * term up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <vector>

#include "fp/fp.hpp"
#include "integrate/algebraic/find_order.hpp"
#include "integrate/algebraic/jacobian_torsion.hpp"

namespace {

using namespace quenlith::integrate::algebraic;
using quenlith::poly::QPoly;
using quenlith::fp::fp_poly_divrem;
using quenlith::fp::fp_poly_is_zero;
using quenlith::fp::fp_poly_mul;
using quenlith::fp::fp_poly_xgcd;
using u64 = std::uint64_t;

// Write fractions in lowest terms: GMP's string constructor does not reduce them, and its
// comparisons expect canonical values.
mpq_class Q(const char* s) { return mpq_class(s); }

// The multiplicity m travels as the residue, and y sits beside the place rather than inside it.
DivisorPlace finite_place(const mpq_class& x, const mpq_class& y, const mpq_class& m) {
    ResiduePlace p;
    p.x = x;
    p.residue = m;
    return {y, p};
}

// The 0 given for y is only a filler, since a place at infinity has no affine coordinates.
DivisorPlace infinite_place(const mpq_class& m) {
    ResiduePlace p;
    p.residue = m;
    p.at_infinity = true;
    return {mpq_class(0), p};
}

// Named once so that the tables below read as plain data; neither answer carries an order.
const TorsionAnswer kUndecided = TorsionAnswer::undecided();
const TorsionAnswer kNonTorsion = TorsionAnswer::non_torsion();

// --- arithmetic modulo p, checked against the group law and point counts ---

u64 mulmod(u64 a, u64 b, u64 p) { return static_cast<u64>((static_cast<unsigned __int128>(a) * b) % p); }
// Square and multiply: each set bit of e multiplies the current square into r. The 128-bit product
// in mulmod keeps this exact for 64-bit operands.
u64 powmod(u64 a, u64 e, u64 p) {
    u64 r = 1;
    for (a %= p; e; e >>= 1, a = mulmod(a, a, p))
        if (e & 1) r = mulmod(r, a, p);
    return r;
}
// Horner's rule from the leading coefficient down; an empty polynomial evaluates to 0.
u64 eval(const FpPoly& f, u64 x, u64 p) {
    u64 acc = 0;
    for (std::size_t i = f.size(); i-- > 0;) acc = (mulmod(acc, x, p) + f[i]) % p;
    return acc;
}

// F_{p²} = F_p[i]/(i² − nr), for the count of points over the quadratic
// extension.
struct Fp2 {
    // Stands for a + b·i with i² = nr; nr must be a non-square mod p, or the ring would have zero
    // divisors.
    u64 a, b;
};
// (a + bi)(c + di) = (ac + bd·nr) + (ad + bc)i, so nr enters only the first component.
Fp2 mul2(Fp2 x, Fp2 y, u64 nr, u64 p) {
    return {(mulmod(x.a, y.a, p) + mulmod(mulmod(x.b, y.b, p), nr, p)) % p,
            (mulmod(x.a, y.b, p) + mulmod(x.b, y.a, p)) % p};
}
// The exponent is 128 bits wide because the caller passes a value near p²/2, which outgrows 64
// bits for large p.
Fp2 pow2(Fp2 x, unsigned __int128 e, u64 nr, u64 p) {
    Fp2 r{1, 0};
    for (; e; e >>= 1, x = mul2(x, x, nr, p))
        if (e & 1) r = mul2(r, x, nr, p);
    return r;
}

// #J(F_p) = (N₁² + N₂)/2 − p for genus 2, N_k the points of the odd model
// over F_{p^k} (one point at infinity).
u64 jacobian_order_genus2(const FpPoly& f, u64 p) {
    // Searches for the smallest non-square by Euler's criterion, with p an odd prime. For p = 7, 2
    // is a square (3² = 2), so the search stops at 3, where 3³ = 27 = 6 = p − 1.
    u64 nr = 2;
    while (powmod(nr, (p - 1) / 2, p) != p - 1) ++nr;
    // Both counts start at 1 for the single point at infinity.
    std::int64_t n1 = 1, n2 = 1;
    for (u64 x = 0; x < p; ++x) {
        const u64 v = eval(f, x, p);
        // A zero value gives the one point (x, 0), a non-zero square gives two values of y, and a
        // non-square gives none.
        n1 += v == 0 ? 1 : (powmod(v, (p - 1) / 2, p) == 1 ? 2 : 0);
    }
    // The non-zero elements of F_{p²} form a cyclic group of order p² − 1, so raising to half of
    // that gives 1 exactly for the squares. For p = 7 the exponent is 24.
    const unsigned __int128 half = (static_cast<unsigned __int128>(p) * p - 1) / 2;
    // Visits all p² elements with one exponentiation each, so p has to stay small; the largest
    // used here, 53, already means 2809 elements.
    for (u64 a = 0; a < p; ++a)
        for (u64 b = 0; b < p; ++b) {
            Fp2 x{a, b}, acc{0, 0};
            for (std::size_t i = f.size(); i-- > 0;) {
                acc = mul2(acc, x, nr, p);
                // The coefficients of f lie in F_p, so they touch only the first component.
                acc.a = (acc.a + f[i]) % p;
            }
            if (acc.a == 0 && acc.b == 0) {
                n2 += 1;
                continue;
            }
            Fp2 c = pow2(acc, half, nr, p);
            n2 += (c.a == 1 && c.b == 0) ? 2 : 0;
        }
    // For x⁵ + 1 over F_7, x → x⁵ is a bijection on both fields, so N₁ = 8 and N₂ = 50, and the
    // order is (64 + 50)/2 − 7 = 50. Signed arithmetic is used until the subtraction is done.
    return static_cast<u64>((n1 * n1 + n2) / 2 - static_cast<std::int64_t>(p));
}

// The identity class: u = 1 and v = 0, with zero written as an empty polynomial.
const FpMumford kId{{1}, {}};

struct RandomCurve {
    FpCurve curve;
    std::vector<std::pair<u64, u64>> points;
};

// Draws monic polynomials of degree 2g + 1 until one is square-free and has at least three affine
// points. The points are kept with the curve so that random_class can draw from them.
RandomCurve random_curve(std::mt19937_64& rng, u64 p, u64 g) {
    while (true) {
        FpPoly f(2 * g + 2);
        for (u64 i = 0; i <= 2 * g; ++i) f[i] = rng() % p;
        f[2 * g + 1] = 1;
        FpPoly fd;
        // Formal derivative of f. The degrees used, 5 and 7, are not divisible by the primes they
        // are paired with, so the leading coefficient stays non-zero.
        for (std::size_t i = 1; i < f.size(); ++i) fd.push_back(mulmod(i % p, f[i], p));
        auto [gg, s, t] = fp_poly_xgcd(f, fd, p);
        // A gcd of size 1 is a constant, so f shares no root with its derivative. A repeated root
        // would make the curve singular, and the draw is thrown away.
        if (gg.size() != 1) continue;
        RandomCurve c{{f, p, g}, {}};
        // Trying all p² pairs needs no modular square root and keeps the point list independent of
        // the code under test.
        for (u64 x = 0; x < p; ++x)
            for (u64 y = 0; y < p; ++y)
                if (mulmod(y, y, p) == eval(f, x, p)) c.points.emplace_back(x, y);
        if (c.points.size() >= 3) return c;
    }
}

// Adds one to three point classes, each negated half of the time. Points are drawn with
// replacement, so doublings and cancellations can turn up as well as sums of distinct points.
FpMumford random_class(std::mt19937_64& rng, const RandomCurve& c) {
    FpMumford acc = kId;
    const int terms = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < terms; ++i) {
        const auto& [x, y] = c.points[rng() % c.points.size()];
        FpMumford d = fp_point_divisor(c.curve.p, x, y);
        if (rng() % 2) d = fp_mumford_neg(c.curve.p, d);
        acc = fp_mumford_add(c.curve, acc, d);
    }
    return acc;
}

// The fixed seed makes a failure repeatable. Adding or reordering random draws changes the curves
// that follow.
TEST(AlgebraicTorsion, FpMumfordObeysTheGroupLaws) {
    std::mt19937_64 rng(20261215);
    for (u64 p : {11ull, 31ull, 101ull}) {
        for (u64 g : {2ull, 3ull}) {
            for (int trial = 0; trial < 4; ++trial) {
                const RandomCurve c = random_curve(rng, p, g);
                const FpMumford a = random_class(rng, c), b = random_class(rng, c), e = random_class(rng, c);
                SCOPED_TRACE(testing::Message() << "p=" << p << " g=" << g << " trial " << trial);
                // The reduced form: u is monic of degree at most g, and v has smaller degree than
                // u. This form is unique for each class, which is why the comparisons below can
                // use plain equality.
                EXPECT_LE(a.u.size(), g + 1);
                EXPECT_EQ(a.u.back(), 1u);
                EXPECT_LT(a.v.size(), a.u.size());
                EXPECT_EQ(fp_mumford_add(c.curve, a, b), fp_mumford_add(c.curve, b, a));
                EXPECT_EQ(fp_mumford_add(c.curve, fp_mumford_add(c.curve, a, b), e),
                          fp_mumford_add(c.curve, a, fp_mumford_add(c.curve, b, e)));
                EXPECT_EQ(fp_mumford_add(c.curve, a, kId), a);
                EXPECT_EQ(fp_mumford_add(c.curve, a, fp_mumford_neg(p, a)), kId);
                EXPECT_EQ(fp_mumford_mul(c.curve, 0, a), kId);
                FpMumford sum = kId;
                // Repeated addition is the reference here, so multiplication is checked against
                // the addition that the lines above have tested.
                for (u64 k = 1; k <= 9; ++k) {
                    sum = fp_mumford_add(c.curve, sum, a);
                    EXPECT_EQ(fp_mumford_mul(c.curve, k, a), sum) << "k=" << k;
                }
            }
        }
    }
}

// By Lagrange's theorem the group order annihilates every class, so multiplying by it must give
// the identity. The order comes from point counting alone, so an error on either side shows up.
TEST(AlgebraicTorsion, Genus2ClassOrdersDivideTheJacobianOrder) {
    std::mt19937_64 rng(77);
    for (u64 p : {7ull, 13ull, 29ull, 53ull}) {
        for (int trial = 0; trial < 3; ++trial) {
            const RandomCurve c = random_curve(rng, p, 2);
            const u64 nj = jacobian_order_genus2(c.curve.coefficients, p);
            // Weil: (√p − 1)⁴ ≤ #J ≤ (√p + 1)⁴.
            const double sp = std::sqrt(static_cast<double>(p));
            // The slack of 1e-9 only absorbs rounding in the square root. For p = 7 the bounds are
            // about 7.3 and 176.7.
            EXPECT_GE(static_cast<double>(nj), std::pow(sp - 1, 4) - 1e-9);
            EXPECT_LE(static_cast<double>(nj), std::pow(sp + 1, 4) + 1e-9);
            for (int k = 0; k < 4; ++k) {
                const FpMumford a = random_class(rng, c);
                EXPECT_EQ(fp_mumford_mul(c.curve, nj, a), kId) << "p=" << p << " #J=" << nj;
            }
        }
    }
}

TEST(AlgebraicTorsion, ModularHelpers) {
    // 5 divides the denominator, so 3/5 has no residue mod 5 and the result is empty. In the next
    // line −1/2 is 3 mod 7, because 2·3 = 6 = −1.
    EXPECT_FALSE(rational_mod_p(Q("3/5"), 5));
    EXPECT_EQ(rational_mod_p(Q("-1/2"), 7), 3u);
    EXPECT_EQ(rational_mod_p(Q("-14"), 7), 0u);
    // 1/2 is 4 mod 7, and the leading 7 becomes 0 and must be trimmed, leaving a constant.
    EXPECT_EQ(qpoly_mod_p({Q("1/2"), Q("7")}, 7), (FpPoly{4}));
    EXPECT_FALSE(qpoly_mod_p({Q("1/7")}, 7));
    EXPECT_EQ(rational_pow(Q("2/3"), -2), Q("9/4"));
    EXPECT_EQ(rational_pow(Q("-5/7"), 0), 1);
    EXPECT_EQ(rational_pow(Q("-2"), 3), -8);
    // A divisor of higher degree leaves the dividend as remainder.
    auto [q, r] = *fp_poly_divrem({1, 2}, {1, 0, 1}, 5);
    EXPECT_TRUE(fp_poly_is_zero(q));
    EXPECT_EQ(r, (FpPoly{1, 2}));
    auto [g, s, t] = fp_poly_xgcd({1, 1}, {2, 0, 1}, 7);  // x + 1, x² + 2
    EXPECT_EQ(g, (FpPoly{1}));
    FpPoly lin = fp_poly_mul(s, {1, 1}, 7), quad = fp_poly_mul(t, {2, 0, 1}, 7);
    // Checks s·(x + 1) + t·(x² + 2) = 1 coefficient by coefficient. The two products may differ in
    // length, so missing coefficients count as 0.
    for (std::size_t i = 0; i < std::max(lin.size(), quad.size()); ++i)
        EXPECT_EQ(((i < lin.size() ? lin[i] : 0) + (i < quad.size() ? quad[i] : 0)) % 7, i == 0 ? 1u : 0u);
    auto [g0, s0, t0] = fp_poly_xgcd({}, {}, 7);
    EXPECT_TRUE(fp_poly_is_zero(g0) && fp_poly_is_zero(s0) && fp_poly_is_zero(t0));
    // x² − 1 and x + 1 share the factor x + 1, so the gcd is not constant, and the Bézout identity
    // has to reproduce it exactly.
    auto [qg, qs, qt] = quenlith::poly::qpoly_xgcd({Q("-1"), Q("0"), Q("1")}, {Q("1"), Q("1")});
    EXPECT_EQ(qg, (QPoly{Q("1"), Q("1")}));
    EXPECT_EQ(quenlith::poly::qpoly_add(quenlith::poly::qpoly_mul(qs, {Q("-1"), Q("0"), Q("1")}),
                                        quenlith::poly::qpoly_mul(qt, {Q("1"), Q("1")})),
              qg);
    // A point with y = 0 has order 2; a point and its negative cancel.
    const FpCurve c{{1, 0, 0, 0, 0, 1}, 7, 2};  // x⁵ + 1 over F_7
    // 6 is −1 mod 7, and (−1)⁵ + 1 = 0, so this point lies on the x-axis and is its own negative.
    const FpMumford w = fp_point_divisor(7, 6, 0);
    EXPECT_EQ(fp_mumford_add(c, w, w), kId);
    const FpMumford pt = fp_point_divisor(7, 0, 1);
    EXPECT_EQ(fp_mumford_add(c, pt, fp_mumford_neg(7, pt)), kId);
    EXPECT_EQ(fp_mumford_mul(c, 1, pt), pt);
}

// y² = x⁵ + 1: (0, ±1) have order 5 (y ∓ 1 vanishes to order 5 there) and
// (−1, 0) order 2.
const QPoly kX5p1{Q("1"), Q("0"), Q("0"), Q("0"), Q("0"), Q("1")};

TEST(AlgebraicTorsion, ExactMultiplesOverTheRationals) {
    const QCurve c{kX5p1, 2};
    // u = x and v = 1 describe the point (0, 1): the root of u gives x, and v at that root gives
    // y.
    const QMumford d{{Q("0"), Q("1")}, {Q("1")}};
    // Only the identity has a constant u, so degree 1 or more at k = 1 to 4, with degree 0 at k =
    // 5, shows that the order is exactly 5.
    for (u64 k = 1; k < 5; ++k) EXPECT_GE(quenlith::poly::qpoly_degree(q_mumford_mul(c, k, d).u), 1) << k;
    EXPECT_EQ(quenlith::poly::qpoly_degree(q_mumford_mul(c, 5, d).u), 0);
    EXPECT_EQ(q_mumford_add(c, q_mumford_mul(c, 2, d), q_mumford_mul(c, 3, d)), (QMumford{{Q("1")}, {}}));
}

TEST(AlgebraicTorsion, JacobianTorsionAnswers) {
    const QPoly x5p3{Q("3"), Q("0"), Q("0"), Q("0"), Q("0"), Q("1")};
    // (x − 1)(x⁴ + x + 3)
    const QPoly with_root = quenlith::poly::qpoly_mul({Q("-1"), Q("1")}, {Q("3"), Q("1"), Q("0"), Q("0"), Q("1")});
    struct Case {
        const char* name;
        QPoly p;
        std::vector<DivisorPoint> points;
        TorsionAnswer want;
    };
    // Points are given as x, y and multiplicity. Doubling a class of order 5 keeps order 5, since
    // 2 and 5 are coprime; subtracting one of order 2 from it gives lcm(5, 2) = 10. A pair that
    // cancels is the identity, which has order 1.
    const std::vector<Case> cases = {
        {"(0,1) on x^5+1", kX5p1, {{0, 1, 1}}, TorsionAnswer::torsion(5)},
        {"(0,1) twice on x^5+1", kX5p1, {{0, 1, 2}}, TorsionAnswer::torsion(5)},
        {"(0,1) - (-1,0)", kX5p1, {{0, 1, 1}, {-1, 0, -1}}, TorsionAnswer::torsion(10)},
        {"(a,0)", with_root, {{1, 0, 1}}, TorsionAnswer::torsion(2)},
        {"cancelling pair", x5p3, {{1, 2, 1}, {1, 2, -1}}, TorsionAnswer::torsion(1)},
        {"(1,2) on x^5+3", x5p3, {{1, 2, 1}}, kNonTorsion},
        // Off the curve at every prime but 5: too few records.
        {"off the curve", x5p3, {{1, 3, 1}}, kUndecided},
        {"quartic", {Q("1"), Q("0"), Q("0"), Q("0"), Q("1")}, {{0, 1, 1}}, kUndecided},
        {"sextic", {Q("1"), Q("0"), Q("0"), Q("0"), Q("0"), Q("0"), Q("1")}, {{0, 1, 1}}, kUndecided},
        {"zero", {}, {{0, 1, 1}}, kUndecided},
        // The exact multiple is not formed past the multiplier cap, even
        // for a torsion class (2⁴⁰ ≡ 1 mod 5).
        {"multiplier past the cap", kX5p1, {{0, 1, mpz_class(1) << 40}}, kUndecided},
    };
    for (const Case& c : cases) EXPECT_EQ(jacobian_torsion_test(c.p, c.points, {}), c.want) << c.name;
    // (1, 2) is not torsion: no small multiple is the identity either.
    const QCurve curve{x5p3, 2};
    // The point (1, 2) in Mumford form: u = x − 1 and v = 2, with 1⁵ + 3 = 2².
    const QMumford d{{Q("-1"), Q("1")}, {Q("2")}};
    for (u64 k = 1; k <= 24; ++k) EXPECT_GE(quenlith::poly::qpoly_degree(q_mumford_mul(curve, k, d).u), 1) << k;
}

TEST(AlgebraicTorsion, HighGenusNonTorsionEndsQuickly) {
    // y² = x¹⁹ + 2 through (−1, 1): the Weil bound would allow ~3¹⁸ steps
    // per prime; the step cap skips such primes instead.
    QPoly p(20, Q("0"));
    p[0] = 2;
    p[19] = 1;
    const TorsionAnswer a = jacobian_torsion_test(p, std::vector<DivisorPoint>{{-1, 1, 1}}, {});
    // Undecided and non-torsion both pass, because the number of primes left under the step cap is
    // not what is tested; only a claim of finite order would be wrong.
    EXPECT_NE(a.kind, TorsionAnswer::Kind::Torsion);
}

TEST(AlgebraicTorsion, CandidateOrderFromReductions) {
    using R = std::vector<std::pair<u64, u64>>;
    struct Case {
        R records;
        TorsionAnswer want;
    };
    // Each record pairs a prime p with the order of the class reduced mod p. A true torsion order
    // shows the same power of l at every good p ≠ l, so {7, 6} and {11, 10} disagree at l = 3,
    // while {5, 1} and {7, 5} are compatible with 5. In the last row each order fits in 64 bits,
    // but their product, about 3·10³⁷, does not.
    const std::vector<Case> cases = {
        {{{7, 6}, {11, 10}}, kNonTorsion},  // 3-adic valuations 1 and 0
        {{{7, 5}, {11, 5}, {13, 5}}, TorsionAnswer::torsion(5)},
        {{{3, 1}, {5, 1}}, TorsionAnswer::torsion(1)},
        {{{7, 6}}, kUndecided},
        // At p = l the valuation may only be lower.
        {{{5, 1}, {7, 5}}, TorsionAnswer::torsion(5)},
        {{{5, 25}, {7, 5}}, kNonTorsion},
        {{{3, u64(1) << 33}, {5, u64(1) << 33}}, kUndecided},
        {{{3, 7450580596923828125ull}, {5, 4052555153018976267ull}}, kNonTorsion},  // 5²⁷, 3³⁹
    };
    for (const Case& c : cases) EXPECT_EQ(torsion_candidate_order(c.records), c.want);
}

TEST(AlgebraicTorsion, AlgebraicPlaces) {
    // y² = x⁵ − 4x + 2 through (√2, √2).
    const QPoly p{Q("2"), Q("-4"), Q("0"), Q("0"), Q("0"), Q("1")};
    const QPoly theta{Q("-2"), Q("0"), Q("1")};
    // Both coordinates are the polynomial t modulo t² − 2, meaning x = y = √2. The point is on the
    // curve, since 4√2 − 4√2 + 2 = 2 = y².
    const AlgebraicPlace a{theta, {Q("0"), Q("1")}, {Q("0"), Q("1")}, 1, false};
    AlgebraicPlace minus = a;
    minus.multiplicity = -1;
    // The same point over another presentation of its field: no exact sum.
    AlgebraicPlace other = minus;
    // 2t² − 4 has the same roots as t² − 2 but differs as a polynomial.
    other.theta_poly = {Q("-4"), Q("0"), Q("2")};
    EXPECT_EQ(jacobian_torsion_test(p, {}, std::vector<AlgebraicPlace>{a, minus}), TorsionAnswer::torsion(1));
    EXPECT_EQ(jacobian_torsion_test(p, {}, std::vector<AlgebraicPlace>{a, other}), kUndecided);
    // Weierstrass points over Q(√2) on (x² − 2)(x³ + x + 1) are 2-torsion.
    const QPoly w = quenlith::poly::qpoly_mul(theta, {Q("1"), Q("1"), Q("0"), Q("1")});
    // An empty y polynomial is y = 0, which makes this a Weierstrass point.
    const AlgebraicPlace root{theta, {Q("0"), Q("1")}, {}, 1, false};
    AlgebraicPlace both = root;
    both.all_conjugates = true;
    EXPECT_EQ(jacobian_torsion_test(w, {}, std::vector<AlgebraicPlace>{root}), TorsionAnswer::torsion(2));
    // Taking all conjugates adds (√2, 0) and (−√2, 0). The sum has u = x² − 2 of degree 2 = g,
    // which is already reduced and not the identity, so the order remains 2 rather than falling to
    // 1.
    EXPECT_EQ(jacobian_torsion_test(w, {}, std::vector<AlgebraicPlace>{both}), TorsionAnswer::torsion(2));
}

TEST(AlgebraicTorsion, TorsionOrderOfResidueDivisors) {
    const QPoly x6px{Q("0"), Q("1"), Q("0"), Q("0"), Q("0"), Q("0"), Q("1")};  // x⁶ + x = x(x + 1)(…)
    struct Case {
        const char* name;
        std::uint64_t n;
        QPoly p;
        std::vector<DivisorPlace> places;
        TorsionAnswer want;
    };
    // A monic sextic has two places at infinity and a quintic only one, the base point, so a place
    // there can be dropped for the quintic alone. A sextic needs a rational root free of places to
    // send to infinity; with places on both 0 and −1, none is left.
    const std::vector<Case> cases = {
        {"root index 3", 3, kX5p1, {finite_place(0, 1, 1)}, kUndecided},
        {"quartic", 2, {Q("1"), Q("0"), Q("0"), Q("0"), Q("1")}, {finite_place(0, 1, 1)}, kUndecided},
        // 1/2 and −3/4 become 2 and −3: 2·T₅ − 3·T₂ has order 10.
        {"rational multiplicities", 2, kX5p1, {finite_place(0, 1, Q("1/2")), finite_place(-1, 0, Q("-3/4"))},
         TorsionAnswer::torsion(10)},
        {"all zero", 2, kX5p1, {finite_place(0, 1, 0), finite_place(-1, 0, 0)}, kUndecided},
        {"infinity dropped on a quintic", 2, kX5p1, {finite_place(0, 1, 1), infinite_place(5)},
         TorsionAnswer::torsion(5)},
        {"infinity on a sextic", 2, x6px, {finite_place(-1, 0, 1), infinite_place(5)}, kUndecided},
        // x = 0 goes to infinity; (−1, 0) becomes (−1, 0) on w² = t⁵ + 1.
        {"sextic", 2, x6px, {finite_place(-1, 0, 1)}, TorsionAnswer::torsion(2)},
        {"sextic, every rational root taken", 2, x6px, {finite_place(0, 0, 1), finite_place(-1, 0, 1)},
         kUndecided},
    };
    for (const Case& c : cases) EXPECT_EQ(torsion_order(c.n, c.p, c.places, {}), c.want) << c.name;
}

TEST(AlgebraicTorsion, RootToInfinity) {
    const QPoly x6px{Q("0"), Q("1"), Q("0"), Q("0"), Q("0"), Q("0"), Q("1")};
    // The map is t = 1/x, w = y/x³. Dividing x⁶ + x by x⁶ gives 1 + t⁵, and (2, 4) goes to (1/2,
    // 4/8).
    auto m = root_to_infinity(x6px, std::vector<DivisorPoint>{{-1, 0, 3}, {2, 4, 1}}, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->first, kX5p1);
    ASSERT_EQ(m->second.size(), 2u);
    EXPECT_EQ(m->second[0].x, -1);
    EXPECT_EQ(m->second[0].multiplicity, 3);
    EXPECT_EQ(m->second[1].x, Q("1/2"));
    EXPECT_EQ(m->second[1].y, Q("1/2"));  // 4·(1/2)³
    // A point above the moved root would need t = 1/0, so the call gives no result.
    EXPECT_FALSE(root_to_infinity(x6px, std::vector<DivisorPoint>{{0, 0, 1}}, 0));
    // A double root does not give an odd model.
    const QPoly dbl = quenlith::poly::qpoly_mul({Q("1"), Q("-2"), Q("1")}, {Q("1"), Q("1"), Q("0"), Q("0"), Q("1")});
    // The polynomial is (x − 1)²(x⁴ + x + 1). Sending the double root 1 to infinity lowers the
    // degree by two, to 4, which is even.
    EXPECT_FALSE(root_to_infinity(dbl, {}, 1));
}

TEST(AlgebraicTorsion, RationalRootsAndDivisors) {
    // A 40-digit prime: trial division would need ~10²⁰ steps.
    const mpz_class big("1000000000000000000000000000000000000003");
    struct Case {
        QPoly p;
        std::optional<mpq_class> want;
    };
    // A zero constant term makes 0 a root, as in x³ + x. Constants and the zero polynomial yield
    // nothing, although every number is a root of the latter.
    const std::vector<Case> cases = {
        {{Q("1"), Q("-5"), Q("6")}, Q("1/2")},  // 6x² − 5x + 1: 1/2 before 1/3
        {{Q("-1"), Q("2")}, Q("1/2")},
        {{Q("-2"), Q("0"), Q("1")}, std::nullopt},
        {{Q("0"), Q("1"), Q("0"), Q("1")}, Q("0")},
        {{Q("5")}, std::nullopt},
        {{}, std::nullopt},
        {{Q("-1"), mpq_class(big)}, mpq_class(1, big)},
    };
    for (const Case& c : cases) EXPECT_EQ(rational_root(c.p), c.want);
    using V = std::vector<mpz_class>;
    // Divisors come in pairs d, n/d with d rising, and a square root is listed once, as 3 is for
    // 9. The sign is ignored, and 0 yields just 1.
    EXPECT_EQ(positive_divisors(12), (V{1, 12, 2, 6, 3, 4}));
    EXPECT_EQ(positive_divisors(9), (V{1, 9, 3}));
    EXPECT_EQ(positive_divisors(-6), (V{1, 6, 2, 3}));
    EXPECT_EQ(positive_divisors(0), (V{1}));
    EXPECT_EQ(positive_divisors(-1), (V{1}));
    // Past the factorisation bound no list is given.
    EXPECT_FALSE(positive_divisors(big * big));
}

}  // namespace

// --- genus one: FIND-ORDER on Weierstrass models ------------------------------

namespace find_order_cases {

// Q and QPoly are visible here because names from the unnamed namespace, and its
// using-declarations, reach the rest of this translation unit.
QPoly P(std::initializer_list<const char*> cs) {
    QPoly p;
    for (const char* c : cs) p.push_back(Q(c));
    return p;
}

TEST(AlgebraicTorsion, CurveGenusOfRadicalCurves) {
    struct Row {
        u64 n;
        QPoly p;
        std::optional<u64> genus;
    };
    // A square-free p of degree d under a square root has genus ⌊(d − 1)/2⌋, so degrees 5 and 6
    // both give 2. The cube root of x³ + 1 gives the Fermat cubic, of genus 1. A repeated root, an
    // index below 2 and a constant p have no answer.
    const std::vector<Row> rows = {
        {2, P({"0", "1"}), 0},
        {2, P({"1", "0", "1"}), 0},
        {2, P({"1", "0", "0", "1"}), 1},
        {2, P({"1", "0", "0", "0", "1"}), 1},
        {2, P({"1", "0", "0", "0", "0", "1"}), 2},
        {2, P({"1", "0", "0", "0", "0", "0", "1"}), 2},
        {3, P({"1", "0", "0", "1"}), 1},
        {2, P({"1", "-1", "-1", "1"}), std::nullopt},  // (x − 1)²(x + 1)
        {1, P({"1", "0", "0", "1"}), std::nullopt},
        {2, P({"5"}), std::nullopt},
        {2, P({}), std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(curve_genus(r.n, r.p), r.genus) << r.n << " " << r.p.size();
}

TEST(AlgebraicTorsion, QuarticPointSearch) {
    const QPoly p = P({"-71", "-96", "10", "0", "1"});
    auto pt = quartic_point_search(p);
    ASSERT_TRUE(pt);
    // p(−4) = 256 + 160 + 384 − 71 = 729 = 27². Other points exist, such as x = −1 with p = 36, so
    // this pins which one is returned; the base-point row in FindOrderAnswers depends on it.
    EXPECT_EQ(pt->first, Q("-4"));
    mpq_class v = 0;
    for (auto it = p.rbegin(); it != p.rend(); ++it) v = v * pt->first + *it;
    // Comparing squares leaves the sign of y open.
    EXPECT_EQ(pt->second * pt->second, v);
    EXPECT_FALSE(quartic_point_search(P({"-1", "0", "0", "0", "-1"})));  // −x⁴ − 1 < 0
    EXPECT_FALSE(quartic_point_search(P({"1", "0", "0", "1"})));          // not a quartic
}

// y² = x³ + 1 has the torsion group Z/6: (−1, 0) of order 2, (0, ±1) of
// order 3, (2, ±3) of order 6. y² = x³ − 2 has no torsion and (3, 5) on it.
// On the quartics, u = 1/x, v = y/x² carries y² = x⁴ + x to v² = u³ + 1 and
// y² = x − 2x⁴ to v² = u³ − 2, with (0, 0) at the model's infinity.
TEST(AlgebraicTorsion, FindOrderAnswers) {
    const QPoly cubic = P({"1", "0", "0", "1"});
    const QPoly no_torsion = P({"-2", "0", "0", "1"});
    const QPoly root_quartic = P({"0", "1", "0", "0", "1"});
    const QPoly root_nontorsion = P({"0", "1", "0", "0", "-2"});
    const QPoly point_quartic = P({"-71", "-96", "10", "0", "1"});
    const QPoly genus2 = P({"1", "0", "0", "0", "0", "1"});
    // Negating −2⁶³ overflows a signed 64-bit integer, so the row built on this value sits right
    // at the edge of that type.
    const mpz_class two63 = mpz_class(1) << 63;
    struct Row {
        const char* what;
        QPoly p;
        std::vector<DivisorPlace> places;
        TorsionAnswer::Kind kind;
    };
    using K = TorsionAnswer::Kind;
    // Unlike torsion_order, find_order wants the multiplicities to sum to zero, so most rows
    // balance their points with a place at infinity. The rows with huge multipliers also sum to
    // zero, which leaves size as the only ground for declining them. In genus 0 every divisor of
    // degree zero is principal, hence torsion. On root_quartic, (1/2, 3/4) maps to u = 2, v =
    // (3/4)/(1/4) = 3, the point of order 6.
    const std::vector<Row> rows = {
        {"empty", cubic, {}, K::Torsion},
        {"zero multiplicities", cubic, {finite_place(Q("2"), Q("3"), 0)}, K::Torsion},
        {"nonzero sum", cubic, {finite_place(Q("2"), Q("3"), 1)}, K::Undecided},
        {"order 6", cubic, {finite_place(Q("2"), Q("3"), 1), infinite_place(-1)}, K::Torsion},
        {"(a, 0)", cubic, {finite_place(Q("-1"), Q("0"), 1), infinite_place(-1)}, K::Torsion},
        {"halves", cubic, {finite_place(Q("0"), Q("1"), Q("1/2")), finite_place(Q("2"), Q("-3"), Q("-1/2"))},
         K::Torsion},
        {"infinite order", no_torsion, {finite_place(Q("3"), Q("5"), 2), infinite_place(-2)}, K::NonTorsion},
        {"off the curve", cubic, {finite_place(Q("2"), Q("4"), 1), infinite_place(-1)}, K::Undecided},
        {"genus 0", P({"1", "0", "1"}), {finite_place(Q("0"), Q("1"), 1), infinite_place(-1)}, K::Torsion},
        {"not square-free", P({"1", "-1", "-1", "1"}), {finite_place(Q("0"), Q("1"), 1), infinite_place(-1)},
         K::Undecided},
        {"root model torsion", root_quartic,
         {finite_place(Q("1/2"), Q("3/4"), 1), finite_place(Q("-1"), Q("0"), -1)}, K::Torsion},
        {"root model non-torsion", root_nontorsion,
         {finite_place(Q("1/3"), Q("5/9"), 1), finite_place(Q("0"), Q("0"), -1)}, K::NonTorsion},
        {"weighted infinity on a quartic", root_quartic,
         {finite_place(Q("1/2"), Q("3/4"), 1), infinite_place(-1)}, K::Undecided},
        {"no rational point", P({"-1", "0", "0", "0", "-1"}),
         {finite_place(Q("0"), Q("0"), 1), finite_place(Q("1"), Q("0"), -1)}, K::Undecided},
        {"place above the base point", point_quartic,
         {finite_place(Q("-4"), Q("27"), 1), finite_place(Q("-4"), Q("-27"), -1)}, K::Undecided},
        {"multiplier at the cap", cubic,
         {finite_place(Q("2"), Q("3"), mpq_class(static_cast<long>(kMaxEcMultiplier))),
          finite_place(Q("0"), Q("1"), -1), infinite_place(1 - static_cast<long>(kMaxEcMultiplier))},
         K::Torsion},
        {"multiplier past the cap", cubic,
         {finite_place(Q("2"), Q("3"), mpq_class(static_cast<long>(kMaxEcMultiplier) + 1)),
          finite_place(Q("0"), Q("1"), -1), infinite_place(-static_cast<long>(kMaxEcMultiplier))},
         K::Undecided},
        {"multiplicity -2^63", cubic,
         {finite_place(Q("2"), Q("3"), mpq_class(-two63)), finite_place(Q("-1"), Q("0"), mpq_class(two63 - 1)),
          infinite_place(1)},
         K::Undecided},
        {"genus 2: (0, 1) - inf of order 5", genus2, {finite_place(Q("0"), Q("1"), 1), infinite_place(-1)},
         K::Torsion},
    };
    // Only the kind is compared, so a wrong order would pass here; the next test pins the orders
    // of the main points.
    for (const Row& r : rows) EXPECT_EQ(find_order(r.p, r.places).kind, r.kind) << r.what;
}

// The orders the table relies on, by multiplying on the curve.
TEST(AlgebraicTorsion, FindOrderReferencePoints) {
    // Only the coefficient a of y² = x³ + ax + b is passed, because b does not enter the addition
    // formulas; the point itself fixes b.
    auto order = [](const char* a, const char* x, const char* y) {
        return EcPoint::torsion_order(Q(a), EcPoint::affine(Q(x), Q(y)));
    };
    EXPECT_EQ(order("0", "2", "3"), 6U);
    EXPECT_EQ(order("0", "-1", "0"), 2U);
    EXPECT_FALSE(order("0", "3", "5"));
    // Confirms 5² = 3³ − 2, so the missing order above belongs to a real point of the curve and
    // not to a stray pair.
    EXPECT_TRUE(EcPoint::is_on_curve(Q("0"), Q("-2"), EcPoint::affine(Q("3"), Q("5"))));
}

}  // namespace find_order_cases
