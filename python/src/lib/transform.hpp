/*
 * Declares the method table entries for adding the three integral and series transforms and their
 * inverses to a Python module.
 */
#pragma once

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_laplace_transform;
extern PyMethodDef fn_inverse_laplace_transform;
extern PyMethodDef fn_fourier_transform;
extern PyMethodDef fn_inverse_fourier_transform;
extern PyMethodDef fn_z_transform;
extern PyMethodDef fn_inverse_z_transform;

}  // namespace quenlith::py
