/*
 * Declares access to the Python type object of PrimitiveRegistry.
 */
#pragma once

#include "api/python.hpp"

namespace quenlith::py {

PyTypeObject* primitive_registry_type();

}  // namespace quenlith::py
