#pragma once

// The Python DAE class, its index reductions and their result classes, and
// the acausal classes Port and AcausalSystem with the resistor summary.

#include "api/python.hpp"

#include "dae/pantelides.hpp"

namespace quenlith::py {

PyTypeObject* dae_type();
PyTypeObject* dae_index_reduction_type();
PyTypeObject* rosenfeld_groebner_result_type();
PyTypeObject* port_type();
PyTypeObject* acausal_system_type();

// A new DAE holding `value`, whose ids live in `pool` (a new reference is taken).
PyObject* make_dae(dae::DAE value, PyObject* pool);

extern PyMethodDef fn_pantelides;
extern PyMethodDef fn_dae_index_reduce;
extern PyMethodDef fn_rosenfeld_groebner;
extern PyMethodDef fn_resistor;

}  // namespace quenlith::py
