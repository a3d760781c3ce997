// The PrimitiveRegistry class: a read-only view of a freshly built registry
// of the built-in primitives and their capabilities.

#include "primitive.hpp"

#include <fmt/format.h>

#include <memory>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "primitive/primitive.hpp"

namespace quenlith::py {

namespace {

using primitive::Capabilities;
using primitive::PrimitiveRegistry;

// The object header comes first because instances are cast between this type and PyObject*. Each
// instance holds a registry object of its own, made in wrap and deleted in registry_dealloc.
struct PyPrimitiveRegistry {
    PyObject_HEAD
    PrimitiveRegistry* registry;  // owned
};

// Unchecked cast and dereference: self must be an instance whose registry was set by wrap.
PrimitiveRegistry& reg(PyObject* self) { return *reinterpret_cast<PyPrimitiveRegistry*>(self)->registry; }

// Shared by the constructor and the static factory. The type is a parameter because registry_new
// passes on the one Python called, while m_default_registry has none to pass on and names the
// class itself.
PyObject* wrap(PyTypeObject* type) {
    auto* o = alloc_instance<PyPrimitiveRegistry>(type);
    if (o == nullptr) return nullptr;
    o->registry = new PrimitiveRegistry(PrimitiveRegistry::default_registry());
    return reinterpret_cast<PyObject*>(o);
}

// An empty parameter list, so parse gets nullptr for its output array: there is no slot to fill.
const Signature sig_new("PrimitiveRegistry()", {});
PyObject* registry_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_new.parse(args, kwargs, nullptr)) return nullptr;
        return wrap(type);
    });
}

// The registry goes first, as the pointer to it lives in the memory that free_instance gives back.
void registry_dealloc(PyObject* self) {
    delete reinterpret_cast<PyPrimitiveRegistry*>(self)->registry;
    free_instance(self);
}

const Signature sig_default("PrimitiveRegistry.default_registry()", {});
PyObject* m_default_registry(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_default.parse(args, kwargs, nullptr)) return nullptr;
        return wrap(primitive_registry_type());
    });
}

// Entry i names bit i of a Capabilities mask, so the order here must follow the bits.
constexpr const char* kFlagNames[7] = {"simplify",     "diff_forward", "diff_reverse", "numeric_f64",
                                       "numeric_ball", "lower_llvm",   "lean_theorem"};

// The seven flags as a dict, into `d`.
bool fill_flags(PyObject* d, Capabilities caps) {
    for (int bit = 0; bit < 7; ++bit) {
        // For a mask of 5 (binary 101), bits 0 and 2 give True for "simplify" and "diff_reverse"
        // and the other five give False. The dict takes its own references, so Py_True and
        // Py_False are passed as they are. A failure leaves the dict partly filled, and the
        // callers then drop it.
        if (PyDict_SetItemString(d, kFlagNames[bit], (caps >> bit) & 1u ? Py_True : Py_False) < 0) return false;
    }
    return true;
}

const Signature sig_is_registered("PrimitiveRegistry.is_registered()", {{"name", true}});
PyObject* m_is_registered(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        // One slot for each parameter of the signature.
        PyObject* a[1];
        if (!sig_is_registered.parse(args, kwargs, a)) return nullptr;
        auto name = arg_str(a[0], "name");
        if (!name) return nullptr;
        return PyBool_FromLong(reg(self).is_registered(*name));
    });
}

const Signature sig_capabilities("PrimitiveRegistry.capabilities()", {{"name", true}});
// All seven keys are present whatever the mask, so Python code can index a flag without first
// testing for its key.
PyObject* m_capabilities(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_capabilities.parse(args, kwargs, a)) return nullptr;
        auto name = arg_str(a[0], "name");
        if (!name) return nullptr;
        // The Ref drops the dict on the early return; release hands the reference to Python on
        // success.
        Ref d = Ref::steal(PyDict_New());
        if (!d || !fill_flags(d.get(), reg(self).capabilities(*name))) return nullptr;
        return d.release();
    });
}

const Signature sig_report("PrimitiveRegistry.coverage_report()", {});
PyObject* m_coverage_report(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_report.parse(args, kwargs, nullptr)) return nullptr;
        // Each row is a pair of name and mask, turned into a dict of eight keys.
        return list_of(reg(self).sorted_names(), [](const auto& row) -> PyObject* {
            Ref d = Ref::steal(PyDict_New());
            // The name is set before the flags, so it comes first when the dict is iterated. The
            // chain stops at the first step that fails.
            if (!d || !dict_set(d.get(), "name", str_of(row.first)) || !fill_flags(d.get(), row.second)) return nullptr;
            return d.release();
        });
    });
}

const Signature sig_markdown("PrimitiveRegistry.coverage_report_markdown()", {});
PyObject* m_coverage_report_markdown(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_markdown.parse(args, kwargs, nullptr)) return nullptr;
        // Fed with the same rows as coverage_report, so both list the same primitives in the same
        // order.
        return str_of(PrimitiveRegistry::coverage_report_markdown(reg(self).sorted_names()));
    });
}

// The count shown is the number of rows coverage_report returns.
PyObject* registry_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        return str_of(fmt::format("PrimitiveRegistry({} primitives)", reg(self).sorted_names().size()));
    });
}

// METH_STATIC makes Python pass null for self, which m_default_registry ignores. The text up to
// "--" is the form CPython reads a signature from, with $self as the bound argument. The null
// entry ends the table.
PyMethodDef registry_methods[] = {
    {"default_registry", as_cfunction(m_default_registry), kArgsKw | METH_STATIC, "default_registry()\n--\n\n"},
    {"is_registered", as_cfunction(m_is_registered), kArgsKw, "is_registered($self, name)\n--\n\n"},
    {"capabilities", as_cfunction(m_capabilities), kArgsKw, "capabilities($self, name)\n--\n\n"},
    {"coverage_report", as_cfunction(m_coverage_report), kArgsKw, "coverage_report($self)\n--\n\n"},
    {"coverage_report_markdown", as_cfunction(m_coverage_report_markdown), kArgsKw,
     "coverage_report_markdown($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The type keeps pointers into registry_methods, so that table has to be static and outlive it.
ClassSpec registry_spec() {
    ClassSpec s;
    s.name = "PrimitiveRegistry";
    s.text_signature = "()";
    s.basicsize = sizeof(PyPrimitiveRegistry);
    s.constructor = registry_new;
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(registry_dealloc)},
        {Py_tp_methods, registry_methods},
        {Py_tp_repr, reinterpret_cast<void*>(registry_repr)},
    };
    return s;
}

LazyClass g_registry_class(registry_spec);

}  // namespace

PyTypeObject* primitive_registry_type() { return g_registry_class.get(); }

}  // namespace quenlith::py
