#pragma once

// What the shape of a small part with symbols shows of its real part, by
// the domains of its symbols, the signs of its constants and those that
// sums, products, powers and the real functions keep: where 0^u is 0 for
// every value of them.

#include "kernel/pool.hpp"
#include "zero/constant_answers.hpp"
#include "zero/part_facts.hpp"

namespace quenlith::zero::detail {

// Whether Re u > 0 for every value of the symbols of a small part u.
bool real_part_positive(ConstantAnswers& answers, kernel::ExprId u, const FactsCache& facts);

}  // namespace quenlith::zero::detail
