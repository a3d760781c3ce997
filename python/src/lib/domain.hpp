#pragma once

#include "api/python.hpp"
#include "expr.hpp"

namespace quenlith::py {

struct PyDomain {
    PyObject_HEAD
    kernel::Domain value;
    BorrowFlag borrow;
};

// The value of a Domain object (the caller has checked the type).
inline kernel::Domain domain_value(PyObject* o) { return reinterpret_cast<PyDomain*>(o)->value; }

}  // namespace quenlith::py
