#pragma once

// Numerical solving of polynomial systems: solve_numerical and its result
// class CertifiedSolution.

#include "api/python.hpp"

namespace quenlith::py {

PyTypeObject* certified_solution_type();
extern PyMethodDef fn_solve_numerical;

}  // namespace quenlith::py
