#include "integrate/algebraic/genus_zero.hpp"

namespace quenlith::integrate::algebraic {

LogPartAnswer log_part_rational_poles(const QPoly&, std::span<const RatFn>, std::span<const LogPartResidue>) {
    return LogPartAnswer::not_handled();
}

LogPartAnswer log_part_quadratic_pole(const QPoly&, std::span<const RatFn>, std::span<const LogPartResidue>) {
    return LogPartAnswer::not_handled();
}

}  // namespace quenlith::integrate::algebraic
