#pragma once

// The coefficient equation v' + k·η'·v = c over Q(x)(t), t = √(P + √R),
// the field of y⁴ − 2P·y² + (P² − R).

#include <cstdint>
#include <expected>
#include <optional>

#include "field/alg_field.hpp"
#include "integrate/errors.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::risch {

using field::AlgElem;
using field::AlgField;

struct NestedRadicalContext {
    kernel::ExprId x;
    const kernel::ExprPool& pool;
    poly::QPoly P, R;
    AlgElem y;  // t
    AlgElem s;  // √R = y² − P
    const AlgField& field;
};

std::optional<AlgElem> nested_radical_to_alg(kernel::ExprId e, const NestedRadicalContext& ctx);
std::optional<AlgElem> nested_radical_sqrt(kernel::ExprId u, const NestedRadicalContext& ctx);

// Whether y⁴ − 2P·y² + (P² − R) factors over Q(x) (√(P + √R) denests): the
// quotient is then a ring, and a failed search proves nothing.
bool nested_quartic_splits(const poly::QPoly& P, const poly::QPoly& R);

// Empty: not applicable. g = θ^k, h the constant factor, `before` the whole
// coefficient; one step on success.
std::optional<std::expected<kernel::ExprId, IntegrationError>> risch_exp_nested_radical_poly(
    kernel::ExprId c, std::int64_t k, const poly::QPoly& eta_prime, kernel::ExprId g, kernel::ExprId h,
    kernel::ExprId before, kernel::ExprId x, const kernel::ExprPool& pool, kernel::DerivationLog& log);

}  // namespace quenlith::integrate::risch
