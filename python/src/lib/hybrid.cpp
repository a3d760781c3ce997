/*
 * Binds event-driven ODE systems, sensitivity systems and adjoint systems to Python. An event ties
 * a condition and its resets to one expression pool; a hybrid system starts from an ODE with no
 * events, and adding an event yields another hybrid object over the same pool. The sensitivity and
 * adjoint functions share one template that checks the arguments, calls the core library under the
 * pool's borrow and wraps the outcome. Instances keep the pool their expression ids belong to, so
 * an event and a system can be combined only when both hold the identical pool object.
 */
#include "hybrid.hpp"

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
#include "error_map.hpp"
#include "expr.hpp"
#include "ode.hpp"
#include "ode/hybrid.hpp"
#include "ode/sensitivity.hpp"

namespace quenlith::py {

namespace {

// event_repr and hybrid_add_event take the borrow shared and set_direction takes it exclusively,
// so a direction change cannot overlap their reads.
struct PyEvent {
    PyObject_HEAD
    ode::Event* value;  // owned; only `direction` changes, under the exclusive borrow
    PyObject* pool;     // owning reference: the pool of the condition and the resets
    BorrowFlag borrow;
};

// Carries no borrow flag: add_event wraps its result in a new instance, and no method here assigns
// to `value`. Made by make_holder and torn down by holder_dealloc, like PyEvent.
struct PyHybridODE {
    PyObject_HEAD
    ode::HybridODE* value;
    PyObject* pool;
};

// Has an `extended_ode` and two counts where the other two structs have a `value`, so it is
// allocated and freed by code of its own, in py_sensitivity_system and sens_dealloc.
struct PySensitivitySystem {
    PyObject_HEAD
    ode::ODE* extended_ode;
    PyObject* pool;
    std::size_t original_dim;
    std::size_t n_params;
};

ClassSpec event_spec();
ClassSpec hybrid_spec();
ClassSpec sensitivity_spec();
LazyClass g_event(event_spec);
LazyClass g_hybrid(hybrid_spec);
LazyClass g_sensitivity(sensitivity_spec);

PyEvent* ev(PyObject* o) { return reinterpret_cast<PyEvent*>(o); }
PyHybridODE* hy(PyObject* o) { return reinterpret_cast<PyHybridODE*>(o); }
PySensitivitySystem* ss(PyObject* o) { return reinterpret_cast<PySensitivitySystem*>(o); }

PyObject* make_hybrid(ode::HybridODE value, PyObject* pool) {
    return make_holder<PyHybridODE>(hybrid_ode_type(), std::move(value), pool);
}

// ---- Event ---------------------------------------------------------------------

// A sequence of 2-tuples (target, value) of Expr; a list pair is refused.
bool arg_reset_map(PyObject* o, std::vector<std::pair<ExprRef, ExprRef>>& out) {
    // Stops at the first bad item with an exception set. `out` may then hold the pairs before it,
    // so a caller must not use it after false.
    return for_each_item(
        o, "reset_map", [&](std::size_t n) { out.reserve(n); },
        [&](Ref item) {
            // The size test makes the indices 0 and 1 below valid. (x, y) passes, as does a
            // two-item instance of a tuple subclass; [x, y] and (x, y, z) are both refused with
            // the same tuple error.
            if (!PyTuple_Check(item.get()) || PyTuple_Size(item.get()) != 2) {
                wrong_type(item.get(), "tuple");
                arg_error("reset_map");
                return false;
            }
            auto var = extract_expr(PyTuple_GetItem(item.get(), 0));
            if (!var) {
                arg_error("reset_map");
                return false;
            }
            auto value = extract_expr(PyTuple_GetItem(item.get(), 1));
            if (!value) {
                arg_error("reset_map");
                return false;
            }
            out.emplace_back(std::move(*var), std::move(*value));
            return true;
        });
}

const Signature sig_event_new("Event.new()", {{"name", true}, {"condition", true}, {"reset_map", true}});
// Arguments are converted in signature order, so the first bad one is the one reported. The pool
// checks on the resets come after all three have been converted.
PyObject* event_new(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_event_new.parse(args, kwargs, a)) return nullptr;
        auto name = arg_str(a[0], "name");
        if (!name) return nullptr;
        auto cond = arg_expr(a[1], "condition");
        if (!cond) return nullptr;
        std::vector<std::pair<ExprRef, ExprRef>> resets;
        if (!arg_reset_map(a[2], resets)) return nullptr;
        // The event's ids are read in its condition's pool.
        PyObject* pool = cond->pool_obj();
        std::vector<std::pair<kernel::ExprId, kernel::ExprId>> pairs;
        // Both sides of a pair must share the condition's pool, because from here on just the bare
        // ids are kept, with a single pool stored beside them.
        for (const auto& [var, value] : resets) {
            if (!check_pool(pool, var) || !check_pool(pool, value)) return nullptr;
            pairs.emplace_back(var.id, value.id);
        }
        PyObject* o =
            make_holder<PyEvent>(event_type(), ode::Event::new_(std::move(*name), cond->id, std::move(pairs)), pool);
        // make_holder is given the value and the pool; the flag is constructed in place afterwards
        // and has to exist before a method borrows it.
        if (o != nullptr) new (&ev(o)->borrow) BorrowFlag();
        return o;
    });
}

// Changes the event in place and returns None, so calls cannot be chained. The last call wins:
// rising() and then falling() leaves the direction at -1.
PyObject* set_direction(PyObject* self, std::int8_t d) {
    return guard([&]() -> PyObject* {
        ExclusiveBorrow b(ev(self)->borrow);
        if (!b) return nullptr;
        ev(self)->value->direction = d;
        return Py_NewRef(Py_None);
    });
}
PyObject* event_rising(PyObject* self, PyObject*) { return set_direction(self, 1); }
PyObject* event_falling(PyObject* self, PyObject*) { return set_direction(self, -1); }

// A rising event named hit prints as Event(name='hit', direction=1).
PyObject* event_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        SharedBorrow b(ev(self)->borrow);
        if (!b) return nullptr;
        const ode::Event& e = *ev(self)->value;
        return str_of(fmt::format("Event(name='{}', direction={})", e.name, static_cast<int>(e.direction)));
    });
}

PyMethodDef event_methods[] = {
    {"new", as_cfunction(event_new), kArgsKw | METH_STATIC, "new(name, condition, reset_map)\n--\n\n"},
    {"rising", event_rising, METH_NOARGS, "rising($self)\n--\n\n"},
    {"falling", event_falling, METH_NOARGS, "falling($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec event_spec() {
    ClassSpec s;
    s.name = "Event";
    s.basicsize = sizeof(PyEvent);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc<PyEvent>)},
        {Py_tp_methods, event_methods},
        {Py_tp_repr, reinterpret_cast<void*>(event_repr)},
    };
    return s;
}

// ---- HybridODE -----------------------------------------------------------------

const Signature sig_hybrid_new("HybridODE.new()", {{"ode", true}});
// Builds the core system from the Python ODE and gives it an empty event list, so n_events() of
// the result is 0. The is_ode test must come before the cast to PyODE.
PyObject* hybrid_new(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_hybrid_new.parse(args, kwargs, a)) return nullptr;
        if (!is_ode(a[0])) {
            wrong_type(a[0], "ODE");
            return arg_error("ode");
        }
        return make_hybrid(ode::HybridODE{build_core_ode(*reinterpret_cast<PyODE*>(a[0])), {}}, ode_pool(a[0]));
    });
}

const Signature sig_add_event("HybridODE.add_event()", {{"event", true}});
// Gives back a new HybridODE and leaves the pointer in `self` alone, so a caller has to keep the
// returned object, as in h = h.add_event(e).
PyObject* hybrid_add_event(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_add_event.parse(args, kwargs, a)) return nullptr;
        if (PyObject_TypeCheck(a[0], event_type()) == 0) {
            wrong_type(a[0], "Event");
            return arg_error("event");
        }
        // Compares the pool objects by identity: the event's ids are about to be stored in a
        // system that reads its ids in its own pool.
        if (ev(a[0])->pool != hy(self)->pool) return pool_error();
        // Keeps the direction steady while the core call reads the event.
        SharedBorrow b(ev(a[0])->borrow);
        if (!b) return nullptr;
        return make_hybrid(ode::HybridODE::add_event(*hy(self)->value, *ev(a[0])->value), hy(self)->pool);
    });
}

PyObject* hybrid_n_events(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return PyLong_FromSize_t(hy(self)->value->events.size()); });
}

PyObject* hybrid_guards(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        return expr_list(hy(self)->pool, ode::HybridODE::guards(*hy(self)->value));
    });
}

// Formatting reads expressions from the pool, hence the shared borrow on the pool, which the other
// two reprs here do without.
PyObject* hybrid_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        SharedBorrow b(borrow_of(hy(self)->pool));
        if (!b) return nullptr;
        return str_of(ode::HybridODE::fmt(*hy(self)->value, core_pool(hy(self)->pool)));
    });
}

PyMethodDef hybrid_methods[] = {
    {"new", as_cfunction(hybrid_new), kArgsKw | METH_STATIC, "new(ode)\n--\n\n"},
    {"add_event", as_cfunction(hybrid_add_event), kArgsKw, "add_event($self, event)\n--\n\n"},
    {"n_events", hybrid_n_events, METH_NOARGS, "n_events($self)\n--\n\n"},
    {"guards", hybrid_guards, METH_NOARGS, "guards($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec hybrid_spec() {
    ClassSpec s;
    s.name = "HybridODE";
    s.basicsize = sizeof(PyHybridODE);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc<PyHybridODE>)},
        {Py_tp_methods, hybrid_methods},
        {Py_tp_repr, reinterpret_cast<void*>(hybrid_repr)},
    };
    return s;
}

// ---- SensitivitySystem ---------------------------------------------------------

PyObject* sens_extended_ode(PyObject* self, void*) {
    // Passed without a move, because the stored system has to survive for the next read; each read
    // of the attribute calls make_ode again.
    return guard([&]() -> PyObject* { return make_ode(*ss(self)->extended_ode, ss(self)->pool); });
}
PyObject* sens_original_dim(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return PyLong_FromSize_t(ss(self)->original_dim); });
}
PyObject* sens_n_params(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return PyLong_FromSize_t(ss(self)->n_params); });
}
// The printed dim is the original dimension, not that of the extended system: original_dim 2 and
// n_params 3 give SensitivitySystem(dim=2, n_params=3).
PyObject* sens_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        return str_of(fmt::format("SensitivitySystem(dim={}, n_params={})", ss(self)->original_dim, ss(self)->n_params));
    });
}
// Py_DECREF needs a non-null pool, which py_sensitivity_system sets before it returns an instance.
// free_instance comes last because the fields live in that memory.
void sens_dealloc(PyObject* self) {
    delete ss(self)->extended_ode;
    Py_DECREF(ss(self)->pool);
    free_instance(self);
}

// The null setters make these attributes read-only. They are read without parentheses, unlike
// n_events() of HybridODE.
PyGetSetDef sens_getset[] = {
    {"extended_ode", sens_extended_ode, nullptr, nullptr, nullptr},
    {"original_dim", sens_original_dim, nullptr, nullptr, nullptr},
    {"n_params", sens_n_params, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

ClassSpec sensitivity_spec() {
    ClassSpec s;
    s.name = "SensitivitySystem";
    s.basicsize = sizeof(PySensitivitySystem);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(sens_dealloc)},
        {Py_tp_getset, sens_getset},
        {Py_tp_repr, reinterpret_cast<void*>(sens_repr)},
    };
    return s;
}

// The ODE argument and an Expr list in its pool (ValueError otherwise), in
// signature order.
bool ode_and_exprs(PyObject** a, const char* list_name, std::vector<kernel::ExprId>& ids) {
    // Must come first, since ode_pool below and ode_of in the caller expect an ODE.
    if (!is_ode(a[0])) {
        wrong_type(a[0], "ODE");
        arg_error("ode");
        return false;
    }
    auto list = arg_expr_list(a[1], list_name);
    if (!list) return false;
    // An empty list passes, which leaves it to the core function to accept or reject it. `ids` is
    // written after the whole list has passed, so a failure leaves it untouched.
    for (const auto& e : *list)
        if (e.pool_obj() != ode_pool(a[0])) {
            same_pool_error();
            return false;
        }
    ids = ids_of(*list);
    return true;
}

// The call road both constructions share: (ode, list) parsed and checked,
// `build` run on the held system under the pool's shared borrow, its error
// mapped, its value handed to `wrap` with the pool.
template <class Build, class Wrap>
PyObject* derive_from_ode(PyObject* args, PyObject* kwargs, const Signature& sig, const char* list_name, Build build,
                          Wrap wrap) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig.parse(args, kwargs, a)) return nullptr;
        std::vector<kernel::ExprId> ids;
        if (!ode_and_exprs(a, list_name, ids)) return nullptr;
        PyObject* pool = ode_pool(a[0]);
        const ode::ODE& held = ode_of(a[0]);
        // An empty result means an exception is already set, so null is returned without raising
        // another.
        auto r = core_call(pool, [&] { return build(held, ids, core_pool(pool)); }, map_ode_error);
        if (!r) return nullptr;
        return wrap(std::move(*r), pool);
    });
}

const Signature sig_sensitivity("sensitivity_system()", {{"ode", true}, {"params", true}});
PyObject* py_sensitivity_system(PyObject*, PyObject* args, PyObject* kwargs) {
    return derive_from_ode(args, kwargs, sig_sensitivity, "params", ode::sensitivity_system,
                           [](ode::SensitivitySystem s, PyObject* pool) -> PyObject* {
                               PyTypeObject* type = sensitivity_system_type();
                               if (type == nullptr) return nullptr;
                               auto* o = alloc_instance<PySensitivitySystem>(type);
                               if (o == nullptr) return nullptr;
                               o->extended_ode = new ode::ODE(std::move(s.extended_ode));
                               // The instance's own reference, released in sens_dealloc; `pool`
                               // arrives here as a borrowed pointer.
                               Py_INCREF(pool);
                               o->pool = pool;
                               o->original_dim = s.original_dim;
                               o->n_params = s.n_params;
                               return reinterpret_cast<PyObject*>(o);
                           });
}

const Signature sig_adjoint("adjoint_system()", {{"ode", true}, {"objective_grad", true}});
// The adjoint system comes back as an ordinary ODE object over the same pool: just the `ode`
// member of the core result is kept.
PyObject* py_adjoint_system(PyObject*, PyObject* args, PyObject* kwargs) {
    return derive_from_ode(args, kwargs, sig_adjoint, "objective_grad", ode::adjoint_system,
                           [](ode::AdjointSystem s, PyObject* pool) { return make_ode(std::move(s.ode), pool); });
}

}  // namespace

PyTypeObject* event_type() { return g_event.get(); }
PyTypeObject* hybrid_ode_type() { return g_hybrid.get(); }
PyTypeObject* sensitivity_system_type() { return g_sensitivity.get(); }

// CPython function objects keep a pointer to their method definition, so these entries need static
// storage.
PyMethodDef fn_sensitivity_system = {
    "sensitivity_system", as_cfunction(py_sensitivity_system), kArgsKw, "sensitivity_system(ode, params)\n--\n\n"};
PyMethodDef fn_adjoint_system = {
    "adjoint_system", as_cfunction(py_adjoint_system), kArgsKw, "adjoint_system(ode, objective_grad)\n--\n\n"};

}  // namespace quenlith::py
