#pragma once

// The e-graph simplifier: the EgraphConfig class and the simplify_egraph
// functions.

#include "api/python.hpp"

namespace quenlith::py {

PyTypeObject* egraph_config_type();

extern PyMethodDef fn_simplify_egraph;
extern PyMethodDef fn_simplify_egraph_with;

}  // namespace quenlith::py
