/*
 * Declares the Python functions for series and limits, and the Series type.
 */
#pragma once

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_series;
extern PyMethodDef fn_limit;
extern PyMethodDef fn_multilimit;
extern PyMethodDef fn_asymptotic_expand;
PyTypeObject* series_type();

}  // namespace quenlith::py
