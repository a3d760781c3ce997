#pragma once

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_to_stablehlo;
extern PyMethodDef fn_plot_svg;
extern PyMethodDef fn_plot_dot;
extern PyMethodDef fn_to_lean;

// The `certificate` getter of DerivedResult.
PyObject* derived_result_certificate(PyObject* self, void*);

}  // namespace quenlith::py
