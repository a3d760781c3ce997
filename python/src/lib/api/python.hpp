#pragma once

// The one place that includes Python.h: the stable ABI of CPython 3.12.
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030C0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace quenlith::py {
// f(arg) as a new reference (the limited API has no PyObject_CallOneArg).
inline PyObject* call_one(PyObject* f, PyObject* arg) { return PyObject_CallFunctionObjArgs(f, arg, nullptr); }
// The UTF-8 text of a str, valid while the str lives; null with an error set.
inline const char* utf8(PyObject* s) { return PyUnicode_AsUTF8AndSize(s, nullptr); }
}  // namespace quenlith::py
