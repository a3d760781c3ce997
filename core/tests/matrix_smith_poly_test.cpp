/*
 * Tests Smith and Hermite forms of polynomial matrices over Q[x], and the rational canonical form
 * of rational matrices held as pool expressions. The polynomial tests multiply the returned
 * transforms back together and require their determinants to be non-zero constants. The canonical
 * form tests turn expressions into plain grids of rationals, then check M·P = P·C and read the
 * invariant polynomials off the companion blocks of C. The small determinant and product helpers
 * for the grids are written here, so those checks do not rely on the matrix code being tested.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kernel/pool.hpp"
#include "matrix/elimination.hpp"
#include "matrix/matrix.hpp"
#include "matrix/smith_poly.hpp"
#include "qpoly_test_util.hpp"

using namespace quenlith;
using kernel::ExprId;
using kernel::ExprPool;
using matrix::LinearAlgebraError;
using matrix::Matrix;
using matrix::PolyMatrix;
using matrix::PolyRows;

namespace {

using Q = poly::QPoly;

using qpoly_test::P;

// Coefficients run from the lowest degree, so {0, 1} is the polynomial x.
const Q X = poly::QPoly{0, 1};
Q c(int k) { return poly::qpoly_constant(k); }

PolyMatrix pm(PolyRows r) { return *PolyMatrix::from_rows(std::move(r)); }

PolyMatrix mul(const PolyMatrix& a, const PolyMatrix& b) { return *PolyMatrix::mul(a, b); }

// Determinant over Q[x] by expansion along the first row; the matrices here
// are small.
Q det(const PolyMatrix& a) {
    const std::size_t n = a.rows;
    if (n == 0) return poly::qpoly_one();
    if (n == 1) return a.at(0, 0);
    // A default polynomial is empty, which stands for zero, so the sum starts there.
    Q d;
    for (std::size_t j = 0; j < n; ++j) {
        PolyRows minor;
        for (std::size_t i = 1; i < n; ++i) {
            minor.emplace_back();
            for (std::size_t k = 0; k < n; ++k)
                if (k != j) minor.back().push_back(a.at(i, k));
        }
        Q t = poly::qpoly_mul(a.at(0, j), det(pm(std::move(minor))));
        d = j % 2 == 0 ? poly::qpoly_add(d, t) : poly::qpoly_sub(d, t);
    }
    return d;
}

// The invertible elements of Q[x] are the non-zero constants, so a transform has an inverse over
// Q[x] exactly when its determinant has degree 0.
bool is_unit(const Q& p) { return poly::qpoly_degree(p) == 0; }

// U·A·V = S, S diagonal with monic entries each dividing the next and zeros
// last, U and V invertible over Q[x].
void expect_smith(const PolyMatrix& a, const PolyMatrix& s, const PolyMatrix& u, const PolyMatrix& v) {
    // The shapes are asserted first because the loops below index s by its own dimensions. A
    // failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(s.rows, a.rows);
    ASSERT_EQ(s.cols, a.cols);
    EXPECT_EQ(mul(mul(u, a), v), s);
    EXPECT_TRUE(is_unit(det(u)));
    EXPECT_TRUE(is_unit(det(v)));
    const std::size_t k = std::min(s.rows, s.cols);
    for (std::size_t i = 0; i < s.rows; ++i)
        for (std::size_t j = 0; j < s.cols; ++j)
            if (i != j) EXPECT_TRUE(s.at(i, j).empty());
    for (std::size_t i = 0; i < k; ++i) {
        // After the first zero on the diagonal every later entry must be zero too, so the monic
        // and divisibility checks stop here.
        if (s.at(i, i).empty()) {
            for (std::size_t j = i; j < k; ++j) EXPECT_TRUE(s.at(j, j).empty());
            break;
        }
        EXPECT_EQ(poly::qpoly_lc(s.at(i, i)), 1);
        // A zero successor is divisible by anything and is skipped; the divisor s(i, i) is known
        // to be non-zero at this point.
        if (i + 1 < k && !s.at(i + 1, i + 1).empty())
            EXPECT_TRUE(poly::qpoly_divrem(s.at(i + 1, i + 1), s.at(i, i)).second.empty());
    }
}

Q random_poly(std::mt19937_64& rng, int max_deg) {
    std::uniform_int_distribution<int> deg(-1, max_deg), num(-5, 5), den(1, 3);
    std::vector<mpq_class> v;
    // The degree is drawn once in the loop header. A draw of −1 leaves the vector empty, and trim
    // removes leading zeros that come from drawing 0 for the top coefficient.
    for (int i = 0, d = deg(rng); i <= d; ++i) {
        mpq_class q(num(rng), den(rng));
        q.canonicalize();
        v.push_back(q);
    }
    return poly::qpoly_trim(std::move(v));
}

// 1 to 4 rows and columns of entries of degree at most 2.
PolyRows random_rows(std::mt19937_64& rng) {
    const std::size_t m = 1 + rng() % 4, n = 1 + rng() % 4;
    PolyRows r(m, std::vector<Q>(n));
    for (auto& row : r)
        for (auto& e : row) e = random_poly(rng, 2);
    return r;
}

}  // namespace

TEST(MatrixPolyMatrix, ShapesAndErrors) {
    auto bad = PolyMatrix::from_rows({{poly::qpoly_one(), X}, {poly::qpoly_one()}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), matrix::MatrixShapeError::dimension_mismatch(1, 2, 1));
    EXPECT_EQ(bad.error().display(), "row 1 has 1 columns, expected 2");
    auto empty = PolyMatrix::from_rows({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->rows, 0u);
    EXPECT_EQ(empty->cols, 0u);
    // A 2×3 matrix times a 2×2 one: the left has 3 columns and the right 2 rows, which are the two
    // numbers in the message.
    const PolyMatrix a = pm({{c(1), X, c(2)}, {X, c(0), c(1)}});
    const PolyMatrix b = pm({{c(1), X}, {X, c(1)}});
    auto r = PolyMatrix::mul(a, b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "cannot multiply 3-wide matrix by matrix with 2 rows");
    const PolyMatrix t = PolyMatrix::transpose(a);
    EXPECT_EQ(t.rows, 3u);
    EXPECT_EQ(t.at(1, 0), X);
    EXPECT_EQ(PolyMatrix::transpose(t), a);
}

TEST(MatrixSmithQx, ExamplesTable) {
    struct Case {
        PolyRows a;
        std::vector<Q> d;
    };
    const Q xm1 = P({"-1", "1"});
    // Over Q[x], x and x − 1 are coprime, so diag(x, x − 1) becomes 1 and x² − x. Two equal
    // entries x − 1 already divide each other and stay. A zero ahead of x moves behind it, and the
    // column x, x² reduces to the gcd x.
    const std::vector<Case> cases = {
        {{{P({"2", "2"})}}, {P({"1", "1"})}},
        {{{X, {}}, {{}, xm1}}, {c(1), P({"0", "-1", "1"})}},
        {{{xm1, {}}, {{}, xm1}}, {xm1, xm1}},
        {{{{}, {}}, {{}, X}}, {X, {}}},
        {{{X}, {poly::qpoly_mul(X, X)}}, {X}},
    };
    for (const auto& cs : cases) {
        const PolyMatrix a = pm(cs.a);
        auto [s, u, v] = matrix::smith_decomposition_qx(a);
        for (std::size_t i = 0; i < cs.d.size(); ++i) EXPECT_EQ(s.at(i, i), cs.d[i]);
        expect_smith(a, s, u, v);
    }
    // The fix-up of diag(x, x − 1) and the moved zero pivot, transforms included.
    auto [s1, u1, v1] = matrix::smith_decomposition_qx(pm({{X, {}}, {{}, xm1}}));
    // Multiplying out: U·A is {{x, x − 1}, {x² − x, x² − x}}, and times V this is diag(1, x² − x).
    // Both transforms have determinant 1.
    EXPECT_EQ(u1, pm({{c(1), c(1)}, {xm1, X}}));
    EXPECT_EQ(v1, pm({{c(1), P({"1", "-1"})}, {c(-1), X}}));
    auto [s2, u2, v2] = matrix::smith_decomposition_qx(pm({{{}, {}}, {{}, X}}));
    // Swapping both rows and columns moves x to the top left, so U and V are the same permutation.
    EXPECT_EQ(u2, pm({{{}, c(1)}, {c(1), {}}}));
    EXPECT_EQ(v2, u2);
    auto [s3, u3, v3] = matrix::smith_decomposition_qx(pm({{P({"2", "2"})}}));
    // The factor 1/2 that makes 2x + 2 monic goes into the row transform, and V stays the
    // identity.
    EXPECT_EQ(u3, pm({{P({"1/2"})}}));
    EXPECT_EQ(v3, pm({{c(1)}}));
}

TEST(MatrixSmithQx, EmptyShapes) {
    PolyMatrix a;
    // With rows but no columns there is nothing to eliminate: U is the 3×3 identity and V is 0×0.
    // The second case mirrors this with columns only.
    a.rows = 3;
    auto [s, u, v] = matrix::smith_decomposition_qx(a);
    EXPECT_EQ(s.rows, 3u);
    EXPECT_EQ(s.cols, 0u);
    EXPECT_EQ(u, pm(matrix::identity_rows(3)));
    EXPECT_EQ(v.rows, 0u);
    PolyMatrix b;
    b.cols = 2;
    auto [s2, u2, v2] = matrix::smith_decomposition_qx(b);
    EXPECT_EQ(s2.cols, 2u);
    EXPECT_EQ(u2.rows, 0u);
    EXPECT_EQ(v2, pm(matrix::identity_rows(2)));
}

// Random rectangular and square matrices, some of low rank; for square ones
// the product of the diagonal is det A made monic.
TEST(MatrixSmithQx, RandomMatrices) {
    std::mt19937_64 rng(77);
    for (int it = 0; it < 40; ++it) {
        PolyRows r = random_rows(rng);
        const std::size_t m = r.size(), n = r[0].size();
        // Copying the first row onto the last makes the matrix singular when it is square, which
        // leads to a zero on the diagonal.
        if (it % 3 == 0 && m > 1) r[m - 1] = r[0];
        const PolyMatrix a = pm(r);
        auto [s, u, v] = matrix::smith_decomposition_qx(a);
        expect_smith(a, s, u, v);
        if (m == n) {
            Q prod = poly::qpoly_one();
            for (std::size_t i = 0; i < n; ++i) prod = poly::qpoly_mul(prod, s.at(i, i));
            const Q d = det(a);
            // det S = det U · det A · det V, and the outer factors are constants, so the monic
            // product can differ from det A only by a constant. Dividing by the leading
            // coefficient removes it, as 2x + 2 becomes x + 1. A zero determinant has no leading
            // coefficient to divide by and is compared as it is.
            EXPECT_EQ(prod, d.empty() ? d : poly::qpoly_divrem(d, poly::qpoly_constant(poly::qpoly_lc(d))).first);
        }
    }
}

TEST(MatrixHermiteQx, ExamplesTable) {
    struct Case {
        PolyRows a, h, t;
    };
    const Q x2 = poly::qpoly_mul(X, X);
    // The pivot of a single row ends in the last column: (x, x²) times {{x, 1}, {−1, 0}} is (x² −
    // x², x) = (0, x). The first case shows that the pivot is made positive but not monic, since
    // −2x becomes 2x.
    const std::vector<Case> cases = {
        {{{P({"0", "-2"})}}, {{P({"0", "2"})}}, {{c(-1)}}},
        {{{X, x2}}, {{{}, X}}, {{X, c(1)}, {c(-1), {}}}},
        {{{x2, X}}, {{{}, X}}, {{c(1), {}}, {poly::qpoly_scale(X, mpq_class(-1)), c(1)}}},
        {{{X, {}}}, {{{}, X}}, {{{}, c(1)}, {c(-1), {}}}},
    };
    for (const auto& cs : cases) {
        auto [h, t] = matrix::column_hermite_form_qx(pm(cs.a));
        EXPECT_EQ(h, pm(cs.h));
        EXPECT_EQ(t, pm(cs.t));
    }
    PolyMatrix e;
    e.cols = 2;
    auto [h0, t0] = matrix::column_hermite_form_qx(e);
    EXPECT_EQ(h0.rows, 0u);
    EXPECT_EQ(h0.cols, 2u);
    EXPECT_EQ(t0, pm(matrix::identity_rows(2)));
}

// H = A·T (and H′ = T′·M for the row form) with T invertible, zeros left of
// every pivot, entries right of it of lower degree and a positive pivot.
TEST(MatrixHermiteQx, RandomMatrices) {
    std::mt19937_64 rng(91);
    for (int it = 0; it < 40; ++it) {
        PolyRows r = random_rows(rng);
        const std::size_t m = r.size(), n = r[0].size();
        // A zero first row puts a row without a pivot into the form.
        if (it % 4 == 0) r[0] = std::vector<Q>(n);
        const PolyMatrix a = pm(r);
        auto [h, t] = matrix::column_hermite_form_qx(a);
        EXPECT_EQ(mul(a, t), h);
        EXPECT_TRUE(is_unit(det(t)));
        std::size_t k = n;
        // Walks the rows from the bottom up, with k the number of columns still free for pivots.
        // The test row-- > 0 compares before it decrements, so the body sees m − 1 down to 0
        // without wrapping.
        for (std::size_t row = m; row-- > 0 && k > 0;) {
            const std::size_t p = k - 1;
            for (std::size_t c0 = 0; c0 < p; ++c0) EXPECT_TRUE(h.at(row, c0).empty());
            // A row with no pivot uses up no column, so k stays and the row above is checked
            // against the same column p.
            if (h.at(row, p).empty()) continue;
            EXPECT_GT(poly::qpoly_lc(h.at(row, p)), 0);
            // Entries right of the pivot must be reduced modulo it, hence of strictly lower
            // degree.
            for (std::size_t c1 = p + 1; c1 < n; ++c1)
                EXPECT_LT(poly::qpoly_degree(h.at(row, c1)), poly::qpoly_degree(h.at(row, p)));
            --k;
        }
        // For the row form the transform multiplies from the left, so the factors are in the
        // opposite order.
        auto [h2, t2] = matrix::row_hermite_form_qx(a);
        EXPECT_EQ(mul(t2, a), h2);
        EXPECT_TRUE(is_unit(det(t2)));
    }
}

namespace {

// Each string is reduced first, then stored in the pool as an exact big rational. The matrix holds
// only ids, so it has to be read back through the same pool.
Matrix rat_matrix(const ExprPool& pool, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::vector<ExprId>> ids;
    for (const auto& r : rows) {
        ids.emplace_back();
        for (const auto& s : r) {
            mpq_class q(s);
            q.canonicalize();
            ids.back().push_back(pool.rational_big(q.get_num(), q.get_den()));
        }
    }
    return *Matrix::from_rows(ids);
}

using Grid = std::vector<std::vector<mpq_class>>;

// Reads each entry as an exact number, so later comparisons are by value and not by how the
// expression is written. Every entry must have a rational value, because the result is
// dereferenced without a test.
Grid values(const ExprPool& pool, const Matrix& m) {
    Grid g(m.rows, std::vector<mpq_class>(m.cols));
    for (std::size_t i = 0; i < m.rows; ++i)
        for (std::size_t j = 0; j < m.cols; ++j) g[i][j] = *matrix::rational_value(pool, m.at(i, j));
    return g;
}

Grid gmul(const Grid& a, const Grid& b) {
    // The width comes from the first row of b, and an empty b gives zero columns. New rationals
    // start at 0, so the loop can add straight into them.
    Grid r(a.size(), std::vector<mpq_class>(b.empty() ? 0 : b[0].size()));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < r[i].size(); ++j)
            for (std::size_t t = 0; t < b.size(); ++t) r[i][j] += a[i][t] * b[t][j];
    return r;
}

// Gaussian elimination on a private copy, multiplying the pivots together. Exact rationals mean no
// rounding, so a pivot is zero only when it truly is. An empty grid gives 1.
mpq_class gdet(Grid a) {
    const std::size_t n = a.size();
    mpq_class d = 1;
    for (std::size_t c0 = 0; c0 < n; ++c0) {
        std::size_t p = c0;
        while (p < n && a[p][c0] == 0) ++p;
        if (p == n) return 0;
        if (p != c0) {
            std::swap(a[p], a[c0]);
            // Exchanging two rows negates the determinant.
            d = -d;
        }
        d *= a[c0][c0];
        for (std::size_t i = c0 + 1; i < n; ++i) {
            const mpq_class f = a[i][c0] / a[c0][c0];
            for (std::size_t j = c0; j < n; ++j) a[i][j] -= f * a[c0][j];
        }
    }
    return d;
}

// P invertible and M·P = P·C exactly; C block diagonal of companion blocks
// whose polynomials each divide the next and multiply to det(xI − M),
// compared at a few points.
void expect_frobenius(const ExprPool& pool, const Matrix& m, const Matrix& p, const Matrix& c) {
    const Grid M = values(pool, m), Pg = values(pool, p), C = values(pool, c);
    EXPECT_NE(gdet(Pg), 0);
    EXPECT_EQ(gmul(M, Pg), gmul(Pg, C));
    const std::size_t n = M.size();
    std::vector<Q> polys;
    // A block runs on while the entry just below the diagonal is 1, and the first other value
    // starts a new one. For {{1, 0, 0}, {0, 0, −2}, {0, 1, 3}} the blocks are row 0 alone and rows
    // 1 to 2.
    for (std::size_t s = 0; s < n;) {
        std::size_t e = s + 1;
        while (e < n && C[e][e - 1] == 1) ++e;
        std::vector<mpq_class> f;
        // The last column of a companion block holds the negated lower coefficients, and the
        // leading 1 is implied. The column −2, 3 therefore stands for x² − 3x + 2.
        for (std::size_t i = s; i < e; ++i) f.push_back(-C[i][e - 1]);
        f.push_back(1);
        // Apart from its last column, a block may hold only ones directly below the diagonal and
        // zeros elsewhere.
        for (std::size_t i = s; i < e; ++i)
            for (std::size_t j = s; j + 1 < e; ++j) EXPECT_EQ(C[i][j], i == j + 1 ? 1 : 0);
        polys.push_back(poly::qpoly_trim(f));
        s = e;
    }
    // Each polynomial ends in a leading 1, so the division below never has a zero divisor.
    for (std::size_t i = 0; i + 1 < polys.size(); ++i)
        EXPECT_TRUE(poly::qpoly_divrem(polys[i + 1], polys[i]).second.empty());
    for (int t = -2; t <= 2; ++t) {
        Grid a(n, std::vector<mpq_class>(n));
        // Builds tI − M, whose determinant is the characteristic polynomial at t.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) a[i][j] = (i == j ? mpq_class(t) : mpq_class(0)) - M[i][j];
        mpq_class prod = 1;
        for (const Q& f : polys) {
            mpq_class v = 0;
            // Horner evaluation of one block polynomial at t; the product over the blocks must
            // match the determinant.
            for (std::size_t i = f.size(); i > 0; --i) v = v * t + f[i - 1];
            prod *= v;
        }
        EXPECT_EQ(prod, gdet(a));
    }
}

}  // namespace

TEST(MatrixRationalCanonicalForm, ExamplesTable) {
    struct Case {
        std::vector<std::vector<std::string>> m;
        // When empty, the form is checked only through the properties in expect_frobenius.
        std::vector<std::vector<std::string>> c;
        std::vector<std::vector<std::string>> p;  // empty: only checked through M·P = P·C
    };
    // For diag(2, 3) the single block comes from (x − 2)(x − 3) = x² − 5x + 6, giving the last
    // column −6, 5. The first column of P is (1, 1) and the second is M times it, (2, 3). The 2×2
    // zero matrix instead splits into two blocks of size 1, with P the identity.
    const std::vector<Case> cases = {
        {{{"5"}}, {{"5"}}, {{"1"}}},
        {{{"2", "0"}, {"0", "3"}}, {{"0", "-6"}, {"1", "5"}}, {{"1", "2"}, {"1", "3"}}},
        {{{"0", "0"}, {"0", "0"}}, {{"0", "0"}, {"0", "0"}}, {{"1", "0"}, {"0", "1"}}},
        {{{"0", "1"}, {"0", "0"}}, {{"0", "0"}, {"1", "0"}}, {{"0", "1"}, {"1", "0"}}},
        {{{"1", "0", "0"}, {"-1", "2", "0"}, {"0", "0", "1"}},
         {{"1", "0", "0"}, {"0", "0", "-2"}, {"0", "1", "3"}},
         {}},
        {{{"1/2", "1", "0"}, {"0", "1/2", "0"}, {"3", "-1", "2/3"}}, {}, {}},
        {{{"2", "1", "0", "0"}, {"0", "2", "0", "0"}, {"0", "0", "2", "0"}, {"0", "0", "0", "3"}}, {}, {}},
        {{{"1", "0", "0"}, {"0", "2", "0"}, {"0", "0", "3"}}, {{"0", "0", "6"}, {"1", "0", "-11"}, {"0", "1", "6"}}, {}},
        {{{"0", "1", "0"}, {"0", "0", "0"}, {"0", "0", "0"}}, {{"0", "0", "0"}, {"0", "0", "0"}, {"0", "1", "0"}}, {}},
    };
    for (const auto& cs : cases) {
        ExprPool pool;
        const Matrix m = rat_matrix(pool, cs.m);
        auto r = Matrix::rational_canonical_form(m, pool);
        ASSERT_TRUE(r) << r.error().display();
        // The transform comes first in the pair and the canonical form second.
        const auto& [p, c] = *r;
        if (!cs.c.empty()) EXPECT_EQ(values(pool, c), values(pool, rat_matrix(pool, cs.c)));
        if (!cs.p.empty()) EXPECT_EQ(values(pool, p), values(pool, rat_matrix(pool, cs.p)));
        expect_frobenius(pool, m, p, c);
    }
}

TEST(MatrixRationalCanonicalForm, EntriesAndErrors) {
    ExprPool pool;
    // 1/2 + 1/3 given as an unsimplified sum, and a product of numbers.
    const ExprId sum = pool.add({pool.rational(1, 2), pool.rational(1, 3)});
    const ExprId prod = pool.mul({pool.integer(2), pool.rational(3, 4)});
    const Matrix m = *Matrix::from_rows({{sum, prod}, {pool.integer(0), sum}});
    auto r = Matrix::rational_canonical_form(m, pool);
    ASSERT_TRUE(r);
    // Compares against 5/6 and 3/2 written out by hand, so the sum and the product must have been
    // reduced to the right numbers.
    expect_frobenius(pool, rat_matrix(pool, {{"5/6", "3/2"}, {"0", "5/6"}}), r->first, r->second);

    EXPECT_EQ(Matrix::rational_canonical_form(rat_matrix(pool, {{"1", "2", "3"}, {"4", "5", "6"}}), pool).error(),
              LinearAlgebraError::not_square());
    const ExprId a = pool.symbol("a", kernel::Domain::Real);
    EXPECT_EQ(Matrix::rational_canonical_form(*Matrix::from_rows({{a}}), pool).error(),
              LinearAlgebraError::entry_not_rational());
    // A floating-point zero is refused even though its value is a rational number; entries must be
    // exact.
    EXPECT_EQ(Matrix::rational_canonical_form(*Matrix::from_rows({{pool.float_(0.0, 53)}}), pool).error(),
              LinearAlgebraError::entry_not_rational());
    // The 0×0 matrix is square but still rejected, with an error of its own.
    EXPECT_EQ(Matrix::rational_canonical_form(Matrix{}, pool).error(), LinearAlgebraError::non_rational_entries());
    // A tridiagonal 12×12 matrix, exactly the largest order allowed, with small entries from −2 to
    // 2.
    std::vector<std::vector<std::string>> band(12, std::vector<std::string>(12, "0"));
    // Row 0 starts at column 0 because i − 1 would wrap around. The cast to int comes before
    // subtracting 2 for the same reason: a remainder of 0 has to give −2.
    for (std::size_t i = 0; i < 12; ++i)
        for (std::size_t j = i == 0 ? 0 : i - 1; j < 12 && j <= i + 1; ++j) band[i][j] = std::to_string(static_cast<int>((3 * i + j) % 5) - 2);
    const Matrix largest = rat_matrix(pool, band);
    auto lr = Matrix::rational_canonical_form(largest, pool);
    ASSERT_TRUE(lr);
    expect_frobenius(pool, largest, lr->first, lr->second);
    // One more than the limit, so 13. The zero entries are small, which leaves the order as the
    // only ground for refusal.
    const std::size_t big = matrix::kMaxCanonicalFormDim + 1;
    auto e = Matrix::rational_canonical_form(Matrix::zeros(big, big, pool), pool);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), LinearAlgebraError::canonical_form_too_large(big));
    EXPECT_EQ(e.error().display(),
              "rational canonical form of a 13\u00d713 matrix: the order is limited to 12 and the entries to 32-bit "
              "numerators and denominators");
    // 2^32 needs 33 bits and is rejected even in a 1×1 matrix; the error carries the order 1. The
    // largest 32-bit value, 2^32 − 1, must still pass.
    const ExprId wide = pool.integer_big(mpz_class(1) << 32);
    EXPECT_EQ(Matrix::rational_canonical_form(*Matrix::from_rows({{wide}}), pool).error(),
              LinearAlgebraError::canonical_form_too_large(1));
    EXPECT_TRUE(Matrix::rational_canonical_form(*Matrix::from_rows({{pool.integer_big((mpz_class(1) << 32) - 1)}}),
                                                pool));
}

// Matrices with repeated eigenvalues and several invariant factors, built
// as S·B·S⁻¹ from block-diagonal B with small unimodular S.
TEST(MatrixRationalCanonicalForm, RandomSimilarMatrices) {
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int> small(-2, 2);
    for (int it = 0; it < 40; ++it) {
        const std::size_t n = 2 + rng() % 5;
        Grid b(n, std::vector<mpq_class>(n));
        for (std::size_t i = 0; i < n; ++i) {
            // Only five diagonal values are possible, so eigenvalues often repeat, and a 1 above
            // the diagonal couples neighbouring positions at random.
            b[i][i] = small(rng);
            if (i + 1 < n && rng() % 2) b[i][i + 1] = 1;
        }
        Grid s(n, std::vector<mpq_class>(n)), si(n, std::vector<mpq_class>(n));
        // Both start as the identity, and each step below keeps s·si equal to the identity.
        for (std::size_t i = 0; i < n; ++i) s[i][i] = si[i][i] = 1;
        for (int k = 0; k < 3; ++k) {
            const std::size_t i = rng() % n, j = rng() % n;
            const int f = small(rng);
            // Adding a row to itself would scale it by 1 + f, and the paired column step would no
            // longer be the inverse.
            if (i == j) continue;
            // Adding f times row j to row i of s is undone by subtracting f times column i from
            // column j of si. With n = 2, i = 0, j = 1 and f = 2, s becomes {{1, 2}, {0, 1}} and
            // si {{1, −2}, {0, 1}}.
            for (std::size_t t = 0; t < n; ++t) s[i][t] += f * s[j][t];
            for (std::size_t t = 0; t < n; ++t) si[t][j] -= f * si[t][i];
        }
        const Grid mg = gmul(gmul(s, b), si);
        ExprPool pool;
        std::vector<std::vector<std::string>> rows;
        for (const auto& r : mg) {
            rows.emplace_back();
            // The numbers go back through their string form so that rat_matrix can build the pool
            // entries.
            for (const auto& q : r) rows.back().push_back(q.get_str());
        }
        const Matrix m = rat_matrix(pool, rows);
        auto r = Matrix::rational_canonical_form(m, pool);
        ASSERT_TRUE(r) << r.error().display();
        expect_frobenius(pool, m, r->first, r->second);
    }
}
