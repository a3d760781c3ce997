#include <gtest/gtest.h>

#include <gmpxx.h>

#include <vector>

#include "kernel/pool.hpp"
#include "poly/limits.hpp"
#include "poly/unipoly.hpp"

using namespace quenlith::poly;
using quenlith::kernel::Domain;
using quenlith::kernel::ExprId;
using quenlith::kernel::ExprPool;

namespace {

using Q = std::vector<mpq_class>;  // constant term first

// p² + c by the schoolbook rule, independent of the conversion.
Q square_plus(const Q& p, const mpq_class& c) {
    Q r(2 * p.size() - 1, 0);
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < p.size(); ++j) r[i + j] += p[i] * p[j];
    r[0] += c;
    return r;
}

mpq_class ratio(const mpz_class& n, const mpz_class& d) {
    mpq_class q(n, d);
    q.canonicalize();
    return q;
}

}  // namespace

// Dense rational products go through FLINT on the integer images; the
// coefficients are those of the term-by-term products.
TEST(UniPolyWalk, RationalSquaringChainsMatchSchoolbookProducts) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    for (const auto& [num, den] : {std::pair{1, 3}, std::pair{-5, 7}}) {
        const mpq_class c(num, den);
        ExprId e = x;
        Q ref{0, 1};
        for (int level = 1; level <= 8; ++level) {
            e = pool.add({pool.mul({e, e}), pool.rational_i64(num, den)});
            ref = square_plus(ref, c);
            auto got = UniPoly::from_symbolic_rational_with_multiplier(e, x, pool);
            ASSERT_TRUE(got) << level;
            const auto& [u, l] = *got;
            ASSERT_EQ(u.degree(), static_cast<std::int64_t>(ref.size()) - 1);
            std::vector<mpz_class> co = u.integer_coefficients();
            for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_EQ(ratio(co[i], l), ref[i]) << level << " " << i;
        }
    }
}

// A power of a long rational polynomial: its integer image carries the lcm
// of the denominators, and the power is that image's power over lcm^e.
TEST(UniPolyWalk, RationalPowersThroughTheIntegerImage) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    std::vector<ExprId> terms;
    Q base;
    for (int i = 0; i < 12; ++i) {
        terms.push_back(pool.mul({pool.rational_i64(i + 1, i + 2), pool.pow(x, pool.integer_i64(i))}));
        base.push_back(mpq_class(i + 1, i + 2));
    }
    Q ref{1};
    for (int k = 0; k < 9; ++k) {
        Q r(ref.size() + base.size() - 1, 0);
        for (std::size_t i = 0; i < ref.size(); ++i)
            for (std::size_t j = 0; j < base.size(); ++j) r[i + j] += ref[i] * base[j];
        ref = std::move(r);
    }
    auto got = UniPoly::from_symbolic_rational_with_multiplier(pool.pow(pool.add(terms), pool.integer_i64(9)), x, pool);
    ASSERT_TRUE(got);
    std::vector<mpz_class> co = got->first.integer_coefficients();
    ASSERT_EQ(co.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_EQ(ratio(co[i], got->second), ref[i]) << i;
}

// The bound is on the peak of a step: a product whose result is estimated
// at a quarter of kMaxPolyBits is refused, a binomial power of that size
// is not.
TEST(UniPolyWalk, ProductsAreBoundedByTheirPeakNotTheirResult) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    auto pw = [&](long c, long e) { return pool.pow(pool.add({x, pool.integer_i64(c)}), pool.integer_i64(e)); };
    auto prod = UniPoly::from_symbolic(pool.mul({pw(3, 20000), pw(5, 20000)}), x, pool);
    ASSERT_FALSE(prod);
    EXPECT_EQ(prod.error().kind, ConversionError::Kind::SizeTooLarge);
    EXPECT_TRUE(UniPoly::from_symbolic(pw(3, 20000), x, pool));
}
