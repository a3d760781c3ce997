#pragma once

#include <expected>

#include "integrate/errors.hpp"
#include "integrate/risch/tower.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

// The exponential case for one generator θ = exp(η): the θ-free part by the
// rule table, every monomial c·θ^k as y·θ^k with y' + k·η'·y = c. Steps
// pushed before a failure stay in the log.
std::expected<kernel::ExprId, IntegrationError> integrate_exp_tower(kernel::ExprId integrand,
                                                                    const TowerGenerator& generator,
                                                                    kernel::ExprId var, const kernel::ExprPool& pool,
                                                                    kernel::DerivationLog& log);

}  // namespace quenlith::integrate::risch
