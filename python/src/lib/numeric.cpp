// Numeric evaluation from Python: eval_expr, compiled functions and their
// cache. No native code is generated; compiled functions run the
// interpreter's plan.

#include "numeric.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "expr.hpp"
#include "jit/compile_cache.hpp"
#include "jit/compiled_fn.hpp"
#include "jit/interpreter.hpp"

namespace quenlith::py {

namespace {

constexpr const char* kCompiledFnName = "quenlith::PyCompiledFn";
constexpr const char* kCompileCacheName = "quenlith::PyCompileCache";

struct PyCompiledFn {
    PyObject_HEAD
    std::shared_ptr<const jit::CompiledFn>* fn;  // owned
    const jit::CompiledFn* direct;               // fn->get(), one load nearer
    ThreadTag owner;
    vectorcallfunc vectorcall;
    const void* owner_tp;  // the owner's thread pointer, where it can be read
};

#if defined(__x86_64__) && defined(__has_builtin)
#if __has_builtin(__builtin_thread_pointer)
#define QUENLITH_THREAD_POINTER 1
#endif
#endif

// A shortcut of the owner check for the one-point call: the thread pointer
// is one register read, the thread's id a call. Two live threads never share
// one, so equal means the owner (or a thread that took over its control
// block after it ended, which the id check lets through as well); unequal
// leaves the decision to the full check.
inline const void* thread_pointer() {
#ifdef QUENLITH_THREAD_POINTER
    return __builtin_thread_pointer();
#else
    return nullptr;
#endif
}
inline bool surely_owner(const PyCompiledFn* o) {
#ifdef QUENLITH_THREAD_POINTER
    return thread_pointer() == o->owner_tp;
#else
    return current_thread() == o->owner;
#endif
}

struct PyCompileCache {
    PyObject_HEAD
    jit::CompileCache* cache;  // owned
    ThreadTag owner;
    BorrowFlag borrow;
};

const jit::CompiledFn& fn_of(PyObject* o) {
    auto* f = reinterpret_cast<PyCompiledFn*>(o);
    if (current_thread() != f->owner) check_thread(f->owner, kCompiledFnName);
    return **f->fn;
}
PyCompileCache* cache_obj(PyObject* o) {
    auto* c = reinterpret_cast<PyCompileCache*>(o);
    check_thread(c->owner, kCompileCacheName);
    return c;
}

PyObject* fn_vectorcall(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames);

PyObject* wrap_fn(std::shared_ptr<const jit::CompiledFn> f) {
    auto* o = alloc_instance<PyCompiledFn>(compiled_fn_type());
    if (o == nullptr) return nullptr;
    o->fn = new std::shared_ptr<const jit::CompiledFn>(std::move(f));
    o->direct = o->fn->get();
    o->owner_tp = thread_pointer();
    new (&o->owner) ThreadTag(current_thread());
    o->vectorcall = fn_vectorcall;
    return reinterpret_cast<PyObject*>(o);
}

// A one-dimensional C-contiguous buffer of native doubles (a float64 numpy
// array, array('d'), a memoryview of either) holds exactly the doubles its
// items would convert to, so it is read without making an object per item.
// Anything else, including an exporter that refuses the request, is left to
// the sequence path and its errors; only an interrupt or an exit raised while
// exporting stops the call, since the sequence path would not see it.
class F64View {
public:
    enum class Got : std::uint8_t { Values, Other, Error };

    F64View() = default;
    F64View(const F64View&) = delete;
    F64View& operator=(const F64View&) = delete;
    ~F64View() {
        if (held_) PyBuffer_Release(&view_);
    }

    Got acquire(PyObject* o) {
        if (!PyObject_CheckBuffer(o)) return Got::Other;
        if (PyObject_GetBuffer(o, &view_, PyBUF_RECORDS_RO) < 0) {
            if (!PyErr_ExceptionMatches(PyExc_Exception)) return Got::Error;
            PyErr_Clear();
            return Got::Other;
        }
        held_ = true;
        const char* f = view_.format;
        const bool f64 = f != nullptr && (std::strcmp(f, "d") == 0 || std::strcmp(f, "@d") == 0);
        if (f64 && view_.ndim == 1 && view_.itemsize == sizeof(double) && PyBuffer_IsContiguous(&view_, 'C'))
            return Got::Values;
        PyBuffer_Release(&view_);
        held_ = false;
        return Got::Other;
    }
    std::span<const double> values() const {
        return {static_cast<const double*>(view_.buf), static_cast<std::size_t>(view_.shape[0])};
    }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// A sequence of floats (not a str) for the parameter `name`; `try_buffer`
// false when the caller has already asked `o` for its buffer.
std::optional<std::vector<double>> arg_f64_list(PyObject* o, const char* name, bool try_buffer = true) {
    F64View view;
    switch (try_buffer ? view.acquire(o) : F64View::Got::Other) {
        case F64View::Got::Values: return std::vector<double>(view.values().begin(), view.values().end());
        case F64View::Got::Error: return std::nullopt;
        case F64View::Got::Other: break;
    }
    if (refuse_text_sequence(o, name)) return std::nullopt;
    if (!PySequence_Check(o)) {
        wrong_type(o, "Sequence");
        arg_error(name);
        return std::nullopt;
    }
    Py_ssize_t n = PySequence_Size(o);
    if (n < 0) {
        arg_error(name);
        return std::nullopt;
    }
    std::vector<double> out(static_cast<std::size_t>(n));
    const bool list = PyList_Check(o);
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref owned;
        PyObject* item;
        if (list) {
            item = PyList_GetItem(o, i);
        } else {
            owned = Ref::steal(PySequence_GetItem(o, i));
            item = owned.get();
        }
        if (item == nullptr) {
            arg_error(name);
            return std::nullopt;
        }
        double v = PyFloat_AsDouble(item);
        if (v == -1.0 && PyErr_Occurred()) {
            arg_error(name);
            return std::nullopt;
        }
        out[static_cast<std::size_t>(i)] = v;
    }
    return out;
}

// The `inputs` argument of compile_expr and the cache: a list of Expr of the
// pool of `e`. The warning, when asked for, comes before the items are read.
std::optional<std::vector<kernel::ExprId>> input_ids(PyObject* o, const ExprRef& e, bool warn) {
    if (!PyList_Check(o)) {
        wrong_type(o, "list");
        arg_error("inputs");
        return std::nullopt;
    }
    if (warn &&
        PyErr_WarnEx(PyExc_RuntimeWarning,
                     "JIT compilation (LLVM) is not available in this build; compile_expr() is falling back to the "
                     "tree-walking interpreter. quenlith has no native code generator: every compiled function "
                     "runs on this interpreter (jit_is_available() is False).",
                     1) < 0)
        return std::nullopt;
    std::vector<kernel::ExprId> ids;
    const Py_ssize_t n = PyList_Size(o);
    for (Py_ssize_t i = 0; i < n; ++i) {
        auto x = extract_expr(PyList_GetItem(o, i));
        if (!x) return std::nullopt;
        if (!check_same_pool({&e, &*x})) return std::nullopt;
        ids.push_back(x->id);
    }
    return ids;
}

// A symbol missing from the inputs is the caller's mistake, ValueError as
// eval_expr's unbound symbol is; the compiler's own refusals are RuntimeError.
std::nullptr_t as_runtime_error(const jit::JitError& e) {
    if (e.kind == jit::JitErrorKind::MissingInput) return value_error(e.display());
    return runtime_error(e.display());
}

const Signature sig_compile_expr("compile_expr()", {{"expr", true}, {"inputs", true}});
PyObject* py_compile_expr(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_compile_expr.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto ids = input_ids(a[1], *e, true);
        if (!ids) return nullptr;
        auto f = core_call(
            e->pool_obj(),
            [&] {
                DecidedConstants facts(e->core());
                return jit::compile_expr(e->id, *ids, e->core(), &facts);
            },
            as_runtime_error);
        if (!f) return nullptr;
        return wrap_fn(std::make_shared<const jit::CompiledFn>(std::move(*f)));
    });
}

const Signature sig_eval_expr("eval_expr()", {{"expr", true}, {"bindings", true}});
PyObject* py_eval_expr(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_eval_expr.parse(args, kwargs, a)) return nullptr;
        if (!PyDict_Check(a[1])) {
            wrong_type(a[1], "dict");
            return arg_error("bindings");
        }
        ExprRef e;
        if (!read_derived_result(a[0], e)) {
            auto x = extract_expr(a[0]);
            if (!x) return nullptr;
            e = std::move(*x);
        }
        SharedBorrow borrow(borrow_of(e.pool_obj()));
        if (!borrow) return nullptr;
        jit::Bindings b;
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(a[1], &pos, &key, &value)) {
            auto k = extract_expr(key);
            if (!k) return nullptr;
            if (!check_same_pool({&e, &*k})) return nullptr;
            double v = PyFloat_AsDouble(value);
            if (v == -1.0 && PyErr_Occurred()) return nullptr;
            b.insert_or_assign(k->id, v);
        }
        std::optional<kernel::ExprId> refused;
        bool past_bound = false;
        auto r = without_gil([&] {
            DecidedConstants facts(e.core());
            jit::Evaluator ev(e.id, e.core(), &facts);
            auto v = ev.eval(b);
            refused = ev.refused_at();
            past_bound = ev.refused_past_bound();
            return v;
        });
        if (!r) {
            std::string why = refused ? ": " + jit::refusal_text(*refused, e.core(), past_bound) : std::string();
            return value_error("expression could not be evaluated" + why);
        }
        return PyFloat_FromDouble(*r);
    });
}

// No native code is generated; compile_expr always plans for the interpreter.
PyObject* py_jit_is_available(PyObject*, PyObject*) { Py_RETURN_FALSE; }

// ---- CompiledFn -----------------------------------------------------------

void fn_dealloc(PyObject* self) {
    auto* f = reinterpret_cast<PyCompiledFn*>(self);
    if (may_drop_here(f->owner, kCompiledFnName)) {
        delete f->fn;
        free_instance(self);
    }
}

constexpr std::size_t kFewInputs = 16;

// The point read in place from a list or tuple of exactly n exact floats (the
// exact types, so no Python code runs while they are read); false for
// anything else, with no error set. Both are variable-size objects, whose
// length Py_SIZE reads without a call.
template <PyObject* (*item)(PyObject*, Py_ssize_t)>
inline bool read_floats(PyObject* inputs, std::size_t n, double* v) {
    if (static_cast<std::size_t>(Py_SIZE(inputs)) != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* x = item(inputs, static_cast<Py_ssize_t>(i));
        if (!PyFloat_CheckExact(x)) return false;
        v[i] = PyFloat_AsDouble(x);
    }
    return true;
}
[[gnu::always_inline]] inline bool read_exact_point(PyObject* inputs, std::size_t n, double* v) {
    if (n > kFewInputs) return false;
    if (PyList_CheckExact(inputs)) return read_floats<PyList_GetItem>(inputs, n, v);
    if (PyTuple_CheckExact(inputs)) return read_floats<PyTuple_GetItem>(inputs, n, v);
    return false;
}

// f at a point, inside the entry guard: a call that may run long lets go of
// the interpreter lock, so that Ctrl-C stops it.
PyObject* value_at(const jit::CompiledFn& f, std::span<const double> point) {
    if (f.brief()) return PyFloat_FromDouble(f.call(point));
    return PyFloat_FromDouble(without_gil([&] { return f.call(point); }));
}

// f at the point `inputs`; what read_exact_point declines takes the general
// conversion and its messages.
PyObject* call_at(const jit::CompiledFn& f, PyObject* inputs) {
    double point[kFewInputs];
    if (read_exact_point(inputs, f.n_inputs(), point)) return value_at(f, std::span<const double>(point, f.n_inputs()));
    auto v = arg_f64_list(inputs, "inputs");
    if (!v) return nullptr;
    if (v->size() != f.n_inputs())
        return value_error(fmt::format("expected {} inputs, got {}", f.n_inputs(), v->size()));
    return value_at(f, *v);
}

const Signature sig_call("CompiledFn.__call__()", {{"inputs", true}});
PyObject* fn_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_call.parse(args, kwargs, a)) return nullptr;
        return call_at(fn_of(self), a[0]);
    });
}

// Every call the short way declines: one positional argument goes to call_at
// inside the guard, any other form through fn_call and its argument messages.
[[gnu::noinline]] PyObject* fn_vectorcall_general(PyObject* self, PyObject* const* args, Py_ssize_t n,
                                                   PyObject* kwnames) {
    if (n == 1 && kwnames == nullptr) return guard([&]() -> PyObject* { return call_at(fn_of(self), args[0]); });
    Ref tuple = Ref::steal(PyTuple_New(n));
    if (!tuple) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_INCREF(args[i]);
        PyTuple_SetItem(tuple.get(), i, args[i]);
    }
    Ref kwargs;
    if (kwnames != nullptr) {
        kwargs = Ref::steal(PyDict_New());
        if (!kwargs) return nullptr;
        const Py_ssize_t k = PyTuple_Size(kwnames);
        for (Py_ssize_t i = 0; i < k; ++i)
            if (PyDict_SetItem(kwargs.get(), PyTuple_GetItem(kwnames, i), args[n + i]) < 0) return nullptr;
    }
    return fn_call(self, tuple.get(), kwargs.get());
}

[[gnu::noinline]] PyObject* rethrown_in_guard(std::exception_ptr thrown) {
    return guard([&]() -> PyObject* { std::rethrow_exception(thrown); });
}

// The call without an argument tuple. The entry guard's bookkeeping costs
// about as much as a small formula. A point of exact floats runs no Python
// code, so nothing can look at the guard meanwhile: a brief call there runs
// bare, and the guard sees only what throws. Every other call runs inside
// it, a long one where Ctrl-C can stop it.
PyObject* fn_vectorcall(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
    const auto n = static_cast<Py_ssize_t>(nargsf & ~PY_VECTORCALL_ARGUMENTS_OFFSET);
    auto* o = reinterpret_cast<PyCompiledFn*>(self);
    double point[kFewInputs];
    if (n == 1 && kwnames == nullptr && surely_owner(o) && read_exact_point(args[0], o->direct->n_inputs(), point) &&
        o->direct->brief()) {
        double value = 0.0;
        try {
            value = o->direct->call(std::span<const double>(point, o->direct->n_inputs()));
        } catch (...) {
            return rethrown_in_guard(std::current_exception());
        }
        return PyFloat_FromDouble(value);
    }
    return fn_vectorcall_general(self, args, n, kwnames);
}

const Signature sig_batch("CompiledFn.call_batch_raw()", {{"inputs_flat", true}, {"n_vars", true}, {"n_points", true}});
PyObject* m_call_batch_raw(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_batch.parse(args, kwargs, a)) return nullptr;
        const jit::CompiledFn& f = fn_of(self);
        // A buffer is evaluated in place while it stays exported, unless
        // converting the counts could run Python code that writes to it
        // after the values would have been read.
        F64View view;
        std::optional<std::vector<double>> copied;
        std::span<const double> flat;
        const bool in_place = PyLong_CheckExact(a[1]) && PyLong_CheckExact(a[2]);
        const F64View::Got got = in_place ? view.acquire(a[0]) : F64View::Got::Other;
        if (got == F64View::Got::Error) return nullptr;
        if (got == F64View::Got::Values) {
            flat = view.values();
        } else {
            copied = arg_f64_list(a[0], "inputs_flat", !in_place);
            if (!copied) return nullptr;
            flat = *copied;
        }
        auto nv = arg_u64(a[1], "n_vars");
        if (!nv) return nullptr;
        auto np = arg_u64(a[2], "n_points");
        if (!np) return nullptr;
        unsigned long long total = 0;
        if (__builtin_mul_overflow(*nv, *np, &total) || flat.size() != total)
            return value_error(
                fmt::format("inputs_flat length {} != n_vars({}) * n_points({})", flat.size(), *nv, *np));
        if (*nv != f.n_inputs()) return value_error(fmt::format("expected {} variables, got {}", f.n_inputs(), *nv));
        // The list is already input-major: the flat form needs no copy into
        // one array per input and back. The values come a part at a time,
        // from a buffer that stays in cache, and go on into the list, rather
        // than all results into one array of the whole batch first; a long
        // batch is evaluated meanwhile on a worker thread, which touches no
        // Python object.
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(*np)));
        if (!list) return nullptr;
        // The lock stays held (a part is far too short to give it away), so
        // Ctrl-C is answered here, between parts and while waiting for one.
        struct IntoList final : jit::BatchSink {
            PyObject* list;
            bool take(std::size_t first, std::span<const double> values) override {
                if (PyErr_CheckSignals() < 0) return false;
                for (std::size_t j = 0; j < values.size(); ++j) {
                    PyObject* v = PyFloat_FromDouble(values[j]);
                    if (v == nullptr) return false;
                    PyList_SetItem(list, static_cast<Py_ssize_t>(first + j), v);
                }
                return true;
            }
            bool keep_going() override { return PyErr_CheckSignals() == 0; }
        } sink;
        sink.list = list.get();
        if (f.brief_parts()) {
            f.call_batch_flat_streamed(flat, *np, sink);
        } else {
            // A part of a long formula is evaluated without the lock, where
            // Ctrl-C stops it, from a copy of the points, which other threads
            // may write to meanwhile.
            const std::vector<double> points(flat.begin(), flat.end());
            double part[jit::kSerialPart];
            for (std::size_t first = 0; first < *np; first += jit::kSerialPart) {
                const std::size_t m = std::min<std::size_t>(jit::kSerialPart, *np - first);
                without_gil([&] { f.call_batch_flat_part(points, *np, first, std::span<double>(part, m)); });
                if (!sink.take(first, std::span<const double>(part, m))) break;
            }
        }
        if (PyErr_Occurred() != nullptr) return nullptr;
        return list.release();
    });
}

PyObject* fn_get_n_inputs(PyObject* self, void*) {
    return guard([&] { return PyLong_FromSize_t(fn_of(self).n_inputs()); });
}

PyObject* fn_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        return str_of(fmt::format("<CompiledFn n_inputs={}>", fn_of(self).n_inputs()));
    });
}

PyMethodDef fn_methods[] = {
    {"call_batch_raw", as_cfunction(m_call_batch_raw), kArgsKw,
     "call_batch_raw($self, inputs_flat, n_vars, n_points)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef fn_getset[] = {
    {"n_inputs", fn_get_n_inputs, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyMemberDef fn_members[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(PyCompiledFn, vectorcall), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

ClassSpec fn_spec() {
    ClassSpec s;
    s.name = "CompiledFn";
    s.basicsize = sizeof(PyCompiledFn);
    s.extra_flags = Py_TPFLAGS_HAVE_VECTORCALL;
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(fn_dealloc)},
        {Py_tp_call, reinterpret_cast<void*>(fn_call)},
        {Py_tp_methods, fn_methods},
        {Py_tp_getset, fn_getset},
        {Py_tp_members, fn_members},
        {Py_tp_repr, reinterpret_cast<void*>(fn_repr)},
    };
    return s;
}
LazyClass g_fn_class(fn_spec);

// ---- CompileCache ---------------------------------------------------------

const Signature sig_cache_new("CompileCache()", {});
PyObject* cache_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_cache_new.parse(args, kwargs, nullptr)) return nullptr;
        auto* o = alloc_instance<PyCompileCache>(type);
        if (o == nullptr) return nullptr;
        o->cache = new jit::CompileCache();
        new (&o->owner) ThreadTag(current_thread());
        new (&o->borrow) BorrowFlag();
        return reinterpret_cast<PyObject*>(o);
    });
}

void cache_dealloc(PyObject* self) {
    auto* c = reinterpret_cast<PyCompileCache*>(self);
    if (may_drop_here(c->owner, kCompileCacheName)) {
        delete c->cache;
        free_instance(self);
    }
}

const Signature sig_cache_compile("CompileCache.compile()", {{"expr", true}, {"inputs", true}});
PyObject* m_cache_compile(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_cache_compile.parse(args, kwargs, a)) return nullptr;
        PyCompileCache* c = cache_obj(self);
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto ids = input_ids(a[1], *e, false);
        if (!ids) return nullptr;
        ExclusiveBorrow hold(c->borrow);
        if (!hold) return nullptr;
        auto f = core_call(
            e->pool_obj(),
            [&] {
                DecidedConstants facts(e->core());
                return c->cache->compile(e->id, *ids, e->core(), &facts);
            },
            as_runtime_error);
        if (!f) return nullptr;
        return wrap_fn(std::move(*f));
    });
}

const Signature sig_cache_contains("CompileCache.contains()", {{"expr", true}, {"inputs", true}});
PyObject* m_cache_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_cache_contains.parse(args, kwargs, a)) return nullptr;
        PyCompileCache* c = cache_obj(self);
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto ids = input_ids(a[1], *e, false);
        if (!ids) return nullptr;
        SharedBorrow hold(c->borrow);
        if (!hold) return nullptr;
        return PyBool_FromLong(c->cache->contains(e->id, *ids, e->core()));
    });
}

const Signature sig_cache_clear("CompileCache.clear()", {});
PyObject* m_cache_clear(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_cache_clear.parse(args, kwargs, nullptr)) return nullptr;
        PyCompileCache* c = cache_obj(self);
        ExclusiveBorrow hold(c->borrow);
        if (!hold) return nullptr;
        c->cache->clear();
        Py_RETURN_NONE;
    });
}

const Signature sig_cache_stats("CompileCache.stats()", {});
PyObject* m_cache_stats(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_cache_stats.parse(args, kwargs, nullptr)) return nullptr;
        PyCompileCache* c = cache_obj(self);
        SharedBorrow hold(c->borrow);
        if (!hold) return nullptr;
        const double compiles = static_cast<double>(c->cache->compiles());
        const double hits = static_cast<double>(c->cache->hits());
        const double rate = compiles + hits == 0 ? 0.0 : hits / (compiles + hits);
        Ref d = Ref::steal(PyDict_New());
        if (!d) return nullptr;
        const std::pair<const char*, double> items[] = {
            {"len", static_cast<double>(c->cache->len())}, {"compiles", compiles}, {"hits", hits}, {"hit_rate", rate}};
        for (const auto& [k, v] : items) {
            Ref x = Ref::steal(PyFloat_FromDouble(v));
            if (!x || PyDict_SetItemString(d.get(), k, x.get()) < 0) return nullptr;
        }
        return d.release();
    });
}

PyObject* cache_get_len(PyObject* self, void*) {
    return guard([&] { return PyLong_FromSize_t(cache_obj(self)->cache->len()); });
}
PyObject* cache_get_is_empty(PyObject* self, void*) {
    return guard([&] { return PyBool_FromLong(cache_obj(self)->cache->is_empty()); });
}
PyObject* cache_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        const jit::CompileCache& c = *cache_obj(self)->cache;
        return str_of(fmt::format("<CompileCache len={} hits={} compiles={}>", c.len(), c.hits(), c.compiles()));
    });
}

PyMethodDef cache_methods[] = {
    {"compile", as_cfunction(m_cache_compile), kArgsKw, "compile($self, expr, inputs)\n--\n\n"},
    {"contains", as_cfunction(m_cache_contains), kArgsKw, "contains($self, expr, inputs)\n--\n\n"},
    {"clear", as_cfunction(m_cache_clear), kArgsKw, "clear($self)\n--\n\n"},
    {"stats", as_cfunction(m_cache_stats), kArgsKw, "stats($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef cache_getset[] = {
    {"len", cache_get_len, nullptr, nullptr, nullptr},
    {"is_empty", cache_get_is_empty, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

ClassSpec cache_spec() {
    ClassSpec s;
    s.name = "CompileCache";
    s.text_signature = "()";
    s.basicsize = sizeof(PyCompileCache);
    s.constructor = cache_new;
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(cache_dealloc)},
        {Py_tp_methods, cache_methods},
        {Py_tp_getset, cache_getset},
        {Py_tp_repr, reinterpret_cast<void*>(cache_repr)},
    };
    return s;
}
LazyClass g_cache_class(cache_spec);

}  // namespace

PyTypeObject* compiled_fn_type() { return g_fn_class.get(); }
PyTypeObject* compile_cache_type() { return g_cache_class.get(); }

PyMethodDef fn_compile_expr = {
    "compile_expr", as_cfunction(py_compile_expr), kArgsKw, "compile_expr(expr, inputs)\n--\n\n"};
PyMethodDef fn_eval_expr = {"eval_expr", as_cfunction(py_eval_expr), kArgsKw, "eval_expr(expr, bindings)\n--\n\n"};
PyMethodDef fn_jit_is_available = {"jit_is_available", py_jit_is_available, METH_NOARGS, "jit_is_available()\n--\n\n"};

}  // namespace quenlith::py
