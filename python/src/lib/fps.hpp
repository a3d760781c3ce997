/*
 * Declares one accessor that returns a pointer to a Python type object.
 */
#pragma once

#include "api/python.hpp"

namespace quenlith::py {

PyTypeObject* fps_type();

}  // namespace quenlith::py
