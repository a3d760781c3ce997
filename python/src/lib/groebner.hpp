#pragma once

// The Python classes GbPoly and GroebnerBasis.

#include "api/python.hpp"

#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/groebner/basis.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace quenlith::py {

PyTypeObject* gbpoly_type();
PyTypeObject* groebner_basis_type();

PyObject* make_gbpoly(poly::groebner::GbPoly value);
// A GroebnerBasis over `vars` in `pool` (a new reference is taken; null and
// an empty list for a basis without variable context).
PyObject* make_groebner_basis(poly::groebner::GroebnerBasis b, std::vector<kernel::ExprId> vars, PyObject* pool);
// The `order` argument: None (or absent) gives no order, a str the order it
// names; another str raises ValueError listing the orders, anything else
// TypeError naming the argument.
bool arg_monomial_order(PyObject* o, std::optional<poly::groebner::MonomialOrder>& out);

}  // namespace quenlith::py
