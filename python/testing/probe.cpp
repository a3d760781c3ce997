// Test-only module: entries whose bodies fail in the ways no public entry
// of quenlith can be made to fail from Python.

#include <stdexcept>
#include <string>

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "kernel/panic.hpp"

namespace quenlith::py {
namespace {

const Signature sig_fail("fail()", {{"kind", true}, {"message", false}});

// kind: "panic" throws Panic(message), "std" a std::runtime_error, "alloc"
// std::bad_alloc, "nested" a panic from a nested guarded call.
PyObject* fail(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_fail.parse(args, kwargs, a)) return nullptr;
        auto kind = arg_str(a[0], "kind");
        if (!kind) return nullptr;
        std::string message;
        if (a[1] != nullptr) {
            auto m = arg_str(a[1], "message");
            if (!m) return nullptr;
            message = *m;
        }
        if (*kind == "panic") panic(message);
        if (*kind == "std") throw std::runtime_error(message);
        if (*kind == "alloc") throw std::bad_alloc();
        if (*kind == "depth") return PyLong_FromLong(entry_depth());
        return value_error("unknown kind");
    });
}

const Signature sig_coded("coded()", {{"display", true}, {"code", true}, {"remediation", true}});

// Raises a coded QuenlithError of this module's own class registry.
PyObject* coded(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_coded.parse(args, kwargs, a)) return nullptr;
        auto d = arg_str(a[0], "display");
        auto c = d ? arg_str(a[1], "code") : std::nullopt;
        if (!c) return nullptr;
        std::optional<std::string> r;
        if (a[2] != Py_None && !(r = arg_str(a[2], "remediation"))) return nullptr;
        return raise_coded(Exc::IntegrationError, *d, c->c_str(), r ? r->c_str() : nullptr);
    });
}

const Signature sig_args("args()", {{"a", true}, {"b", true}, {"c", false}, {"d", false}, {"e", true}}, 4);

// Echoes what the parser matched, for the argument-message tests.
PyObject* args_probe(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[5];
        if (!sig_args.parse(args, kwargs, a)) return nullptr;
        Ref out = Ref::steal(PyTuple_New(5));
        if (!out) return nullptr;
        for (int i = 0; i < 5; ++i) {
            PyObject* v = a[i] != nullptr ? a[i] : Py_None;
            Py_INCREF(v);
            PyTuple_SetItem(out.get(), i, v);
        }
        return out.release();
    });
}

PyMethodDef fn_fail = {"fail", as_cfunction(fail), kArgsKw, "fail(kind, message=None)\n--\n\n"};
PyMethodDef fn_coded = {"coded", as_cfunction(coded), kArgsKw, "coded(display, code, remediation)\n--\n\n"};
PyMethodDef fn_args = {"args", as_cfunction(args_probe), kArgsKw, "args(a, b, c=None, d=None, *, e)\n--\n\n"};

PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "_quenlith_test_probe", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace quenlith::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__quenlith_test_probe() {
    using namespace quenlith::py;
    return guard([]() -> PyObject* {
        Ref m = Ref::steal(PyModule_Create2(&g_def, PYTHON_API_VERSION));
        if (!m) return nullptr;
        if (!add_function(m.get(), &fn_fail) || !add_function(m.get(), &fn_coded) || !add_function(m.get(), &fn_args))
            return nullptr;
        PyObject* panic = panic_type();
        if (panic == nullptr || !add_value(m.get(), "PanicException", panic)) return nullptr;
        if (!add_value(m.get(), "IntegrationError", exc_type(Exc::IntegrationError))) return nullptr;
        return m.release();
    });
}
