/*
 * Exercises the integration of rational functions over the rationals, from square-free
 * decomposition through partial fractions and the logarithmic part to the driver that joins them.
 * Fixed examples pin exact results and printed forms. Random inputs, drawn from fixed seeds, are
 * checked by identities instead, such as factors multiplying back to the input. The last test
 * computes logarithm arguments by two separate routes and demands equal answers.
 */
#include <gtest/gtest.h>

#include <random>

#include "field/linear_system.hpp"
#include "field/number_field.hpp"
#include "integrate/errors.hpp"
#include "integrate/risch/rational_integrate.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"

using namespace quenlith::integrate::risch;
using namespace quenlith::poly;
using namespace quenlith::kernel;
namespace simplify = quenlith::simplify;

namespace {
// Coefficients go from the lowest degree up: Q({2, -3, 0, 1}) is x³ − 3x + 2.
QPoly Q(std::initializer_list<mpq_class> c) { return qpoly_trim(QPoly(c)); }

// Returns a polynomial of exactly the given degree, which must be at least 0. Numerators lie in
// −6..6 and denominators in 1..3.
QPoly random_poly(std::mt19937_64& rng, int degree) {
    std::uniform_int_distribution<int> c(-6, 6);
    QPoly p;
    for (int i = 0; i <= degree; ++i) p.emplace_back(c(rng), 1 + (rng() % 3));
    // GMP does not reduce a fraction built from two integers, and its comparisons expect reduced
    // ones: 2/2 has to become 1 before it is compared.
    for (auto& v : p) v.canonicalize();
    // A zero leading coefficient would lower the degree that callers rely on.
    if (p.back() == 0) p.back() = 1;
    return qpoly_trim(p);
}

// Prints the expression as built, without simplifying, so the expected strings below also pin term
// order and leftovers such as a "+ 0".
std::string text(const ExprPool& p, ExprId e) {
    std::string s;
    fmt_expr(p, e, s);
    return s;
}
}  // namespace

TEST(IntegrateRational, SquarefreeExamples) {
    // (x - 1)^2 (x + 2) = x^3 - 3x + 2
    auto d = squarefree_decomposition(Q({2, -3, 0, 1}));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->size(), 2u);
    EXPECT_EQ((*d)[0], std::make_pair(Q({2, 1}), std::uint64_t{1}));
    EXPECT_EQ((*d)[1], std::make_pair(Q({-1, 1}), std::uint64_t{2}));
    // Factors are monic, so 2x³ gives x with multiplicity 3 and the constant 2 is dropped. The
    // constant 5 gives the factor 1, and the zero polynomial gives an empty list, not a failure.
    EXPECT_EQ(*squarefree_decomposition(Q({0, 0, 0, 2})), (SquarefreeDecomposition{{Q({0, 1}), 3}}));
    EXPECT_EQ(*squarefree_decomposition(Q({5})), (SquarefreeDecomposition{{Q({1}), 1}}));
    EXPECT_TRUE(squarefree_decomposition(QPoly{})->empty());
}

TEST(IntegrateRational, PartialFractionExamples) {
    auto c = partial_fraction_numerators(Q({1}), {Q({-1, 1}), Q({1, 1})});
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, (std::vector<QPoly>{Q({mpq_class(1, 2)}), Q({mpq_class(-1, 2)})}));
    // The numerator 3x² + 2x + 1 has a higher degree than x + 1, and only its remainder is
    // returned: its value at −1, which is 3 − 2 + 1 = 2.
    EXPECT_EQ(*partial_fraction_numerators(Q({1, 2, 3}), {Q({1, 1})}), (std::vector<QPoly>{Q({2})}));
    EXPECT_FALSE(partial_fraction_numerators(Q({1}), {}));
    // The moduli must be coprime; x and x² share the factor x. An empty list of moduli is refused
    // as well.
    EXPECT_FALSE(partial_fraction_numerators(Q({1}), {Q({0, 1}), Q({0, 0, 1})}));
}

TEST(IntegrateRational, YunFactorsMultiplyBackOnRandomInputs) {
    std::mt19937_64 rng(42);
    for (int trial = 0; trial < 40; ++trial) {
        QPoly p = qpoly_one();
        const int parts = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < parts; ++i)
            p = qpoly_mul(p, qpoly_pow(random_poly(rng, 1 + static_cast<int>(rng() % 3)), 1 + rng() % 3));
        auto d = squarefree_decomposition(p);
        ASSERT_TRUE(d);
        QPoly back = qpoly_one();
        std::uint64_t last = 0;
        // The random parts may share factors, so the result cannot be compared with them one by
        // one. The loop checks what must hold for each factor and rebuilds the product.
        for (const auto& [f, k] : *d) {
            // Strictly rising multiplicities mean that factors of the same multiplicity have been
            // merged into one entry. Starting from 0 also rules out a multiplicity of 0.
            EXPECT_GT(k, last);
            last = k;
            EXPECT_EQ(f.back(), 1);
            // Over the rationals a polynomial is square-free exactly when it shares no factor with
            // its derivative, so the gcd must be a constant.
            EXPECT_EQ(qpoly_degree(qpoly_gcd(f, qpoly_derivative(f))), 0);
            back = qpoly_mul(back, qpoly_pow(f, static_cast<std::uint32_t>(k)));
        }
        EXPECT_EQ(back, qpoly_monic(p));
    }
}

TEST(IntegrateRational, PartialFractionsSumBackOnRandomInputs) {
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<QPoly> moduli;
        QPoly prod = qpoly_one();
        const int n = 1 + static_cast<int>(rng() % 4);
        while (static_cast<int>(moduli.size()) < n) {
            QPoly m = qpoly_monic(random_poly(rng, 1 + static_cast<int>(rng() % 3)));
            // Being coprime to the product so far means being coprime to each modulus in it. A
            // clashing draw is thrown away and the loop draws again until it has n.
            if (qpoly_degree(qpoly_gcd(m, prod)) > 0) continue;
            moduli.push_back(m);
            prod = qpoly_mul(prod, m);
        }
        // The degree stays below that of the product, so the fraction is proper. With a polynomial
        // part left over, the numerators could not sum back to a.
        QPoly a = random_poly(rng, static_cast<int>(qpoly_degree(prod)) - 1);
        auto c = partial_fraction_numerators(a, moduli);
        ASSERT_TRUE(c);
        QPoly sum;
        for (std::size_t i = 0; i < moduli.size(); ++i) {
            EXPECT_LT(qpoly_degree((*c)[i]), qpoly_degree(moduli[i]));
            // Over the common denominator, each numerator is multiplied by the product of the
            // other moduli.
            sum = qpoly_add(sum, qpoly_mul((*c)[i], qpoly_quo(prod, moduli[i])));
        }
        EXPECT_EQ(sum, a);
    }
}

TEST(IntegrateRational, LogPartExamples) {
    // The third argument of emit_log_part is the derivative of the denominator D, and the residue
    // at a root r is a(r)/D′(r). For x/(x² − 1) that is r/(2r) = 1/2 at both roots, hence one
    // logarithm; for 1/(x² − 1) it is 1/2 and −1/2, hence two.
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    // 1/(x - 1): log(x - 1) with no coefficient.
    auto t = emit_log_part(Q({1}), Q({-1, 1}), Q({1}), x, p);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 1u);
    EXPECT_EQ(text(p, (*t)[0]), "log((x + -1))");
    // x/(x^2 - 1): one root 1/2.
    t = emit_log_part(Q({0, 1}), Q({-1, 0, 1}), Q({0, 2}), x, p);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 1u);
    EXPECT_EQ(text(p, (*t)[0]), "(log((-1 + x^2)) * 1/2)");
    // 1/(x^2 - 1): two logs.
    EXPECT_EQ(emit_log_part(Q({1}), Q({-1, 0, 1}), Q({0, 2}), x, p)->size(), 2u);
    // Irrational residues: nothing.
    EXPECT_FALSE(emit_log_part(Q({1}), Q({1, 0, 1}), Q({0, 2}), x, p));
    // The residues of 1/(x² − 2) are ±√2/4: real but not rational, so they are refused like the
    // ±i/2 of 1/(x² + 1).
    EXPECT_FALSE(emit_log_part(Q({1}), Q({-2, 0, 1}), Q({0, 2}), x, p));
    // The arctangent and RootSum forms.
    t = rational_log_part(Q({1}), Q({1, 0, 1}), x, p);
    ASSERT_TRUE(t);
    // The 4 is 4ac − b² for x² + 1, with a = c = 1 and b = 0. The result equals atan(x), left
    // unsimplified.
    EXPECT_EQ(text(p, (*t)[0]), "((2 * sqrt(4)^-1) * atan((((x * 2) + 0) * sqrt(4)^-1)))");
    t = rational_log_part(Q({3, 2}), Q({1, 1, 1}), x, p);
    ASSERT_TRUE(t);
    // 2x + 3 splits into (2x + 1) + 2: the derivative of the denominator gives a logarithm and the
    // constant 2 an arctangent.
    ASSERT_EQ(t->size(), 2u);
    t = rational_log_part(Q({1}), Q({-2, 0, 0, 1}), x, p);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 1u);
    // x³ − 2 is irreducible and its residues 1/(3r²) are irrational, so the answer stays a sum
    // over the roots.
    EXPECT_EQ(p.tag((*t)[0]), Tag::RootSum);
}

TEST(IntegrateRational, DriverEdgeCases) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
    EXPECT_EQ(*integrate_rational(p.integer(0), x, p), p.integer(0));
    auto r = integrate_rational(p.pow(p.add({x, p.integer(-1)}), p.integer(-2)), x, p);
    ASSERT_TRUE(r);
    // A double pole with no simple one: the answer is purely rational, with no logarithm.
    EXPECT_EQ(text(p, *r), "(-1 * (x + -1)^-1)");
    // Coefficients have to be rational numbers, so a second symbol is refused, just as sin(x) and
    // a fractional power of x are.
    EXPECT_FALSE(integrate_rational(p.mul({y, x}), x, p));
    EXPECT_FALSE(integrate_rational(p.func("sin", {x}), x, p));
    EXPECT_FALSE(integrate_rational(p.pow(x, p.rational(1, 2)), x, p));
    // Past the log-part bound the resultant is not formed, and past the bound
    // of a factor's resultant roots it is not used: the RootSum over the
    // roots z of the irreducible denominator D of log(x − z)/D′(z).
    for (const std::int64_t n : {kMaxResultantFactorDegree + 1, kMaxLogPartDegree + 1}) {
        // The expected RootSum relies on this denominator being irreducible. When n > 2 leaves
        // remainder 2 on division by 3, x² + x + 1 divides it, as in x⁵ + x + 1 = (x² + x + 1)(x³
        // − x² + 1), so changing either bound can call for another polynomial.
        const ExprId den = p.add({p.pow(x, p.integer_i64(n)), x, p.integer(1)});
        auto rb = integrate_rational(p.pow(den, p.integer(-1)), x, p);
        ASSERT_TRUE(rb) << n;
        const auto* rs = std::get_if<RootSum>(&p.node(*rb));
        ASSERT_NE(rs, nullptr) << text(p, *rb);
        // The integrator picks the bound variable, so the expected polynomial and summand are
        // written in terms of the one it returned.
        const ExprId z = rs->var;
        EXPECT_EQ(simplify::simplified(rs->poly, p), simplify::simplified(subs(den, {{x, z}}, p), p));
        const ExprId dz = p.add({p.mul({p.integer_i64(n), p.pow(z, p.integer_i64(n - 1))}), p.integer(1)});
        const ExprId want = p.mul({p.pow(dz, p.integer(-1)), p.func("log", {p.add({x, p.mul({p.integer(-1), z})})})});
        EXPECT_EQ(simplify::simplified(rs->summand, p), simplify::simplified(want, p)) << text(p, rs->summand);
    }
    const ExprId big_den = p.add({p.pow(x, p.integer(kMaxLogPartDegree + 1)), x, p.integer(1)});
    // A residue that is one rational number is a logarithm: ∫ 3·D′/D = 3·log(D).
    const ExprId dprime = p.add({p.mul({p.integer(kMaxLogPartDegree + 1), p.pow(x, p.integer(kMaxLogPartDegree))}), p.integer(1)});
    auto rl = integrate_rational(p.mul({p.integer(3), dprime, p.pow(big_den, p.integer(-1))}), x, p);
    ASSERT_TRUE(rl);
    EXPECT_EQ(simplify::simplified(*rl, p), simplify::simplified(p.mul({p.integer(3), p.func("log", {big_den})}), p))
        << text(p, *rl);
}

// display() supplies the common prefix and the wording of the kind; the caller passes only the
// detail.
TEST(IntegrateErrors, Display) {
    using quenlith::integrate::IntegrationError;
    EXPECT_EQ(IntegrationError::unsupported_extension_degree(3).display(),
              "integrate: algebraic extension of degree 3 is not supported");
    EXPECT_EQ(IntegrationError::division_by_zero().display(), "integrate: division by zero");
    EXPECT_EQ(IntegrationError::not_implemented("m").display(), "integrate: not implemented: m");
    EXPECT_EQ(IntegrationError::non_elementary("r").display(), "integrate: no elementary antiderivative exists: r");
}

TEST(IntegrateRational, ResidueMapGivesTheEuclideanGcd) {
    std::mt19937_64 rng(99);
    int compared = 0;
    for (int trial = 0; trial < 30; ++trial) {
        QPoly f = qpoly_monic(random_poly(rng, 3 + static_cast<int>(rng() % 3)));
        auto fac = irreducible_factors_over_q(f);
        if (!fac || fac->size() != 1) continue;
        QPoly a = random_poly(rng, static_cast<int>(qpoly_degree(f)) - 1);
        QPoly fp = qpoly_derivative(f);
        // The residue polynomial: the minimal polynomial of a/f' mod f, read
        // from the Euclidean route's own input by trying each factor of the
        // full-degree resultant.
        quenlith::field::NumberField l(quenlith::field::Rational{}, f);
        // w is a/f′ modulo f, which is the residue at a generic root of f. The inverse exists
        // because f is irreducible and f′ has a lower degree.
        auto w = quenlith::field::nf_mul(l, l.reduce(a), *quenlith::field::nf_inverse(l, l.reduce(fp)));
        // charpoly of w by its powers: solve for the monic relation of degree n.
        const std::size_t n = static_cast<std::size_t>(qpoly_degree(f));
        std::vector<std::vector<mpq_class>> rows(n, std::vector<mpq_class>(n));
        quenlith::field::NfElem pw = quenlith::field::nf_from_int(l, 1);
        for (std::size_t j = 0; j < n; ++j) {
            // Column j receives the coordinates of w^j. After the last pass pw holds w^n, which
            // the right-hand side below uses with its sign changed.
            for (std::size_t i = 0; i < n; ++i) rows[i][j] = qpoly_coeff(pw, static_cast<std::int64_t>(i));
            pw = quenlith::field::nf_mul(l, pw, w);
        }
        std::vector<mpq_class> rhs(n);
        for (std::size_t i = 0; i < n; ++i) rhs[i] = -qpoly_coeff(pw, static_cast<std::int64_t>(i));
        auto c = quenlith::field::solve_linear_system_q(rows, rhs, n);
        if (!c) continue;
        QPoly r = *c;
        // Solving for w^n in terms of lower powers gives the low coefficients; the appended 1
        // makes r monic of degree n with r(w) = 0.
        r.push_back(1);
        auto rf = irreducible_factors_over_q(r);
        if (!rf || rf->size() != 1) continue;
        auto fast = log_argument_by_residue_map(f, a, fp, r);
        auto slow = log_argument_gcd(f, a, fp, r);
        ASSERT_TRUE(fast && slow);
        // The comparison is exact, so both routes must also agree on the constant factor of the
        // polynomial.
        EXPECT_EQ(*fast, *slow);
        ++compared;
    }
    // Trials are skipped when f or r has more than one factor. Without this floor the test could
    // pass having compared nothing.
    EXPECT_GE(compared, 10);
}
