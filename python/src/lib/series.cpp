// series, limit, multilimit and asymptotic_expand, and the Series class.

#include "series.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "api/args.hpp"
#include "api/build.hpp"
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

// The id has meaning only within its pool, so make_series sets both together and the reference
// keeps the pool alive as long as the object.
struct PySeries {
    PyObject_HEAD
    PyObject* pool;  // owning reference to the PyExprPool
    k::ExprId id;
};

PySeries* as_series(PyObject* o) { return reinterpret_cast<PySeries*>(o); }

void series_dealloc(PyObject* self) {
    // The pool is let go before free_instance, since the field is part of the memory being freed.
    Py_XDECREF(as_series(self)->pool);
    free_instance(self);
}

// Serves both str and repr: an expression shown as "x" gives "x" for the first and "Series(x)" for
// the second.
PyObject* series_text(PyObject* self, bool repr) {
    return guard([&]() -> PyObject* {
        PySeries* s = as_series(self);
        // Held to the end of the lambda, so the pool stays borrowed while display reads it. A
        // refused borrow ends in null.
        SharedBorrow b(borrow_of(s->pool));
        if (!b) return nullptr;
        std::string body = k::display(core_pool(s->pool), s->id);
        return str_of(repr ? "Series(" + body + ")" : body);
    });
}
PyObject* series_str(PyObject* self) { return series_text(self, false); }
PyObject* series_repr(PyObject* self) { return series_text(self, true); }

// Builds an expression from the stored pool and id at each read, so the Series keeps no second
// object.
PyObject* series_expr(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return make_expr(as_series(self)->pool, as_series(self)->id); });
}

// The setter is null, so Python refuses to assign to expr.
PyGetSetDef series_getset[] = {
    {"expr", series_expr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// No constructor is given here; make_series is what fills an instance.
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

// The pool's count is raised only once the allocation has succeeded, so a failure leaves it
// unchanged. The caller keeps its own reference.
PyObject* make_series(PyObject* pool, k::ExprId id) {
    PySeries* o = alloc_instance<PySeries>(series_type());
    if (o == nullptr) return nullptr;
    Py_INCREF(pool);
    o->pool = pool;
    o->id = id;
    return reinterpret_cast<PyObject*>(o);
}

// The leading `expr`, `var` (a symbol), `point` arguments in order.
const char* const kExprVarPoint[3] = {"expr", "var", "point"};

const Signature sig_series("series()", {{"expr", true}, {"var", true}, {"point", true}, {"order", true}});
// Arguments are checked first, then the pools are compared, and only then does the core run. The
// result is a Series in the pool of expr.
PyObject* py_series(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[4];
        if (!sig_series.parse(args, kwargs, a)) return nullptr;
        // The range 1, 2 is half-open and marks var as the argument that must be a symbol;
        // py_multilimit passes 1, 3 for x and y.
        auto es = arg_exprs(a, kExprVarPoint, 1, 2);
        if (!es) return nullptr;
        // The core's own errors name the bound of an order past it.
        auto order = arg_u32_in(a[3], "order", 1, calculus::kMaxSeriesOrder);
        if (!order) return nullptr;
        // An id from another pool would name an unrelated node in this one, so the pools must
        // match before bare ids go to the core.
        if (!check_same_pool(*es)) return nullptr;
        const auto& [e, v, p] = *es;
        // The last argument turns a core error into the Python exception; r is then empty and null
        // is returned.
        auto r = core_call(
            e.pool_obj(), [&] { return calculus::series(e.id, v.id, p.id, *order, e.core()); }, map_series_error);
        if (!r) return nullptr;
        return make_series(e.pool_obj(), *r);
    });
}

// Unicode White_Space.
bool is_white_space(Py_UCS4 c) {
    // The range from 0x2000 stops at 0x200A, so the zero width space 0x200B does not count and is
    // not trimmed.
    return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The direction of a `dir` text: its trimmed form "+" or "-"; any other text
// is refused, as it would otherwise pass for a two-sided limit.
std::optional<calculus::LimitDirection> direction_of(PyObject* o) {
    // The length counts code points, the same unit PyUnicode_ReadChar indexes by, so positions
    // stay right for non-ASCII text.
    Py_ssize_t n = PyUnicode_GetLength(o);
    if (n < 0) return std::nullopt;
    // The trimmed text is the half-open range from lo to hi. For " + " the length is 3, lo ends at
    // 1 and hi at 2, leaving one character. Text that is empty or all white space ends with lo
    // equal to hi and is refused below.
    Py_ssize_t lo = 0, hi = n;
    while (lo < hi && is_white_space(PyUnicode_ReadChar(o, lo))) ++lo;
    while (hi > lo && is_white_space(PyUnicode_ReadChar(o, hi - 1))) --hi;
    // A failed read returns a value that is not white space, so the loops end and this one test
    // covers both.
    if (PyErr_Occurred()) return std::nullopt;
    if (hi - lo == 1) {
        Py_UCS4 c = PyUnicode_ReadChar(o, lo);
        if (c == '+') return calculus::LimitDirection::Plus;
        if (c == '-') return calculus::LimitDirection::Minus;
    }
    // The error quotes the text as given, before trimming. The size is passed along so that an
    // embedded null character does not cut it short.
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(o, &size);
    if (text == nullptr) return std::nullopt;
    unknown_name("dir", "direction", std::string_view(text, static_cast<std::size_t>(size)), {"+", "-"});
    return std::nullopt;
}

const Signature sig_limit("limit()", {{"expr", true}, {"var", true}, {"point", true}, {"dir", false}});
// Like py_series, but the result is a plain expression. A dir that is left out or None means a
// two-sided limit.
PyObject* py_limit(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[4];
        if (!sig_limit.parse(args, kwargs, a)) return nullptr;
        auto es = arg_exprs(a, kExprVarPoint, 1, 2);
        if (!es) return nullptr;
        calculus::LimitDirection dir = calculus::LimitDirection::TwoSided;
        if (a[3] != nullptr && a[3] != Py_None) {
            // direction_of uses calls that need a str, so the type is checked before it runs.
            if (!PyUnicode_Check(a[3])) {
                wrong_type(a[3], "str");
                return arg_error("dir");
            }
            auto d = direction_of(a[3]);
            if (!d) return nullptr;
            dir = *d;
        }
        if (!check_same_pool(*es)) return nullptr;
        const auto& [e, v, p] = *es;
        auto r = core_call(
            e.pool_obj(), [&] { return calculus::limit(e.id, v.id, p.id, dir, e.core()); }, map_limit_error);
        if (!r) return nullptr;
        return make_expr(e.pool_obj(), *r);
    });
}

// Describes one path of approach: its text, its limit as an expression in the given pool and the
// same limit as a float.
PyObject* path_dict(PyObject* pool, const calculus::PathLimit& p) {
    Ref d = Ref::steal(PyDict_New());
    if (!d || !dict_set(d.get(), "description", str_of(p.description)) ||
        !dict_set(d.get(), "value", make_expr(pool, p.value)) ||
        !dict_set(d.get(), "value_numeric", PyFloat_FromDouble(p.value_numeric)))
        return nullptr;
    return d.release();
}

const Signature sig_multilimit("multilimit()", {{"f", true}, {"x", true}, {"y", true}, {"a", true}, {"b", true}});
PyObject* py_multilimit(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[5];
        if (!sig_multilimit.parse(args, kwargs, a)) return nullptr;
        static const char* const names[5] = {"f", "x", "y", "a", "b"};
        // All five arguments are read as expressions, with x and y held to be symbols.
        auto es = arg_exprs(a, names, 1, 3);
        if (!es || !check_same_pool(*es)) return nullptr;
        const auto& [f, x, y, pa, pb] = *es;
        PyObject* pool = f.pool_obj();
        // There is no error mapper here, because the core reports even an undecided limit as an
        // ordinary outcome. An empty result means the call itself failed.
        auto outcome =
            shared_without_gil(pool, [&] { return calculus::multilimit(f.id, x.id, y.id, pa.id, pb.id, f.core()); });
        if (!outcome) return nullptr;
        const calculus::MultilimitOutcome& out = *outcome;
        Ref d = Ref::steal(PyDict_New());
        if (!d) return nullptr;
        using K = calculus::MultilimitOutcome::Kind;
        // "status" is in every dict, and the other keys depend on it: "value" comes with a limit,
        // "path_a" and "path_b" with "dne", and "undecided" has none. Python callers should read
        // the status first.
        switch (out.kind) {
            case K::Value:
                if (!dict_set(d.get(), "status", str_of("value")) ||
                    !dict_set(d.get(), "value", make_expr(pool, out.value)))
                    return nullptr;
                break;
            // The two paths are the evidence that no limit exists, each with its own value.
            case K::DoesNotExist:
                if (!dict_set(d.get(), "status", str_of("dne")) ||
                    !dict_set(d.get(), "path_a", path_dict(pool, out.path_a)) ||
                    !dict_set(d.get(), "path_b", path_dict(pool, out.path_b)))
                    return nullptr;
                break;
            case K::Undecided:
                if (!dict_set(d.get(), "status", str_of("undecided"))) return nullptr;
                break;
        }
        return d.release();
    });
}

const Signature sig_asymptotic_expand("asymptotic_expand()", {{"f", true}, {"var", true}, {"n_terms", true}});
// Returns a list of expressions, all in the pool of f.
PyObject* py_asymptotic_expand(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_asymptotic_expand.parse(args, kwargs, a)) return nullptr;
        auto f = arg_expr(a[0], "f");
        if (!f) return nullptr;
        auto v = arg_symbol(a[1], "var");
        if (!v) return nullptr;
        // The upper bound is the largest unsigned 64-bit value, so among the values that fit the
        // type only 0 is refused.
        auto n = arg_u64_in(a[2], "n_terms", 1, 0xffffffffffffffffULL);
        if (!n) return nullptr;
        if (!check_same_pool({&*f, &*v})) return nullptr;
        auto r = core_call(
            f->pool_obj(), [&] { return calculus::asymptotic_expand(f->id, v->id, *n, f->core()); },
            map_asymptotic_error);
        if (!r) return nullptr;
        return expr_list(f->pool_obj(), *r);
    });
}

}  // namespace

// Outside the unnamed namespace, so other sources can reach the type while g_series stays private.
PyTypeObject* series_type() { return g_series.get(); }

// Parsing follows the Signature objects above, while these texts are what Python's help shows. A
// changed parameter has to be changed in both.
PyMethodDef fn_series = {"series", as_cfunction(py_series), kArgsKw, "series(expr, var, point, order)\n--\n\n"};
PyMethodDef fn_limit = {"limit", as_cfunction(py_limit), kArgsKw, "limit(expr, var, point, dir=None)\n--\n\n"};
PyMethodDef fn_multilimit = {"multilimit", as_cfunction(py_multilimit), kArgsKw, "multilimit(f, x, y, a, b)\n--\n\n"};
PyMethodDef fn_asymptotic_expand = {
    "asymptotic_expand", as_cfunction(py_asymptotic_expand), kArgsKw, "asymptotic_expand(f, var, n_terms)\n--\n\n"};

}  // namespace quenlith::py
