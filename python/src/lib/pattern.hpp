#pragma once

// User rules and pattern matching, and the simplifiers of the
// non-commutative rule sets.

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_simplify_with;
extern PyMethodDef fn_match_pattern;
extern PyMethodDef fn_make_rule;
extern PyMethodDef fn_simplify_pauli;
extern PyMethodDef fn_simplify_clifford_orthogonal;

PyTypeObject* rewrite_rule_type();

}  // namespace quenlith::py
