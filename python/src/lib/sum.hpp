/*
 * Declares the method table entries through which the sum, product, WZ and recurrence functions
 * are added to a Python module.
 */
#pragma once

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_sum_indefinite;
extern PyMethodDef fn_sum_definite;
extern PyMethodDef fn_verify_wz_pair;
extern PyMethodDef fn_product_indefinite;
extern PyMethodDef fn_product_definite;
extern PyMethodDef fn_rsolve;
extern PyMethodDef fn_solve_linear_recurrence_homogeneous;

}  // namespace quenlith::py
