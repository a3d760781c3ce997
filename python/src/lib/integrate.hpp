/*
 * Declares the method-table entries for indefinite and definite integration.
 */
#pragma once

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_integrate;
extern PyMethodDef fn_integrate_definite;

}  // namespace quenlith::py
