#pragma once

#include "api/python.hpp"

namespace quenlith::py {

PyTypeObject* arb_ball_type();
extern PyMethodDef fn_interval_eval;

}  // namespace quenlith::py
