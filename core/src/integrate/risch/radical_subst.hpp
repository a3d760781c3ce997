#pragma once

// ∫ f(exp(k·x), (a + b·exp(k·x))^(1/n)) by u = (a + b·exp(k·x))^(1/n), which
// makes the integrand a rational function of u.

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "base/hash_map.hpp"

#include "integrate/integral.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

// Empty: the stage does not apply. It never answers an error. The rational
// function of u is integrated by `whole`.
std::optional<kernel::DerivedResult> risch_radical_over_exp_subst(kernel::ExprId integrand, kernel::ExprId var,
                                                                  const kernel::ExprPool& pool, Integrator whole);

struct SimpleRadical {
    std::int64_t n;
    kernel::ExprId radicand;
    bool operator==(const SimpleRadical&) const = default;
};
// Walk order, repeats kept.
std::vector<SimpleRadical> collect_simple_radicals(kernel::ExprId e, kernel::ExprId var, const kernel::ExprPool& pool);
std::optional<mpq_class> number_node_value(kernel::ExprId e, const kernel::ExprPool& pool);
std::optional<mpq_class> radicand_value_at(kernel::ExprId radicand, kernel::ExprId theta, std::int64_t j,
                                           kernel::ExprId var, const kernel::ExprPool& pool);
// The occurrences of radicand^(p/q), q | n, as powers of t; none when an
// exponent (n/q)·p would not fit in 64 bits.
std::optional<SafeHashMap<kernel::ExprId, kernel::ExprId>> radical_power_map(
    kernel::ExprId e, kernel::ExprId radicand, std::int64_t n, kernel::ExprId t, const kernel::ExprPool& pool);
bool node_occurs(kernel::ExprId e, kernel::ExprId node, const kernel::ExprPool& pool);
std::optional<kernel::ExprId> rational_normal_form(kernel::ExprId g, kernel::ExprId t, const kernel::ExprPool& pool);
// D(F) against f at 0.35, 0.7, 1.3 and 2.1; points where either side is
// not finite are skipped, and at least two must be compared.
bool verify_by_f64_samples(kernel::ExprId F, kernel::ExprId f, kernel::ExprId var, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
