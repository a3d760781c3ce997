// Text exports for other tools: StableHLO modules, SVG plots, DOT graphs.

#include "export.hpp"

#include <algorithm>
#include <cmath>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/types.hpp"
#include "ball/ball_env.hpp"
#include "derived_result.hpp"
#include "expr.hpp"
#include "lean/lean_export.hpp"
#include "numeric.hpp"
#include "simplify/engine.hpp"
#include "jit/interpreter.hpp"
#include "plot/plot.hpp"
#include "stablehlo/stablehlo.hpp"

namespace quenlith::py {

namespace {

// Only the expression and the list of inputs are required; fn_name falls back to the default that
// the docstring at the end of the file also shows.
const Signature sig_to_stablehlo("to_stablehlo()", {{"expr", true}, {"inputs", true}, {"fn_name", false}});
PyObject* py_to_stablehlo(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_to_stablehlo.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto inputs = arg_expr_list(a[1], "inputs");
        if (!inputs) return nullptr;
        auto fn_name = arg_or(a[2], "fn_name", std::string("quenlith_fn"), arg_str);
        if (!fn_name) return nullptr;
        // Must come before ids_of, which keeps the bare ids and drops the pools. An id from
        // another pool would silently name a different node.
        if (!check_same_pool(*e, *inputs)) return nullptr;
        std::vector<kernel::ExprId> ids = ids_of(*inputs);
        auto r = core_call(
            e->pool_obj(),
            [&] {
                // Built inside the callback, so it works under the same conditions as the export
                // and lives just long enough for it.
                DecidedConstants facts(e->core());
                return stablehlo::to_stablehlo(e->id, ids, *fn_name, e->core(), &facts);
            },
            as_value_error);
        // An empty result means that the exception is already set, by as_value_error for a failure
        // the exporter reported.
        if (!r) return nullptr;
        return str_of(*r);
    });
}

const Signature sig_plot_svg("plot_svg()", {{"expr", true}, {"var", true}, {"lo", true}, {"hi", true},
                                            {"width", false}, {"height", false}, {"n_pts", false}, {"padding", false}});
// Converts the arguments in parameter order, then hands the core two callbacks: one that gives the
// value at a point and one that tells whether the expression stays finite over an interval.
PyObject* py_plot_svg(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[8];
        if (!sig_plot_svg.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto var = arg_symbol(a[1], "var");
        if (!var) return nullptr;
        auto lo = arg_f64(a[2], "lo");
        if (!lo) return nullptr;
        auto hi = arg_f64(a[3], "hi");
        if (!hi) return nullptr;
        // Width and height must be at least 1, so a picture without area is refused here. The
        // sample count may be 0 and has its upper bound set by the plotter, and padding may be any
        // unsigned 32-bit value.
        auto width = arg_or(a[4], "width", 640, u32_in(1, 0xffffffffU));
        if (!width) return nullptr;
        auto height = arg_or(a[5], "height", 400, u32_in(1, 0xffffffffU));
        if (!height) return nullptr;
        auto n_pts = arg_or(a[6], "n_pts", 300, u64_in(0, plot::kMaxPlotSamples));
        if (!n_pts) return nullptr;
        auto padding = arg_or(a[7], "padding", 10, arg_u32);
        if (!padding) return nullptr;
        // The ids of the expression and the variable are used below against one pool, that of the
        // expression.
        if (!check_same_pool({&*e, &*var})) return nullptr;
        const kernel::ExprPool& pool = e->core();
        jit::Bindings bindings;
        kernel::ExprId expr = e->id, v = var->id;
        // The evaluator is given a pointer to `facts`, so `facts` is declared first and therefore
        // destroyed last.
        std::optional<DecidedConstants> facts;
        std::optional<jit::Evaluator> evaluator;
        auto sample = [&](double x) {
            // Both objects are made at the first sample, which puts their construction inside the
            // core call below, and are reused for all later samples.
            if (!evaluator) evaluator.emplace(expr, pool, &facts.emplace(pool));
            // The same map serves every sample: only the variable's entry is overwritten, so no
            // map is built per point.
            bindings[v] = x;
            return evaluator->eval(bindings);
        };
        // Balls over the stretch between two samples show where the
        // expression stays finite, so no line is drawn across a pole.
        auto r = core_call(
            e->pool_obj(),
            [&] {
                ball::BoundedOn bounded(pool, expr, v);
                // Holds `bounded` by reference, so it must not be kept beyond this call.
                plot::FiniteCheck finite_on = [&](double a, double b, bool everywhere) {
                    return bounded(a, b, everywhere);
                };
                return plot::plot_svg_sampled(sample, *lo, *hi, *width, *height, *n_pts, *padding, finite_on,
                                              bounded.nodes());
            },
            as_value_error);
        if (!r) return nullptr;
        return str_of(*r);
    });
}

// The simplest of the exports: the dot text has no core error to map, so shared_without_gil is
// used directly, without an error converter.
const Signature sig_plot_dot("plot_dot()", {{"expr", true}});
PyObject* py_plot_dot(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_plot_dot.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto r = shared_without_gil(e->pool_obj(), [&] { return plot::plot_dot(e->core(), e->id); });
        if (!r) return nullptr;
        return str_of(*r);
    });
}

// The Lean text of a result's log, with its pool and both borrows held.
PyObject* certify(PyObject* dr, bool none_when_empty) {
    auto* self = reinterpret_cast<PyDerivedResult*>(dr);
    SharedBorrow b(self->borrow);
    if (!b) return nullptr;
    const DerivedResultRecord& r = *self->record;
    // With no recorded steps the `certificate` attribute is None, whereas to_lean() passes false
    // and gets the text even for an empty log.
    if (none_when_empty && r.result.steps.empty()) Py_RETURN_NONE;
    const kernel::ExprPool& pool = core_pool(r.pool.get());
    // The claims stored in the record go to the exporter with the steps. `r` is a reference into
    // the record, so the borrow `b` has to last until the text is made.
    auto lean =
        core_call(r.pool.get(), [&] { return lean::to_lean_with_header(r.result, pool, r.claims); }, as_value_error);
    if (!lean) return nullptr;
    return str_of(*lean);
}

const Signature sig_to_lean("to_lean()", {{"arg", true}});
// Accepts two kinds of argument. A derived result is certified from the steps it already holds; a
// bare expression has none, so it is simplified first and the fresh result is exported.
PyObject* py_to_lean(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_to_lean.parse(args, kwargs, a)) return nullptr;
        if (is_derived_result(a[0])) return certify(a[0], false);
        // Tested before extract_expr, whose own message would mention only Expr and not the second
        // type allowed here.
        if (!is_expr(a[0])) return type_error("to_lean() expects an Expr or DerivedResult");
        auto e = extract_expr(a[0]);
        if (!e) return nullptr;
        const kernel::ExprPool& pool = e->core();
        auto lean =
            core_call(e->pool_obj(), [&] { return lean::to_lean(simplify::simplify(e->id, pool), pool); }, as_value_error);
        if (!lean) return nullptr;
        return str_of(*lean);
    });
}

}  // namespace

// Getter form of certify(). The cast inside certify() is unchecked and relies on `self` being a
// derived result.
PyObject* derived_result_certificate(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return certify(self, true); });
}

PyMethodDef fn_to_lean = {"to_lean", as_cfunction(py_to_lean), kArgsKw, "to_lean(arg)\n--\n\n"};

PyMethodDef fn_to_stablehlo = {
    "to_stablehlo", as_cfunction(py_to_stablehlo), kArgsKw,
    "to_stablehlo(expr, inputs, fn_name='quenlith_fn')\n--\n\n"};
PyMethodDef fn_plot_svg = {
    "plot_svg", as_cfunction(py_plot_svg), kArgsKw,
    "plot_svg(expr, var, lo, hi, width=640, height=400, n_pts=300, padding=10)\n--\n\n"};
PyMethodDef fn_plot_dot = {"plot_dot", as_cfunction(py_plot_dot), kArgsKw, "plot_dot(expr)\n--\n\n"};

}  // namespace quenlith::py
