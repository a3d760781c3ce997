// diophantine(equation, vars): the integer solver's answer as an immutable
// DiophantineSolution holding Expr objects of the equation's pool.

#include "diophantine.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "error_map.hpp"
#include "expr.hpp"
#include "solver/diophantine.hpp"

namespace quenlith::py {

namespace {

using solver::DiophantineSolution;

// Every field but `kind` is an owned reference or null: the Expr objects
// themselves, lists and tuples being built afresh on each read.
struct PyDiophantine {
    // Has to come first, as dio() casts between PyObject and this struct.
    PyObject_HEAD
    const char* kind;
    // Set together with `parameter` for the parametric linear kind only.
    PyObject* parametric;  // tuple of Expr
    // Set for the finite kind only, where it may be an empty tuple; null means another kind.
    PyObject* points;      // tuple of tuples of Expr
    PyObject* parameter;
    // Set for both Pell kinds.
    PyObject* pell_d;
    // Set for the fundamental Pell kind only.
    PyObject* fundamental;  // tuple of two Expr
    // This and the next two fields belong to the generalized Pell kind; `pell_particular` and
    // `pell_unit` are tuples of two Expr like `fundamental`.
    PyObject* pell_n;
    PyObject* pell_particular;
    PyObject* pell_unit;
};

PyDiophantine* dio(PyObject* o) { return reinterpret_cast<PyDiophantine*>(o); }

// Accepts nulls, both because each kind fills only some of the fields and because make_solution
// may drop an object it has half built. `kind` is not owned and is not freed.
void dio_dealloc(PyObject* self) {
    PyDiophantine* d = dio(self);
    for (PyObject* f : {d->parametric, d->points, d->parameter, d->pell_d, d->fundamental, d->pell_n,
                        d->pell_particular, d->pell_unit})
        Py_XDECREF(f);
    free_instance(self);
}

// Getters must return a new reference, so both the stored object and None are counted up here. A
// null field reads as None in Python.
PyObject* or_none(PyObject* o) { return Ref::borrow(o ? o : Py_None).release(); }
PyObject* as_list(PyObject* tuple) { return tuple ? PySequence_List(tuple) : Ref::borrow(Py_None).release(); }

PyObject* get_kind(PyObject* self, void*) { return PyUnicode_FromString(dio(self)->kind); }
PyObject* get_parameter(PyObject* self, void*) { return or_none(dio(self)->parameter); }
PyObject* get_parametric(PyObject* self, void*) { return as_list(dio(self)->parametric); }
// Copies both levels, so neither the outer list nor its rows give access to the stored tuples:
// ((1, 2), (3, 4)) is read as [[1, 2], [3, 4]]. Null gives None, while an empty tuple gives [].
PyObject* get_points(PyObject* self, void*) {
    PyObject* rows = dio(self)->points;
    if (!rows) return Ref::borrow(Py_None).release();
    Ref out = Ref::steal(PyList_New(0));
    if (!out) return nullptr;
    for (Py_ssize_t i = 0; i < PyTuple_Size(rows); ++i) {
        // PyTuple_GetItem lends its reference and PyList_Append takes one of its own, so only the
        // new row needs an owner here.
        Ref row = Ref::steal(PySequence_List(PyTuple_GetItem(rows, i)));
        if (!row || PyList_Append(out.get(), row.get()) < 0) return nullptr;
    }
    return out.release();
}
PyObject* get_pell_d(PyObject* self, void*) { return or_none(dio(self)->pell_d); }
// The pair getters hand out the stored tuple itself, not a list copy; being a tuple, it cannot be
// changed by the caller.
PyObject* get_fundamental(PyObject* self, void*) { return or_none(dio(self)->fundamental); }
PyObject* get_pell_n(PyObject* self, void*) { return or_none(dio(self)->pell_n); }
PyObject* get_particular(PyObject* self, void*) { return or_none(dio(self)->pell_particular); }
PyObject* get_unit(PyObject* self, void*) { return or_none(dio(self)->pell_unit); }

PyObject* dio_repr(PyObject* self) {
    return PyUnicode_FromString(fmt::format("DiophantineSolution(kind=\"{}\")", dio(self)->kind).c_str());
}

// No entry has a setter, which keeps the solution immutable from Python. All fields are present
// for every kind, so callers can test for None instead of handling a missing attribute.
PyGetSetDef dio_getset[] = {
    {"kind", get_kind, nullptr, nullptr, nullptr},
    {"parameter", get_parameter, nullptr, nullptr, nullptr},
    {"parametric", get_parametric, nullptr, nullptr, nullptr},
    {"points", get_points, nullptr, nullptr, nullptr},
    {"pell_d", get_pell_d, nullptr, nullptr, nullptr},
    {"fundamental", get_fundamental, nullptr, nullptr, nullptr},
    {"pell_n", get_pell_n, nullptr, nullptr, nullptr},
    {"pell_particular", get_particular, nullptr, nullptr, nullptr},
    {"pell_unit", get_unit, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

ClassSpec dio_spec() {
    ClassSpec s;
    s.name = "DiophantineSolution";
    s.module_part = "quenlith";
    s.basicsize = sizeof(PyDiophantine);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(dio_dealloc)},
        {Py_tp_getset, dio_getset},
        {Py_tp_repr, reinterpret_cast<void*>(dio_repr)},
    };
    return s;
}

LazyClass g_dio(dio_spec);

// A tuple of new Expr objects for the ids.
PyObject* expr_tuple(PyObject* pool, const std::vector<kernel::ExprId>& ids) {
    // If an element fails, the owner drops the tuple with its remaining slots still null, which
    // tuple deallocation allows.
    Ref t = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(ids.size())));
    if (!t) return nullptr;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        PyObject* e = make_expr(pool, ids[i]);
        if (!e) return nullptr;
        // Steals the reference to `e`, so it must not be released here as well.
        PyTuple_SetItem(t.get(), static_cast<Py_ssize_t>(i), e);
    }
    return t.release();
}

// Turns the core answer into the Python object, filling only the fields that its kind uses. Any
// failure returns null and releases what was built so far.
PyObject* make_solution(PyObject* pool, const DiophantineSolution& s) {
    PyTypeObject* type = g_dio.get();
    if (!type) return nullptr;
    PyDiophantine* o = alloc_instance<PyDiophantine>(type);
    if (!o) return nullptr;
    o->kind = s.kind_name();
    // All eight must be null before `owner` exists: from then on an early return runs dio_dealloc,
    // which reads each of them.
    o->parametric = o->points = o->parameter = o->pell_d = o->fundamental = o->pell_n = o->pell_particular =
        o->pell_unit = nullptr;
    // Owns the half-built object through the switch; the release at the end passes it to the
    // caller.
    Ref owner = Ref::steal(reinterpret_cast<PyObject*>(o));
    using K = DiophantineSolution::Kind;
    auto pair = [&](const solver::ExprPair& p) { return expr_tuple(pool, {p.first, p.second}); };
    switch (s.kind) {
        case K::ParametricLinear:
            // Each result goes straight into its field, so if a later one fails, dio_dealloc
            // releases the earlier ones.
            if (!(o->parametric = expr_tuple(pool, s.parametric))) return nullptr;
            if (!(o->parameter = make_expr(pool, s.parameter))) return nullptr;
            break;
        case K::Finite: {
            // The outer tuple stays in a local owner until every row is in place, and only then
            // becomes the field.
            Ref rows = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(s.points.size())));
            if (!rows) return nullptr;
            for (std::size_t i = 0; i < s.points.size(); ++i) {
                PyObject* row = expr_tuple(pool, s.points[i]);
                if (!row) return nullptr;
                PyTuple_SetItem(rows.get(), static_cast<Py_ssize_t>(i), row);
            }
            o->points = rows.release();
            break;
        }
        case K::PellFundamental:
            if (!(o->pell_d = make_expr(pool, s.pell_d))) return nullptr;
            if (!(o->fundamental = pair(s.fundamental))) return nullptr;
            break;
        case K::PellGeneralized:
            if (!(o->pell_d = make_expr(pool, s.pell_d))) return nullptr;
            if (!(o->pell_n = make_expr(pool, s.pell_n))) return nullptr;
            if (!(o->pell_particular = pair(s.pell_particular))) return nullptr;
            if (!(o->pell_unit = pair(s.pell_unit))) return nullptr;
            break;
        // Leaves every field null, so Python sees None throughout. That differs from a finite
        // answer without points, whose `points` is an empty list.
        case K::NoSolution: break;
    }
    return owner.release();
}

const Signature sig_diophantine("diophantine()", {{"equation", true}, {"vars", true}});
PyObject* py_diophantine(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_diophantine.parse(args, kwargs, a)) return nullptr;
        auto eq = arg_expr(a[0], "equation");
        if (!eq) return nullptr;
        auto vars = arg_expr_list(a[1], "vars");
        if (!vars) return nullptr;
        // Checked before the ids are taken, because the array below indexes elements 0 and 1
        // without a test. One or three variables stop here with an error.
        if (vars->size() != 2) return value_error("diophantine requires exactly two Expr variables");
        if (!check_same_pool(*eq, *vars)) return nullptr;
        PyObject* pool = eq->pool_obj();
        // Keeps the order in which the caller listed the variables.
        const kernel::ExprId ids[2] = {(*vars)[0].id, (*vars)[1].id};
        // Errors of the solver become Python exceptions through map_diophantine_error, and the
        // empty result is then passed on as null.
        auto r = core_call(pool, [&] { return solver::diophantine(eq->core(), eq->id, ids); }, map_diophantine_error);
        if (!r) return nullptr;
        return make_solution(pool, *r);
    });
}

}  // namespace

PyMethodDef fn_diophantine = {"diophantine", as_cfunction(py_diophantine), kArgsKw,
                              "diophantine(equation, vars)\n--\n\n"};
// The same lazy class that make_solution instantiates, so type checks against it match the
// returned objects.
PyTypeObject* diophantine_solution_type() { return g_dio.get(); }

}  // namespace quenlith::py
