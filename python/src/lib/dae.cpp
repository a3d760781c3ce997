/*
 * Gives Python access to systems of equations over variables, derivatives and a time variable, and
 * to the kernel functions that reduce them. Each Python object pairs one kernel value with the
 * expression pool that its ids belong to, and a result takes over the pool of its input. DAE.new()
 * and AcausalSystem.flatten() produce a DAE, which pantelides(), dae_index_reduce() and
 * rosenfeld_groebner() accept. These entry points parse and check their arguments first, then run
 * the kernel function, then wrap its result, and they return null with the exception pending as
 * soon as a step fails.
 */
#include "dae.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "dae/acausal.hpp"
#include "diffalg/rosenfeld_groebner.hpp"
#include "error_map.hpp"
#include "expr.hpp"
#include "groebner.hpp"

namespace quenlith::py {

namespace {

using diffalg::DaeIndexReduction;
using diffalg::RosenfeldGroebnerResult;
using poly::groebner::MonomialOrder;

// PyObject_HEAD has to come first, because CPython handles the object through a PyObject pointer
// to the same address and as() casts it back on that ground. The holder structs below repeat the
// value and pool members, and make_holder and holder_dealloc are instantiated with each of them.
struct PyDAE {
    PyObject_HEAD
    dae::DAE* value;  // owned; never changed after construction
    PyObject* pool;   // owning reference
};

// The value has a variant inside, holding either a PantelidesResult or a RosenfeldGroebnerResult;
// red_rg_result and red_repr look into it to tell which reduction was used.
struct PyDaeIndexReduction {
    PyObject_HEAD
    DaeIndexReduction* value;
    PyObject* pool;
};

struct PyRosenfeldGroebnerResult {
    PyObject_HEAD
    RosenfeldGroebnerResult* value;
    PyObject* pool;
};

struct PyPort {
    PyObject_HEAD
    dae::Port* value;
    PyObject* pool;
};

struct PyAcausalSystem {
    PyObject_HEAD
    dae::AcausalSystem* value;
    PyObject* pool;
};

// Declared ahead because the LazyClass objects take these functions here, while their bodies need
// the method tables defined further down.
ClassSpec dae_spec();
ClassSpec reduction_spec();
ClassSpec rg_spec();
ClassSpec port_spec();
ClassSpec acausal_spec();
LazyClass g_dae(dae_spec);
LazyClass g_reduction(reduction_spec);
LazyClass g_rg(rg_spec);
LazyClass g_port(port_spec);
LazyClass g_acausal(acausal_spec);

// An unchecked cast. It is fit for self, whose type CPython checks before it calls a method or
// getter, but an argument has to pass a type check first, as in arg_dae.
template <class T>
T* as(PyObject* o) {
    return reinterpret_cast<T*>(o);
}

// The `dae` argument: a DAE instance, else the argument TypeError.
PyDAE* arg_dae(PyObject* o) {
    // Instances of subclasses pass too. The pointer returned is borrowed: the call's own arguments
    // keep the object alive until the call returns.
    if (PyObject_TypeCheck(o, dae_type()) == 0) {
        wrong_type(o, "DAE");
        arg_error("dae");
        return nullptr;
    }
    return as<PyDAE>(o);
}

// `order`: None or absent mean GRevLex.
std::optional<MonomialOrder> arg_order_or_default(PyObject* o) {
    // Two levels of optional are at work: an empty inner one means that no order was given, while
    // an empty return value means a bad argument with its exception pending.
    std::optional<MonomialOrder> order;
    if (!arg_monomial_order(o, order)) return std::nullopt;
    return order.value_or(MonomialOrder::GRevLex);
}

// ---- DAE -----------------------------------------------------------------------

const Signature sig_dae_new("DAE.new()",
                            {{"equations", true}, {"variables", true}, {"derivatives", true}, {"time_var", true}});
// A static method, so the first parameter is not an instance and stays unnamed.
PyObject* dae_new(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[4];
        if (!sig_dae_new.parse(args, kwargs, a)) return nullptr;
        auto eqs = arg_expr_list(a[0], "equations");
        if (!eqs) return nullptr;
        auto vars = arg_expr_list(a[1], "variables");
        if (!vars) return nullptr;
        auto ders = arg_expr_list(a[2], "derivatives");
        if (!ders) return nullptr;
        auto t = arg_expr(a[3], "time_var");
        if (!t) return nullptr;
        // The DAE keeps time_var's pool and reads every id in it.
        PyObject* pool = t->pool_obj();
        // Ids from different pools cannot be mixed, since the same id may stand for another node
        // elsewhere. This has to be checked while the expressions are at hand, because ids_of
        // drops the link to their pools.
        if (!check_pool(pool, *eqs) || !check_pool(pool, *vars) || !check_pool(pool, *ders)) return nullptr;
        // From here on only ids are kept. They stay readable after the argument expressions are
        // gone because the new object holds the pool.
        dae::DAE d{std::nullopt, ids_of(*eqs), ids_of(*vars), ids_of(*ders), t->id};
        return make_dae(std::move(d), pool);
    });
}

// A count needs no borrow of the pool, since value does not change after construction and no node
// is read.
PyObject* dae_n_equations(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return PyLong_FromSize_t(as<PyDAE>(self)->value->equations.size()); });
}
PyObject* dae_n_variables(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return PyLong_FromSize_t(as<PyDAE>(self)->value->variables.size()); });
}

PyObject* dae_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        PyDAE* d = as<PyDAE>(self);
        // Formatting reads nodes of the pool, so the borrow has to last until the text is built.
        SharedBorrow b(borrow_of(d->pool));
        if (!b) return nullptr;
        return str_of("DAE(\n" + dae::DAE::fmt(*d->value, core_pool(d->pool)) + "\n)");
    });
}

// CPython takes the part of each text before the "--" line as the signature shown to Python, so it
// has to agree with the Signature that parses the arguments. The table needs static storage, as
// the type keeps pointers into it, and the null entry marks its end.
PyMethodDef dae_methods[] = {
    {"new", as_cfunction(dae_new), kArgsKw | METH_STATIC, "new(equations, variables, derivatives, time_var)\n--\n\n"},
    {"n_equations", dae_n_equations, METH_NOARGS, "n_equations($self)\n--\n\n"},
    {"n_variables", dae_n_variables, METH_NOARGS, "n_variables($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// basicsize and holder_dealloc must name the same struct: one sets how much memory an instance
// gets, the other how that memory is read when it is released.
ClassSpec dae_spec() {
    ClassSpec s;
    s.name = "DAE";
    s.basicsize = sizeof(PyDAE);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc<PyDAE>)},
        {Py_tp_methods, dae_methods},
        {Py_tp_repr, reinterpret_cast<void*>(dae_repr)},
    };
    return s;
}

// ---- RosenfeldGroebnerResult -------------------------------------------------------

PyObject* rg_consistent(PyObject* self, void*) {
    // boolean() gives an owning Ref, and release() hands that reference to CPython, which expects
    // a new one from a getter.
    return guard([&]() -> PyObject* { return boolean(as<PyRosenfeldGroebnerResult>(self)->value->consistent).release(); });
}
PyObject* rg_truncated(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return boolean(as<PyRosenfeldGroebnerResult>(self)->value->truncated).release(); });
}
PyObject* rg_rounds(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        return PyLong_FromUnsignedLongLong(as<PyRosenfeldGroebnerResult>(self)->value->prolongation_rounds);
    });
}
PyObject* rg_working_dae(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        auto* r = as<PyRosenfeldGroebnerResult>(self);
        // make_dae takes its value by copy here, so the DAE returned does not depend on this
        // result staying alive. It needs the same pool, because its ids come from there.
        return make_dae(r->value->working_dae, r->pool);
    });
}
PyObject* rg_final_basis(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        auto* r = as<PyRosenfeldGroebnerResult>(self);
        // A result may have no basis, which Python sees as None. Py_NewRef is needed because the
        // caller will release the reference it gets.
        if (!r->value->final_basis) return Py_NewRef(Py_None);
        // Like a basis built from GbPoly values: no variable context.
        return make_groebner_basis(*r->value->final_basis, {}, nullptr);
    });
}
PyObject* rg_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        const auto& r = *as<PyRosenfeldGroebnerResult>(self)->value;
        // fmt writes a C++ bool in lower case, so the text reads consistent=true and not Python's
        // True.
        return str_of(fmt::format("RosenfeldGroebnerResult(consistent={}, truncated={})", r.consistent, r.truncated));
    });
}

// The null in the setter place makes each attribute read-only, so assigning to one raises
// AttributeError.
PyGetSetDef rg_getset[] = {
    {"consistent", rg_consistent, nullptr, nullptr, nullptr},
    {"truncated", rg_truncated, nullptr, nullptr, nullptr},
    {"prolongation_rounds", rg_rounds, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyMethodDef rg_methods[] = {
    {"working_dae", rg_working_dae, METH_NOARGS, "working_dae($self)\n--\n\n"},
    {"final_basis", rg_final_basis, METH_NOARGS, "final_basis($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec rg_spec() {
    ClassSpec s;
    s.name = "RosenfeldGroebnerResult";
    s.basicsize = sizeof(PyRosenfeldGroebnerResult);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc<PyRosenfeldGroebnerResult>)},
        {Py_tp_getset, rg_getset},
        {Py_tp_methods, rg_methods},
        {Py_tp_repr, reinterpret_cast<void*>(rg_repr)},
    };
    return s;
}

// ---- DaeIndexReduction -------------------------------------------------------------

PyObject* red_used_pantelides(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return boolean(as<PyDaeIndexReduction>(self)->value->used_pantelides()).release(); });
}
PyObject* red_used_rg(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        return boolean(as<PyDaeIndexReduction>(self)->value->used_rosenfeld_groebner()).release();
    });
}
PyObject* red_dae(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        auto* r = as<PyDaeIndexReduction>(self);
        // The reduced system is available whichever reduction was used, unlike
        // rosenfeld_groebner_result() below.
        return make_dae(r->value->dae(), r->pool);
    });
}
PyObject* red_rg_result(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        auto* r = as<PyDaeIndexReduction>(self);
        // get_if gives null when the variant holds a PantelidesResult, and Python then gets None.
        // The pointer is to const, so the new object cannot take the value away from this one.
        const auto* rg = std::get_if<RosenfeldGroebnerResult>(&r->value->value);
        if (rg == nullptr) return Py_NewRef(Py_None);
        return make_holder<PyRosenfeldGroebnerResult>(rosenfeld_groebner_result_type(), *rg, r->pool);
    });
}
PyObject* red_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        const auto& v = as<PyDaeIndexReduction>(self)->value->value;
        // With two differentiation steps the text is "DaeIndexReduction(pantelides,
        // differentiation_steps=2)"; the other outcome has no count to show.
        if (const auto* p = std::get_if<dae::PantelidesResult>(&v))
            return str_of(fmt::format("DaeIndexReduction(pantelides, differentiation_steps={})", p->differentiation_steps));
        return str_of("DaeIndexReduction(rosenfeld_groebner)");
    });
}

PyGetSetDef red_getset[] = {
    {"used_pantelides", red_used_pantelides, nullptr, nullptr, nullptr},
    {"used_rosenfeld_groebner", red_used_rg, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyMethodDef red_methods[] = {
    {"dae", red_dae, METH_NOARGS, "dae($self)\n--\n\n"},
    {"rosenfeld_groebner_result", red_rg_result, METH_NOARGS, "rosenfeld_groebner_result($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec reduction_spec() {
    ClassSpec s;
    s.name = "DaeIndexReduction";
    s.basicsize = sizeof(PyDaeIndexReduction);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc<PyDaeIndexReduction>)},
        {Py_tp_getset, red_getset},
        {Py_tp_methods, red_methods},
        {Py_tp_repr, reinterpret_cast<void*>(red_repr)},
    };
    return s;
}

// ---- module functions ----------------------------------------------------------

const Signature sig_pantelides("pantelides()", {{"dae", true}});
// Hands back just the reduced DAE; the rest of the kernel's result is dropped. Use
// dae_index_reduce() where the number of differentiation steps matters, since the repr of its
// result shows it.
PyObject* py_pantelides(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_pantelides.parse(args, kwargs, a)) return nullptr;
        PyDAE* d = arg_dae(a[0]);
        if (d == nullptr) return nullptr;
        // The lambda refers to d and to the pool by reference or pointer, which is sound because
        // the kernel call ends before core_call returns. map_dae_error is handed over to deal with
        // a kernel failure.
        auto r = core_call(d->pool, [&] { return dae::pantelides(*d->value, core_pool(d->pool)); }, map_dae_error);
        if (!r) return nullptr;
        return make_dae(std::move(r->dae), d->pool);
    });
}

const Signature sig_index_reduce("dae_index_reduce()", {{"dae", true}, {"order", false}});
PyObject* py_dae_index_reduce(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_index_reduce.parse(args, kwargs, a)) return nullptr;
        PyDAE* d = arg_dae(a[0]);
        if (d == nullptr) return nullptr;
        // Read before the kernel is called, so a bad order is reported without starting the
        // reduction.
        auto order = arg_order_or_default(a[1]);
        if (!order) return nullptr;
        auto r = core_call(
            d->pool, [&] { return diffalg::dae_index_reduce(*d->value, core_pool(d->pool), *order); }, map_dae_error);
        if (!r) return nullptr;
        // The whole result is kept, not just its DAE, so that Python can ask afterwards which
        // reduction was used.
        return make_holder<PyDaeIndexReduction>(dae_index_reduction_type(), std::move(*r), d->pool);
    });
}

const Signature sig_rg("rosenfeld_groebner()", {{"dae", true}, {"order", false}, {"max_prolong_rounds", false}});
PyObject* py_rosenfeld_groebner(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_rg.parse(args, kwargs, a)) return nullptr;
        PyDAE* d = arg_dae(a[0]);
        if (d == nullptr) return nullptr;
        auto order = arg_order_or_default(a[1]);
        if (!order) return nullptr;
        // None gives kDefaultProlongRounds. The upper bound is inclusive: kMaxProlongRounds itself
        // is accepted and one more is refused.
        auto rounds = arg_none_or(a[2], "max_prolong_rounds", diffalg::kDefaultProlongRounds, u64_in(0, diffalg::kMaxProlongRounds));
        if (!rounds) return nullptr;
        if (*rounds > diffalg::kMaxProlongRounds)
            return value_error(fmt::format("max_prolong_rounds must be at most {}", diffalg::kMaxProlongRounds));
        // Calls the Rosenfeld-Groebner core directly, whereas dae_index_reduce() may settle on
        // Pantelides. Its failures go through map_diffalg_error and not through the map_dae_error
        // of the other two functions.
        auto r = core_call(
            d->pool,
            [&] { return diffalg::rosenfeld_groebner_core(*d->value, core_pool(d->pool), *order, *rounds); },
            map_diffalg_error);
        if (!r) return nullptr;
        return make_holder<PyRosenfeldGroebnerResult>(rosenfeld_groebner_result_type(), std::move(*r), d->pool);
    });
}

// ---- acausal ---------------------------------------------------------------------

PyObject* port_name(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return str_of(as<PyPort>(self)->value->name); });
}
// The port stores bare ids, so an Expr is built on each read by joining the id with the port's
// pool. The same holds for the flow.
PyObject* port_potential(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return make_expr(as<PyPort>(self)->pool, as<PyPort>(self)->value->potential); });
}
PyObject* port_flow(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return make_expr(as<PyPort>(self)->pool, as<PyPort>(self)->value->flow); });
}

PyGetSetDef port_getset[] = {
    {"name", port_name, nullptr, nullptr, nullptr},
    {"potential", port_potential, nullptr, nullptr, nullptr},
    {"flow", port_flow, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

ClassSpec port_spec() {
    ClassSpec s;
    s.name = "Port";
    s.basicsize = sizeof(PyPort);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc<PyPort>)},
        {Py_tp_getset, port_getset},
    };
    return s;
}

const Signature sig_acausal_ctor("AcausalSystem()", {{"pool", true}});
// Starts from an empty system. The pool is fixed here, and acausal_flatten later accepts a
// time_var from that pool alone.
PyObject* acausal_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_acausal_ctor.parse(args, kwargs, a)) return nullptr;
        if (!is_pool(a[0])) {
            wrong_type(a[0], "ExprPool");
            return arg_error("pool");
        }
        // Uses the type that was called and not acausal_system_type(), so that calling a subclass
        // gives an instance of the subclass. The object needs a pool reference of its own, as the
        // one in a[0] belongs to the call's arguments.
        return make_holder<PyAcausalSystem>(type, dae::AcausalSystem{}, a[0]);
    });
}

const Signature sig_flatten("AcausalSystem.flatten()", {{"time_var", true}});
PyObject* acausal_flatten(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_flatten.parse(args, kwargs, a)) return nullptr;
        auto t = arg_expr(a[0], "time_var");
        if (!t) return nullptr;
        auto* s = as<PyAcausalSystem>(self);
        // time_var is passed on as a bare id and read in the system's pool, so one from another
        // pool has to be refused first.
        if (!check_pool(s->pool, *t)) return nullptr;
        // Goes through shared_without_gil with no error mapper, unlike the reductions above, which
        // use core_call.
        auto flat = shared_without_gil(
            s->pool, [&] { return dae::AcausalSystem::flatten(*s->value, t->id, core_pool(s->pool)); });
        if (!flat) return nullptr;
        // The resulting DAE shares the system's pool, so it can be passed straight to pantelides()
        // or the other reductions.
        return make_dae(std::move(*flat), s->pool);
    });
}

PyMethodDef acausal_methods[] = {
    {"flatten", as_cfunction(acausal_flatten), kArgsKw, "flatten($self, time_var)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec acausal_spec() {
    ClassSpec s;
    s.name = "AcausalSystem";
    s.text_signature = "(pool)";
    s.basicsize = sizeof(PyAcausalSystem);
    s.constructor = acausal_new;
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc<PyAcausalSystem>)},
        {Py_tp_methods, acausal_methods},
    };
    return s;
}

const Signature sig_resistor("resistor()", {{"name", true}, {"resistance", true}});
// Returns a dict that describes the component by its name and its numbers of equations and ports;
// the component itself lives only for the length of the call.
PyObject* py_resistor(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_resistor.parse(args, kwargs, a)) return nullptr;
        auto name = arg_str(a[0], "name");
        if (!name) return nullptr;
        auto r = arg_expr(a[1], "resistance");
        if (!r) return nullptr;
        // Declared outside the block below so that it outlives the borrow.
        dae::AcausalComponent c;
        {
            // The pool is taken from the resistance, the one expression given. The borrow covers
            // just the building of the component, since the dict needs nothing but the component's
            // own name and counts.
            SharedBorrow b(borrow_of(r->pool_obj()));
            if (!b) return nullptr;
            c = dae::resistor(*name, r->id, r->core());
        }
        Ref d = Ref::steal(PyDict_New());
        // The chain stops at the first failure, so no entry is set on a null dict. Until release()
        // the Ref owns the dict, and a half-filled one is freed on the way out.
        if (!d || !dict_set(d.get(), "name", str_of(c.name)) ||
            !dict_set(d.get(), "n_equations", PyLong_FromSize_t(c.equations.size())) ||
            !dict_set(d.get(), "n_ports", PyLong_FromSize_t(c.ports.size())))
            return nullptr;
        return d.release();
    });
}

}  // namespace

// Type checks and object creation both go through these accessors, so arg_dae tests against the
// same type that make_dae uses.
PyTypeObject* dae_type() { return g_dae.get(); }
PyTypeObject* dae_index_reduction_type() { return g_reduction.get(); }
PyTypeObject* rosenfeld_groebner_result_type() { return g_rg.get(); }
PyTypeObject* port_type() { return g_port.get(); }
PyTypeObject* acausal_system_type() { return g_acausal.get(); }

// The value is taken by copy and then moved into the holder: callers that are done with theirs
// pass it with std::move, while getters pass a member and keep it.
PyObject* make_dae(dae::DAE value, PyObject* pool) { return make_holder<PyDAE>(dae_type(), std::move(value), pool); }

// These definitions stand outside the unnamed namespace, so other source files can refer to them.
// They need static storage because a Python function object keeps a pointer to its PyMethodDef.
PyMethodDef fn_pantelides = {"pantelides", as_cfunction(py_pantelides), kArgsKw, "pantelides(dae)\n--\n\n"};
PyMethodDef fn_dae_index_reduce = {"dae_index_reduce", as_cfunction(py_dae_index_reduce), kArgsKw,
                                   "dae_index_reduce(dae, order=None)\n--\n\n"};
PyMethodDef fn_rosenfeld_groebner = {"rosenfeld_groebner", as_cfunction(py_rosenfeld_groebner), kArgsKw,
                                     "rosenfeld_groebner(dae, order=None, max_prolong_rounds=None)\n--\n\n"};
PyMethodDef fn_resistor = {"resistor", as_cfunction(py_resistor), kArgsKw, "resistor(name, resistance)\n--\n\n"};

}  // namespace quenlith::py
