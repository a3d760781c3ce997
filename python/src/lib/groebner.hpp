#pragma once

// The Python classes GbPoly and GroebnerBasis.

#include "api/python.hpp"

#include "poly/groebner/gbpoly.hpp"

namespace quenlith::py {

PyTypeObject* gbpoly_type();
PyTypeObject* groebner_basis_type();

PyObject* make_gbpoly(poly::groebner::GbPoly value);

}  // namespace quenlith::py
