/*
 * Exposes number theory functions and the DirichletChi class to Python, with big integers crossing
 * the boundary as decimal text in both directions. Each function parses its arguments, turns them
 * into C++ values while it holds the GIL, calls the core, and then either maps the core's error to
 * a Python exception or builds the result. The longer computations run with the GIL released, so
 * their lambdas touch C++ data alone. A DirichletChi object owns one core value, created in its
 * constructor and deleted in its dealloc. The method definitions and the type accessor at the end
 * are what the module's registration table picks up.
 */
#include "number_theory.hpp"

#include <fmt/format.h>

#include <new>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "convert.hpp"
#include "error_map.hpp"
#include "number_theory/number_theory.hpp"

namespace quenlith::py {

namespace nt = quenlith::number_theory;

namespace {


// Integers travel by their str() text; the core parses it.
std::optional<std::string> by_text(PyObject* o) { return py_str(o); }

// True/False, or a NumPy boolean read through its truth value.
std::optional<bool> arg_flag(PyObject* o, const char* name) {
    // True and False are singletons in Python, so an identity test settles the common case without
    // an attribute lookup.
    if (o == Py_True) return true;
    if (o == Py_False) return false;
    // The type is recognised by its module and name as text, so NumPy need not be imported or
    // linked. Both "bool_" and "bool" are accepted, because NumPy has used each as the name of its
    // boolean scalar type.
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
    Ref mod = Ref::steal(PyObject_GetAttrString(type, "__module__"));
    // A failed lookup only means that this is not a NumPy boolean. The exception must be cleared,
    // or it would still be pending while arg_bool decides about the object.
    if (!mod) PyErr_Clear();
    if (mod && PyUnicode_Check(mod.get()) && PyUnicode_CompareWithASCIIString(mod.get(), "numpy") == 0) {
        Ref tn = Ref::steal(PyObject_GetAttrString(type, "__name__"));
        if (!tn) PyErr_Clear();
        if (tn && PyUnicode_Check(tn.get()) &&
            (PyUnicode_CompareWithASCIIString(tn.get(), "bool_") == 0 ||
             PyUnicode_CompareWithASCIIString(tn.get(), "bool") == 0)) {
            // A negative result means the truth test raised. That exception stays pending, and the
            // empty optional tells the caller to return null.
            int t = PyObject_IsTrue(o);
            if (t < 0) return std::nullopt;
            return t != 0;
        }
    }
    return arg_bool(o, name);
}

const Signature sig_isprime("nt_isprime()", {{"n", true}});
PyObject* py_isprime(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_isprime.parse(args, kwargs, a)) return nullptr;
        auto n = by_text(a[0]);
        if (!n) return nullptr;
        // The text was copied into `n` beforehand because str() needs the GIL. The lambda uses
        // just that C++ string, as code running without the GIL must not touch Python objects.
        auto r = without_gil([&] { return nt::nt_isprime(*n); });
        if (!r) return map_number_theory_error(r.error());
        return boolean(*r).release();
    });
}

const Signature sig_factorint("nt_factorint()", {{"n", true}});
PyObject* py_factorint(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_factorint.parse(args, kwargs, a)) return nullptr;
        auto n = by_text(a[0]);
        if (!n) return nullptr;
        auto r = without_gil([&] { return nt::nt_factorint(*n); });
        if (!r) return map_number_theory_error(r.error());
        Ref list = Ref::steal(PyList_New(0));
        if (!list) return nullptr;
        // Each pair becomes a tuple of text and integer: p = 2 with e = 3 gives ("2", 3). "N"
        // hands the new string to the tuple without an extra reference, and if str_of returned
        // null, Py_BuildValue fails and the `!t` test catches it. The cast on `e` matches the
        // width that "K" reads from the variable arguments.
        for (const auto& [p, e] : r->second) {
            Ref t = Ref::steal(Py_BuildValue("(NK)", str_of(p), static_cast<unsigned long long>(e)));
            if (!t || PyList_Append(list.get(), t.get()) < 0) return nullptr;
        }
        // "O" adds a reference of its own, so `list` can still release the one it holds. With "N"
        // the same reference would be released twice.
        return Py_BuildValue("(iO)", static_cast<int>(r->first), list.get());
    });
}

// The second item of each entry says whether the argument is required. `proved` is optional, and
// its default is supplied by arg_or below.
const Signature sig_nextprime("nt_nextprime()", {{"n", true}, {"proved", false}});
PyObject* py_nextprime(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_nextprime.parse(args, kwargs, a)) return nullptr;
        // An omitted flag counts as true. It is read before `n`, so when both are bad, the error
        // about the flag is the one raised.
        auto proved = arg_or(a[1], "proved", true, arg_flag);
        if (!proved) return nullptr;
        auto n = by_text(a[0]);
        if (!n) return nullptr;
        auto r = without_gil([&] { return nt::nt_nextprime(*n, *proved); });
        if (!r) return map_number_theory_error(r.error());
        return str_of(*r);
    });
}

const Signature sig_totient("nt_totient()", {{"n", true}});
PyObject* py_totient(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_totient.parse(args, kwargs, a)) return nullptr;
        auto n = by_text(a[0]);
        if (!n) return nullptr;
        auto r = without_gil([&] { return nt::nt_totient(*n); });
        if (!r) return map_number_theory_error(r.error());
        return str_of(*r);
    });
}

const Signature sig_jacobi("nt_jacobi()", {{"a", true}, {"n", true}});
PyObject* py_jacobi(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_jacobi.parse(args, kwargs, a)) return nullptr;
        auto x = by_text(a[0]);
        if (!x) return nullptr;
        auto n = by_text(a[1]);
        if (!n) return nullptr;
        // Runs with the GIL held, unlike the functions around it. The result is a small number, so
        // it goes back as a Python int and not as text.
        auto r = nt::nt_jacobi(*x, *n);
        if (!r) return map_number_theory_error(r.error());
        return PyLong_FromLong(*r);
    });
}

const Signature sig_nthroot("nt_nthroot_mod()", {{"a", true}, {"k", true}, {"p", true}});
PyObject* py_nthroot(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_nthroot.parse(args, kwargs, a)) return nullptr;
        // The exponent travels as a native 64-bit number, not as text, and the accepted range runs
        // from 1 to 2^64 - 1, so 0 is refused. It is checked before `a` and `p` are converted.
        auto k = arg_u64_in(a[1], "k", 1, 0xffffffffffffffffULL);
        if (!k) return nullptr;
        auto x = by_text(a[0]);
        if (!x) return nullptr;
        auto p = by_text(a[2]);
        if (!p) return nullptr;
        auto r = without_gil([&] { return nt::nt_nthroot_mod(*x, *k, *p); });
        if (!r) return map_number_theory_error(r.error());
        return str_of(*r);
    });
}

const Signature sig_dlog("nt_discrete_log()", {{"residue", true}, {"base", true}, {"modulus", true}});
PyObject* py_dlog(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_dlog.parse(args, kwargs, a)) return nullptr;
        // Converted in signature order, so the first argument whose str() fails decides the
        // exception. All three must be C++ strings before the GIL is released.
        auto r0 = by_text(a[0]);
        if (!r0) return nullptr;
        auto b = by_text(a[1]);
        if (!b) return nullptr;
        auto m = by_text(a[2]);
        if (!m) return nullptr;
        auto r = without_gil([&] { return nt::nt_discrete_log(*r0, *b, *m); });
        if (!r) return map_number_theory_error(r.error());
        return str_of(*r);
    });
}

// Instance layout of DirichletChi. The object head must come first, since the code casts between
// PyObject* and this type. `value` is owned: chi_new allocates it and chi_dealloc deletes it.
struct PyDirichletChi {
    PyObject_HEAD
    nt::DirichletChi* value;
    // Lets eval hold a shared borrow on the object while it reads `value`.
    BorrowFlag borrow;
};

// Needs an object whose `value` is already set. The reference is valid only as long as `self` is
// alive.
nt::DirichletChi& chi_of(PyObject* self) { return *reinterpret_cast<PyDirichletChi*>(self)->value; }

const Signature sig_chi_new("DirichletChi()", {{"conductor", true}});
PyObject* chi_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_chi_new.parse(args, kwargs, a)) return nullptr;
        auto q = by_text(a[0]);
        if (!q) return nullptr;
        // The core value is made before the Python object, so a rejected conductor returns its
        // error with no instance to undo.
        auto chi = without_gil([&] { return nt::DirichletChi::make(*q); });
        if (!chi) return map_number_theory_error(chi.error());
        PyDirichletChi* o = alloc_instance<PyDirichletChi>(type);
        if (o == nullptr) return nullptr;
        o->value = new nt::DirichletChi(std::move(*chi));
        o->borrow = BorrowFlag{};
        return reinterpret_cast<PyObject*>(o);
    });
}

// The value goes first, because the pointer to it lies in the memory that free_instance gives
// back.
void chi_dealloc(PyObject* self) {
    delete reinterpret_cast<PyDirichletChi*>(self)->value;
    free_instance(self);
}

const Signature sig_chi_eval("DirichletChi.eval()", {{"n", true}});
PyObject* chi_eval(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_chi_eval.parse(args, kwargs, a)) return nullptr;
        auto n = by_text(a[0]);
        if (!n) return nullptr;
        // Held until the function returns, so it covers the eval call below. If the borrow is
        // refused, the method returns null without reading the value.
        SharedBorrow b(reinterpret_cast<PyDirichletChi*>(self)->borrow);
        if (!b) return nullptr;
        auto r = chi_of(self).eval(*n);
        if (!r) return map_number_theory_error(r.error());
        return PyLong_FromLong(*r);
    });
}

PyObject* chi_conductor(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return str_of(nt::integer_to_string(chi_of(self).conductor())); });
}

// Prints in constructor form: a conductor of 5 gives DirichletChi(5).
PyObject* chi_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        return str_of(fmt::format("DirichletChi({})", nt::integer_to_string(chi_of(self).conductor())));
    });
}

PyMethodDef chi_methods[] = {
    {"eval", as_cfunction(chi_eval), kArgsKw, "eval($self, n)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
// The null setter makes `conductor` read-only, so assigning to it from Python raises
// AttributeError.
PyGetSetDef chi_getset[] = {
    {"conductor", chi_conductor, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Describes the Python type. basicsize has to be the size of the full struct, or writing `value`
// and `borrow` would run past the instance. The dealloc slot is needed to free the owned value.
ClassSpec chi_spec() {
    ClassSpec s;
    s.name = "DirichletChi";
    s.module_part = "quenlith";
    s.text_signature = "(conductor:int)";
    s.basicsize = sizeof(PyDirichletChi);
    s.constructor = chi_new;
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(chi_dealloc)},
        {Py_tp_methods, chi_methods},
        {Py_tp_getset, chi_getset},
        {Py_tp_repr, reinterpret_cast<void*>(chi_repr)},
    };
    return s;
}

// Receives the builder function instead of a finished spec, so the type can be built on request
// through dirichlet_chi_type.
LazyClass g_chi(chi_spec);

}  // namespace

PyTypeObject* dirichlet_chi_type() { return g_chi.get(); }

// The text before "--" is the signature that CPython shows as __text_signature__. It repeats the
// names in the matching Signature object, and for nt_nextprime also the default given to arg_or,
// so these must be changed together.
PyMethodDef fn_nt_isprime = {"nt_isprime", as_cfunction(py_isprime), kArgsKw, "nt_isprime(n)\n--\n\n"};
PyMethodDef fn_nt_factorint = {"nt_factorint", as_cfunction(py_factorint), kArgsKw, "nt_factorint(n)\n--\n\n"};
PyMethodDef fn_nt_nextprime = {
    "nt_nextprime", as_cfunction(py_nextprime), kArgsKw, "nt_nextprime(n, proved=True)\n--\n\n"};
PyMethodDef fn_nt_totient = {"nt_totient", as_cfunction(py_totient), kArgsKw, "nt_totient(n)\n--\n\n"};
PyMethodDef fn_nt_jacobi = {"nt_jacobi", as_cfunction(py_jacobi), kArgsKw, "nt_jacobi(a, n)\n--\n\n"};
PyMethodDef fn_nt_nthroot_mod = {
    "nt_nthroot_mod", as_cfunction(py_nthroot), kArgsKw, "nt_nthroot_mod(a, k, p)\n--\n\n"};
PyMethodDef fn_nt_discrete_log = {
    "nt_discrete_log", as_cfunction(py_dlog), kArgsKw, "nt_discrete_log(residue, base, modulus)\n--\n\n"};

}  // namespace quenlith::py
