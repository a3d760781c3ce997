#pragma once

#include "api/python.hpp"

namespace quenlith::py {

extern PyMethodDef fn_compile_expr;
extern PyMethodDef fn_eval_expr;
extern PyMethodDef fn_jit_is_available;
PyTypeObject* compiled_fn_type();
PyTypeObject* compile_cache_type();

}  // namespace quenlith::py
