// Triangular, primary and radical decompositions of polynomial ideals. The
// expressions are converted under the pool's borrow with the interpreter
// lock held; the decomposition itself reads no pool and runs without it.

#include "ideal.hpp"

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
#include "error_map.hpp"
#include "expr.hpp"
#include "groebner.hpp"
#include "ideal/primary.hpp"
#include "kernel/display.hpp"
#include "solver/expr_to_poly.hpp"
#include "solver/regular_chains.hpp"

namespace quenlith::py {

namespace {

using poly::groebner::GbPoly;
using poly::groebner::MonomialOrder;

// Holds no pool, because the polynomials inside are GbPoly values rather than expressions.
struct PyRegularChain {
    PyObject_HEAD
    solver::RegularChain* value;  // owned
};

// Keeps the variables and the pool beside the component so that primary() and associated_prime()
// can return bases whose contains() accepts an Expr.
struct PyPrimaryComponent {
    PyObject_HEAD
    ideal::PrimaryComponent* value;     // owned
    std::vector<kernel::ExprId>* vars;  // owned
    PyObject* pool;                     // owning reference
};

ClassSpec chain_spec();
ClassSpec component_spec();
LazyClass g_chain(chain_spec);
LazyClass g_component(component_spec);

PyRegularChain* rc(PyObject* o) { return reinterpret_cast<PyRegularChain*>(o); }
PyPrimaryComponent* pc(PyObject* o) { return reinterpret_cast<PyPrimaryComponent*>(o); }
// Wraps one chain; py_triangularize hands it to list_of as the per-item function.
PyObject* make_chain(solver::RegularChain c) {
    return reinterpret_cast<PyObject*>(make_owner<PyRegularChain>(regular_chain_type(), std::move(c)));
}

// `vars` is copied, since one argument list serves all components of a decomposition and each
// instance deletes its own vector. The pool gains one reference per instance, dropped in
// component_dealloc.
PyObject* make_component(ideal::PrimaryComponent c, const std::vector<kernel::ExprId>& vars, PyObject* pool) {
    auto* o = alloc_instance<PyPrimaryComponent>(primary_component_type());
    if (!o) return nullptr;
    o->value = new ideal::PrimaryComponent(std::move(c));
    o->vars = new std::vector<kernel::ExprId>(vars);
    o->pool = pool;
    Py_INCREF(pool);
    return reinterpret_cast<PyObject*>(o);
}

// The arguments of a decomposition: both lists non-empty, one pool, the
// variable ids, and the names the error texts use.
struct Arguments {
    std::vector<ExprRef> polys;
    std::vector<kernel::ExprId> vars;
    // Borrowed pointer taken from the first polynomial; no reference is added here, so it is to be
    // used while `polys` is alive.
    PyObject* pool = nullptr;
};

// An empty optional means that a Python exception is set. `first` is the name the first list
// carries in errors: equations for triangularize, polys for the other two.
std::optional<Arguments> arguments(const Signature& sig, PyObject* args, PyObject* kwargs, const char* first,
                                   const char* empty_msg) {
    PyObject* a[2];
    if (!sig.parse(args, kwargs, a)) return std::nullopt;
    auto polys = arg_expr_list(a[0], first);
    if (!polys) return std::nullopt;
    auto vars = arg_expr_list(a[1], "vars");
    if (!vars) return std::nullopt;
    // Guards the front() calls below, which are undefined on an empty vector.
    if (polys->empty() || vars->empty()) {
        value_error(empty_msg);
        return std::nullopt;
    }
    if (!check_same_pool(polys->front(), *polys) || !check_same_pool(polys->front(), *vars)) return std::nullopt;
    Arguments out;
    // Read before `polys` is moved from at the end, as front() cannot be used after that.
    out.pool = polys->front().pool_obj();
    out.vars = ids_of(*vars);
    out.polys = std::move(*polys);
    return out;
}

// The polynomials over the variables, or null with ValueError carrying the
// conversion's text.
std::optional<std::vector<GbPoly>> convert(const Arguments& a) {
    std::vector<kernel::ExprId> ids = ids_of(a.polys);
    return core_call(
        a.pool,
        [&]() -> std::expected<std::vector<GbPoly>, std::string> {
            std::vector<GbPoly> out;
            for (kernel::ExprId p : ids) {
                // All or nothing: the first polynomial that fails to convert ends the loop, and
                // those already converted are discarded with `out`. On success the results stand
                // in input order.
                auto g = solver::expr_to_gbpoly(core_pool(a.pool), p, a.vars);
                if (!g) return std::unexpected(std::move(g.error()));
                out.push_back(std::move(*g));
            }
            return out;
        },
        value_error);
}

const Signature sig_triangularize("triangularize()", {{"equations", true}, {"vars", true}});
// Runs conversion and decomposition inside a single core_call, where ideal_call separates them.
// Both stages report through solver::SolverError, so one mapper raises for either.
PyObject* py_triangularize(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        auto a = arguments(sig_triangularize, args, kwargs, "equations",
                           "triangularize requires at least one equation and one variable");
        if (!a) return nullptr;
        std::vector<kernel::ExprId> ids = ids_of(a->polys);
        const kernel::ExprPool& pool = core_pool(a->pool);
        auto r = core_call(
            a->pool,
            [&]() -> std::expected<std::vector<solver::RegularChain>, solver::SolverError> {
                std::vector<GbPoly> polys;
                for (kernel::ExprId p : ids) {
                    auto g = solver::expr_to_poly(p, a->vars, a->vars.size(), pool);
                    // Built inside the call because it takes the pool as well as the failing
                    // expression.
                    if (!g) return std::unexpected(solver::equation_error(p, a->vars, std::move(g.error()), pool));
                    polys.push_back(std::move(*g));
                }
                // Names follow the order of `vars`, so names[i] belongs to variable i: for vars
                // [x, y], x is at 0 and y at 1.
                std::vector<std::string> names;
                for (kernel::ExprId v : a->vars) names.push_back(kernel::display(pool, v));
                return solver::triangularize_polys(std::move(polys), names);
            },
            map_solver_error);
        if (!r) return nullptr;
        return list_of(std::move(*r), make_chain);
    });
}

// primary_decomposition and radical: convert under the borrow, compute
// without the interpreter lock, wrap.
template <class Core, class Wrap>
PyObject* ideal_call(const Signature& sig, PyObject* args, PyObject* kwargs, const char* empty_msg, Core core,
                     Wrap wrap) {
    // The arguments stay in `a` until the end, because `wrap` needs the variables and the pool for
    // the objects it builds. `core` takes over the generators and returns either a value or an
    // ideal error.
    auto a = arguments(sig, args, kwargs, "polys", empty_msg);
    if (!a) return nullptr;
    auto gens = convert(*a);
    if (!gens) return nullptr;
    // convert() has returned and the generators are polynomials by now, so the computation needs
    // neither the pool nor its borrow.
    auto r = without_gil([&] { return core(std::move(*gens)); });
    if (!r) return map_ideal_error(r.error());
    return wrap(std::move(*r), *a);
}

const Signature sig_primary("primary_decomposition()", {{"polys", true}, {"vars", true}});
// The order is fixed to lex, and the signature offers no `order`. One PrimaryComponent object is
// made per component, each with its own copy of the variables.
PyObject* py_primary_decomposition(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        return ideal_call(
            sig_primary, args, kwargs, "primary_decomposition requires at least one polynomial and one variable",
            [](std::vector<GbPoly> g) { return ideal::primary_decomposition(std::move(g), MonomialOrder::Lex); },
            [](std::vector<ideal::PrimaryComponent> comps, const Arguments& a) {
                return list_of(std::move(comps),
                               [&](ideal::PrimaryComponent c) { return make_component(std::move(c), a.vars, a.pool); });
            });
    });
}

const Signature sig_radical("radical()", {{"polys", true}, {"vars", true}});
// Returns an ordinary GroebnerBasis, computed with lex, together with its variable context, so
// contains() on it accepts a GbPoly as well as an Expr from the same pool.
PyObject* py_radical(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        return ideal_call(
            sig_radical, args, kwargs, "radical requires at least one polynomial and one variable",
            [](std::vector<GbPoly> g) { return ideal::radical(std::move(g), MonomialOrder::Lex); },
            [](poly::groebner::GroebnerBasis b, const Arguments& a) {
                return make_groebner_basis(std::move(b), a.vars, a.pool);
            });
    });
}

// The stored polynomials are passed without a move, since the chain has to answer later calls too;
// make_gbpoly turns each into a Python object of its own.
PyObject* chain_polys(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return list_of(rc(self)->value->polys, make_gbpoly); });
}

// Read as an attribute, chain.n_vars, whereas n_vars on GbPoly is a method and needs parentheses.
PyObject* chain_n_vars(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return PyLong_FromSize_t(rc(self)->value->n_vars); });
}

// len(chain) counts polynomials, not variables.
Py_ssize_t chain_len(PyObject* self) {
    return guard_ssize([&]() -> Py_ssize_t { return static_cast<Py_ssize_t>(rc(self)->value->polys.size()); });
}

// Three variables and two polynomials print as RegularChain(n_vars=3, n_polys=2).
PyObject* chain_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        const solver::RegularChain& c = *rc(self)->value;
        return str_of("RegularChain(n_vars=" + std::to_string(c.n_vars) + ", n_polys=" + std::to_string(c.polys.size()) +
                      ")");
    });
}

PyMethodDef chain_methods[] = {
    {"polys", chain_polys, METH_NOARGS, "polys($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef chain_getset[] = {
    {"n_vars", chain_n_vars, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// owner_dealloc is the counterpart of make_owner in make_chain, so the two have to change
// together.
ClassSpec chain_spec() {
    ClassSpec s;
    s.name = "RegularChain";
    s.basicsize = sizeof(PyRegularChain);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(owner_dealloc<PyRegularChain>)},
        {Py_tp_methods, chain_methods},
        {Py_tp_getset, chain_getset},
        {Py_tp_repr, reinterpret_cast<void*>(chain_repr)},
        {Py_sq_length, reinterpret_cast<void*>(chain_len)},
    };
    return s;
}

// The chosen basis is copied into the by-value parameter of make_groebner_basis, and so are the
// variables. The component stays whole, and each call gives a new GroebnerBasis with its own
// reference to the pool.
PyObject* component_basis(PyObject* self, bool prime) {
    PyPrimaryComponent* o = pc(self);
    return make_groebner_basis(prime ? o->value->associated_prime : o->value->primary, *o->vars, o->pool);
}

PyObject* component_primary(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return component_basis(self, false); });
}

PyObject* component_prime(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return component_basis(self, true); });
}

// Gives the sizes of the two bases: one and two polynomials print as
// PrimaryComponent(primary_generators=1, associated_generators=2).
PyObject* component_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        const ideal::PrimaryComponent& c = *pc(self)->value;
        return str_of("PrimaryComponent(primary_generators=" + std::to_string(c.primary.polys.size()) +
                      ", associated_generators=" + std::to_string(c.associated_prime.polys.size()) + ")");
    });
}

// Bases handed out earlier by component_basis stay valid, as they hold copies and a pool reference
// of their own.
void component_dealloc(PyObject* self) {
    PyPrimaryComponent* o = pc(self);
    delete o->value;
    delete o->vars;
    Py_XDECREF(o->pool);
    free_instance(self);
}

PyMethodDef component_methods[] = {
    {"primary", component_primary, METH_NOARGS, "primary($self)\n--\n\n"},
    {"associated_prime", component_prime, METH_NOARGS, "associated_prime($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec component_spec() {
    ClassSpec s;
    s.name = "PrimaryComponent";
    s.basicsize = sizeof(PyPrimaryComponent);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(component_dealloc)},
        {Py_tp_methods, component_methods},
        {Py_tp_repr, reinterpret_cast<void*>(component_repr)},
    };
    return s;
}

}  // namespace

PyTypeObject* primary_component_type() { return g_component.get(); }
PyTypeObject* regular_chain_type() { return g_chain.get(); }

// Defined at namespace scope because CPython function objects keep pointing at their PyMethodDef.
PyMethodDef fn_triangularize = {
    "triangularize", as_cfunction(py_triangularize), kArgsKw, "triangularize(equations, vars)\n--\n\n"};
PyMethodDef fn_primary_decomposition = {"primary_decomposition", as_cfunction(py_primary_decomposition), kArgsKw,
                                        "primary_decomposition(polys, vars)\n--\n\n"};
PyMethodDef fn_radical = {"radical", as_cfunction(py_radical), kArgsKw, "radical(polys, vars)\n--\n\n"};

}  // namespace quenlith::py
