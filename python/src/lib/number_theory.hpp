/*
 * Declares the number theory functions and class accessor that the module's registration table
 * refers to by address.
 */
#pragma once

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_nt_isprime;
extern PyMethodDef fn_nt_factorint;
extern PyMethodDef fn_nt_nextprime;
extern PyMethodDef fn_nt_totient;
extern PyMethodDef fn_nt_jacobi;
extern PyMethodDef fn_nt_nthroot_mod;
extern PyMethodDef fn_nt_discrete_log;
PyTypeObject* dirichlet_chi_type();

}  // namespace quenlith::py
