#pragma once

// Solving polynomial systems: solve, solve_numerical and the latter's result
// class CertifiedSolution.

#include "api/python.hpp"

namespace quenlith::py {

PyTypeObject* certified_solution_type();
extern PyMethodDef fn_solve_numerical;
extern PyMethodDef fn_solve;

}  // namespace quenlith::py
