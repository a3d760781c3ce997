/*
 * Takes the function and the point as pool ids and reports an outcome whose kind says which other
 * fields carry meaning. A path pairs a numeric map from one parameter to a coordinate pair with an
 * expression, and a path's limit likewise keeps a double beside its ExprId.
 */
#pragma once

// Limits of two variables: a numeric continuity test, then one-variable
// limits along ten fixed curves through the point.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::calculus {

using kernel::ExprId;
using kernel::ExprPool;

struct PathLimit {
    std::string description;
    double value_numeric = 0;
    ExprId value = 0;
};

struct LimitPath {
    std::string description;
    std::function<std::pair<double, double>(double)> param;
    ExprId restricted = 0;
};

struct MultilimitOutcome {
    enum class Kind : std::uint8_t { Value = 0, DoesNotExist = 1, Undecided = 2 };
    // A default-made outcome is Undecided with ids of 0, so read kind before value or the two
    // paths.
    Kind kind = Kind::Undecided;
    ExprId value = 0;             // Value
    PathLimit path_a, path_b;     // DoesNotExist
};

MultilimitOutcome multilimit(ExprId f, ExprId x, ExprId y, ExprId a, ExprId b, const ExprPool& pool);

std::optional<double> eval_uv(ExprId expr, ExprId u, ExprId v, double uv, double vv, const ExprPool& pool);
std::pair<ExprId, ExprId> numer_denom(ExprId expr, const ExprPool& pool);
std::vector<LimitPath> multilimit_paths(ExprId f, ExprId u, ExprId v, const ExprPool& pool);
std::optional<PathLimit> path_limit(const LimitPath& path, ExprId u, ExprId v, const ExprPool& pool);

}  // namespace quenlith::calculus
