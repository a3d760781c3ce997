#include "diff/poly_path.hpp"

namespace quenlith::diff {

std::optional<kernel::ExprId> poly_fast_path(kernel::ExprId, kernel::ExprId, const kernel::ExprPool&) {
    return std::nullopt;
}

}  // namespace quenlith::diff
