#pragma once

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_to_stablehlo;
extern PyMethodDef fn_plot_svg;
extern PyMethodDef fn_plot_dot;

}  // namespace quenlith::py
