// Text exports for other tools: StableHLO modules, SVG plots, DOT graphs.

#include "export.hpp"

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/types.hpp"
#include "expr.hpp"
#include "jit/interpreter.hpp"
#include "plot/plot.hpp"
#include "stablehlo/stablehlo.hpp"

namespace quenlith::py {

namespace {

PyObject* str_result(const std::string& s) { return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())); }

const Signature sig_to_stablehlo("to_stablehlo()", {{"expr", true}, {"inputs", true}, {"fn_name", false}});
PyObject* py_to_stablehlo(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_to_stablehlo.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto inputs = arg_expr_list(a[1], "inputs");
        if (!inputs) return nullptr;
        std::string fn_name = "quenlith_fn";
        if (a[2] != nullptr) {
            auto s = arg_str(a[2], "fn_name");
            if (!s) return nullptr;
            fn_name = std::move(*s);
        }
        for (const auto& in : *inputs)
            if (!check_same_pool({&*e, &in})) return nullptr;
        std::vector<kernel::ExprId> ids;
        for (const auto& in : *inputs) ids.push_back(in.id);
        SharedBorrow b(reinterpret_cast<PyExprPool*>(e->pool_obj())->borrow);
        if (!b) return nullptr;
        auto r = stablehlo::to_stablehlo(e->id, ids, fn_name, e->core());
        if (!r) return value_error(r.error().display());
        return str_result(*r);
    });
}

const Signature sig_plot_svg("plot_svg()", {{"expr", true}, {"var", true}, {"lo", true}, {"hi", true},
                                            {"width", false}, {"height", false}, {"n_pts", false}, {"padding", false}});
PyObject* py_plot_svg(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[8];
        if (!sig_plot_svg.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto var = arg_expr(a[1], "var");
        if (!var) return nullptr;
        auto lo = arg_f64(a[2], "lo");
        if (!lo) return nullptr;
        auto hi = arg_f64(a[3], "hi");
        if (!hi) return nullptr;
        std::uint32_t width = 640, height = 400, padding = 10;
        std::uint64_t n_pts = 300;
        if (a[4] != nullptr) {
            auto v = arg_u32(a[4], "width");
            if (!v) return nullptr;
            width = *v;
        }
        if (a[5] != nullptr) {
            auto v = arg_u32(a[5], "height");
            if (!v) return nullptr;
            height = *v;
        }
        if (a[6] != nullptr) {
            auto v = arg_u64(a[6], "n_pts");
            if (!v) return nullptr;
            n_pts = *v;
        }
        if (a[7] != nullptr) {
            auto v = arg_u32(a[7], "padding");
            if (!v) return nullptr;
            padding = *v;
        }
        if (!check_same_pool({&*e, &*var})) return nullptr;
        SharedBorrow b(reinterpret_cast<PyExprPool*>(e->pool_obj())->borrow);
        if (!b) return nullptr;
        const kernel::ExprPool& pool = e->core();
        jit::Bindings bindings;
        kernel::ExprId expr = e->id, v = var->id;
        auto sample = [&](double x) {
            bindings[v] = x;
            return jit::eval_expr(expr, bindings, pool);
        };
        auto r = plot::plot_svg_sampled(sample, *lo, *hi, width, height, n_pts, padding);
        if (!r) return value_error(r.error().display());
        return str_result(*r);
    });
}

const Signature sig_plot_dot("plot_dot()", {{"expr", true}});
PyObject* py_plot_dot(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_plot_dot.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        SharedBorrow b(reinterpret_cast<PyExprPool*>(e->pool_obj())->borrow);
        if (!b) return nullptr;
        return str_result(plot::plot_dot(e->core(), e->id));
    });
}

}  // namespace

PyMethodDef fn_to_stablehlo = {
    "to_stablehlo", as_cfunction(py_to_stablehlo), kArgsKw,
    "to_stablehlo(expr, inputs, fn_name='quenlith_fn')\n--\n\n"
    "Lower a symbolic expression to a StableHLO MLIR text module. The inputs become the function's arguments in "
    "order; fn_name is the MLIR function name; the result is the complete module text."};
PyMethodDef fn_plot_svg = {
    "plot_svg", as_cfunction(py_plot_svg), kArgsKw,
    "plot_svg(expr, var, lo, hi, width=640, height=400, n_pts=300, padding=10)\n--\n\n"
    "Plot expr as a function of var over [lo, hi] as an SVG document: the finite samples are drawn as one "
    "polyline inside a margin of padding."};
PyMethodDef fn_plot_dot = {"plot_dot", as_cfunction(py_plot_dot), kArgsKw,
                           "plot_dot(expr)\n--\n\nThe expression graph as Graphviz DOT text, one box per distinct "
                           "subexpression."};

}  // namespace quenlith::py
