/*
 * Tests the Smith and Hermite normal forms of integer matrices by checking the algebraic
 * identities the results must satisfy and by comparing them with FLINT. Matrices start as 64-bit
 * rows, pass through the routine under test, and come back with their transforms, which are
 * multiplied out and checked for determinant ±1. FLINT gets its own copy of the same input, so its
 * answer does not depend on the code under test. Fixed tables pin small results, seeded generators
 * supply wider input, and limit tests cover dimension and bit size.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/panic.hpp"
#include "flint/mat.hpp"
#include "matrix/normal_form.hpp"
#include "matrix/smith.hpp"

using namespace quenlith;
using matrix::IntMatrix;
using matrix::MatrixShapeError;

namespace {

using I64Rows = std::vector<std::vector<std::int64_t>>;

IntMatrix im(const I64Rows& r) { return *IntMatrix::from_i64_rows(r); }

IntMatrix mul(const IntMatrix& a, const IntMatrix& b) { return *IntMatrix::mul(a, b); }

// Fraction-free elimination, for the determinants of the transforms.
mpz_class det(IntMatrix a) {
    const std::size_t n = a.rows;
    auto e = [&](std::size_t i, std::size_t j) -> mpz_class& { return a.data[i * n + j]; };
    mpz_class prev = 1;
    int sign = 1;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t p = k;
        while (p < n && e(p, k) == 0) ++p;
        // A column with no non-zero entry at or below the diagonal means the matrix is singular.
        if (p == n) return 0;
        if (p != k) {
            // Whole rows are swapped, and each swap flips the sign of the determinant.
            for (std::size_t j = 0; j < n; ++j) std::swap(e(p, j), e(k, j));
            sign = -sign;
        }
        for (std::size_t i = k + 1; i < n; ++i) {
            for (std::size_t j = k + 1; j < n; ++j) {
                mpz_class t = e(i, j) * e(k, k) - e(i, k) * e(k, j);
                mpz_divexact(e(i, j).get_mpz_t(), t.get_mpz_t(), prev.get_mpz_t());
            }
            e(i, k) = 0;
        }
        prev = e(k, k);
    }
    // The empty matrix has determinant 1; without this case n − 1 would wrap around.
    return n == 0 ? mpz_class(1) : sign * e(n - 1, n - 1);
}

void fill(flint::FlintMat& f, const IntMatrix& a) {
    for (std::size_t i = 0; i < a.rows; ++i)
        for (std::size_t j = 0; j < a.cols; ++j)
            f.set(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j), flint::FlintInteger::from_integer(a.at(i, j)));
}

IntMatrix from_flint(const flint::FlintMat& f) {
    // Entries are appended row by row, which is the row-major layout that det indexes as i * n +
    // j.
    IntMatrix m;
    m.rows = static_cast<std::size_t>(f.rows());
    m.cols = static_cast<std::size_t>(f.cols());
    for (std::int64_t i = 0; i < f.rows(); ++i)
        for (std::int64_t j = 0; j < f.cols(); ++j) m.data.push_back(f.get(i, j).to_integer());
    return m;
}

// U·A·V = D with D diagonal, non-negative, each non-zero entry dividing the
// next, zeros last, det U and det V = ±1; the diagonal agrees with FLINT's
// own Smith form.
void expect_smith(const IntMatrix& a, const IntMatrix& d, const IntMatrix& u, const IntMatrix& v) {
    EXPECT_EQ(mul(mul(u, a), v), d);
    EXPECT_EQ(abs(det(u)), 1);
    EXPECT_EQ(abs(det(v)), 1);
    const std::size_t k = std::min(a.rows, a.cols);
    for (std::size_t i = 0; i < d.rows; ++i)
        for (std::size_t j = 0; j < d.cols; ++j)
            if (i != j) EXPECT_EQ(d.at(i, j), 0);
    // Writing the bound as i + 1 < k avoids unsigned wrap-around when k is 0. The last diagonal
    // entry gets its sign check from the FLINT comparison below.
    for (std::size_t i = 0; i + 1 < k; ++i) {
        EXPECT_GE(d.at(i, i), 0);
        // Zero cannot serve as the divisor here, so a zero entry instead requires the next one to
        // be zero, which keeps the zeros at the end.
        if (d.at(i, i) == 0) EXPECT_EQ(d.at(i + 1, i + 1), 0);
        else EXPECT_TRUE(mpz_divisible_p(d.at(i + 1, i + 1).get_mpz_t(), d.at(i, i).get_mpz_t()));
    }
    if (a.rows == 0 || a.cols == 0) return;
    flint::FlintMat fa(a.rows, a.cols), fs(a.rows, a.cols);
    fill(fa, a);
    // FLINT takes the output matrix first and the input second.
    fmpz_mat_snf(fs.raw(), fa.raw());
    EXPECT_EQ(from_flint(fs), d);
}

// Entries are drawn from −span to span, both ends included.
IntMatrix random_matrix(std::mt19937_64& rng, std::size_t m, std::size_t n, int span) {
    std::uniform_int_distribution<int> v(-span, span);
    I64Rows r(m, std::vector<std::int64_t>(n));
    for (auto& row : r)
        for (auto& e : row) e = v(rng);
    return im(r);
}

}  // namespace

TEST(MatrixIntMatrix, ConstructorsAndErrors) {
    // The first row sets the width. The error carries the index of the offending row, the expected
    // width and the width found: row 1, expected 2, found 1.
    EXPECT_EQ(IntMatrix::from_i64_rows({{1, 2}, {3}}).error(), MatrixShapeError::dimension_mismatch(1, 2, 1));
    EXPECT_EQ(IntMatrix::from_i64_rows({{}, {}, {4}}).error(), MatrixShapeError::dimension_mismatch(2, 0, 1));
    auto none = IntMatrix::from_rows({});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->rows, 0u);
    EXPECT_EQ(none->cols, 0u);
    auto wide = IntMatrix::from_i64_rows({{}, {}});
    EXPECT_EQ(wide->rows, 2u);
    EXPECT_TRUE(wide->data.empty());
    const IntMatrix a = im({{1, 2, 3}, {4, 5, 6}});
    // The error names the left operand's columns and the right operand's rows, 3 against 2.
    EXPECT_EQ(IntMatrix::mul(a, a).error(), MatrixShapeError::incompatible_multiply(3, 2));
    EXPECT_EQ(mul(a, IntMatrix::identity(3)), a);
    // (−2^63)² = 2^126 does not fit in 64 bits, so this shows the product is formed with big
    // integers.
    EXPECT_EQ(mul(im({{INT64_MIN}}), im({{INT64_MIN}})).at(0, 0), mpz_class(1) << 126);
    IntMatrix two_by_zero = *IntMatrix::from_i64_rows({{}, {}}), zero_by_two;
    // A matrix with no rows has no row to carry a width, so cols is set by hand. Multiplying 2×0
    // by 0×2 sums over nothing and must give a 2×2 matrix of zeros.
    zero_by_two.cols = 2;
    EXPECT_EQ(mul(two_by_zero, zero_by_two), im({{0, 0}, {0, 0}}));
}

TEST(MatrixIntSmith, ExamplesTable) {
    struct Case {
        I64Rows a;
        I64Rows d, u, v;  // u, v empty: only U·A·V = D is required
    };
    // For {{6, 4}, {4, 6}} the gcd of the entries is 2 and the determinant is 20, so the diagonal
    // is 2 and 20 / 2 = 10. For diag(2, 3) the gcd is 1 and the product 6, giving 1 and 6. Rows
    // that list transforms fix one particular choice, since U and V are not unique in general.
    const std::vector<Case> cases = {
        {{{2, 4, 4}, {-6, 6, 12}, {10, -4, -16}}, {{2, 0, 0}, {0, 6, 0}, {0, 0, 12}}, {}, {}},
        {{{6, 4}, {4, 6}}, {{2, 0}, {0, 10}}, {}, {}},
        {{{2, 0}, {0, 3}}, {{1, 0}, {0, 6}}, {}, {}},
        {{{0, 0}, {0, 5}}, {{5, 0}, {0, 0}}, {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
        {{{4, 6, 10}}, {{2, 0, 0}}, {{1}}, {}},
        {{{0}, {0}, {7}}, {{7}, {0}, {0}}, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, {{1}}},
        {{{-3}}, {{3}}, {{-1}}, {{1}}},
        {{{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}, {{0, 1}, {1, 0}}, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}},
    };
    for (const auto& c : cases) {
        const IntMatrix a = im(c.a);
        auto r = matrix::smith_normal_form(a);
        ASSERT_TRUE(r);
        const auto& [d, u, v] = *r;
        EXPECT_EQ(d, im(c.d));
        if (!c.u.empty()) EXPECT_EQ(u, im(c.u));
        if (!c.v.empty()) EXPECT_EQ(v, im(c.v));
        expect_smith(a, d, u, v);
    }
    // With no rows there is nothing to reduce, so U is 0×0 and V stays the 4×4 identity.
    IntMatrix e;
    e.cols = 4;
    auto [d, u, v] = *matrix::smith_normal_form(e);
    EXPECT_EQ(d.rows, 0u);
    EXPECT_EQ(d.cols, 4u);
    EXPECT_TRUE(d.data.empty());
    EXPECT_EQ(u.rows, 0u);
    EXPECT_EQ(v, IntMatrix::identity(4));
}

TEST(MatrixIntSmith, RandomMatrices) {
    std::mt19937_64 rng(2024);
    for (int it = 0; it < 60; ++it) {
        const std::size_t m = 1 + rng() % 5, n = 1 + rng() % 5;
        // Odd rounds use tiny entries, which makes zeros and ties frequent; even rounds use
        // entries up to 1000.
        IntMatrix a = random_matrix(rng, m, n, it % 2 ? 3 : 1000);
        // Making the last row twice the first forces dependent rows, so the rank falls below m.
        // With a single row there would be no other row to copy from.
        if (it % 5 == 0 && m > 1)
            for (std::size_t j = 0; j < n; ++j) a.data[(m - 1) * n + j] = 2 * a.at(0, j);
        auto r = matrix::smith_normal_form(a);
        ASSERT_TRUE(r);
        const auto& [d, u, v] = *r;
        expect_smith(a, d, u, v);
    }
}

TEST(MatrixIntSmith, InternalErrorsAndBounds) {
    // 7 = 2·3 + 1 leaves a remainder, so the quotient is not exact and must panic. FAIL is reached
    // only if no exception was thrown.
    try {
        (void)matrix::exact_quotient(7, 2);
        FAIL();
    } catch (const Panic& p) {
        EXPECT_EQ(std::string(p.what()), "exact quotient required in Smith step");
    }
    try {
        (void)matrix::exact_quotient(7, 0);
        FAIL();
    } catch (const Panic& p) {
        EXPECT_EQ(std::string(p.what()), "division by zero in Smith step");
    }
    EXPECT_EQ(matrix::exact_quotient(-6, 3), -2);
    IntMatrix tall;
    // The matrix has 257 rows and no columns, so it needs no entries and only the row limit can
    // reject it.
    tall.rows = matrix::kMaxIntNormalFormDim + 1;
    auto e1 = matrix::smith_normal_form(tall);
    ASSERT_FALSE(e1);
    EXPECT_EQ(e1.error().display(), "integer matrix row count 257 exceeds the limit 256");
    auto e2 = matrix::hermite_normal_form(tall);
    ASSERT_FALSE(e2);
    EXPECT_EQ(e2.error(), e1.error());
    // 2^4096 needs 4097 bits, one over the limit, while 2^4096 − 1 further down fills exactly 4096
    // bits and must be accepted.
    auto big = *IntMatrix::from_rows({{mpz_class(1) << 4096}});
    EXPECT_EQ(matrix::smith_normal_form(big).error().display(),
              "integer matrix entry bit size 4097 exceeds the limit 4096");
    EXPECT_FALSE(matrix::hermite_normal_form(big));
    EXPECT_TRUE(matrix::smith_normal_form(*IntMatrix::from_rows({{(mpz_class(1) << 4096) - 1}})));
}

TEST(MatrixIntHermite, MatchesFlintOnFixedSeeds) {
    for (std::uint64_t seed : {1u, 7u, 42u, 1234u}) {
        std::mt19937_64 rng(seed);
        const std::size_t m = 2 + rng() % 5, n = 2 + rng() % 5;
        IntMatrix a = random_matrix(rng, m, n, 50);
        // For this seed row 1 becomes −3 times row 0, so the form has to handle dependent rows.
        // Row 1 exists because m is at least 2.
        if (seed == 42)
            for (std::size_t j = 0; j < n; ++j) a.data[n + j] = -3 * a.at(0, j);
        auto r = matrix::hermite_normal_form(a);
        ASSERT_TRUE(r);
        const auto& [h, u] = *r;
        flint::FlintMat fa(m, n), fh(m, n), fu(m, m);
        fill(fa, a);
        flint::FlintMat::hnf_transform(fh, fu, fa);
        EXPECT_EQ(h, from_flint(fh));
        // When the rank is below m, many unimodular U give the same H, so this equality also pins
        // which transform is returned.
        EXPECT_EQ(u, from_flint(fu));
        EXPECT_EQ(mul(u, a), h);
        EXPECT_EQ(abs(det(u)), 1);
        // Asks FLINT's own predicate about the computed H, separately from the entry-by-entry
        // comparison.
        flint::FlintMat check(m, n);
        fill(check, h);
        EXPECT_TRUE(fmpz_mat_is_in_hnf(check.raw()));
    }
    IntMatrix e;
    e.rows = 3;
    auto [h, u] = *matrix::hermite_normal_form(e);
    EXPECT_EQ(h.rows, 3u);
    EXPECT_EQ(h.cols, 0u);
    EXPECT_EQ(u, IntMatrix::identity(3));
}
