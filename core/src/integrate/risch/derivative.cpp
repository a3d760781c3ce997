/*
 * Runs the plain rules first and falls back to the variant that accepts constant parts; if both
 * fail, the caller sees the second one's error.
 */
#include "integrate/risch/derivative.hpp"

namespace quenlith::integrate::risch {

std::expected<kernel::DerivedResult, diff::DiffError> derivative(kernel::ExprId e, kernel::ExprId var,
                                                                 const kernel::ExprPool& pool) {
    auto d = diff::diff(e, var, pool);
    if (d) return d;
    return diff::diff_defined(e, var, pool);
}

}  // namespace quenlith::integrate::risch
