#pragma once

// The constant number field of an integrand's radical constants, and the
// conversions between expressions and polynomials or fractions over it.

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "field/number_field.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

using field::KPoly;
using field::NfElem;
using field::NumberField;

// The radical constants of an expression in one of the shapes a field is
// built for: Sqrt √d, SqrtPair √p, √q (p < q) with γ = √p + √q, Root
// a^(1/n); anything else is Unsupported.
struct ConstantRadicals {
    enum class Tag : std::uint8_t { Sqrt = 0, SqrtPair = 1, Root = 2, Unsupported = 3 };
    Tag tag = Tag::Unsupported;
    kernel::ExprId node{};    // Sqrt, Root; √p of SqrtPair
    kernel::ExprId node_q{};  // SqrtPair
    std::int64_t d = 0;       // Sqrt radicand; p of SqrtPair; a of Root
    std::int64_t q = 0;       // SqrtPair
    std::uint32_t n = 0;      // Root index

    // (modulus of K, images of the radical nodes); not for Unsupported.
    std::pair<std::vector<mpq_class>, std::vector<struct RadicalImage>> minimal_polynomial() const;
    // Whether the modulus factors over Q (√2 with √8, 4^(1/4)): K is then a
    // ring with zero divisors, and a failed search proves nothing.
    bool reducible() const;
};

struct RadicalImage {
    kernel::ExprId node;
    NfElem value;
};

struct SquareRootRecord {
    std::int64_t d;
    kernel::ExprId node;
};
struct RootRecord {
    std::int64_t a;
    std::uint32_t n;
    kernel::ExprId node;
};

bool is_perfect_square_i64(std::int64_t x);
// Whether the principal value of a^(1/n) is an integer.
bool is_perfect_power_i64(std::int64_t a, std::uint32_t n);

// Each node is looked at once; the classification keeps the first record of
// each radicand.
void collect_constant_radicals(kernel::ExprId expr, const kernel::ExprPool& pool, std::vector<SquareRootRecord>& sqrts,
                               std::vector<RootRecord>& roots);
// A root whose index passes poly::kMaxRatfnDegree is Unsupported: its
// modulus alone would have that many entries.
ConstantRadicals classify_constant_radicals(kernel::ExprId expr, const kernel::ExprPool& pool);

struct IntegerSquareRoot {
    std::int64_t m;
    kernel::ExprId node;
};
void collect_integer_square_roots(kernel::ExprId expr, const kernel::ExprPool& pool,
                                  std::vector<IntegerSquareRoot>& out);

using KRatFn = KFraction;

// Output conversions; nothing is simplified.
kernel::ExprId ratfn_to_expr(std::span<const mpq_class> num, std::span<const mpq_class> den, kernel::ExprId var,
                             const kernel::ExprPool& pool);
kernel::ExprId nf_elem_to_expr_gen(std::span<const mpq_class> elem, kernel::ExprId g, const kernel::ExprPool& pool);
kernel::ExprId kpoly_to_expr_gen(const KPoly& p, kernel::ExprId var, kernel::ExprId g, const kernel::ExprPool& pool);
kernel::ExprId nf_elem_to_expr(const NfElem& e, const ConstantRadicals& radicals, const kernel::ExprPool& pool);
kernel::ExprId kpoly_to_expr(const KPoly& p, kernel::ExprId var, const ConstantRadicals& radicals,
                             const kernel::ExprPool& pool);
kernel::ExprId kratfn_to_expr(const KPoly& num, const KPoly& den, kernel::ExprId var, const ConstantRadicals& radicals,
                              const kernel::ExprPool& pool);
kernel::ExprId kratfn_to_expr_gen(const KPoly& num, const KPoly& den, kernel::ExprId var, kernel::ExprId g,
                                  const kernel::ExprPool& pool);
// θ^k: 1, θ itself, or exp(k·η).
kernel::ExprId exp_power_expr(std::int64_t k, kernel::ExprId eta, kernel::ExprId theta, const kernel::ExprPool& pool);

KRatFn kratfn_add(const NumberField& k, const KRatFn& a, const KRatFn& b);

// Input conversions. Absent for any shape outside sums, products and Integer
// powers of var, numbers and the mapped radical nodes; for a negative power
// of zero; and for a degree past poly::kMaxRatfnDegree or a constant power
// past poly::kMaxRatfnConstantBits, refused before the power is formed.
std::optional<KRatFn> expr_to_kpoly(kernel::ExprId e, kernel::ExprId var, std::span<const RadicalImage> images,
                                    const NumberField& k, const kernel::ExprPool& pool);
std::optional<KPoly> expr_to_kpoly_gen(kernel::ExprId c, kernel::ExprId x, kernel::ExprId e, const NumberField& k,
                                       const kernel::ExprPool& pool);
std::optional<KPoly> expr_to_kpoly_images(kernel::ExprId c, kernel::ExprId x, std::span<const RadicalImage> images,
                                          const NumberField& k, const kernel::ExprPool& pool);
std::optional<KRatFn> expr_to_kratfn_gen(kernel::ExprId c, kernel::ExprId x, kernel::ExprId e, const NumberField& k,
                                         const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
