/*
 * Declares the method-table entries for row reduction and relation search.
 */
#pragma once

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_lat_lll_reduce_rows;
extern PyMethodDef fn_guess_relation;

}  // namespace quenlith::py
