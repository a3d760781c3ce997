/*
 * Hands the result over to the simplifier's function of the same name.
 */
#include "diff/diff.hpp"
#include "simplify/engine.hpp"

namespace quenlith::diff {

DerivedResult then_simplify(DerivedResult r, const ExprPool& pool) { return simplify::then_simplify(std::move(r), pool); }

}  // namespace quenlith::diff
