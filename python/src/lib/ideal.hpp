#pragma once

// The ideal decompositions: triangularize, primary_decomposition, radical,
// and the classes RegularChain and PrimaryComponent.

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_triangularize;
extern PyMethodDef fn_primary_decomposition;
extern PyMethodDef fn_radical;
PyTypeObject* primary_component_type();
PyTypeObject* regular_chain_type();

}  // namespace quenlith::py
