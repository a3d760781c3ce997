// satisfiable and decide over predicate expressions, and the projection and
// lifting steps of the cylindrical algebraic decomposition.

#include "logic.hpp"

#include <string>
#include <variant>
#include <vector>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "error_map.hpp"
#include "expr.hpp"
#include "logic/satisfiable.hpp"
#include "poly_algorithms.hpp"
#include "real/cad.hpp"

namespace quenlith::py {

namespace {

const Signature sig_satisfiable("satisfiable()", {{"formula", true}});
// Returns False when unsatisfiable, None when the procedure does not support the formula, and
// otherwise True or a dict holding the witness.
PyObject* py_satisfiable(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_satisfiable.parse(args, kwargs, a)) return nullptr;
        auto f = arg_expr(a[0], "formula");
        if (!f) return nullptr;
        auto sat = shared_without_gil(f->pool_obj(), [&] { return logic::satisfiable(f->core(), f->id); });
        if (!sat) return nullptr;
        const logic::SatOutcome& r = *sat;
        switch (r.kind) {
            case logic::SatOutcome::Kind::Unsat: return boolean(false).release();
            // None and False are both falsy in Python, so a caller has to tell an unsupported
            // formula from an unsatisfiable one by identity.
            case logic::SatOutcome::Kind::Unsupported: return Ref::borrow(Py_None).release();
            case logic::SatOutcome::Kind::Sat: break;
        }
        // With no variables to report the answer is True, because an empty dict would be falsy and
        // read like a negative answer.
        if (r.witness.empty()) return boolean(true).release();
        Ref d = Ref::steal(PyDict_New());
        if (!d) return nullptr;
        for (const auto& [name, value] : r.witness) {
            Ref k = Ref::steal(str_of(name)), v = Ref::steal(str_of(value));
            // PyDict_SetItem takes its own references, so k and v still release theirs at the end
            // of the iteration.
            if (!k || !v || PyDict_SetItem(d.get(), k.get(), v.get()) < 0) return nullptr;
        }
        return d.release();
    });
}

const Signature sig_decide("decide()", {{"formula", true}});
// Returns a pair: the truth value, then None or a dict with one variable and its value.
PyObject* py_decide(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_decide.parse(args, kwargs, a)) return nullptr;
        auto f = arg_expr(a[0], "formula");
        if (!f) return nullptr;
        // The borrow lasts to the end of the lambda because the witness's node is looked up in the
        // pool after the decision has returned.
        SharedBorrow b(borrow_of(f->pool_obj()));
        if (!b) return nullptr;
        auto r = without_gil([&] { return real::decide(f->core(), f->id); });
        if (!r) return map_cad_error(r.error());
        Ref witness = Ref::borrow(Py_None);
        if (r->witness) {
            // The core names the witness variable by expression id; only a symbol node has a name
            // to use as the dict key, so another kind of node is reported as an internal error.
            const auto* sym = std::get_if<kernel::Symbol>(&f->core().node(r->witness->first));
            if (!sym) return type_error("CAD witness uses non-symbol ExprId (internal error)");
            witness = Ref::steal(PyDict_New());
            if (!witness) return nullptr;
            // The value is passed on as text, so it is not rounded to a float on the way to
            // Python.
            Ref k = Ref::steal(str_of(sym->name)), v = Ref::steal(str_of(r->witness->second.get_str()));
            if (!k || !v || PyDict_SetItem(witness.get(), k.get(), v.get()) < 0) return nullptr;
        }
        // "O" adds a reference to the bool singleton, while "N" takes over the one given, which is
        // why the witness is released from its Ref here.
        return Py_BuildValue("(ON)", r->truth ? Py_True : Py_False, witness.release());
    });
}

// The polynomial list and the variable (a symbol), all of the variable's
// pool (checked before the pool is borrowed).
template <class Run>
PyObject* cad_entry(PyObject* args, PyObject* kwargs, const Signature& sig, const char* var_name,
                    const char* pool_message, Run&& run) {
    // The array has two slots, so a signature used with this helper must declare exactly two
    // parameters, the list first and the variable second.
    PyObject* a[2];
    if (!sig.parse(args, kwargs, a)) return nullptr;
    auto polys = arg_expr_list(a[0], "polys");
    if (!polys) return nullptr;
    auto var = arg_symbol(a[1], var_name);
    if (!var) return nullptr;
    // The variable's pool is the reference for the comparison, so an empty list has nothing to
    // compare and goes on to run with no ids.
    for (const auto& p : *polys)
        if (p.pool_obj() != var->pool_obj()) return value_error(pool_message);
    std::vector<kernel::ExprId> ids = ids_of(*polys);
    // Held until run has returned, so the callback may use the pool both for the core call and for
    // wrapping its result.
    SharedBorrow b(borrow_of(var->pool_obj()));
    if (!b) return nullptr;
    return run(*var, ids);
}

const Signature sig_project("cad_project()", {{"polys", true}, {"elim_var", true}});
PyObject* py_cad_project(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        return cad_entry(args, kwargs, sig_project, "elim_var", "cad_project expects all Expr in the same ExprPool",
                         [](const ExprRef& var, const std::vector<kernel::ExprId>& ids) -> PyObject* {
                             // Only the core call runs without the GIL; the error mapping and the
                             // list below create Python objects and need it back.
                             auto r = without_gil([&] { return real::cad_project(var.core(), ids, var.id); });
                             if (!r) return map_cad_error(r.error());
                             // The projection comes back as bare ids, which mean something only
                             // together with the pool they were made in, so the pool object is
                             // passed along.
                             return expr_list(var.pool_obj(), *r);
                         });
    });
}

const Signature sig_lift("cad_lift()", {{"polys", true}, {"main_var", true}});
PyObject* py_cad_lift(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        return cad_entry(args, kwargs, sig_lift, "main_var", "cad_lift expects all Expr in the same ExprPool",
                         [](const ExprRef& var, const std::vector<kernel::ExprId>& ids) -> PyObject* {
                             auto r = without_gil([&] { return real::cad_lift(var.core(), ids, var.id); });
                             if (!r) return map_cad_error(r.error());
                             // Unlike the projection, the intervals are converted without
                             // reference to the pool.
                             return interval_list(*r);
                         });
    });
}

}  // namespace

PyMethodDef fn_satisfiable = {"satisfiable", as_cfunction(py_satisfiable), kArgsKw, "satisfiable(formula)\n--\n\n"};
PyMethodDef fn_decide = {"decide", as_cfunction(py_decide), kArgsKw, "decide(formula)\n--\n\n"};
PyMethodDef fn_cad_project = {
    "cad_project", as_cfunction(py_cad_project), kArgsKw, "cad_project(polys, elim_var)\n--\n\n"};
PyMethodDef fn_cad_lift = {"cad_lift", as_cfunction(py_cad_lift), kArgsKw, "cad_lift(polys, main_var)\n--\n\n"};

}  // namespace quenlith::py
