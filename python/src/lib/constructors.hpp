/*
 * Keeps the binding names in one list and turns each into an extern PyMethodDef declaration, so
 * that sin gives fn_sin.
 */
#pragma once

// Module-level expression constructors, `subs` and `version`.

#include "api/python.hpp"

namespace quenlith::py {

// Stays defined after this header, so an includer can expand the same list with a macro of its
// own. A name added here needs a matching fn_ definition.
#define QUENLITH_CONSTRUCTORS(X)                                                                            \
    X(version) X(subs) X(sin) X(cos) X(exp) X(log) X(sqrt) X(tan) X(sinh) X(cosh) X(tanh) X(asin) X(acos) \
    X(atan) X(erf) X(erfc) X(abs) X(sign) X(floor) X(ceil) X(round) X(gamma) X(heaviside) X(dirac_delta)    \
    X(atan2) X(min) X(max) X(elliptic_k) X(elliptic_e) X(elliptic_f) X(elliptic_pi) X(piecewise) X(And)    \
    X(Or) X(Not) X(Forall) X(Exists)

#define QUENLITH_DECLARE_FN(name) extern PyMethodDef fn_##name;
QUENLITH_CONSTRUCTORS(QUENLITH_DECLARE_FN)
#undef QUENLITH_DECLARE_FN

}  // namespace quenlith::py
