/*
 * Declares the method definitions of the simplifiers, including one that continues an existing
 * derived result.
 */
#pragma once

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_simplify;
extern PyMethodDef fn_simplify_par;
extern PyMethodDef fn_simplify_expanded;
extern PyMethodDef fn_simplify_trig;
extern PyMethodDef fn_simplify_log_exp;
extern PyMethodDef fn_collect_like_terms;
extern PyMethodDef fn_derived_result_context_simplify;

}  // namespace quenlith::py
