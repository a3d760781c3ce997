#pragma once

#include "api/python.hpp"

#include <vector>

#include "poly/real_roots.hpp"

namespace quenlith::py {

extern PyMethodDef fn_apart;
extern PyMethodDef fn_modular_reduce;
extern PyMethodDef fn_modular_lift_crt;
extern PyMethodDef fn_modular_mignotte_bound;
extern PyMethodDef fn_gcd_sparse;
extern PyMethodDef fn_subresultant_prs;
extern PyMethodDef fn_sparse_interp_univariate;
extern PyMethodDef fn_sparse_interp;
extern PyMethodDef fn_real_roots;
extern PyMethodDef fn_modular_rational_reconstruction;
extern PyMethodDef fn_modular_select_lucky_prime;
PyTypeObject* root_interval_type();
// A new RootInterval object holding a copy of v.
PyObject* make_interval(const poly::RootInterval& v);
// A new list of RootInterval objects.
PyObject* interval_list(const std::vector<poly::RootInterval>& ivs);
extern PyMethodDef fn_resultant;
extern PyMethodDef fn_refine_root;
PyTypeObject* multipoly_fp_type();

}  // namespace quenlith::py
