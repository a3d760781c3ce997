#include "diff/diff.hpp"

namespace quenlith::diff {

DerivedResult then_simplify(DerivedResult r, const ExprPool& pool) { return r; }

}  // namespace quenlith::diff
