/*
 * Gives Python a class for systems of ordinary differential equations, along with closed-form and
 * series solvers and a reduction to first order. An ODE object pairs an ode::ODE made of
 * expression ids with the pool those ids belong to, so arguments are checked to share one pool
 * before their ids reach the core. An entry point parses its arguments, converts them, calls into
 * ode:: and wraps the answer with the same pool. Methods leave their object as it was: with_ic and
 * simplify_rhs build a new one through make_ode, while both constructors go through ode_from_py.
 */
#include "ode.hpp"

#include <string>
#include <utility>
#include <vector>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "convert.hpp"
#include "error_map.hpp"
#include "expr.hpp"
#include "ode/dsolve.hpp"
#include "ode/series_solve.hpp"

namespace quenlith::py {

namespace {

// Declared ahead of its definition because g_ode needs it here, while the spec itself names the
// method table and the slots, which come after the functions they point to.
ClassSpec ode_spec();
LazyClass g_ode(ode_spec);

const Signature sig_new_ctor("ODE()", {{"state_vars", true}, {"rhs", true}, {"time_var", true}});
// Passes `type` on, so that calling a Python subclass makes an instance of that subclass.
PyObject* ode_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_new_ctor.parse(args, kwargs, a)) return nullptr;
        return ode_from_py(type, a[0], a[1], a[2]);
    });
}

// The static spelling of the constructor. It receives no class, so it makes a plain ODE even when
// called through a subclass.
const Signature sig_new("ODE.new()", {{"state_vars", true}, {"rhs", true}, {"time_var", true}});
PyObject* m_new(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_new.parse(args, kwargs, a)) return nullptr;
        return ode_from_py(ode_type(), a[0], a[1], a[2]);
    });
}

// Returns a new system with the initial condition added; `self` keeps its own conditions.
const Signature sig_with_ic("ODE.with_ic()", {{"var", true}, {"value", true}});
PyObject* m_with_ic(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_with_ic.parse(args, kwargs, a)) return nullptr;
        auto var = arg_expr(a[0], "var");
        if (!var) return nullptr;
        auto value = arg_expr(a[1], "value");
        if (!value) return nullptr;
        PyObject* pool = ode_pool(self);
        // An id means something only in its own pool: one from another pool would name an
        // unrelated expression here, so both are refused before their ids are used.
        if (!check_pool(pool, *var) || !check_pool(pool, *value)) return nullptr;
        // The core's with_ic is handed its system by move, so it gets a copy and the value held by
        // `self` stays intact.
        ode::ODE copy = build_core_ode(*reinterpret_cast<PyODE*>(self));
        return make_ode(ode::ODE::with_ic(std::move(copy), var->id, value->id), pool);
    });
}

// The count of state variables, which is the order of the first-order system: y'' = -y lowered to
// the two states y and y' gives 2.
PyObject* m_order(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return PyLong_FromSize_t(ode_of(self).state_vars.size()); });
}

PyObject* m_is_autonomous(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        // The answer depends on the expressions behind the ids, so the pool stays borrowed while
        // the core walks them.
        SharedBorrow b(borrow_of(ode_pool(self)));
        if (!b) return nullptr;
        return PyBool_FromLong(ode::ODE::is_autonomous(ode_of(self), core_pool(ode_pool(self))) ? 1 : 0);
    });
}

PyObject* m_state_vars(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return expr_list(ode_pool(self), ode_of(self).state_vars); });
}
PyObject* m_rhs(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return expr_list(ode_pool(self), ode_of(self).rhs); });
}
PyObject* m_derivatives(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return expr_list(ode_pool(self), ode_of(self).derivatives); });
}

PyObject* m_simplify_rhs(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        PyObject* pool = ode_pool(self);
        // A reference into `self`, not a copy. It outlives the stretch without the interpreter
        // lock because the caller keeps `self` alive for the whole call.
        const ode::ODE& held = ode_of(self);
        auto out = shared_without_gil(pool, [&] { return ode::ODE::simplify_rhs(held, core_pool(pool)); });
        if (!out) return nullptr;
        return make_ode(std::move(*out), pool);
    });
}

PyObject* ode_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        SharedBorrow b(borrow_of(ode_pool(self)));
        if (!b) return nullptr;
        return str_of("ODE(\n" + ode::ODE::fmt(ode_of(self), core_pool(ode_pool(self))) + "\n)");
    });
}

// The text up to "--" is what Python shows as the signature; `new` has no $self in it because
// METH_STATIC passes no instance. The table must have static storage, since the type keeps
// pointers into it.
PyMethodDef ode_methods[] = {
    {"new", as_cfunction(m_new), kArgsKw | METH_STATIC, "new(state_vars, rhs, time_var)\n--\n\n"},
    {"with_ic", as_cfunction(m_with_ic), kArgsKw, "with_ic($self, var, value)\n--\n\n"},
    {"order", m_order, METH_NOARGS, "order($self)\n--\n\n"},
    {"is_autonomous", m_is_autonomous, METH_NOARGS, "is_autonomous($self)\n--\n\n"},
    {"state_vars", m_state_vars, METH_NOARGS, "state_vars($self)\n--\n\n"},
    {"rhs", m_rhs, METH_NOARGS, "rhs($self)\n--\n\n"},
    {"derivatives", m_derivatives, METH_NOARGS, "derivatives($self)\n--\n\n"},
    {"simplify_rhs", m_simplify_rhs, METH_NOARGS, "simplify_rhs($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec ode_spec() {
    ClassSpec s;
    s.name = "ODE";
    s.text_signature = "(state_vars, rhs, time_var)";
    s.basicsize = sizeof(PyODE);
    s.constructor = ode_new;
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc<PyODE>)},
        {Py_tp_methods, ode_methods},
        {Py_tp_repr, reinterpret_cast<void*>(ode_repr)},
    };
    return s;
}

// ---- module functions ----------------------------------------------------------

PyObject* solution_dict(const ode::OdeSolution& s, PyObject* pool) {
    // Values are passed to dict_set as new references and not looked at here, so a failed
    // conversion and the release of the reference are both left to it. On failure the Ref drops
    // the half-filled dict.
    Ref d = Ref::steal(PyDict_New());
    if (!d) return nullptr;
    if (!dict_set(d.get(), "y_of_x", make_expr(pool, s.y_of_x))) return nullptr;
    if (!dict_set(d.get(), "constants", expr_list(pool, s.constants))) return nullptr;
    if (!dict_set(d.get(), "method", PyUnicode_FromString(s.method))) return nullptr;
    return d.release();
}

const Signature sig_dsolve("dsolve()", {{"equation", true}, {"x", true}, {"y", true}, {"derivs", true}});
PyObject* py_dsolve(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[4];
        if (!sig_dsolve.parse(args, kwargs, a)) return nullptr;
        static const char* const names[3] = {"equation", "x", "y"};
        auto e = arg_exprs(a, names, 1, 3);
        if (!e) return nullptr;
        const auto& [eq, x, y] = *e;
        auto derivs = arg_symbol_list(a[3], "derivs");
        if (!derivs) return nullptr;
        // The first check covers equation, x and y, the second ties the derivative symbols to the
        // equation; together they make eq's pool the right one for every id below.
        if (!check_same_pool(*e) || !check_same_pool(eq, *derivs)) return nullptr;
        PyObject* pool = eq.pool_obj();
        // The field order differs from the Python argument order: derivatives first, equation
        // last.
        ode::ScalarOde problem{ids_of(*derivs), x.id, y.id, eq.id};
        auto r = core_call(pool, [&] { return ode::dsolve(problem, eq.core()); }, map_dsolve_error);
        if (!r) return nullptr;
        return list_of(*r, [&](const ode::OdeSolution& s) { return solution_dict(s, pool); });
    });
}

PyObject* series_solution_dict(const ode::SeriesSolution& s, kernel::ExprId expr, PyObject* pool) {
    Ref d = Ref::steal(PyDict_New());
    if (!d) return nullptr;
    if (!dict_set(d.get(), "exponent", rational_to_py(s.exponent))) return nullptr;
    if (!dict_set(d.get(), "coeffs", list_of(s.coeffs, rational_to_py))) return nullptr;
    // None stands for a solution without a logarithmic term. It is taken as a new reference so
    // that both branches hand dict_set the same kind of ownership.
    PyObject* log = s.log_coeff ? rational_to_py(*s.log_coeff) : Py_NewRef(Py_None);
    if (!dict_set(d.get(), "log_coeff", log)) return nullptr;
    if (!dict_set(d.get(), "expr", make_expr(pool, expr))) return nullptr;
    return d.release();
}

const Signature sig_series_solve("series_solve()",
                                 {{"x", true}, {"p", true}, {"q", true}, {"r", true}, {"x0", true}, {"order", true}});
PyObject* py_series_solve(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[6];
        if (!sig_series_solve.parse(args, kwargs, a)) return nullptr;
        static const char* const names[5] = {"x", "p", "q", "r", "x0"};
        auto e = arg_exprs(a, names, 0, 1);
        if (!e) return nullptr;
        auto order = arg_u64_in(a[5], "order", 0, ode::kMaxSeriesSolveOrder);
        if (!order) return nullptr;
        if (!check_same_pool(*e)) return nullptr;
        // Unpacked in the order of `names`. The coefficient r is called r_coeff because `r` is the
        // solver's result below.
        const auto& [x, p, q, r_coeff, x0] = *e;
        PyObject* pool = x.pool_obj();
        // Held until the function returns, across both stretches without the interpreter lock,
        // when other threads may run Python code, and while the result is built from ids of this
        // pool.
        SharedBorrow b(borrow_of(pool));
        if (!b) return nullptr;
        const kernel::ExprPool& core = x.core();
        auto r = without_gil([&] { return ode::series_solve(x.id, p.id, q.id, r_coeff.id, x0.id, *order, core); });
        if (!r) return map_series_solve_error(r.error());
        // The expressions are made in a pass of their own, since this work needs no Python object
        // and can run without the lock. exprs[k] belongs to solutions[k].
        std::vector<kernel::ExprId> exprs = without_gil([&] {
            std::vector<kernel::ExprId> out;
            for (const auto& s : r->solutions) out.push_back(ode::series_solve_to_expr(s, x.id, x0.id, *order, core));
            return out;
        });
        Ref d = Ref::steal(PyDict_New());
        if (!d) return nullptr;
        if (!dict_set(d.get(), "kind", PyUnicode_FromString(r->regular_singular ? "regular_singular" : "ordinary")))
            return nullptr;
        if (!dict_set(d.get(), "order", PyLong_FromUnsignedLongLong(r->order))) return nullptr;
        if (!dict_set(d.get(), "x0", make_expr(pool, r->x0))) return nullptr;
        // The lambda pairs solutions with expressions by counting its calls, so it must run once
        // per solution and in order: with two solutions the first call takes exprs[0] and the
        // second exprs[1].
        std::size_t i = 0;
        auto solution = [&](const ode::SeriesSolution& s) { return series_solution_dict(s, exprs[i++], pool); };
        if (!dict_set(d.get(), "solutions", list_of(r->solutions, solution))) return nullptr;
        return d.release();
    });
}

// Turns one equation of the given order into a first-order system and returns it as an ODE object.
// The order counts from 1, as an equation of order 0 has no derivative to lower.
const Signature sig_lower("lower_to_first_order()", {{"var", true}, {"rhs", true}, {"order", true}, {"time_var", true}});
PyObject* py_lower_to_first_order(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[4];
        if (!sig_lower.parse(args, kwargs, a)) return nullptr;
        auto var = arg_expr(a[0], "var");
        if (!var) return nullptr;
        auto rhs = arg_expr(a[1], "rhs");
        if (!rhs) return nullptr;
        auto order = arg_u64_in(a[2], "order", 1, ode::kMaxLowerOrder);
        if (!order) return nullptr;
        auto time_var = arg_expr(a[3], "time_var");
        if (!time_var) return nullptr;
        if (!check_same_pool({&*var, &*rhs, &*time_var})) return nullptr;
        if (*order > ode::kMaxLowerOrder)
            return value_error("lower_to_first_order: order must be <= " + std::to_string(ode::kMaxLowerOrder));
        PyObject* pool = var->pool_obj();
        auto r = core_call(
            pool, [&] { return ode::ODE::lower_to_first_order(var->id, rhs->id, *order, time_var->id, var->core()); },
            map_ode_error);
        if (!r) return nullptr;
        return make_ode(std::move(*r), pool);
    });
}

}  // namespace

PyTypeObject* ode_type() { return g_ode.get(); }
// True for instances of Python subclasses too.
bool is_ode(PyObject* o) { return PyObject_TypeCheck(o, ode_type()) != 0; }

// Returns a copy, so a caller may move from the result without touching the Python object.
ode::ODE build_core_ode(const PyODE& held) { return *held.value; }

// A null `type` means the plain ODE class; a constructor passes the class it was called on.
PyObject* make_ode(ode::ODE value, PyObject* pool, PyTypeObject* type) {
    return make_holder<PyODE>(type != nullptr ? type : ode_type(), std::move(value), pool);
}

PyObject* ode_from_py(PyTypeObject* type, PyObject* state_vars, PyObject* rhs, PyObject* time_var) {
    auto sv = arg_expr_list(state_vars, "state_vars");
    if (!sv) return nullptr;
    auto rs = arg_expr_list(rhs, "rhs");
    if (!rs) return nullptr;
    auto tv = arg_expr(time_var, "time_var");
    if (!tv) return nullptr;
    // The pool is taken from time_var, a single expression, because an empty list would have none
    // to offer. Both lists are then held to that pool.
    PyObject* pool = tv->pool_obj();
    if (!check_pool(pool, *sv) || !check_pool(pool, *rs)) return nullptr;
    // The optional lets the result be declared empty outside the block and filled inside it, so
    // the borrow ends before any error or Python object is made from it.
    std::optional<std::expected<ode::ODE, ode::OdeError>> r;
    {
        SharedBorrow b(borrow_of(pool));
        if (!b) return nullptr;
        r = ode::ODE::new_(ids_of(*sv), ids_of(*rs), tv->id, tv->core());
    }
    // Tests the expected, not the optional around it, which is filled whenever this line is
    // reached.
    if (!*r) return map_ode_error(r->error());
    return make_ode(std::move(**r), pool, type);
}

PyMethodDef fn_dsolve = {"dsolve", as_cfunction(py_dsolve), kArgsKw, "dsolve(equation, x, y, derivs)\n--\n\n"};
PyMethodDef fn_series_solve = {
    "series_solve", as_cfunction(py_series_solve), kArgsKw, "series_solve(x, p, q, r, x0, order)\n--\n\n"};
PyMethodDef fn_lower_to_first_order = {
    "lower_to_first_order", as_cfunction(py_lower_to_first_order), kArgsKw,
    "lower_to_first_order(var, rhs, order, time_var)\n--\n\n"};

}  // namespace quenlith::py
