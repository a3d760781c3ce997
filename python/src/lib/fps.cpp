// The Fps class: lazy formal power series over Q, bound to the thread that
// made them (their counts and caches are not atomic).

#include "fps.hpp"

#include <utility>
#include <vector>

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "calculus/fps.hpp"
#include "calculus/fps_expr.hpp"
#include "convert.hpp"
#include "error_map.hpp"
#include "expr.hpp"

namespace quenlith::py {

namespace {

using calculus::Fps;

// Passed to both thread checks, check_thread in fps_of and may_drop_here in fps_dealloc, so access
// and release name the type alike.
constexpr const char* kFpsName = "quenlith::PyFps";

// The Python object around one heap-allocated series. wrap fills in both fields, fps_of is the way
// the methods reach the series, and fps_dealloc ends its life.
struct PyFps {
    PyObject_HEAD
    Fps* value;  // owned
    // Set once in wrap to the creating thread, then compared on each access through fps_of and
    // again at deallocation.
    ThreadTag owner;
};

// PyObject_TypeCheck also accepts instances of subclasses.
bool is_fps(PyObject* o) { return PyObject_TypeCheck(o, fps_type()) != 0; }

// The cast is unchecked, so o must already be known to be an Fps: a method's receiver, or an
// argument that passed is_fps. The thread check comes before value is read. Call this inside
// guard, as the callers here do. The reference is borrowed and lasts only as long as the Python
// object.
const Fps& fps_of(PyObject* o) {
    auto* f = reinterpret_cast<PyFps*>(o);
    check_thread(f->owner, kFpsName);
    return *f->value;
}

// An Fps argument, checked for its thread like the receiver.
const Fps* arg_fps(PyObject* o, const char* name) {
    if (!is_fps(o)) {
        // wrong_type goes first: arg_error receives only the parameter name, so the error it
        // labels has to exist by then.
        wrong_type(o, "Fps");
        arg_error(name);
        return nullptr;
    }
    return &fps_of(o);
}

// Moves the series to the heap and returns a new reference, or null if the allocation fails, in
// which case f is simply destroyed on return. The tag is constructed in place because the
// instance's memory comes from alloc_instance, not from a C++ new of PyFps.
PyObject* wrap(Fps f) {
    auto* o = alloc_instance<PyFps>(fps_type());
    if (o == nullptr) return nullptr;
    o->value = new Fps(std::move(f));
    new (&o->owner) ThreadTag(current_thread());
    return reinterpret_cast<PyObject*>(o);
}

// For operations that can fail: the error becomes a Python exception, a success goes on to the
// overload above. Dereferencing yields a plain Fps, an exact match for that overload, so this does
// not call itself.
PyObject* wrap(std::expected<Fps, calculus::FpsError> f) {
    if (!f) return map_fps_error(f.error());
    return wrap(std::move(*f));
}

// When may_drop_here refuses, neither the series nor the instance is freed, because deleting the
// series would change its non-atomic counts from a foreign thread. Otherwise the series goes
// first, as the pointer to it lives in the instance.
void fps_dealloc(PyObject* self) {
    auto* f = reinterpret_cast<PyFps*>(self);
    if (may_drop_here(f->owner, kFpsName)) {
        delete f->value;
        free_instance(self);
    }
}

PyObject* fps_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        // Called only for its thread check. The text is fixed, so printing a series computes no
        // coefficients.
        fps_of(self);
        return PyUnicode_FromString("Fps(...)");
    });
}

// ---- static constructors -----------------------------------------------------

const Signature sig_from_poly("Fps.from_poly()", {{"coeffs", true}});
PyObject* m_from_poly(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_from_poly.parse(args, kwargs, a)) return nullptr;
        auto c = py_list_to_rationals(a[0], "coeffs");
        if (!c) return nullptr;
        return wrap(Fps::from_coeffs(std::move(*c)));
    });
}

// The flag marks a required parameter; compare order in sig_from_expr, which is false and has a
// default.
const Signature sig_from_rational("Fps.from_rational()", {{"num", true}, {"den", true}});
PyObject* m_from_rational(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_from_rational.parse(args, kwargs, a)) return nullptr;
        // num is converted before den, so when both are bad the caller sees the error for num.
        auto num = py_list_to_rationals(a[0], "num");
        if (!num) return nullptr;
        auto den = py_list_to_rationals(a[1], "den");
        if (!den) return nullptr;
        return wrap(Fps::from_rational(std::move(*num), std::move(*den)));
    });
}

const Signature sig_from_expr("Fps.from_expr()", {{"expr", true}, {"var", true}, {"order", false}});
// Unlike the other constructors, this computes its coefficients at once, up to order, and wraps a
// series built from that list alone. The result no longer refers to the expression or its pool.
PyObject* m_from_expr(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_from_expr.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto v = arg_symbol(a[1], "var");
        if (!v) return nullptr;
        // An omitted order means 32, the default also shown in the method table's signature text.
        // Zero is accepted.
        auto order = arg_or(a[2], "order", 32, u64_in(0, calculus::kMaxFpsExprOrder));
        if (!order) return nullptr;
        if (*order > calculus::kMaxFpsExprOrder)
            return map_fps_error(calculus::FpsError::index_too_large(*order, calculus::kMaxFpsExprOrder));
        // The variable's id is read in the pool of `expr`.
        if (!check_pool(e->pool_obj(), *v)) return nullptr;
        // The snapshot holds no pool: the expression-backed series is
        // dropped before the borrow ends.
        auto cs = core_call(
            e->pool_obj(),
            [&]() -> std::expected<std::vector<mpq_class>, calculus::FpsError> {
                auto s = Fps::from_expr(e->id, v->id, e->core());
                // Building the series and reading its coefficients fail with the same error type,
                // so one mapper serves both steps.
                if (!s) return std::unexpected(s.error());
                return s->coeffs(*order);
            },
            map_fps_error);
        if (!cs) return nullptr;
        return wrap(Fps::from_coeffs(std::move(*cs)));
    });
}

// The constructor is a template argument because a PyMethodDef entry carries a bare function
// pointer and no extra data; each instantiation is its own C function.
template <Fps (*F)()>
PyObject* m_nullary(PyObject*, PyObject*) {
    return guard([&]() -> PyObject* { return wrap(F()); });
}

// As m_nullary, with the signature also a template argument. That works because the signatures are
// namespace-scope objects, whose addresses are constants.
template <Fps (*F)(mpq_class), const Signature* S>
PyObject* m_rational_arg(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!S->parse(args, kwargs, a)) return nullptr;
        auto c = py_to_rational(a[0]);
        if (!c) return nullptr;
        return wrap(F(std::move(*c)));
    });
}
const Signature sig_constant("Fps.constant()", {{"c", true}});
const Signature sig_binomial("Fps.binomial_series()", {{"alpha", true}});

// ---- methods -------------------------------------------------------------------

template <class Op>
PyObject* binary(PyObject* self, PyObject* args, PyObject* kwargs, const Signature& sig, const char* name, Op op) {
    // Shared path of the two-series methods. name must equal the keyword in sig, since it labels
    // the argument error. op may return a plain Fps or an expected one; overload resolution picks
    // the matching wrap. Both series are thread-checked before op runs.
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig.parse(args, kwargs, a)) return nullptr;
        const Fps& f = fps_of(self);
        const Fps* g = arg_fps(a[0], name);
        if (g == nullptr) return nullptr;
        return wrap(op(f, *g));
    });
}

const Signature sig_add("Fps.add()", {{"other", true}});
PyObject* m_add(PyObject* s, PyObject* a, PyObject* k) {
    return binary(s, a, k, sig_add, "other", [](const Fps& f, const Fps& g) { return f.add(g); });
}
const Signature sig_sub("Fps.sub()", {{"other", true}});
// The receiver is the left operand: a.sub(b) runs with f = a and g = b. The same holds for div,
// where order matters too.
PyObject* m_sub(PyObject* s, PyObject* a, PyObject* k) {
    return binary(s, a, k, sig_sub, "other", [](const Fps& f, const Fps& g) { return f.sub(g); });
}
const Signature sig_mul("Fps.mul()", {{"other", true}});
PyObject* m_mul(PyObject* s, PyObject* a, PyObject* k) {
    return binary(s, a, k, sig_mul, "other", [](const Fps& f, const Fps& g) { return f.mul(g); });
}
const Signature sig_div("Fps.div()", {{"other", true}});
PyObject* m_div(PyObject* s, PyObject* a, PyObject* k) {
    return binary(s, a, k, sig_div, "other", [](const Fps& f, const Fps& g) { return f.div(g); });
}
const Signature sig_compose("Fps.compose()", {{"g", true}});
// The parameter is called g here, not other, so the name given to binary changes with it.
PyObject* m_compose(PyObject* s, PyObject* a, PyObject* k) {
    return binary(s, a, k, sig_compose, "g", [](const Fps& f, const Fps& g) { return f.compose(g); });
}

const Signature sig_scale("Fps.scale()", {{"c", true}});
// Does not use binary because its argument is a rational, not a series. The receiver's thread is
// checked before c is converted.
PyObject* m_scale(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_scale.parse(args, kwargs, a)) return nullptr;
        const Fps& f = fps_of(self);
        auto c = py_to_rational(a[0]);
        if (!c) return nullptr;
        return wrap(f.scale(std::move(*c)));
    });
}

template <class Op>
PyObject* unary(PyObject* self, Op op) {
    // fps_of runs inside the lambda so that a failed thread check is handled by guard.
    return guard([&]() -> PyObject* { return wrap(op(fps_of(self))); });
}
PyObject* m_inverse(PyObject* s, PyObject*) { return unary(s, [](const Fps& f) { return f.inverse(); }); }
PyObject* m_revert(PyObject* s, PyObject*) { return unary(s, [](const Fps& f) { return f.revert(); }); }
PyObject* m_derivative(PyObject* s, PyObject*) { return unary(s, [](const Fps& f) { return f.derivative(); }); }
PyObject* m_integral(PyObject* s, PyObject*) { return unary(s, [](const Fps& f) { return f.integral(); }); }

const Signature sig_coeff("Fps.coeff()", {{"n", true}});
PyObject* m_coeff(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_coeff.parse(args, kwargs, a)) return nullptr;
        const Fps& f = fps_of(self);
        auto n = arg_u64_in(a[0], "n", 0, calculus::kMaxFpsIndex);
        if (!n) return nullptr;
        // The GIL is released only for the arithmetic; rational_to_py creates a Python object and
        // needs it back. Other Python threads may run meanwhile, but the owner check in fps_of
        // keeps them off this series.
        auto c = without_gil([&] { return f.coeff(*n); });
        if (!c) return map_fps_error(c.error());
        return rational_to_py(*c);
    });
}

const Signature sig_coeffs("Fps.coeffs()", {{"n", true}});
PyObject* m_coeffs(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_coeffs.parse(args, kwargs, a)) return nullptr;
        const Fps& f = fps_of(self);
        auto n = arg_u64_in(a[0], "n", 0, calculus::kMaxFpsIndex);
        if (!n) return nullptr;
        if (*n > calculus::kMaxFpsIndex)
            return map_fps_error(calculus::FpsError::index_too_large(*n, calculus::kMaxFpsIndex));
        // Asking for the last one first lets batched series compute all n at once.
        if (*n > 0) {
            // The test for zero keeps n - 1 from wrapping around to the largest unsigned value.
            // For n = 5 this asks for index 4 without the GIL, then the loop below reads 0 to 4
            // with it held. The value itself is ignored here; only an error matters. For n = 0 the
            // result is an empty list.
            auto last = without_gil([&] { return f.at(*n - 1); });
            if (!last) return map_fps_error(last.error());
        }
        // Ref owns the list while it is being filled, so an early return frees it. Slots not yet
        // set are null, which list deallocation accepts.
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(*n)));
        if (!list) return nullptr;
        for (std::uint64_t i = 0; i < *n; ++i) {
            auto c = f.at(i);
            if (!c) return map_fps_error(c.error());
            // The first star unwraps the expected, the second follows what at returns to the
            // coefficient; coeff above needs just one.
            PyObject* item = rational_to_py(**c);
            if (item == nullptr) return nullptr;
            // PyList_SetItem takes over the reference to item, so it is not released here.
            PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
        }
        return list.release();
    });
}

const Signature sig_to_expr("Fps.to_expr()", {{"var", true}, {"order", true}});
PyObject* m_to_expr(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_to_expr.parse(args, kwargs, a)) return nullptr;
        const Fps& f = fps_of(self);
        // Read with arg_expr, not arg_symbol, so this step does not require a symbol. var also
        // supplies the pool, which is why there is no membership check.
        auto v = arg_expr(a[0], "var");
        if (!v) return nullptr;
        auto order = arg_u32_in(a[1], "order", 0, calculus::kMaxFpsIndex);
        if (!order) return nullptr;
        // The id returned has meaning only in the pool of var, so make_expr is given that same
        // pool.
        auto id = core_call(v->pool_obj(), [&] { return f.to_expr(v->id, *order, v->core()); }, map_fps_error);
        if (!id) return nullptr;
        return make_expr(v->pool_obj(), *id);
    });
}

// Three-parameter functions need as_cfunction and kArgsKw; METH_NOARGS ones already have the plain
// signature. The text before the -- line is what Python shows as the signature, so keep its names
// in step with the Signature objects. The type keeps pointers into this table, so it must have
// static lifetime.
PyMethodDef fps_methods[] = {
    {"from_poly", as_cfunction(m_from_poly), kArgsKw | METH_STATIC, "from_poly(coeffs)\n--\n\n"},
    {"from_rational", as_cfunction(m_from_rational), kArgsKw | METH_STATIC, "from_rational(num, den)\n--\n\n"},
    {"from_expr", as_cfunction(m_from_expr), kArgsKw | METH_STATIC, "from_expr(expr, var, order=32)\n--\n\n"},
    {"zero", m_nullary<&Fps::zero>, METH_NOARGS | METH_STATIC, "zero()\n--\n\n"},
    {"constant", as_cfunction(m_rational_arg<&Fps::constant, &sig_constant>), kArgsKw | METH_STATIC,
     "constant(c)\n--\n\n"},
    {"x", m_nullary<&Fps::x>, METH_NOARGS | METH_STATIC, "x()\n--\n\n"},
    {"exp_series", m_nullary<&Fps::exp_series>, METH_NOARGS | METH_STATIC, "exp_series()\n--\n\n"},
    {"sin_series", m_nullary<&Fps::sin_series>, METH_NOARGS | METH_STATIC, "sin_series()\n--\n\n"},
    {"cos_series", m_nullary<&Fps::cos_series>, METH_NOARGS | METH_STATIC, "cos_series()\n--\n\n"},
    {"log1p_series", m_nullary<&Fps::log1p_series>, METH_NOARGS | METH_STATIC, "log1p_series()\n--\n\n"},
    {"atan_series", m_nullary<&Fps::atan_series>, METH_NOARGS | METH_STATIC, "atan_series()\n--\n\n"},
    {"binomial_series", as_cfunction(m_rational_arg<&Fps::binomial_series, &sig_binomial>), kArgsKw | METH_STATIC,
     "binomial_series(alpha)\n--\n\n"},
    {"coeff", as_cfunction(m_coeff), kArgsKw, "coeff($self, n)\n--\n\n"},
    {"coeffs", as_cfunction(m_coeffs), kArgsKw, "coeffs($self, n)\n--\n\n"},
    {"to_expr", as_cfunction(m_to_expr), kArgsKw, "to_expr($self, var, order)\n--\n\n"},
    {"add", as_cfunction(m_add), kArgsKw, "add($self, other)\n--\n\n"},
    {"sub", as_cfunction(m_sub), kArgsKw, "sub($self, other)\n--\n\n"},
    {"mul", as_cfunction(m_mul), kArgsKw, "mul($self, other)\n--\n\n"},
    {"scale", as_cfunction(m_scale), kArgsKw, "scale($self, c)\n--\n\n"},
    {"div", as_cfunction(m_div), kArgsKw, "div($self, other)\n--\n\n"},
    {"inverse", m_inverse, METH_NOARGS, "inverse($self)\n--\n\n"},
    {"compose", as_cfunction(m_compose), kArgsKw, "compose($self, g)\n--\n\n"},
    {"revert", m_revert, METH_NOARGS, "revert($self)\n--\n\n"},
    {"derivative", m_derivative, METH_NOARGS, "derivative($self)\n--\n\n"},
    {"integral", m_integral, METH_NOARGS, "integral($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec fps_spec() {
    ClassSpec s;
    s.name = "Fps";
    // Must be the size of the whole struct, so that instances have room for value and owner after
    // the object header.
    s.basicsize = sizeof(PyFps);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(fps_dealloc)},
        {Py_tp_methods, fps_methods},
        {Py_tp_repr, reinterpret_cast<void*>(fps_repr)},
    };
    return s;
}
// Receives the function rather than a finished spec, so the spec need not be built here.
LazyClass g_fps_class(fps_spec);

}  // namespace

PyTypeObject* fps_type() { return g_fps_class.get(); }

}  // namespace quenlith::py
