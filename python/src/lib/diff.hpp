/*
 * Declares the method entries for symbolic differentiation that diff.cpp defines.
 */
#pragma once

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_diff;
extern PyMethodDef fn_diff_forward;
extern PyMethodDef fn_grad;

}  // namespace quenlith::py
