/*
 * Checks arithmetic on coefficient vectors in powers of y, where y^n = a, and the solving of v' +
 * c·v = g for such vectors. The first test calls the free functions on small fixed inputs; the
 * second goes through RadicalExt objects, which carry the tower, the radicand and n, and puts the
 * solutions back into the equation. Both use towers with θ' = θ for exp and θ' = 1/x for log.
 */
#include <gtest/gtest.h>

#include "base/panic.hpp"
#include "integrate/risch/radical_ext.hpp"

using namespace quenlith::integrate::risch;
using namespace quenlith::field;
using namespace quenlith::poly;

namespace {
// Coefficients run from the constant term up, so R({1}, {0, 1}) is 1/x.
RatFn R(std::initializer_list<mpq_class> n, std::initializer_list<mpq_class> d = {1}) {
    return RatFn::create(QPoly(n), QPoly(d));
}
TExpr C(std::initializer_list<mpq_class> n, std::initializer_list<mpq_class> d = {1}) {
    return TExpr::from_ratfn(R(n, d));
}
const TExpr kTheta = TExpr::theta();
const TExpr kZero = TExpr::from_i64(0);
const TowerField<Exp> kExpX{R({1})};
const TowerField<Log> kLogX{R({1}, {0, 1})};
using Vec = std::vector<TExpr>;
}  // namespace

TEST(RischRadicalAnsatz, Table) {
    const TExpr a = kTheta;
    EXPECT_EQ(radical_mul(a, 2, Vec{kZero, C({1})}, Vec{kZero, C({1})}), (Vec{a, kZero}));
    EXPECT_EQ(radical_mul(a, 3, Vec{}, Vec{C({1})}), (Vec{kZero, kZero, kZero}));
    const TExpr l = *TExpr::log_derivative<Exp>(kExpX, a);
    // From y^3 = a follows y' = (a'/a)/3 · y, so only the y entry is non-zero.
    EXPECT_EQ(*radical_derivative<Exp>(kExpX, a, 3, Vec{kZero, C({1})}),
              (Vec{kZero, TExpr::mul(l, C({mpq_class(1, 3)})), kZero}));
    EXPECT_EQ(radical_pad(2, Vec{C({1}), C({2}), C({3})}), (Vec{C({1}), C({2})}));
    EXPECT_FALSE(radical_rde_ansatz<Exp>(kExpX, 1, a, Vec{}, Vec{C({1})}));
    EXPECT_FALSE(radical_rde_ansatz<Exp>(kExpX, 2, kZero, Vec{}, Vec{C({1})}));
    EXPECT_FALSE(radical_rde_ansatz<Exp>(kExpX, kMaxRadicalAnsatzIndex + 1, a, Vec{}, Vec{C({1})}));
    EXPECT_EQ(*radical_rde_ansatz<Exp>(kExpX, 2, a, Vec{}, Vec{}), (Vec{kZero, kZero}));
    // y = √θ = e^{x/2}: y' = y/2; the third entry of G lies beyond n and is ignored.
    auto Y = radical_rde_ansatz<Exp>(kExpX, 2, a, Vec{kZero, kZero}, Vec{kZero, C({mpq_class(1, 2)}), C({7})});
    ASSERT_TRUE(Y);
    EXPECT_EQ(*Y, (Vec{kZero, C({1})}));
}

TEST(RischRadicalExt, Table) {
    const auto E = RadicalExt<Exp>::create(kExpX, kTheta, 2);
    // Unlike radical_mul above, the product drops its trailing zero: {θ}, not {θ, 0}.
    EXPECT_EQ(E.mul(Vec{kZero, C({1})}, Vec{kZero, C({1})}), Vec{kTheta});
    EXPECT_EQ(RadicalExt<Exp>::add(Vec{C({1})}, Vec{TExpr::neg(C({1}))}), Vec{});
    struct Case {
        Vec c, g;
        std::optional<Vec> want;  // nullopt: only checked by substitution
    };
    // In the third case y = √θ = e^(x/2), so y' = y/2 and v = 2y gives v' = y.
    const Case cases[] = {
        {{kZero}, {}, Vec{}},
        {{kZero}, {kZero, kZero}, Vec{}},
        {{kZero}, {kZero, C({1})}, Vec{kZero, C({2})}},
        {{C({1})}, {kTheta}, std::nullopt},
        // c with a y-term couples the powers: y' + y·y = y/2 + θ.
        {{kZero, C({1})}, {kTheta, C({mpq_class(1, 2)})}, Vec{kZero, C({1})}},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        auto v = E.integrate(cases[k].c, cases[k].g);
        ASSERT_TRUE(v) << "case " << k;
        if (cases[k].want) EXPECT_EQ(*v, *cases[k].want) << "case " << k;
        // The second case writes g as two zeros while v is empty, hence eq instead of plain vector
        // equality.
        EXPECT_TRUE(RadicalExt<Exp>::eq(RadicalExt<Exp>::add(E.derivative(*v), E.mul(cases[k].c, *v)), cases[k].g))
            << "case " << k;
    }
    // A zero radicand passes create and is refused by integrate, whereas degree 0 panics in create
    // itself.
    EXPECT_FALSE(RadicalExt<Log>::create(kLogX, kZero, 2).integrate(Vec{kZero}, Vec{C({1})}));
    try {
        RadicalExt<Log>::create(kLogX, kTheta, 0);
        FAIL() << "no panic";
    } catch (const quenlith::Panic& p) {
        EXPECT_EQ(p.message(), "RadicalExt: degree n must be ≥ 1");
    }
}
