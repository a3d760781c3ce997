#pragma once

#include <gmpxx.h>

#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::kernel {

// Three-valued truth: nullopt means unknown.
using Truth = std::optional<bool>;

std::optional<mpq_class> const_rational(ExprId expr, const ExprPool& pool);
std::optional<double> const_f64(ExprId expr, const ExprPool& pool);
Truth eval_const_predicate(PredicateKind kind, const std::vector<ExprId>& args, const ExprPool& pool);
Truth eval_const_bool(ExprId expr, const ExprPool& pool);

}  // namespace quenlith::kernel
