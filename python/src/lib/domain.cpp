/*
 * Presents the kernel's domains to Python as an enum-like class. init_domain creates one instance
 * per domain and hangs it on the class under its name from kAttr; an instance carries nothing but
 * the enum value and a borrow flag. That value, turned into an int by index_of, gives the text,
 * the integer conversion and the comparison. It also indexes both name tables, so their order must
 * follow the enum's numbering and each needs kDomainCount entries.
 */
#include "domain.hpp"

#include <fmt/format.h>

#include "api/errors.hpp"
#include "api/guard.hpp"
#include "kernel/display.hpp"

namespace quenlith::py {

namespace k = quenlith::kernel;

namespace {

constexpr const char* kAttr[] = {"Real", "Complex", "Integer", "Positive", "NonNegative", "NonZero"};
// Texts for str(), which differ from the attribute names: index 4 is Domain.NonNegative but prints
// as "nonneg".
constexpr const char* kText[] = {"real", "complex", "integer", "positive", "nonneg", "nonzero"};

int index_of(PyObject* self) { return static_cast<int>(domain_value(self)); }

void domain_dealloc(PyObject* self) { free_instance(self); }

PyObject* domain_str(PyObject* self) { return PyUnicode_FromString(kText[index_of(self)]); }

PyObject* domain_repr_generated(PyObject* self) {
    return PyUnicode_FromString(fmt::format("Domain.{}", kAttr[index_of(self)]).c_str());
}

PyObject* domain_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        std::string t = fmt::format("Domain.{}", k::fmt_domain(domain_value(self)));
        return PyUnicode_FromStringAndSize(t.data(), static_cast<Py_ssize_t>(t.size()));
    });
}

PyObject* domain_int(PyObject* self) { return PyLong_FromLong(index_of(self)); }

// Equal to another Domain of the same value or to its integer: Domain.Integer has index 2, so it
// equals 2. Orderings are declined.
PyObject* domain_richcompare(PyObject* self, PyObject* other, int op) {
    return guard([&]() -> PyObject* {
        if (op != Py_EQ && op != Py_NE) return not_implemented().release();
        bool eq;
        long long n = PyLong_AsLongLong(other);
        // -1 is both a legal integer and the error return, so only a pending exception marks
        // failure. A real -1 is compared and matches no domain.
        if (!(n == -1 && PyErr_Occurred())) {
            eq = static_cast<long long>(index_of(self)) == n;
        } else {
            // The failed conversion must not leak out of a comparison, so its exception is cleared
            // before the type is tried. An integer too large for long long also lands here and
            // gets NotImplemented.
            PyErr_Clear();
            if (!PyObject_TypeCheck(other, domain_type())) return not_implemented().release();
            eq = domain_value(self) == domain_value(other);
        }
        return boolean(op == Py_EQ ? eq : !eq).release();
    });
}

bool init_domain(PyObject* type) {
    for (int i = 0; i < k::kDomainCount; ++i) {
        PyDomain* d = alloc_instance<PyDomain>(reinterpret_cast<PyTypeObject*>(type));
        if (d == nullptr) return false;
        d->value = static_cast<k::Domain>(i);
        d->borrow = BorrowFlag{};
        // Setting the attribute takes its own reference. This one ends with each pass, leaving the
        // class as the owner, and also frees the instance if setting fails.
        Ref owned = Ref::steal(reinterpret_cast<PyObject*>(d));
        if (PyObject_SetAttrString(type, kAttr[i], owned.get()) < 0) return false;
    }
    return true;
}

ClassSpec domain_spec() {
    ClassSpec s;
    s.name = "Domain";
    s.basicsize = sizeof(PyDomain);
    s.init_class = init_domain;
    // Two repr entries, the later one wins; both give the same text.
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(domain_dealloc)},
        {Py_tp_repr, reinterpret_cast<void*>(domain_repr_generated)},
        {Py_tp_str, reinterpret_cast<void*>(domain_str)},
        {Py_nb_int, reinterpret_cast<void*>(domain_int)},
        {Py_tp_richcompare, reinterpret_cast<void*>(domain_richcompare)},
        {Py_tp_repr, reinterpret_cast<void*>(domain_repr)},
    };
    return s;
}

LazyClass g_domain_class(domain_spec);

}  // namespace

PyTypeObject* domain_type() { return g_domain_class.get(); }

}  // namespace quenlith::py
