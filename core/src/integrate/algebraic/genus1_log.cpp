#include "integrate/algebraic/genus1_log.hpp"

namespace quenlith::integrate::algebraic {

std::optional<kernel::ExprId> genus1_log_part(const poly::QPoly&, std::span<const risch::RatFn>, kernel::ExprId,
                                              const kernel::ExprPool&) {
    return std::nullopt;
}

}  // namespace quenlith::integrate::algebraic
