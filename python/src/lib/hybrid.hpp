#pragma once

// The Python classes Event, HybridODE and SensitivitySystem, and the module
// functions sensitivity_system and adjoint_system.

#include "api/python.hpp"

namespace quenlith::py {

PyTypeObject* event_type();
PyTypeObject* hybrid_ode_type();
PyTypeObject* sensitivity_system_type();

extern PyMethodDef fn_sensitivity_system;
extern PyMethodDef fn_adjoint_system;

}  // namespace quenlith::py
