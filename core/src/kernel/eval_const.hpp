#pragma once

#include <gmpxx.h>

#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::kernel {

// Three-valued truth: nullopt means unknown.
using Truth = std::optional<bool>;

std::optional<mpq_class> const_rational(ExprId expr, const ExprPool& pool);

// The double nearest an exact number, ties to even, subnormals included; an
// infinity past the largest double. Every exact number that becomes a double
// (evaluation, compiled functions, exports) goes through these.
double nearest_double(const mpz_class& n);
double nearest_double(const mpq_class& q);
// The double of a number node (Integer, Rational, Float: the float rounded to
// nearest); nothing for any other node.
std::optional<double> number_f64(const ExprData& d);
std::optional<double> const_f64(ExprId expr, const ExprPool& pool);
Truth eval_const_predicate(PredicateKind kind, const std::vector<ExprId>& args, const ExprPool& pool);
Truth eval_const_bool(ExprId expr, const ExprPool& pool);

}  // namespace quenlith::kernel
