// series, limit, multilimit and asymptotic_expand, and the Series class.

#include "series.hpp"

#include <string>

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "calculus/asymptotic.hpp"
#include "calculus/limit.hpp"
#include "calculus/multilimit.hpp"
#include "calculus/series.hpp"
#include "error_map.hpp"
#include "expr.hpp"
#include "kernel/display.hpp"

namespace quenlith::py {

namespace {

namespace k = kernel;

struct PySeries {
    PyObject_HEAD
    PyObject* pool;  // owning reference to the PyExprPool
    k::ExprId id;
};

PySeries* as_series(PyObject* o) { return reinterpret_cast<PySeries*>(o); }

void series_dealloc(PyObject* self) {
    Py_XDECREF(as_series(self)->pool);
    free_instance(self);
}

Ref text(const std::string& s) {
    return Ref::steal(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

PyObject* series_text(PyObject* self, bool repr) {
    return guard([&]() -> PyObject* {
        PySeries* s = as_series(self);
        SharedBorrow b(reinterpret_cast<PyExprPool*>(s->pool)->borrow);
        if (!b) return nullptr;
        std::string body = k::display(core_pool(s->pool), s->id);
        return text(repr ? "Series(" + body + ")" : body).release();
    });
}
PyObject* series_str(PyObject* self) { return series_text(self, false); }
PyObject* series_repr(PyObject* self) { return series_text(self, true); }

PyObject* series_expr(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return make_expr(as_series(self)->pool, as_series(self)->id); });
}

PyGetSetDef series_getset[] = {
    {"expr", series_expr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

ClassSpec series_spec() {
    ClassSpec s;
    s.name = "Series";
    s.basicsize = sizeof(PySeries);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(series_dealloc)},
        {Py_tp_str, reinterpret_cast<void*>(series_str)},
        {Py_tp_repr, reinterpret_cast<void*>(series_repr)},
        {Py_tp_getset, series_getset},
    };
    return s;
}

LazyClass g_series(series_spec);

PyObject* make_series(PyObject* pool, k::ExprId id) {
    PySeries* o = alloc_instance<PySeries>(series_type());
    if (o == nullptr) return nullptr;
    Py_INCREF(pool);
    o->pool = pool;
    o->id = id;
    return reinterpret_cast<PyObject*>(o);
}

PyExprPool* pool_of(const ExprRef& e) { return reinterpret_cast<PyExprPool*>(e.pool_obj()); }

struct ExprVarPoint {
    std::optional<ExprRef> expr, var, point;
};
// The leading `expr`, `var` (a symbol), `point` arguments in order; `point`
// is empty when any conversion failed (the exception is set).
ExprVarPoint expr_var_point(PyObject* const* a) {
    ExprVarPoint r;
    r.expr = arg_expr(a[0], "expr");
    if (r.expr) r.var = arg_symbol(a[1], "var");
    if (r.var) r.point = arg_expr(a[2], "point");
    return r;
}

const Signature sig_series("series()", {{"expr", true}, {"var", true}, {"point", true}, {"order", true}});
PyObject* py_series(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[4];
        if (!sig_series.parse(args, kwargs, a)) return nullptr;
        auto [e, v, p] = expr_var_point(a);
        if (!p) return nullptr;
        auto order = arg_u32(a[3], "order");
        if (!order) return nullptr;
        if (!check_same_pool({&*e, &*v, &*p})) return nullptr;
        k::ExprId out;
        {
            SharedBorrow borrow(pool_of(*e)->borrow);
            if (!borrow) return nullptr;
            auto r = without_gil([&] { return calculus::series(e->id, v->id, p->id, *order, e->core()); });
            if (!r) return map_series_error(r.error());
            out = *r;
        }
        return make_series(e->pool_obj(), out);
    });
}

// Unicode White_Space.
bool is_white_space(Py_UCS4 c) {
    return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The direction of a `dir` text: its trimmed form "+" or "-", else two-sided.
std::optional<calculus::LimitDirection> direction_of(PyObject* o) {
    Py_ssize_t n = PyUnicode_GetLength(o);
    if (n < 0) return std::nullopt;
    Py_ssize_t lo = 0, hi = n;
    while (lo < hi && is_white_space(PyUnicode_ReadChar(o, lo))) ++lo;
    while (hi > lo && is_white_space(PyUnicode_ReadChar(o, hi - 1))) --hi;
    if (PyErr_Occurred()) return std::nullopt;
    if (hi - lo == 1) {
        Py_UCS4 c = PyUnicode_ReadChar(o, lo);
        if (c == '+') return calculus::LimitDirection::Plus;
        if (c == '-') return calculus::LimitDirection::Minus;
    }
    return calculus::LimitDirection::TwoSided;
}

const Signature sig_limit("limit()", {{"expr", true}, {"var", true}, {"point", true}, {"dir", false}});
PyObject* py_limit(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[4];
        if (!sig_limit.parse(args, kwargs, a)) return nullptr;
        auto [e, v, p] = expr_var_point(a);
        if (!p) return nullptr;
        calculus::LimitDirection dir = calculus::LimitDirection::TwoSided;
        if (a[3] != nullptr && a[3] != Py_None) {
            if (!arg_str(a[3], "dir")) return nullptr;
            auto d = direction_of(a[3]);
            if (!d) return nullptr;
            dir = *d;
        }
        if (!check_same_pool({&*e, &*v, &*p})) return nullptr;
        k::ExprId out;
        {
            SharedBorrow borrow(pool_of(*e)->borrow);
            if (!borrow) return nullptr;
            auto r = without_gil([&] { return calculus::limit(e->id, v->id, p->id, dir, e->core()); });
            if (!r) return map_limit_error(r.error());
            out = *r;
        }
        return make_expr(e->pool_obj(), out);
    });
}

bool set_item(PyObject* d, const char* key, Ref value) {
    return value && PyDict_SetItemString(d, key, value.get()) == 0;
}

Ref path_dict(PyObject* pool, const calculus::PathLimit& p) {
    Ref d = Ref::steal(PyDict_New());
    if (!d) return d;
    if (!set_item(d.get(), "description", text(p.description)) ||
        !set_item(d.get(), "value", Ref::steal(make_expr(pool, p.value))) ||
        !set_item(d.get(), "value_numeric", Ref::steal(PyFloat_FromDouble(p.value_numeric))))
        return Ref{};
    return d;
}

const Signature sig_multilimit("multilimit()", {{"f", true}, {"x", true}, {"y", true}, {"a", true}, {"b", true}});
PyObject* py_multilimit(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[5];
        if (!sig_multilimit.parse(args, kwargs, a)) return nullptr;
        static const char* names[5] = {"f", "x", "y", "a", "b"};
        std::optional<ExprRef> es[5];
        for (int i = 0; i < 5; ++i) {
            es[i] = i == 1 || i == 2 ? arg_symbol(a[i], names[i]) : arg_expr(a[i], names[i]);
            if (!es[i]) return nullptr;
        }
        if (!check_same_pool({&*es[0], &*es[1], &*es[2], &*es[3], &*es[4]})) return nullptr;
        calculus::MultilimitOutcome out;
        {
            SharedBorrow borrow(pool_of(*es[0])->borrow);
            if (!borrow) return nullptr;
            out = without_gil([&] {
                return calculus::multilimit(es[0]->id, es[1]->id, es[2]->id, es[3]->id, es[4]->id, es[0]->core());
            });
        }
        PyObject* pool = es[0]->pool_obj();
        Ref d = Ref::steal(PyDict_New());
        if (!d) return nullptr;
        using K = calculus::MultilimitOutcome::Kind;
        switch (out.kind) {
            case K::Value:
                if (!set_item(d.get(), "status", text("value")) ||
                    !set_item(d.get(), "value", Ref::steal(make_expr(pool, out.value))))
                    return nullptr;
                break;
            case K::DoesNotExist:
                if (!set_item(d.get(), "status", text("dne")) || !set_item(d.get(), "path_a", path_dict(pool, out.path_a)) ||
                    !set_item(d.get(), "path_b", path_dict(pool, out.path_b)))
                    return nullptr;
                break;
            case K::Undecided:
                if (!set_item(d.get(), "status", text("undecided"))) return nullptr;
                break;
        }
        return d.release();
    });
}

const Signature sig_asymptotic_expand("asymptotic_expand()", {{"f", true}, {"var", true}, {"n_terms", true}});
PyObject* py_asymptotic_expand(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_asymptotic_expand.parse(args, kwargs, a)) return nullptr;
        auto f = arg_expr(a[0], "f");
        if (!f) return nullptr;
        auto v = arg_symbol(a[1], "var");
        if (!v) return nullptr;
        auto n = arg_u64(a[2], "n_terms");
        if (!n) return nullptr;
        if (!check_same_pool({&*f, &*v})) return nullptr;
        std::vector<k::ExprId> terms;
        {
            SharedBorrow borrow(pool_of(*f)->borrow);
            if (!borrow) return nullptr;
            auto r = without_gil([&] { return calculus::asymptotic_expand(f->id, v->id, *n, f->core()); });
            if (!r) return map_asymptotic_error(r.error());
            terms = std::move(*r);
        }
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(terms.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < terms.size(); ++i) {
            PyObject* x = make_expr(f->pool_obj(), terms[i]);
            if (x == nullptr) return nullptr;
            PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), x);
        }
        return list.release();
    });
}

}  // namespace

PyTypeObject* series_type() { return g_series.get(); }

PyMethodDef fn_series = {"series", as_cfunction(py_series), kArgsKw, "series(expr, var, point, order)\n--\n\n"};
PyMethodDef fn_limit = {"limit", as_cfunction(py_limit), kArgsKw, "limit(expr, var, point, dir=None)\n--\n\n"};
PyMethodDef fn_multilimit = {
    "multilimit", as_cfunction(py_multilimit), kArgsKw,
    "multilimit(f, x, y, a, b)\n--\n\nTwo-variable limit of `f` as (`x`, `y`) tends to (`a`, `b`), returned as a "
    "dict whose key `status` tells which further keys are present."};
PyMethodDef fn_asymptotic_expand = {
    "asymptotic_expand", as_cfunction(py_asymptotic_expand), kArgsKw,
    "asymptotic_expand(f, var, n_terms)\n--\n\nAsymptotic expansion of `f` as `var` tends to plus infinity, returned "
    "as a list of terms, most significant first."};

}  // namespace quenlith::py
