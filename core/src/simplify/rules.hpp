#pragma once

// The built-in rewrite rules, by type and rule name. The rewrite engine runs
// them through the lists of rulesets.hpp; other simplifiers may call any of
// them directly (`MulZero{}.apply(id, pool)`).

#include "base/hash_map.hpp"
#include <absl/container/inlined_vector.h>
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "simplify/rule.hpp"

namespace quenlith::simplify {

#define QUENLITH_DECLARE_RULE(Type, rule_name)                                        \
    class Type final : public RewriteRule {                                           \
    public:                                                                           \
        static constexpr kernel::RuleName kName = rule_name;                          \
        std::string_view name() const override { return kName; }                      \
        std::optional<Rewrite> apply(ExprId id, const ExprPool& pool) const override; \
    };
// The same for a rule that fires only at the node kinds `kinds`, and there
// only when a child has one of the facts `needs` (0: no such condition).
#define QUENLITH_DECLARE_RULE_NEEDING(Type, rule_name, kinds, needs)                  \
    class Type final : public RewriteRule {                                           \
    public:                                                                           \
        static constexpr kernel::RuleName kName = rule_name;                          \
        std::string_view name() const override { return kName; }                      \
        std::optional<Rewrite> apply(ExprId id, const ExprPool& pool) const override; \
        std::uint32_t tags() const override { return kinds; }                          \
        std::uint32_t child_needs() const override { return needs; }                   \
    };
#define QUENLITH_DECLARE_RULE_AT(Type, rule_name, kinds) QUENLITH_DECLARE_RULE_NEEDING(Type, rule_name, kinds, 0)

inline constexpr std::uint32_t kAtAdd = tag_bit(kernel::Tag::Add), kAtMul = tag_bit(kernel::Tag::Mul),
                               kAtPow = tag_bit(kernel::Tag::Pow), kAtFunc = tag_bit(kernel::Tag::Func),
                               kAtRational = tag_bit(kernel::Tag::Rational);

// Structure and identities.
QUENLITH_DECLARE_RULE_NEEDING(FlattenMul, "flatten_mul", kAtMul, kChildIsMul)
QUENLITH_DECLARE_RULE_NEEDING(FlattenAdd, "flatten_add", kAtAdd, kChildIsAdd)
QUENLITH_DECLARE_RULE_NEEDING(MulZero, "mul_zero", kAtMul, kChildIsZero)
QUENLITH_DECLARE_RULE_NEEDING(AddZero, "add_zero", kAtAdd, kChildIsZero)
QUENLITH_DECLARE_RULE_NEEDING(MulOne, "mul_one", kAtMul, kChildIsOne)
QUENLITH_DECLARE_RULE_AT(PowZero, "pow_zero", kAtPow)
QUENLITH_DECLARE_RULE_AT(PowOne, "pow_one", kAtPow)

// Exact constant folding.
// At a sum it folds only two or more number terms; at a product two
// imaginary units fold as well, so a product is asked whatever its factors.
class ConstFold final : public RewriteRule {
public:
    static constexpr kernel::RuleName kName = "const_fold";
    std::string_view name() const override { return kName; }
    std::optional<Rewrite> apply(ExprId id, const ExprPool& pool) const override;
    std::uint32_t tags() const override { return kAtRational | kAtAdd | kAtMul | kAtPow | kAtFunc; }
    std::uint32_t child_needs_at(kernel::Tag at) const override {
        return at == kernel::Tag::Add ? kChildIsZero | kChildIsOne | kChildIsNumber : 0;
    }
};
QUENLITH_DECLARE_RULE_AT(SqrtInteger, "sqrt_integer", kAtFunc)

// Collection, ordering and expansion.
QUENLITH_DECLARE_RULE_AT(SubSelf, "collect_add_terms", kAtAdd)
QUENLITH_DECLARE_RULE_AT(CollectMulFactors, "collect_mul_factors", kAtMul)
QUENLITH_DECLARE_RULE_AT(CanonicalOrder, "canonical_order", kAtAdd | kAtMul)
QUENLITH_DECLARE_RULE_AT(ExpandMul, "expand_mul", kAtMul)
QUENLITH_DECLARE_RULE_AT(ExpPow, "exp_pow", kAtPow)
QUENLITH_DECLARE_RULE_AT(CollectExp, "collect_exp", kAtMul)

// Trigonometric identities.
QUENLITH_DECLARE_RULE(SinNeg, "sin_neg")
QUENLITH_DECLARE_RULE(CosNeg, "cos_neg")
QUENLITH_DECLARE_RULE(TanExpand, "tan_expand")
QUENLITH_DECLARE_RULE(SinSqPlusCosSq, "sin_sq_plus_cos_sq")

// Logarithms and exponentials.
QUENLITH_DECLARE_RULE(LogOfExp, "log_of_exp")
QUENLITH_DECLARE_RULE(ExpOfLog, "exp_of_log")
QUENLITH_DECLARE_RULE(LogOfProduct, "log_of_product")
QUENLITH_DECLARE_RULE(LogOfPow, "log_of_pow")

#undef QUENLITH_DECLARE_RULE
#undef QUENLITH_DECLARE_RULE_AT
#undef QUENLITH_DECLARE_RULE_NEEDING

// A power b^n of exact numbers is folded only while |n|·log2|b| stays below
// this many bits, and a sum or product of them only while its size, read
// from the operands' sizes before any arithmetic, stays below it (or within
// a word of its largest operand), so no input can make the folder exhaust
// memory: GMP aborts the process when an allocation fails.
inline constexpr std::uint64_t kMaxFoldedPowerBits = std::uint64_t{1} << 24;

// Shared helpers of the rules.

// Room on the stack for the children of a typical node a rule builds.
using IdBuffer = absl::InlinedVector<ExprId, 16>;

// The exact value of an Integer or Rational node; nothing for any other node.
std::optional<mpq_class> as_rational(ExprId id, const ExprPool& pool);
// 1 for the imaginary unit, n for I^n with an Integer n; nothing otherwise.
std::optional<mpz_class> imaginary_unit_exponent(ExprId id, const ExprPool& pool);
// (product of the Integer factors, the rest) of a Mul; (n, 1) of an Integer
// n; (1, e) of anything else.
std::pair<mpz_class, ExprId> split_int_coefficient(ExprId id, const ExprPool& pool);
// Adds the first part of split_int_coefficient to `sum`, interning nothing.
void add_int_coefficient(mpz_class& sum, ExprId id, const ExprPool& pool);
// The rest of split_int_coefficient alone, interned as it interns it, and
// whether the coefficient is 0: for tests that need no number arithmetic.
ExprId int_coefficient_rest(ExprId id, const ExprPool& pool, bool& zero_coefficient);
// floor(sqrt(n)) by Newton's iteration on machine words.
std::uint64_t isqrt_u64(std::uint64_t n);
// The expression without its first factor -1, when it is a Mul holding one.
std::optional<ExprId> is_negation(ExprId id, const ExprPool& pool);
// Whether the expression is real wherever it is defined, as far as its
// symbols' domains and its numbers tell: a complex or non-commutative
// symbol, a fractional power or a function that can leave the reals makes
// the answer false.
bool is_known_real(ExprId id, const ExprPool& pool);
// The same with a memo that the caller keeps across several questions.
bool is_known_real(ExprId id, const ExprPool& pool, SafeHashMap<ExprId, bool>& memo);

}  // namespace quenlith::simplify
