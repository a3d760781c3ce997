#pragma once

// The Python function diophantine and its result class DiophantineSolution.

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_diophantine;
PyTypeObject* diophantine_solution_type();

}  // namespace quenlith::py
