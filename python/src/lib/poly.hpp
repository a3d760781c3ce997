#pragma once

// The Python objects of the polynomial layer, for the bindings of other
// areas that take or return them.

#include "api/python.hpp"

#include "poly/multipoly.hpp"
#include "poly/rational_function.hpp"
#include "poly/unipoly.hpp"

namespace quenlith::py {

struct PyUniPoly {
    PyObject_HEAD
    poly::UniPoly* value;  // owned
};

struct PyMultiPoly {
    PyObject_HEAD
    poly::CachedMultiPoly* value;  // owned
    PyObject* pool;          // owning reference to the ExprPool naming the variables, or null
};

// Variable ids mean something only in their own pool, so polynomials of two
// pools are never combined; one without a pool goes with any.
inline bool pools_agree(PyObject* a, PyObject* b) { return a == nullptr || b == nullptr || a == b; }

PyTypeObject* unipoly_type();
PyTypeObject* multipoly_type();
PyTypeObject* unipoly_factorization_type();
PyTypeObject* multipoly_factorization_type();
PyTypeObject* unipoly_factor_mod_p_type();
PyTypeObject* rational_function_type();

// New objects holding the value; `pool` (may be null) gets a new reference.
PyObject* make_unipoly(poly::UniPoly value);
PyObject* make_multipoly(poly::MultiPoly value, PyObject* pool);
PyObject* make_multipoly(poly::CachedMultiPoly value, PyObject* pool);

// The value of a UniPoly / MultiPoly argument, borrowed from the object;
// null with TypeError "argument '{name}': ..." for any other type.
const poly::UniPoly* arg_unipoly(PyObject* o, const char* name);
PyMultiPoly* arg_multipoly(PyObject* o, const char* name);
// The term-map form of a MultiPoly object, built on first use; call it with
// the interpreter lock held.
inline const poly::MultiPoly& multipoly_of(const PyMultiPoly* o) { return o->value->poly(); }

extern PyMethodDef fn_poly_normal;
extern PyMethodDef fn_factor_univariate_mod_p;
extern PyMethodDef fn_horner;
extern PyMethodDef fn_emit_c;

}  // namespace quenlith::py
