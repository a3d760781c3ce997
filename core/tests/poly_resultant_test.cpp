/*
 * Checks resultants and subresultant sequences against answers obtained by other means. Small
 * integer polynomials are compared with a Sylvester determinant computed here, larger ones with
 * FLINT's own resultant, and the one-variable routine with the multivariate one. Other tests work
 * through expressions: they eliminate x from two polynomials in x and y, follow a known remainder
 * sequence, and pass zero or constant operands. Coefficient vectors are constant term first, and
 * their last entry must be nonzero wherever the length is taken as the degree.
 */
#include <gtest/gtest.h>

#include <random>

#include "kernel/views.hpp"
#include "poly/multipoly.hpp"
#include "poly/resultant.hpp"
#include "poly/unipoly.hpp"

using namespace quenlith::kernel;
using namespace quenlith::poly;

namespace {
// Determinant of the Sylvester matrix, by fraction-free elimination over Q.
mpz_class sylvester(const std::vector<long>& a, const std::vector<long>& b) {
    // Both vectors must be nonempty, since size() − 1 would wrap around on an empty one.
    const std::size_t m = a.size() - 1, n = b.size() - 1, N = m + n;
    std::vector<std::vector<mpq_class>> s(N, std::vector<mpq_class>(N, 0));
    // The matrix has n shifted rows of a, then m of b, each with the highest coefficient first.
    // For x + 2 and x + 3 the rows are (1 2) and (1 3), and the determinant is 1.
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t j = 0; j <= m; ++j) s[r][r + j] = a[m - j];
    for (std::size_t r = 0; r < m; ++r)
        for (std::size_t j = 0; j <= n; ++j) s[n + r][r + j] = b[n - j];
    mpq_class det = 1;
    for (std::size_t c = 0; c < N; ++c) {
        std::size_t piv = c;
        while (piv < N && s[piv][c] == 0) ++piv;
        // A column without a pivot makes the matrix singular, which for nonzero leading
        // coefficients means that a and b share a root.
        if (piv == N) return 0;
        // Exchanging two rows flips the sign of the determinant, so det has to follow.
        if (piv != c) {
            std::swap(s[piv], s[c]);
            det = -det;
        }
        det *= s[c][c];
        for (std::size_t r = c + 1; r < N; ++r) {
            mpq_class f = s[r][c] / s[c][c];
            for (std::size_t k = c; k < N; ++k) s[r][k] -= f * s[c][k];
        }
    }
    // The entries are integers, so the determinant is one too: its denominator is 1 and the
    // numerator is the whole value.
    return det.get_num();
}
}  // namespace

TEST(Resultant, AgreesWithSylvesterDeterminant) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    std::mt19937 rng(4);
    for (int it = 0; it < 40; ++it) {
        std::vector<long> a(2 + rng() % 4), b(2 + rng() % 4);
        for (auto& c : a) c = long(rng() % 11) - 5;
        for (auto& c : b) c = long(rng() % 11) - 5;
        // With a zero on top the matrix would be built for too high a degree, and its determinant
        // could differ from the resultant of the true polynomials.
        if (a.back() == 0) a.back() = 3;
        if (b.back() == 0) b.back() = -2;
        ExprId pa = UniPoly::from_coefficients(a, x).to_expr(pool);
        ExprId pb = UniPoly::from_coefficients(b, x).to_expr(pool);
        auto r = resultant(pa, pb, x, pool);
        ASSERT_TRUE(r);
        EXPECT_EQ(as_integer(pool, r->value), sylvester(a, b));
        ASSERT_EQ(r->steps.size(), 1u);
        EXPECT_EQ(r->steps[0].rule, "Resultant");
        EXPECT_EQ(r->steps[0].before, pa);
    }
}

TEST(Resultant, EliminatesOneOfSeveralVariables) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
    ExprId two = pool.integer(2), m1 = pool.integer(-1);
    ExprId p = pool.add({pool.pow(x, two), pool.pow(y, two), m1});
    ExprId q = pool.add({x, pool.mul({m1, y})});
    // x² + y² − 1 and x − y meet where x = y, which leaves 2y² − 1.
    auto r = resultant(p, q, x, pool);
    ASSERT_TRUE(r);
    auto want = MultiPoly::from_symbolic(pool.add({pool.mul({two, pool.pow(y, two)}), m1}), {y}, pool);
    auto got = MultiPoly::from_symbolic(r->value, {y}, pool);
    ASSERT_TRUE(got && want);
    // Term maps are compared because the result may be written as a differently shaped expression.
    EXPECT_EQ(got->terms, want->terms);
    auto bad = resultant(pool.func("sin", {x}), q, x, pool);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display().rfind("not a polynomial: ", 0), 0u);
}

TEST(Resultant, SubresultantSequence) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    auto P = [&](std::vector<long> c) { return UniPoly::from_coefficients(c, x).to_expr(pool); };
    ExprId p = P({1, 1, 0, 1}), q = P({1, 0, 3});
    // Multiplying x³ + x + 1 by 9 and subtracting 3x(3x² + 1) leaves 6x + 9. Dividing 36(3x² + 1)
    // by that leaves 279 = 9 · 31, and the sequence holds the reduced value 31.
    const std::vector<ExprId> want = {p, q, P({9, 6}), P({31})};
    // Either order of the operands must give the same sequence, with the one of higher degree
    // first.
    for (auto [a, b] : {std::pair{p, q}, std::pair{q, p}}) {
        auto r = subresultant_prs(a, b, x, pool);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->sequence, want);
        EXPECT_EQ(r->steps.at(0).rule, "SubresultantPRS");
    }
    auto z = subresultant_prs(p, pool.integer(0), x, pool);
    EXPECT_EQ(z->sequence, (std::vector<ExprId>{p, pool.integer(0)}));
    // The last nonzero element is, up to sign, the resultant when the gcd is 1.
    std::mt19937 rng(8);
    for (int it = 0; it < 20; ++it) {
        std::vector<long> a(3 + rng() % 3), b(2 + rng() % 3);
        for (auto& c : a) c = long(rng() % 9) - 4;
        for (auto& c : b) c = long(rng() % 9) - 4;
        a.back() = 1 + rng() % 3;
        b.back() = 1 + rng() % 3;
        auto r = subresultant_prs(P(a), P(b), x, pool);
        ASSERT_TRUE(r);
        auto last = as_integer(pool, r->sequence.back());
        mpz_class res = sylvester(a, b);
        // A zero resultant means a common factor, so the sequence ends in a polynomial in x and
        // there is no integer to compare.
        if (res != 0) {
            ASSERT_TRUE(last);
            EXPECT_EQ(abs(*last), abs(res));
        }
    }
}

TEST(Resultant, DegenerateInputsDoNotAbort) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
    for (auto [p, q] : std::vector<std::pair<ExprId, ExprId>>{
             {pool.integer(0), x}, {pool.integer(5), pool.integer(7)}, {y, pool.integer(0)}, {pool.integer(0), pool.integer(0)}}) {
        auto r = resultant(p, q, x, pool);
        // Both a value and an error are accepted here; a value must still come with its single
        // derivation step.
        if (r) EXPECT_EQ(r->steps.size(), 1u);
        (void)subresultant_prs(p, q, x, pool);  // must return, not abort
    }
}

TEST(Resultant, DenseRoutineAgreesWithMultivariateRoutine) {
    std::mt19937_64 rng(20261215);
    auto random_terms = [&](int degree, int bits) {
        TermMap t;
        for (int d = 0; d <= degree; ++d) {
            mpz_class c = static_cast<long>(rng() % (1ull << bits)) - static_cast<long>(1ull << (bits - 1));
            // About a quarter of the coefficients are multiplied by a 97-bit number, so that they
            // no longer fit a machine word.
            if (rng() % 4 == 0) c *= mpz_class("123456789012345678901234567890");
            // Zero terms are left out and the constant term has the empty key. The true degree can
            // therefore be below the one asked for, and the map may even be empty.
            if (c != 0) t[d == 0 ? ExpKey{} : ExpKey{static_cast<std::uint32_t>(d)}] = c;
        }
        return t;
    };
    std::vector<std::pair<TermMap, TermMap>> cases{
        {{}, {}},
        {{}, {{ExpKey{1}, 1}}},
        {{{ExpKey{}, 5}}, {}},
        {{{ExpKey{}, 5}}, {{ExpKey{}, -3}}},
        {{{ExpKey{}, -2}}, {{ExpKey{3}, 1}, {ExpKey{}, 7}}},
        // (x - 1)^2 and x - 1 share a root.
        {{{ExpKey{2}, 1}, {ExpKey{1}, -2}, {ExpKey{}, 1}}, {{ExpKey{1}, 1}, {ExpKey{}, -1}}},
        {{{ExpKey{4}, 3}}, {{ExpKey{2}, -5}}},
    };
    for (int it = 0; it < 60; ++it)
        cases.emplace_back(random_terms(static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 40)),
                           random_terms(static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 40)));
    for (const auto& [p, q] : cases) {
        auto fast = detail::resultant_terms_univariate(p, q);
        auto general = detail::resultant_terms_mpoly(p, q, 1, 0);
        ASSERT_TRUE(fast && general);
        EXPECT_EQ(*fast, *general);
    }
}

// The word-prime resultant against FLINT's fmpz_poly_resultant: many primes
// (large degrees and coefficients), leading coefficients divisible by the
// first primes it would take, common factors, either operand the longer.
TEST(Resultant, MultimodularAgreesWithFlints) {
    using quenlith::flint::FlintPoly;
    std::mt19937_64 rng(772);
    auto random_poly = [&](int degree, int bits) {
        std::vector<mpz_class> c(static_cast<std::size_t>(degree) + 1);
        for (auto& x : c) {
            x = 0;
            for (int w = 0; w < bits; w += 32) x = (x << 32) + mpz_class(static_cast<unsigned long>(rng() >> 32));
            // Whole 32-bit pieces were appended, so the surplus is shifted out. For bits = 40, two
            // pieces give 64 bits and a shift by 24 leaves 40.
            x >>= (bits + 31) / 32 * 32 - bits;
            if (rng() & 1) x = -x;
        }
        if (c.back() == 0) c.back() = 1;
        return c;
    };
    auto mul = [](const std::vector<mpz_class>& a, const std::vector<mpz_class>& b) {
        std::vector<mpz_class> c(a.size() + b.size() - 1, mpz_class(0));
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
        return c;
    };
    // The first two primes above 2^62.
    mpz_class p1, p2, two62 = mpz_class(1) << 62;
    mpz_nextprime(p1.get_mpz_t(), two62.get_mpz_t());
    mpz_nextprime(p2.get_mpz_t(), p1.get_mpz_t());
    struct Case {
        std::vector<mpz_class> a, b;
    };
    std::vector<Case> cases;
    for (auto [da, db, bits] : std::vector<std::tuple<int, int, int>>{
             {1, 1, 3}, {2, 7, 1}, {40, 39, 20}, {120, 80, 30}, {30, 90, 200}, {150, 150, 2}, {60, 5, 600}})
        cases.push_back({random_poly(da, bits), random_poly(db, bits)});
    {
        auto a = random_poly(30, 40), b = random_poly(25, 40);
        // Modulo p1 both operands lose their top term, modulo p2 only a does. The resultant of the
        // reduced polynomials then need not be the residue of the true one, so such primes need
        // special treatment.
        a.back() = p1 * p2;
        b.back() = -p1;
        cases.push_back({a, b});
        auto g = random_poly(3, 10);
        cases.push_back({mul(a, g), mul(random_poly(20, 50), g)});  // resultant 0
    }
    for (const Case& c : cases) {
        FlintPoly a = FlintPoly::from_integers(c.a), b = FlintPoly::from_integers(c.b);
        quenlith::flint::FlintInteger want;
        fmpz_poly_resultant(want.raw(), a.raw(), b.raw());
        EXPECT_TRUE(quenlith::flint::FlintInteger::eq(FlintPoly::resultant(a, b), want))
            << "degrees " << c.a.size() - 1 << ", " << c.b.size() - 1;
        // Swapping the operands multiplies the resultant by −1 when both degrees are odd, as in
        // the first case with degrees 1 and 1. The reference is computed again in the swapped
        // order, so the sign is checked too.
        EXPECT_TRUE(quenlith::flint::FlintInteger::eq(FlintPoly::resultant(b, a), [&] {
            quenlith::flint::FlintInteger w;
            fmpz_poly_resultant(w.raw(), b.raw(), a.raw());
            return w;
        }()));
    }
}
