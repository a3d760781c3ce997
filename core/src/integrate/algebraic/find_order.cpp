#include "integrate/algebraic/find_order.hpp"

namespace quenlith::integrate::algebraic {

TorsionAnswer find_order(const QPoly&, std::span<const ResiduePlace>) { return TorsionAnswer::undecided(); }

}  // namespace quenlith::integrate::algebraic
