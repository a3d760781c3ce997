#pragma once

#include "api/python.hpp"
#include "ball/arb_ball.hpp"

namespace quenlith::py {

PyTypeObject* arb_ball_type();
extern PyMethodDef fn_interval_eval;
// A new ArbBall object holding b.
PyObject* make_arb_ball(ball::ArbBall b);

}  // namespace quenlith::py
