#pragma once

#include <memory>
#include <vector>

#include "primitive/primitive.hpp"

namespace quenlith::primitive {

// The 29 built-in primitives in registration order.
std::vector<std::unique_ptr<Primitive>> builtin_primitives();

}  // namespace quenlith::primitive
