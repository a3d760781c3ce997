#pragma once

// Filling the module: functions from static PyMethodDef records and named
// values, each name appended to __all__ in the order added.

#include "api/python.hpp"

namespace quenlith::py {

// Builds a built-in function bound to the module from a record that lives
// for the process, and adds it under its __name__. False with an exception
// set on failure.
bool add_function(PyObject* module, PyMethodDef* def);
// Appends name to __all__ (created on first use), then sets the attribute.
bool add_value(PyObject* module, const char* name, PyObject* value);

// The calling-convention flags of an entry taking (module, args, kwargs).
inline constexpr int kArgsKw = METH_VARARGS | METH_KEYWORDS;
template <class F>
inline PyCFunction as_cfunction(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

}  // namespace quenlith::py
