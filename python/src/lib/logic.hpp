#pragma once

// The decision procedures: satisfiable, decide, cad_project and cad_lift.

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_satisfiable;
extern PyMethodDef fn_decide;
extern PyMethodDef fn_cad_project;
extern PyMethodDef fn_cad_lift;

}  // namespace quenlith::py
