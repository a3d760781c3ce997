#pragma once

// The Python classes GbPoly and GroebnerBasis.

#include "api/python.hpp"

#include <vector>

#include "kernel/pool.hpp"
#include "poly/groebner/basis.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace quenlith::py {

PyTypeObject* gbpoly_type();
PyTypeObject* groebner_basis_type();

PyObject* make_gbpoly(poly::groebner::GbPoly value);
// A GroebnerBasis object; with a pool (a new reference is taken) and the
// variable ids it accepts Expr arguments.
PyObject* make_groebner_basis(poly::groebner::GroebnerBasis b, std::vector<kernel::ExprId> vars, PyObject* pool);

}  // namespace quenlith::py
