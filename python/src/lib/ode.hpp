#pragma once

// The Python ODE class and the module functions dsolve, series_solve and
// lower_to_first_order. The class's record and helpers are shared with the
// other bindings that take or return ODE systems.

#include "api/python.hpp"

#include "ode/system.hpp"

namespace quenlith::py {

struct PyODE {
    PyObject_HEAD
    ode::ODE* value;  // owned; never changed after construction
    PyObject* pool;   // owning reference to the PyExprPool of every id
};

PyTypeObject* ode_type();
bool is_ode(PyObject* o);
inline const ode::ODE& ode_of(PyObject* o) { return *reinterpret_cast<PyODE*>(o)->value; }
inline PyObject* ode_pool(PyObject* o) { return reinterpret_cast<PyODE*>(o)->pool; }

// A field-by-field copy of the held system.
ode::ODE build_core_ode(const PyODE& held);
// A new ODE instance (of `type`, ode_type() when null) holding `value`,
// whose ids live in `pool` (a new reference to it is taken).
PyObject* make_ode(ode::ODE value, PyObject* pool, PyTypeObject* type = nullptr);
// Builds a system from the Python arguments (state_vars, rhs, time_var):
// the pool is time_var's, every element must belong to it (PoolError), a
// count mismatch raises OdeError. Null with the exception set on failure.
PyObject* ode_from_py(PyTypeObject* type, PyObject* state_vars, PyObject* rhs, PyObject* time_var);

extern PyMethodDef fn_dsolve;
extern PyMethodDef fn_series_solve;
extern PyMethodDef fn_lower_to_first_order;

}  // namespace quenlith::py
