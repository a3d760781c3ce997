#include "base/hash_map.hpp"

#include <algorithm>

#include "kernel/views.hpp"
#include "simplify/engine.hpp"
#include "simplify/rules.hpp"

#include "simplify_test_util.hpp"

using namespace simplify_test;
using namespace quenlith::simplify;

#define IN(expr) [](Env& e) -> ExprId { return expr; }
#define OUT(expr) [](Env& e) -> std::optional<ExprId> { return expr; }
#define DECLINES [](Env&) -> std::optional<ExprId> { return std::nullopt; }

namespace {

// 2^bits - 1: a number of exactly `bits` bits.
mpz_class bits_wide(unsigned long bits) { return (mpz_class(1) << bits) - 1; }

}  // namespace

// A fraction to an integer power is an exact rational in lowest terms, its
// sign on the numerator, under the same size bound as an integer power.
TEST(ConstFoldSizes, RationalPowers) {
    check_rule(ConstFold{}, {
        {"(-1/2)^2", IN(e.pow(e.q(-1, 2), e.n(2))), OUT(e.q(1, 4))},
        {"(-1/2)^3", IN(e.pow(e.q(-1, 2), e.n(3))), OUT(e.q(-1, 8))},
        {"(2/3)^-2", IN(e.pow(e.q(2, 3), e.n(-2))), OUT(e.q(9, 4))},
        {"(-2/3)^-3", IN(e.pow(e.q(-2, 3), e.n(-3))), OUT(e.q(-27, 8))},
        {"(1/2)^-1", IN(e.pow(e.q(1, 2), e.n(-1))), OUT(e.n(2))},
        {"(-1/3)^-1", IN(e.pow(e.q(-1, 3), e.n(-1))), OUT(e.n(-3))},
        {"(5/7)^0", IN(e.pow(e.q(5, 7), e.n(0))), OUT(e.n(1))},
        {"(1/2)^(1/2)", IN(e.pow(e.q(1, 2), e.q(1, 2))), DECLINES},
        {"(1/2)^x", IN(e.pow(e.q(1, 2), e.x)), DECLINES},
        {"(1/2)^(2^32)", IN(e.pow(e.q(1, 2), e.p.integer_big(mpz_class(1) << 32))), DECLINES},
        {"(2/3)^(2^23) past the bound", IN(e.pow(e.q(2, 3), e.n(1 << 23))), DECLINES},
        {"(1/2)^(2^20) folds", IN(e.pow(e.q(1, 2), e.n(1 << 20))),
         OUT(e.p.rational_big(mpz_class(1), mpz_class(1) << (1 << 20)))},
    });
}

// Sums and products of exact numbers are made only when their size, read
// from the operands before any arithmetic, stays within the bound or within
// a word of the largest operand; otherwise the node stays as it is.
TEST(ConstFoldSizes, SumsAndProducts) {
    static const unsigned long kHalf = kMaxFoldedPowerBits / 2 + 8;
    static const unsigned long kPast = kMaxFoldedPowerBits + 8;
    check_rule(ConstFold{}, {
        {"two halves of the bound multiply past it",
         IN(e.raw_mul({e.p.integer_big(bits_wide(kHalf)), e.p.integer_big(bits_wide(kHalf))})),
         DECLINES},
        {"a number past the bound times 3", IN(e.raw_mul({e.p.integer_big(bits_wide(kPast)), e.n(3)})),
         OUT(e.p.integer_big(bits_wide(kPast) * 3))},
        {"a number past the bound plus 1", IN(e.raw_add({e.p.integer_big(bits_wide(kPast)), e.n(1)})),
         OUT(e.p.integer_big(mpz_class(1) << kPast))},
        {"fractions whose common denominator passes the bound",
         IN(e.raw_add({e.p.rational_big(mpz_class(1), bits_wide(kHalf)),
                       e.p.rational_big(mpz_class(1), bits_wide(kHalf) - 2)})),
         DECLINES},
        {"small numbers still fold", IN(e.raw_mul({e.n(6), e.q(1, 4), e.x})),
         OUT(e.mul({e.q(3, 2), e.x}))},
    });
}

// Repeated squaring through a shared node doubles the size at every level:
// simplify folds the levels that fit and leaves the rest as products, in
// time and memory of the bound, not of 3^(2^40).
TEST(ConstFoldSizes, SquaringChainStopsAtTheBound) {
    quenlith::kernel::ExprPool p;
    ExprId c = p.integer(3);
    for (int i = 0; i < 40; ++i) c = p.intern(quenlith::kernel::Mul{{c, c}});
    ExprId r = simplify(c, p).value;
    std::vector<ExprId> stack{r};
    quenlith::SafeHashSet<ExprId> seen;
    std::uint64_t widest = 0;
    while (!stack.empty()) {
        ExprId id = stack.back();
        stack.pop_back();
        if (!seen.insert(id).second) continue;
        if (const auto* n = std::get_if<quenlith::kernel::Integer>(&p.node(id)))
            widest = std::max<std::uint64_t>(widest, mpz_sizeinbase(n->value.get_mpz_t(), 2));
        for (ExprId c : quenlith::kernel::children_all(p, id)) stack.push_back(c);
    }
    EXPECT_LE(widest, kMaxFoldedPowerBits);
    EXPECT_GT(widest, kMaxFoldedPowerBits / 4);
}
