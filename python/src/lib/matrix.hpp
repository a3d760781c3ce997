#pragma once

// The Python Matrix class and the module function jacobian.

#include "api/python.hpp"

#include "matrix/matrix.hpp"

namespace quenlith::py {

struct PyMatrix {
    PyObject_HEAD
    matrix::Matrix* value;  // owned
    PyObject* pool;         // owning reference to the PyExprPool of every entry
};

PyTypeObject* matrix_type();
// A new Matrix holding `value`, whose entries live in `pool`.
PyObject* make_matrix(matrix::Matrix value, PyObject* pool);

extern PyMethodDef fn_jacobian;

}  // namespace quenlith::py
