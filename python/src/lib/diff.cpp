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

template <auto Core>
PyObject* one_var(PyObject* args, PyObject* kwargs, const Signature& sig) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto v = arg_symbol(a[1], "var");
        if (!v) return nullptr;
        if (!check_same_pool({&*e, &*v})) return nullptr;
        kernel::DerivedResult result;
        {
            SharedBorrow borrow(reinterpret_cast<PyExprPool*>(e->pool_obj())->borrow);
            if (!borrow) return nullptr;
            auto r = without_gil([&] { return Core(e->id, v->id, e->core()); });
            if (!r) return map_diff_error(r.error());
            result = std::move(*r);
        }
        return make_derived_result(std::move(result), e->pool_obj(), v->id);
    });
}

const Signature sig_diff("diff()", {{"expr", true}, {"var", true}});
PyObject* py_diff(PyObject*, PyObject* args, PyObject* kwargs) { return one_var<diff::diff>(args, kwargs, sig_diff); }

const Signature sig_diff_forward("diff_forward()", {{"expr", true}, {"var", true}});
PyObject* py_diff_forward(PyObject*, PyObject* args, PyObject* kwargs) {
    return one_var<diff::diff_forward>(args, kwargs, sig_diff_forward);
}

const Signature sig_grad("grad()", {{"expr", true}, {"vars", true}});
PyObject* py_grad(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_grad.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto vs = arg_symbol_list(a[1], "vars");
        if (!vs) return nullptr;
        std::vector<kernel::ExprId> ids;
        for (const auto& v : *vs) {
            if (!check_same_pool({&*e, &v})) return nullptr;
            ids.push_back(v.id);
        }
        std::vector<kernel::ExprId> out;
        {
            SharedBorrow borrow(reinterpret_cast<PyExprPool*>(e->pool_obj())->borrow);
            if (!borrow) return nullptr;
            auto r = without_gil([&] { return diff::grad(e->id, ids, e->core()); });
            if (!r) return map_diff_error(r.error());
            out = std::move(*r);
        }
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(out.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < out.size(); ++i) {
            PyObject* x = make_expr(e->pool_obj(), out[i]);
            if (x == nullptr) return nullptr;
            PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), x);
        }
        return list.release();
    });
}

}  // namespace

PyMethodDef fn_diff = {"diff", as_cfunction(py_diff), kArgsKw, "diff(expr, var)\n--\n\n"};
PyMethodDef fn_diff_forward = {"diff_forward", as_cfunction(py_diff_forward), kArgsKw, "diff_forward(expr, var)\n--\n\n"};
PyMethodDef fn_grad = {
    "grad", as_cfunction(py_grad), kArgsKw,
    "grad(expr, vars)\n--\n\nAll partial derivatives at once, returned as a list `[\u2202expr/\u2202vars[0], "
    "\u2202expr/\u2202vars[1], \u2026]`, by reverse-mode (adjoint) accumulation whose cost is proportional to the size "
    "of the expression graph whatever the number of variables, against one full pass per variable for repeated "
    "`diff`."};

}  // namespace quenlith::py
