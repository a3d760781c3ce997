/*
 * Checks radicals and primary decompositions over Q, partly against answers worked by hand and
 * partly against properties established by separate linear algebra. The helpers treat the quotient
 * by a zero-dimensional ideal as a finite vector space: a lex basis yields the standard monomials,
 * remainders yield coordinates, and exact ranks then decide whether the ideal is radical or
 * maximal. The larger tests tie a decomposition back to its ideal, either by intersecting the
 * components or by adding up the dimensions of their quotients. Coordinates make sense only when
 * the basis and the monomial list belong together, so both are always derived from one Gröbner
 * basis.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "flint/poly.hpp"
#include "groebner_test_util.hpp"
#include "ideal_test_util.hpp"
#include "ideal/primary.hpp"
#include "poly/groebner/basis.hpp"
#include "poly/groebner/buchberger.hpp"

using namespace quenlith;
using gbtest::P;
using gbtest::var;
using ideal::PrimaryComponent;
using poly::groebner::buchberger;
using poly::groebner::GbPoly;
using poly::groebner::IdealError;
using poly::groebner::Monomial;
using poly::groebner::MonomialOrder;

using namespace idealtest;
using namespace idealtest::ops;

namespace {

// --- an independent look at Q[x]/I through dense linear algebra ---

std::vector<Monomial> standard_monomials(const Polys& g, std::size_t n) {
    // The walk starts at 1 and multiplies by one variable at a time. A monomial that a leading
    // monomial divides is dropped without being extended, which loses nothing, since its multiples
    // are divisible too. With leads x and y² the result is 1 and y; for the unit ideal the lead 1
    // divides the start and the result is empty.
    std::vector<Monomial> lms, out;
    for (const GbPoly& p : g) lms.push_back(*p.leading_monomial(kLex));
    // Remembers what was queued: x·y is reached both from x and from y and must be counted once.
    std::set<Monomial> seen{Monomial(n, 0)};
    std::vector<Monomial> todo{Monomial(n, 0)};
    while (!todo.empty()) {
        Monomial m = todo.back();
        todo.pop_back();
        if (std::any_of(lms.begin(), lms.end(), [&](const Monomial& l) { return gbtest::divides(l, m); })) continue;
        out.push_back(m);
        EXPECT_LT(out.size(), 500u) << "not zero-dimensional";
        // A positive-dimensional ideal has infinitely many standard monomials, so the walk has to
        // be cut off once the failure is recorded.
        if (out.size() >= 500) break;
        for (std::size_t j = 0; j < n; ++j) {
            Monomial u = m;
            ++u[j];
            if (seen.insert(u).second) todo.push_back(u);
        }
    }
    return out;
}

// The remainder by a Gröbner basis is unique and made of standard monomials, so its coefficients
// are the coordinates of f in the quotient. Monomials it lacks keep the zero that mpq_class starts
// with. The list st must come from the same g, or terms would be dropped silently.
std::vector<mpq_class> coords(const GbPoly& f, const Polys& g, const std::vector<Monomial>& st) {
    GbPoly r = GbPoly::reduce_by(f, g, kLex);
    std::vector<mpq_class> v(st.size());
    for (std::size_t i = 0; i < st.size(); ++i)
        if (auto it = r.terms.find(st[i]); it != r.terms.end()) v[i] = it->second;
    return v;
}

// Gauss–Jordan elimination on a copy of the matrix. The arithmetic is exact, so comparing with
// zero needs no tolerance. An empty matrix has rank 0, which makes the unit ideal, with its empty
// quotient, count as radical.
std::size_t rank(std::vector<std::vector<mpq_class>> m) {
    std::size_t r = 0;
    for (std::size_t col = 0; !m.empty() && col < m[0].size(); ++col) {
        std::size_t p = r;
        while (p < m.size() && m[p][col] == 0) ++p;
        // No pivot in this column. Once r reaches the number of rows, the remaining columns end
        // here too, so m[r] is not read past the end.
        if (p == m.size()) continue;
        std::swap(m[p], m[r]);
        for (std::size_t i = 0; i < m.size(); ++i)
            if (i != r && m[i][col] != 0) {
                // The type has to be mpq_class and not auto: gmpxx would otherwise keep an
                // unevaluated expression that refers to m[i][col], which the loop below changes in
                // its first step.
                mpq_class f = m[i][col] / m[r][col];
                for (std::size_t j = col; j < m[i].size(); ++j) m[i][j] -= f * m[r][j];
            }
        ++r;
    }
    return r;
}

// A zero-dimensional ideal is radical exactly when the trace form of its
// quotient is nondegenerate (characteristic 0).
bool is_radical_zero_dim(const Polys& gens, std::size_t n) {
    // Entry (i, j) is the trace of multiplication by st[i]·st[j]. For x² the monomials are 1 and x
    // and the matrix is [[2, 0], [0, 0]] of rank 1, so the ideal is not radical; for x² − 1 it is
    // [[2, 0], [0, 2]] of rank 2, so it is.
    Polys g = buchberger(gens, kLex);
    auto st = standard_monomials(g, n);
    std::vector<std::vector<mpq_class>> t(st.size(), std::vector<mpq_class>(st.size()));
    for (std::size_t i = 0; i < st.size(); ++i)
        for (std::size_t j = 0; j < st.size(); ++j) {
            GbPoly f = GbPoly::monomial(st[i], 1) * GbPoly::monomial(st[j], 1);
            mpq_class tr = 0;
            // The k-th coordinate of f·st[k] is the k-th diagonal entry of the multiplication
            // matrix, so the sum is its trace. This takes one reduction per triple (i, j, k),
            // which is why the helper suits small quotients.
            for (std::size_t k = 0; k < st.size(); ++k) tr += coords(f * GbPoly::monomial(st[k], 1), g, st)[k];
            t[i][j] = tr;
        }
    return rank(t) == st.size();
}

// A zero-dimensional ideal is maximal exactly when Q[x]/P = Q[ℓ] for a
// linear form ℓ whose minimal polynomial is irreducible.
bool is_maximal_zero_dim(const Polys& gens, std::size_t n) {
    Polys g = buchberger(gens, kLex);
    auto st = standard_monomials(g, n);
    const std::size_t d = st.size();
    // Tries the forms x0 + a·x1 + a²·x2 + … until one generates the quotient. Two different points
    // agree on such a form for at most n − 1 values of a, since their difference is a nonzero
    // polynomial in a of degree below n.
    for (int a = 1; a < 12; ++a) {
        GbPoly ell = GbPoly::zero(n);
        mpq_class w = 1;
        for (std::size_t i = 0; i < n; ++i, w *= a) ell = ell + GbPoly::scale(var(n, i), w);
        std::vector<std::vector<mpq_class>> krylov;
        GbPoly pw = c(n, 1);
        // Collects d + 1 coordinate vectors, those of 1, ℓ, …, ℓ^d. The first d must form a basis
        // of the quotient; the last is then a combination of them, which gives the minimal
        // polynomial.
        for (std::size_t k = 0; k <= d; ++k, pw = pw * ell) krylov.push_back(coords(pw, g, st));
        std::vector<std::vector<mpq_class>> first(krylov.begin(), krylov.begin() + static_cast<long>(d));
        if (rank(first) < d) continue;
        // ℓ^d = Σ a_k ℓ^k: solve by elimination on the transposed system.
        std::vector<std::vector<mpq_class>> sys(d, std::vector<mpq_class>(d + 1));
        for (std::size_t i = 0; i < d; ++i) {
            // Column k holds the coordinates of ℓ^k, so row i is the equation for the i-th
            // coordinate.
            for (std::size_t k = 0; k < d; ++k) sys[i][k] = krylov[k][i];
            sys[i][d] = krylov[d][i];
        }
        for (std::size_t col = 0; col < d; ++col) {
            // The search needs no bound: the rank test above has shown the first d columns to be
            // independent, so a pivot exists at or below row col.
            std::size_t p = col;
            while (sys[p][col] == 0) ++p;
            std::swap(sys[p], sys[col]);
            for (std::size_t i = 0; i < d; ++i)
                if (i != col && sys[i][col] != 0) {
                    mpq_class f = sys[i][col] / sys[col][col];
                    for (std::size_t j = col; j <= d; ++j) sys[i][j] -= f * sys[col][j];
                }
        }
        std::vector<mpq_class> m(d + 1);
        // The sign comes from moving the combination to the side of ℓ^d. For the ideal (x − y, y²
        // − 2) and a = 1, ℓ is 2·y modulo the ideal and ℓ² = 8, so m is −8, 0, 1, that is t² − 8.
        for (std::size_t k = 0; k < d; ++k) m[k] = -sys[k][d] / sys[k][k];
        m[d] = 1;
        auto model = ideal::integer_model(m);
        auto f = model->factor();
        // A single factor of multiplicity one means an irreducible minimal polynomial, hence a
        // field. t² − 1 fails by its two factors and (t − 1)² by its multiplicity. The first form
        // that generates the quotient decides, so no further a is tried.
        return f->second.size() == 1 && f->second[0].second == 1;
    }
    ADD_FAILURE() << "no cyclic linear form";
    return false;
}

// The list must not be empty: at(0) throws on a decomposition without components, such as that of
// the unit ideal.
Polys intersect_all(const std::vector<PrimaryComponent>& comps) {
    Polys acc = comps.at(0).primary.polys;
    for (std::size_t i = 1; i < comps.size(); ++i) acc = ideal::ideal_intersection(acc, comps[i].primary.polys, kLex)->polys;
    return acc;
}

// x0 = x, x1 = y, x2 = z.
GbPoly X(std::size_t n = 2) { return var(n, 0); }
GbPoly Y(std::size_t n = 2) { return var(n, 1); }
GbPoly Z(std::size_t n = 3) { return var(n, 2); }

}  // namespace

// Each wanted radical is worked out by hand. For instance x² − x + 1/4 is (x − 1/2)², which tests
// rational roots, and from x² = 2y and y² = 0 follows x⁴ = 0, so both variables are nilpotent.
TEST(IdealRadical, ExamplesAndMends) {
    struct Case {
        const char* name;
        Polys gens;
        Polys want;
    };
    const GbPoly x1 = var(1, 0);
    std::vector<Case> cases = {
        {"x^2", {x1 * x1}, {x1}},
        {"x^2, y^2", {X() * X(), Y() * Y()}, {X(), Y()}},
        {"(x-1)^2 (x-2)", {(x1 - c(1, 1)) * (x1 - c(1, 1)) * (x1 - c(1, 2))}, {(x1 - c(1, 1)) * (x1 - c(1, 2))}},
        {"x^2 - x + 1/4", {x1 * x1 - x1 + c(1, mpq_class(1, 4))}, {x1 - c(1, mpq_class(1, 2))}},
        {"x - 1", {x1 - c(1, 1)}, {x1 - c(1, 1)}},
        {"unit", {c(2, 3)}, {c(2, 1)}},
        // Neither generator is univariate in x, yet the radical is (x - y, y^2 - 1).
        {"(x-y)^2, y^2-1", {(X() - Y()) * (X() - Y()), Y() * Y() - c(2, 1)}, {X() - Y(), Y() * Y() - c(2, 1)}},
        {"x^2 - 2y, y^2 (x^4 = 4y^2)",
         {X() * X() - GbPoly::scale(Y(), 2), Y() * Y()},
         {X(), Y()}},
    };
    for (const auto& k : cases) {
        auto r = ideal::radical(k.gens, kLex);
        ASSERT_TRUE(r) << k.name << ": " << r.error().display();
        EXPECT_TRUE(same(r->polys, k.want)) << k.name;
        EXPECT_EQ(r->order, kLex);
    }
    // The zero ideal is accepted although it is positive-dimensional, and its radical is returned
    // as an empty list.
    auto zero = ideal::radical({GbPoly::zero(2)}, kLex);
    ASSERT_TRUE(zero);
    EXPECT_TRUE(zero->polys.empty());
}

// The radical contains the ideal, each of its elements has a power in the
// ideal, and its quotient is reduced.
TEST(IdealRadical, IsTheRadical) {
    const std::size_t n = 3;
    GbPoly x = var(n, 0), y = var(n, 1), z = var(n, 2);
    std::vector<Polys> ideals = {
        {(x - y) * (x - y), y * y - c(n, 1), z * z * z},
        {x * x * (x - c(n, 1)), (y - x) * (y - x), z * z - y * y},
        {x * x + y * y - c(n, 2), x * y - c(n, 1), (z - x) * (z - x) * (z + c(n, 1))},
    };
    for (const Polys& I : ideals) {
        auto r = ideal::radical(I, kLex);
        ASSERT_TRUE(r) << r.error().display();
        // Membership can be read off a zero remainder only when the divisors form a Gröbner basis,
        // so the generators are completed first.
        Polys gI = buchberger(I, kLex);
        EXPECT_TRUE(ideal::ideal_contained(gI, r->polys, kLex));
        for (const GbPoly& f : r->polys) {
            GbPoly pw = f;
            // Ends at f^13. The three quotients have dimension 12 each, such as 2·2·3 for the
            // first, and a nilpotent element of an algebra of dimension 12 vanishes by its 12th
            // power, so this exponent is high enough for whatever the radical holds.
            for (int k = 0; k < 12; ++k) pw = pw * f;
            EXPECT_TRUE(GbPoly::reduce_by(pw, gI, kLex).is_zero());
        }
        EXPECT_TRUE(is_radical_zero_dim(r->polys, n));
    }
}

// Refusals come back as error values: x²·y alone in two variables leaves curves of solutions, an
// empty list has no variable count, and generators in 2 and 3 variables do not share a ring.
TEST(IdealRadical, Refusals) {
    auto pos = ideal::radical({X() * X() * Y()}, kLex);
    ASSERT_FALSE(pos);
    EXPECT_EQ(pos.error().display(), "radical: positive-dimensional ideals are not supported");
    EXPECT_EQ(ideal::radical({}, kLex).error(), IdealError::empty_generators());
    EXPECT_EQ(ideal::radical({X(), var(3, 0)}, kLex).error(), IdealError::inconsistent_n_vars());
    // x^2000 - 1 with y - 1: 2000 points, past the dense quotient bound.
    Monomial big{2000, 0};
    auto large = ideal::radical({GbPoly::monomial(big, 1) - c(2, 1), Y() - c(2, 1)}, kLex);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().display(), "ideal decomposition: the quotient ring has dimension above 1024");
}

// Takes a single polynomial, which may have several variables, so the zero-dimensional limit of
// the radical tests does not apply here. Repeated factors must be reduced to one copy, irreducible
// ones left alone, and a constant must stay a unit.
TEST(IdealRadical, SquareFreePart) {
    const std::size_t n = 3;
    GbPoly x = var(n, 0), y = var(n, 1), z = var(n, 2);
    auto pow = [](GbPoly b, int e) {
        GbPoly r = c(b.n_vars, 1);
        for (int i = 0; i < e; ++i) r = r * b;
        return r;
    };
    struct Case {
        GbPoly p, want;
    };
    std::vector<Case> cases = {
        {pow(x - c(n, 1), 10), x - c(n, 1)},
        {pow(x - c(n, 1), 3) * pow(y + c(n, 2), 2) * (x + y), (x - c(n, 1)) * (y + c(n, 2)) * (x + y)},
        {pow(x * y - z, 4) * pow(x * x + z * z + c(n, 1), 3), (x * y - z) * (x * x + z * z + c(n, 1))},
        {GbPoly::scale(pow(x - c(n, mpq_class(1, 3)), 2), 9), x - c(n, mpq_class(1, 3))},
        {x * x + y * y - c(n, 1), x * x + y * y - c(n, 1)},
        {x - y, x - y},
        {c(n, 5), c(n, 5)},
    };
    for (const auto& k : cases) {
        const GbPoly s = ideal::square_free_part(k.p);
        // Equal principal ideals: the generators agree up to a constant.
        EXPECT_TRUE(same({s}, {k.want})) << testing::PrintToString(k.p);
    }
}

// Coefficients run from the constant term up. The common denominator of 1/2 and 3/4 is 4, so 1/2 +
// 3/4·x² becomes 2 + 3·x², and the zero at the top is trimmed. Scaling keeps the roots, which lets
// is_maximal_zero_dim factor the integer polynomial instead. A zero polynomial has no model.
TEST(IdealRadical, IntegerModel) {
    std::vector<mpq_class> cs = {mpq_class(1, 2), 0, mpq_class(3, 4), 0};
    auto m = ideal::integer_model(cs);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->coefficients_i64(), (std::vector<std::int64_t>{2, 0, 3}));
    std::vector<mpq_class> zeros = {0, 0};
    EXPECT_FALSE(ideal::integer_model(zeros));
}

TEST(IdealPrimary, ExamplesAndMends) {
    // For x², x·y the component at the origin is not determined by the ideal: (x², x·y, y²) would
    // serve as well as (x², y). That case therefore pins the choice made, while components without
    // an embedded prime are unique.
    struct Case {
        const char* name;
        Polys gens;
        // (primary, prime) pairs in order.
        std::vector<std::pair<Polys, Polys>> want;
    };
    const GbPoly x1 = var(1, 0);
    const GbPoly x = X(), y = Y();
    std::vector<Case> cases = {
        {"unit", {c(1, 1)}, {}},
        {"x^2 - 1", {x1 * x1 - c(1, 1)}, {{{x1 - c(1, 1)}, {x1 - c(1, 1)}}, {{x1 + c(1, 1)}, {x1 + c(1, 1)}}}},
        {"x^2", {x1 * x1}, {{{x1 * x1}, {x1}}}},
        {"x y", {x * y}, {{{y}, {y}}, {{x}, {x}}}},
        {"x^2, x y", {x * x, x * y}, {{{x}, {x}}, {{x * x, y}, {x, y}}}},
        // Not primary although nothing univariate in x splits.
        {"x, y^2 - 1", {x, y * y - c(2, 1)}, {{{x, y - c(2, 1)}, {x, y - c(2, 1)}}, {{x, y + c(2, 1)}, {x, y + c(2, 1)}}}},
        {"x^2 - 2, y^2 - 2",
         {x * x - c(2, 2), y * y - c(2, 2)},
         {{{x * x - c(2, 2), x - y}, {x * x - c(2, 2), x - y}}, {{x * x - c(2, 2), x + y}, {x * x - c(2, 2), x + y}}}},
        {"(x - y)^2", {(x - y) * (x - y)}, {{{(x - y) * (x - y)}, {x - y}}}},
        {"x^2 - y^2", {x * x - y * y}, {{{x - y}, {x - y}}, {{x + y}, {x + y}}}},
        {"zero ideal", {GbPoly::zero(1)}, {{{}, {}}}},
    };
    for (const auto& k : cases) {
        auto r = ideal::primary_decomposition(k.gens, kLex);
        ASSERT_TRUE(r) << k.name << ": " << r.error().display();
        // Equal sizes, together with the one-time use of each wanted pair below, make the matching
        // one to one in whatever order the components arrive.
        ASSERT_EQ(r->size(), k.want.size()) << k.name;
        std::vector<bool> matched(k.want.size(), false);
        for (const PrimaryComponent& comp : *r) {
            bool found = false;
            for (std::size_t i = 0; i < k.want.size() && !found; ++i)
                if (!matched[i] && same(comp.primary.polys, k.want[i].first) &&
                    same(comp.associated_prime.polys, k.want[i].second))
                    matched[i] = found = true;
            EXPECT_TRUE(found) << k.name;
        }
    }
}

// Components recombine to the ideal, primes are maximal and are the radicals
// of their primaries, on ideals whose components are not visible in any one
// generator.
TEST(IdealPrimary, ComponentsRecombine) {
    const std::size_t n = 3;
    GbPoly x = var(n, 0), y = var(n, 1), z = var(n, 2);
    // In the first ideal y² − 2 splits as (y − x)(y + x) once x² = 2, and z = x·y follows: one
    // component has y = x and z = 2, the other y = −x and z = −2. No generator shows this split by
    // itself.
    std::vector<Polys> ideals = {
        {x * x - c(n, 2), y * y - c(n, 2), z - x * y},
        {(x - y) * (x - y), y * y - c(n, 1), z * z},
        {x * x + y * y - c(n, 1), x - y, z * (z - c(n, 1)) * (z - c(n, 1))},
        {x * x * x - c(n, 1), y * y * y - c(n, 1), z - x - y},
    };
    for (const Polys& I : ideals) {
        auto r = ideal::primary_decomposition(I, kLex);
        ASSERT_TRUE(r) << r.error().display();
        // Has to come before intersect_all, which reads the first component.
        ASSERT_FALSE(r->empty());
        // Recombination alone would also hold for one component equal to the ideal, so the loop
        // below checks that the primes are maximal. An ideal whose radical is maximal is primary,
        // which certifies the components.
        EXPECT_TRUE(same(intersect_all(*r), I));
        for (const PrimaryComponent& comp : *r) {
            EXPECT_TRUE(is_maximal_zero_dim(comp.associated_prime.polys, n));
            auto rad = ideal::radical(comp.primary.polys, kLex);
            ASSERT_TRUE(rad);
            EXPECT_TRUE(same(rad->polys, comp.associated_prime.polys));
        }
    }
}

// The dimension of Q[x]/I, counted on the staircase of a Gröbner basis
// under `order` (the basis of the generators is computed unless given).
std::size_t quotient_dimension(const Polys& gens, std::size_t n, bool basis = false,
                               MonomialOrder order = MonomialOrder::GRevLex) {
    // With basis set, gens must already be a Gröbner basis under this very order, since the
    // leading monomials are read from it directly. The dimension itself does not depend on the
    // order, so counts taken under different orders may be compared.
    Polys g = basis ? gens : buchberger(gens, order);
    std::vector<Monomial> lms;
    for (const GbPoly& p : g) lms.push_back(*p.leading_monomial(order));
    std::set<Monomial> seen{Monomial(n, 0)};
    std::vector<Monomial> todo{Monomial(n, 0)};
    std::size_t count = 0;
    // The cap ends the walk for positive-dimensional ideals. Larger quotients would also read as
    // 2000, so comparing two counts means something only below it.
    while (!todo.empty() && count < 2000) {
        Monomial m = todo.back();
        todo.pop_back();
        if (std::any_of(lms.begin(), lms.end(), [&](const Monomial& l) { return gbtest::divides(l, m); })) continue;
        ++count;
        for (std::size_t j = 0; j < n; ++j) {
            Monomial u = m;
            ++u[j];
            if (seen.insert(u).second) todo.push_back(u);
        }
    }
    return count;
}

// 10·x_i·Σ_{j≠i} x_j² − 11·x_i + 10 for three variables, the first cubed.
Polys noon3_cubed() {
    const std::size_t n = 3;
    Polys out;
    for (std::size_t i = 0; i < n; ++i) {
        GbPoly sq = GbPoly::zero(n);
        for (std::size_t j = 0; j < n; ++j)
            if (j != i) sq = sq + var(n, j) * var(n, j);
        out.push_back(GbPoly::scale(var(n, i) * sq, 10) - GbPoly::scale(var(n, i), 11) + c(n, 10));
    }
    // Cubing leaves the zeros and the radical as they were but makes each simple solution triple.
    out[0] = out[0] * out[0] * out[0];
    return out;
}

// Zero-dimensional benchmark ideals whose decomposition the Gröbner basis
// of each ideal plus a polynomial of the separating form could not reach.
// The components recombine to the ideal by the Chinese remainder theorem:
// each holds the ideal, their primes are maximal and pairwise distinct (so
// the components are pairwise comaximal), and their quotients' dimensions
// add up to that of Q[x]/I, so their intersection is I.
TEST(IdealPrimary, ZeroDimensionalBenchmarks) {
    struct Case {
        const char* name;
        std::size_t n;
        Polys gens;
        std::size_t components;
    };
    auto term = [](mpq_class coef, std::vector<std::uint32_t> e) { return GbPoly::monomial(Monomial(e), coef); };
    auto sum = [](std::initializer_list<GbPoly> ts) {
        // The first term supplies the number of variables, so the list must not be empty.
        GbPoly acc = GbPoly::zero(ts.begin()->n_vars);
        for (const GbPoly& t : ts) acc = acc + t;
        return acc;
    };
    // caprasse in y, z, x, t.
    Polys caprasse = {
        sum({term(1, {2, 1, 0, 0}), term(2, {1, 0, 1, 1}), term(-1, {0, 1, 0, 0}), term(-2, {0, 0, 1, 0})}),
        sum({term(4, {2, 1, 1, 0}), term(-1, {0, 1, 3, 0}), term(2, {3, 0, 0, 1}), term(4, {1, 0, 2, 1}),
             term(-10, {2, 0, 0, 0}), term(4, {0, 1, 1, 0}), term(4, {0, 0, 2, 0}), term(-10, {1, 0, 0, 1}),
             term(2, {0, 0, 0, 0})}),
        sum({term(2, {1, 1, 0, 1}), term(1, {0, 0, 1, 2}), term(-2, {0, 1, 0, 0}), term(-1, {0, 0, 1, 0})}),
        sum({term(-1, {0, 3, 1, 0}), term(4, {1, 2, 0, 1}), term(4, {0, 1, 1, 2}), term(2, {1, 0, 0, 3}),
             term(4, {0, 2, 0, 0}), term(4, {0, 1, 1, 0}), term(-10, {1, 0, 0, 1}), term(-10, {0, 0, 0, 2}),
             term(2, {0, 0, 0, 0})}),
    };
    // Amrhein's system in a, b, c, d, e, f: radical, 64 points in 40
    // orbits over Q.
    auto e6 = [](std::initializer_list<std::uint32_t> at) {
        // The list names variables by index and a repeated index raises the exponent: {0, 0} is
        // a², {2, 4} is c·e and {0} is a.
        std::vector<std::uint32_t> e(6, 0);
        for (auto v : at) ++e[v];
        return e;
    };
    Polys amrhein = {
        sum({term(1, e6({0, 0})), term(1, e6({3, 3})), term(2, e6({2, 4})), term(2, e6({1, 5})), term(1, e6({0}))}),
        sum({term(2, e6({0, 1})), term(2, e6({3, 4})), term(2, e6({2, 5})), term(1, e6({1}))}),
        sum({term(1, e6({1, 1})), term(2, e6({0, 2})), term(1, e6({4, 4})), term(2, e6({3, 5})), term(1, e6({2}))}),
        sum({term(2, e6({1, 2})), term(2, e6({0, 3})), term(2, e6({4, 5})), term(1, e6({3}))}),
        sum({term(1, e6({2, 2})), term(2, e6({1, 3})), term(2, e6({0, 4})), term(1, e6({5, 5})), term(1, e6({4}))}),
        sum({term(2, e6({2, 3})), term(2, e6({1, 4})), term(2, e6({0, 5})), term(1, e6({5}))}),
    };
    const std::size_t n3 = 3;
    GbPoly x = var(n3, 0), y = var(n3, 1), z = var(n3, 2);
    std::vector<Case> cases = {
        {"caprasse", 4, caprasse, 16},
        {"amrhein", 6, amrhein, 40},
        // Embedded multiplicity at points that x alone does not separate.
        {"(x^2 - 2)^2, (y^2 - 2)(y - x), z^2 - x y",
         n3,
         {(x * x - c(n3, 2)) * (x * x - c(n3, 2)), (y * y - c(n3, 2)) * (y - x), z * z - x * y},
         0},
        // noon-3 with its first equation cubed: 63 solutions at 21 points,
        // whose radical the basis of the ideal plus the square-free parts
        // of the variables' minimal polynomials did not reach.
        {"noon-3, one cubed", n3, noon3_cubed(), 5},
    };
    for (const auto& k : cases) {
        auto r = ideal::primary_decomposition(k.gens, kLex);
        ASSERT_TRUE(r) << k.name << ": " << r.error().display();
        // A count of 0 in the table means that the number of components is not checked, as in the
        // third case.
        if (k.components > 0) EXPECT_EQ(r->size(), k.components) << k.name;
        const Polys I = buchberger(k.gens, MonomialOrder::GRevLex);
        std::size_t total = 0;
        for (std::size_t i = 0; i < r->size(); ++i) {
            const PrimaryComponent& comp = (*r)[i];
            EXPECT_EQ(comp.primary.order, kLex);
            EXPECT_TRUE(ideal::ideal_contained(I, comp.primary.polys, kLex)) << k.name;
            EXPECT_TRUE(is_maximal_zero_dim(comp.associated_prime.polys, k.n)) << k.name;
            auto rad = ideal::radical(comp.primary.polys, kLex);
            ASSERT_TRUE(rad);
            EXPECT_TRUE(same(rad->polys, comp.associated_prime.polys)) << k.name;
            // Comparing with the earlier components covers every pair once. Distinct maximal
            // ideals are comaximal, which the sum of dimensions relies on.
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(same(comp.associated_prime.polys, (*r)[j].associated_prime.polys)) << k.name;
            // The primary's polynomials are used as a lex basis without recomputing it, in line
            // with the order checked above.
            total += quotient_dimension(comp.primary.polys, k.n, true, kLex);
        }
        // In the third case the generators have degrees 4 in x, 3 in y and 2 in z when the
        // variables are eliminated in the order z, y, x, so the quotient has dimension 4·3·2 = 24
        // and the components must add up to that.
        EXPECT_EQ(total, quotient_dimension(k.gens, k.n)) << k.name;
        // The radical lies in every prime and its quotient has the primes'
        // dimensions in all: it is their intersection.
        auto rad = ideal::radical(k.gens, kLex);
        ASSERT_TRUE(rad) << k.name;
        std::size_t points = 0;
        for (const PrimaryComponent& comp : *r) {
            EXPECT_TRUE(ideal::ideal_contained(rad->polys, comp.associated_prime.polys, kLex)) << k.name;
            // The quotient by a prime has as many dimensions as the prime has points over the
            // algebraic closure, so the sum counts distinct points, without multiplicity. For
            // noon-3 with one equation cubed it is 21, not 63.
            points += quotient_dimension(comp.associated_prime.polys, k.n, true, kLex);
        }
        EXPECT_EQ(points, quotient_dimension(rad->polys, k.n, true, kLex)) << k.name;
        // From the reduced lex basis of the ideal: the same components and
        // the same radical.
        auto lex = poly::groebner::GroebnerBasis::compute(k.gens, kLex);
        ASSERT_TRUE(lex) << k.name;
        auto from_lex = ideal::primary_decomposition(lex->polys, kLex);
        ASSERT_TRUE(from_lex) << k.name << ": " << from_lex.error().display();
        ASSERT_EQ(from_lex->size(), r->size()) << k.name;
        // A zero-dimensional ideal has no embedded primes, so its primary components are unique
        // and starting from other generators must reproduce them exactly, up to order.
        std::vector<bool> matched(r->size(), false);
        for (const PrimaryComponent& comp : *from_lex) {
            bool found = false;
            for (std::size_t i = 0; i < r->size() && !found; ++i)
                if (!matched[i] && same(comp.primary.polys, (*r)[i].primary.polys) &&
                    same(comp.associated_prime.polys, (*r)[i].associated_prime.polys))
                    matched[i] = found = true;
            EXPECT_TRUE(found) << k.name;
        }
        auto rad_lex = ideal::radical(lex->polys, kLex);
        ASSERT_TRUE(rad_lex) << k.name;
        EXPECT_TRUE(same(rad_lex->polys, rad->polys)) << k.name;
    }
}

TEST(IdealPrimary, PositiveDimensional) {
    const std::size_t n = 3;
    GbPoly x = var(n, 0), y = var(n, 1), z = var(n, 2);
    // The twisted cubic is prime: y and z are polynomials in x on it.
    Polys cubic = {y - x * x, z - x * x * x};
    auto r = ideal::primary_decomposition(cubic, kLex);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_TRUE(same((*r)[0].associated_prime.polys, cubic));
    // The plane z = 0 with an embedded point at the origin.
    Polys mixed = {x * z, y * z, z * z};
    r = ideal::primary_decomposition(mixed, kLex);
    ASSERT_TRUE(r) << r.error().display();
    // The component at the origin is not unique, (x, y, z)² being one possible choice beside (z),
    // so only the intersection is compared and not the components.
    EXPECT_TRUE(same(intersect_all(*r), mixed));
    // Two circles in different planes: prime, but nothing here can show it.
    auto inc = ideal::primary_decomposition({x * x + y * y - c(n, 1), y * y + z * z - c(n, 1)}, kLex);
    // The expected outcome is an error: a component that cannot be certified is not handed out as
    // primary.
    ASSERT_FALSE(inc);
    EXPECT_EQ(inc.error().display(), "primary decomposition incomplete: a component could not be certified primary");
}

TEST(IdealPrimary, GradedOrdersAndErrors) {
    const GbPoly x = X(), y = Y();
    auto r = ideal::primary_decomposition({x, y * y - c(2, 1)}, MonomialOrder::GRevLex);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 2u);
    // The components must carry the order asked for, not the lex order that the other tests use.
    for (const auto& comp : *r) EXPECT_EQ(comp.primary.order, MonomialOrder::GRevLex);
    // intersect_all works in lex, so the GRevLex polynomials enter it merely as generators of
    // their ideals.
    EXPECT_TRUE(same(intersect_all(*r), {x, y * y - c(2, 1)}));
    EXPECT_EQ(ideal::primary_decomposition({}, kLex).error(), IdealError::empty_generators());
    EXPECT_EQ(ideal::primary_decomposition({x, var(1, 0)}, kLex).error(), IdealError::inconsistent_n_vars());
}

TEST(IdealPrimes, ZeroDimensional) {
    const std::size_t n = 2;
    GbPoly x = var(n, 0), y = var(n, 1);
    Polys I = buchberger({x * x - c(n, 1), (x - c(n, 1)) * (y - c(n, 1)), y * y - c(n, 1)}, kLex);
    auto ps = ideal::zero_dimensional_primes(I, kLex);
    ASSERT_TRUE(ps);
    ASSERT_EQ(ps->size(), 3u);
    Polys acc = (*ps)[0].polys;
    for (const auto& p : *ps) {
        EXPECT_TRUE(is_maximal_zero_dim(p.polys, n));
        acc = ideal::ideal_intersection(acc, p.polys, kLex)->polys;
    }
    EXPECT_TRUE(same(acc, I));
}

// Pins the numeric index of the three error kinds, so that inserting another kind before them
// shows up here. The bound passed to the last one is the 1024 that the refusal message for large
// quotients names.
TEST(IdealErrors, AppendedDisplays) {
    EXPECT_EQ(IdealError::not_supported().index(), 5);
    EXPECT_EQ(IdealError::incomplete().index(), 6);
    EXPECT_EQ(IdealError::quotient_too_large(1024).index(), 7);
}
