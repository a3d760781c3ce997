// Python classes GbPoly and GroebnerBasis: computing a basis from
// expressions or from converted polynomials, normal forms and membership.

#include "groebner.hpp"

#include <fmt/format.h>

#include <optional>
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
#include "poly/groebner/basis.hpp"
#include "solver/expr_to_poly.hpp"

namespace quenlith::py {

namespace {

using poly::groebner::GbPoly;
using poly::groebner::GroebnerBasis;
using poly::groebner::MonomialOrder;

// Instance layout of the GbPoly class. PyObject_HEAD has to stay first, because gp() and the
// interpreter view the same memory as a PyObject.
struct PyGbPoly {
    PyObject_HEAD
    GbPoly* value;  // owned
    // Constructed by hand in make_gbpoly; compute_raw, reduce and contains hold it shared while
    // they read `value`.
    BorrowFlag borrow;
};

// The fields are set in make_groebner_basis and no method here replaces them, so there is no
// borrow flag. `vars` and `pool` belong together: the ids mean something only in that pool.
struct PyGroebnerBasis {
    PyObject_HEAD
    GroebnerBasis* value;              // owned
    std::vector<kernel::ExprId>* vars;  // owned; empty without a variable context
    PyObject* pool;                    // owning reference or null
};

ClassSpec gbpoly_spec();
ClassSpec basis_spec();
LazyClass g_gbpoly(gbpoly_spec);
LazyClass g_basis(basis_spec);

// Accepts subclasses too. gp() casts without a check, so an argument has to pass this test first.
bool is_gbpoly(PyObject* o) { return PyObject_TypeCheck(o, gbpoly_type()) != 0; }
PyGbPoly* gp(PyObject* o) { return reinterpret_cast<PyGbPoly*>(o); }
PyGroebnerBasis* gb(PyObject* o) { return reinterpret_cast<PyGroebnerBasis*>(o); }

// An absent order and an explicit lex take the same route, compute_lex_via_fglm; grevlex, for
// example, goes straight to compute with that order. The generators are consumed either way.
std::expected<GroebnerBasis, poly::groebner::IdealError> run(std::vector<GbPoly> gens,
                                                             std::optional<MonomialOrder> order) {
    if (order && *order != MonomialOrder::Lex) return GroebnerBasis::compute(std::move(gens), *order);
    return GroebnerBasis::compute_lex_via_fglm(std::move(gens));
}

// Shared body of compute and compute_f5. It checks the arguments with the interpreter lock held,
// converts and computes without it, then raises or wraps the outcome once the lock is back.
PyObject* compute_from_exprs(PyObject* args, PyObject* kwargs, const Signature& sig, const char* empty_msg, bool f5) {
    PyObject* a[3];
    if (!sig.parse(args, kwargs, a)) return nullptr;
    auto polys = arg_expr_list(a[0], "polys");
    if (!polys) return nullptr;
    auto vars = arg_expr_list(a[1], "vars");
    if (!vars) return nullptr;
    std::optional<MonomialOrder> order;
    if (!arg_monomial_order(a[2], order)) return nullptr;
    // Has to come before the pool checks, as front() on an empty vector is undefined. A bad order
    // name was already reported above, so it wins over an empty list.
    if (polys->empty() || vars->empty()) return value_error(empty_msg);
    // Every id is read in the pool of the first polynomial.
    if (!check_same_pool(polys->front(), *polys) || !check_same_pool(polys->front(), *vars)) return nullptr;
    PyObject* pool = polys->front().pool_obj();
    // `ids` serves the conversion and is then stored with the basis, so contains() later converts
    // against the same variables, in the same order, as the generators.
    std::vector<kernel::ExprId> ids = ids_of(*vars), poly_ids = ids_of(*polys);
    // Taken while the interpreter lock is held and kept until return, so it spans the unlocked
    // section below.
    SharedBorrow b(borrow_of(pool));
    if (!b) return nullptr;
    // Conversion and basis both run without the interpreter lock: they read
    // the pool, which other threads may intern into meanwhile.
    std::optional<std::string> conversion_error;
    // Two layers of failure: an empty optional means the conversion failed, an unexpected value
    // inside it means the basis computation did. A Python exception cannot be raised without the
    // lock, so the conversion's text travels out in conversion_error.
    auto r = without_gil([&]() -> std::optional<std::expected<GroebnerBasis, poly::groebner::IdealError>> {
        auto gens = solver::exprs_to_gbpolys(core_pool(pool), poly_ids, ids);
        if (!gens) {
            conversion_error = std::move(gens.error());
            return std::nullopt;
        }
        // F5 has no detour for lex: a missing order becomes Lex and goes to compute_f5 itself,
        // while run() sends that case to compute_lex_via_fglm.
        return f5 ? GroebnerBasis::compute_f5(std::move(*gens), order.value_or(MonomialOrder::Lex))
                  : run(std::move(*gens), order);
    });
    if (!r) return value_error(*conversion_error);
    if (!*r) return map_ideal_error(r->error());
    return make_groebner_basis(std::move(**r), std::move(ids), pool);
}

const Signature sig_compute("GroebnerBasis.compute()", {{"polys", true}, {"vars", true}, {"order", false}});
PyObject* basis_compute(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        return compute_from_exprs(args, kwargs, sig_compute,
                                  "GroebnerBasis.compute requires at least one polynomial and one variable", false);
    });
}

const Signature sig_compute_f5("GroebnerBasis.compute_f5()", {{"polys", true}, {"vars", true}, {"order", false}});
PyObject* basis_compute_f5(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        return compute_from_exprs(args, kwargs, sig_compute_f5,
                                  "GroebnerBasis.compute_f5 requires at least one polynomial and one variable", true);
    });
}

const Signature sig_compute_raw("GroebnerBasis.compute_raw()", {{"gb_polys", true}, {"order", false}});
// Starts from GbPoly objects, so no pool is involved. Items are checked first, then the order,
// then emptiness: an empty list with an unknown order reports the order.
PyObject* basis_compute_raw(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_compute_raw.parse(args, kwargs, a)) return nullptr;
        std::vector<GbPoly> gens;
        bool ok = for_each_item(
            a[0], "gb_polys", [&](std::size_t n) { gens.reserve(n); },
            [&](Ref item) {
                if (!is_gbpoly(item.get())) {
                    wrong_type(item.get(), "GbPoly");
                    arg_error("gb_polys");
                    return false;
                }
                // The borrow covers just the copy. Afterwards `gens` owns its polynomials, and the
                // unlocked computation touches no Python object.
                SharedBorrow b(gp(item.get())->borrow);
                if (!b) return false;
                gens.push_back(*gp(item.get())->value);
                return true;
            });
        if (!ok) return nullptr;
        std::optional<MonomialOrder> order;
        if (!arg_monomial_order(a[1], order)) return nullptr;
        if (gens.empty()) return value_error("GroebnerBasis.compute_raw requires at least one GbPoly");
        auto r = without_gil([&] { return run(std::move(gens), order); });
        if (!r) return map_ideal_error(r.error());
        // Empty vars and a null pool record that there is no variable context: the result can
        // reduce and test a GbPoly, but contains() refuses an Expr.
        return make_groebner_basis(std::move(*r), {}, nullptr);
    });
}

const Signature sig_reduce("GroebnerBasis.reduce()", {{"p", true}});
PyObject* basis_reduce(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_reduce.parse(args, kwargs, a)) return nullptr;
        if (!is_gbpoly(a[0])) {
            wrong_type(a[0], "GbPoly");
            return arg_error("p");
        }
        // Unlike in compute_raw, no copy is made, so the borrow has to last through the unlocked
        // reduction that reads `p` in place.
        SharedBorrow b(gp(a[0])->borrow);
        if (!b) return nullptr;
        const GroebnerBasis& basis = *gb(self)->value;
        const GbPoly& p = *gp(a[0])->value;
        auto r = without_gil([&] { return basis.reduce(p); });
        if (!r) return map_ideal_error(r.error());
        return make_gbpoly(std::move(*r));
    });
}

const Signature sig_contains("GroebnerBasis.contains()", {{"p", true}});
// Two routes to one membership test: a GbPoly is tested as it is, an Expr is first converted over
// the basis's own variables, which requires a pool.
PyObject* basis_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_contains.parse(args, kwargs, a)) return nullptr;
        PyGroebnerBasis* B = gb(self);
        if (is_gbpoly(a[0])) {
            SharedBorrow b(gp(a[0])->borrow);
            if (!b) return nullptr;
            const GbPoly& p = *gp(a[0])->value;
            auto r = without_gil([&] { return B->value->contains(p); });
            if (!r) return map_ideal_error(r.error());
            return boolean(*r).release();
        }
        if (!is_expr(a[0])) return type_error("contains() expects a GbPoly or an Expr");
        if (!B->pool)
            return value_error(
                "GroebnerBasis has no variable context; use GroebnerBasis.compute() to build one that accepts Expr");
        auto e = extract_expr(a[0]);
        if (!e) return nullptr;
        // Just the bare id is passed on below, and it has meaning in its own pool alone, so the
        // expression must belong to the basis's pool.
        if (!check_pool(B->pool, *e)) return nullptr;
        // Declared outside the block so that the polynomial outlives the pool borrow, which ends
        // with the conversion: the membership test needs just the basis and `p`.
        GbPoly p;
        {
            SharedBorrow b(borrow_of(B->pool));
            if (!b) return nullptr;
            auto g = without_gil([&] { return solver::expr_to_gbpoly(core_pool(B->pool), e->id, *B->vars); });
            if (!g) return value_error(g.error());
            p = std::move(*g);
        }
        auto r = without_gil([&] { return B->value->contains(p); });
        if (!r) return map_ideal_error(r.error());
        return boolean(*r).release();
    });
}

// Counts the polynomials in the basis. Python's truth test falls back on this length, so a basis
// without polynomials is falsy.
Py_ssize_t basis_len(PyObject* self) {
    return guard_ssize([&]() -> Py_ssize_t { return static_cast<Py_ssize_t>(gb(self)->value->polys.size()); });
}

PyObject* basis_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        return str_of("GroebnerBasis(n_generators=" + std::to_string(gb(self)->value->polys.size()) + ")");
    });
}

// Py_XDECREF allows for the null pool of a compute_raw basis. The instance memory goes last, since
// `o` points into it.
void basis_dealloc(PyObject* self) {
    PyGroebnerBasis* o = gb(self);
    delete o->value;
    delete o->vars;
    Py_XDECREF(o->pool);
    free_instance(self);
}

PyMethodDef basis_methods[] = {
    {"compute", as_cfunction(basis_compute), kArgsKw | METH_STATIC, "compute(polys, vars, order=None)\n--\n\n"},
    {"compute_f5", as_cfunction(basis_compute_f5), kArgsKw | METH_STATIC,
     "compute_f5(polys, vars, order=None)\n--\n\n"},
    {"compute_raw", as_cfunction(basis_compute_raw), kArgsKw | METH_STATIC,
     "compute_raw(gb_polys, order=None)\n--\n\n"},
    {"reduce", as_cfunction(basis_reduce), kArgsKw, "reduce($self, p)\n--\n\n"},
    {"contains", as_cfunction(basis_contains), kArgsKw, "contains($self, p)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec basis_spec() {
    ClassSpec s;
    s.name = "GroebnerBasis";
    s.basicsize = sizeof(PyGroebnerBasis);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(basis_dealloc)},
        {Py_tp_methods, basis_methods},
        {Py_tp_repr, reinterpret_cast<void*>(basis_repr)},
        {Py_sq_length, reinterpret_cast<void*>(basis_len)},
    };
    return s;
}

PyObject* gbpoly_n_vars(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return PyLong_FromSize_t(gp(self)->value->n_vars); });
}

PyObject* gbpoly_is_zero(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return boolean(gp(self)->value->is_zero()).release(); });
}

PyObject* gbpoly_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        return str_of("GbPoly(n_terms=" + std::to_string(gp(self)->value->terms.size()) + ")");
    });
}

PyMethodDef gbpoly_methods[] = {
    {"n_vars", gbpoly_n_vars, METH_NOARGS, "n_vars($self)\n--\n\n"},
    {"is_zero", gbpoly_is_zero, METH_NOARGS, "is_zero($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec gbpoly_spec() {
    ClassSpec s;
    s.name = "GbPoly";
    s.basicsize = sizeof(PyGbPoly);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(owner_dealloc<PyGbPoly>)},
        {Py_tp_methods, gbpoly_methods},
        {Py_tp_repr, reinterpret_cast<void*>(gbpoly_repr)},
    };
    return s;
}

}  // namespace

PyTypeObject* gbpoly_type() { return g_gbpoly.get(); }
PyTypeObject* groebner_basis_type() { return g_basis.get(); }

// Moves `b` and `vars` to the heap, where basis_dealloc deletes them, and returns null when the
// instance cannot be allocated.
PyObject* make_groebner_basis(GroebnerBasis b, std::vector<kernel::ExprId> vars, PyObject* pool) {
    auto* o = alloc_instance<PyGroebnerBasis>(groebner_basis_type());
    if (!o) return nullptr;
    o->value = new GroebnerBasis(std::move(b));
    o->vars = new std::vector<kernel::ExprId>(std::move(vars));
    o->pool = pool;
    Py_XINCREF(pool);
    return reinterpret_cast<PyObject*>(o);
}

// None (or absent) or the name of an order; TypeError naming `order` for
// another type and ValueError listing the orders for another name.
bool arg_monomial_order(PyObject* o, std::optional<MonomialOrder>& out) {
    // Cleared first, so that None succeeds with `out` empty whatever it held before. The return
    // value alone tells success: None gives true and no order, the int 3 gives false with an
    // exception set.
    out.reset();
    if (o == nullptr || o == Py_None) return true;
    auto s = arg_str(o, "order");
    if (!s) return false;
    out = MonomialOrder::parse(*s);
    if (out) return true;
    unknown_name("order", "monomial order", *s, {"lex", "grlex", "grevlex"});
    return false;
}

PyObject* make_gbpoly(GbPoly value) {
    auto* o = make_owner<PyGbPoly>(gbpoly_type(), std::move(value));
    if (!o) return nullptr;
    // No C++ constructor has run for this member, as make_owner is given just the polynomial, so
    // the flag is built in place before the object is handed out.
    new (&o->borrow) BorrowFlag();
    return reinterpret_cast<PyObject*>(o);
}

}  // namespace quenlith::py
