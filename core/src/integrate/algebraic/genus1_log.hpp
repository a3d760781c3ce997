#pragma once

#include <optional>
#include <span>

#include "integrate/risch/alg_field.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::algebraic {

// An elementary antiderivative of A + B·y on the genus-one curve y² = P
// from torsion points of its Weierstrass model. Not built yet: it finds
// nothing, and the driver goes on to the elliptic-integral output.
std::optional<kernel::ExprId> genus1_log_part(const poly::QPoly& p, std::span<const risch::RatFn> weights,
                                              kernel::ExprId var, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::algebraic
