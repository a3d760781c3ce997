// diff, diff_forward and grad: the three differentiation modes.

#include "diff.hpp"

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "derived_result.hpp"
#include "diff/diff.hpp"
#include "error_map.hpp"
#include "expr.hpp"

namespace quenlith::py {

namespace {

// Shared body of diff and diff_forward. The core function is a template argument, so the two
// differ only in that function and in the signature used for parsing, and both return a
// DerivedResult.
template <auto Core>
PyObject* one_var(PyObject* args, PyObject* kwargs, const Signature& sig) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig.parse(args, kwargs, a)) return nullptr;
        static const char* const names[2] = {"expr", "var"};
        auto args_ = arg_exprs(a, names, 1);
        // Must precede the core call: both ids are looked up in the pool of `expr`, where an id
        // from another pool would name an unrelated node.
        if (!args_ || !check_same_pool(*args_)) return nullptr;
        const auto& [e, v] = *args_;
        auto r = core_call(
            e.pool_obj(),
            [&] { return Core(e.id, v.id, e.core()); },
            map_diff_error);
        if (!r) return nullptr;
        // Tags the log as derivatives with respect to `var`, which the Lean certificate needs to
        // state each step.
        return make_derived_result(std::move(*r), e.pool_obj(), {lean::LeanMode::Derivative, v.id});
    });
}

const Signature sig_diff("diff()", {{"expr", true}, {"var", true}});
PyObject* py_diff(PyObject*, PyObject* args, PyObject* kwargs) { return one_var<diff::diff_defined>(args, kwargs, sig_diff); }

const Signature sig_diff_forward("diff_forward()", {{"expr", true}, {"var", true}});
PyObject* py_diff_forward(PyObject*, PyObject* args, PyObject* kwargs) {
    return one_var<diff::diff_forward_defined>(args, kwargs, sig_diff_forward);
}

const Signature sig_grad("grad()", {{"expr", true}, {"vars", true}});
// Unlike one_var this returns a plain list of Expr, with no step log or claims. `expr` is
// converted before `vars`, so when both are bad the error is about `expr`.
PyObject* py_grad(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_grad.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto vs = arg_symbol_list(a[1], "vars");
        if (!vs) return nullptr;
        if (!check_same_pool(*e, *vs)) return nullptr;
        // The core takes bare ids, which is valid only after the pool check above.
        std::vector<kernel::ExprId> ids = ids_of(*vs);
        auto r = core_call(
            e->pool_obj(),
            [&] { return diff::grad_defined(e->id, ids, e->core()); },
            map_diff_error);
        if (!r) return nullptr;
        return expr_list(e->pool_obj(), *r);
    });
}

}  // namespace

// CPython takes the text before the "--" line as the signature that inspect and help show; the
// docstring proper is left empty.
PyMethodDef fn_diff = {"diff", as_cfunction(py_diff), kArgsKw, "diff(expr, var)\n--\n\n"};
PyMethodDef fn_diff_forward = {"diff_forward", as_cfunction(py_diff_forward), kArgsKw, "diff_forward(expr, var)\n--\n\n"};
PyMethodDef fn_grad = {"grad", as_cfunction(py_grad), kArgsKw, "grad(expr, vars)\n--\n\n"};

}  // namespace quenlith::py
