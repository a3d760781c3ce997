/*
 * Registers functions and named values on a module while keeping its __all__ list in step. A
 * function is built from its record, its __name__ is read back from the finished object, and it
 * then takes the same path as a plain value.
 */
#include "api/module.hpp"

#include "api/ref.hpp"
#include "base/panic.hpp"

namespace quenlith::py {

bool add_value(PyObject* module, const char* name, PyObject* value) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        // Only a missing attribute means the list is still to be made; any other error stays
        // pending and ends the call.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        all = Ref::steal(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
    }
    Ref text = Ref::steal(PyUnicode_FromString(name));
    if (!text || PyList_Append(all.get(), text.get()) < 0) panic("could not append __name__ to __all__");
    return PyObject_SetAttrString(module, name, value) == 0;
}

bool add_function(PyObject* module, PyMethodDef* def) {
    Ref modname = Ref::steal(PyModule_GetNameObject(module));
    if (!modname) return false;
    Ref fn = Ref::steal(PyCMethod_New(def, module, modname.get(), nullptr));
    if (!fn) return false;
    Ref name = Ref::steal(PyObject_GetAttrString(fn.get(), "__name__"));
    if (!name) return false;
    // The text belongs to the str held by name, so that Ref has to outlive the add_value call
    // below.
    const char* s = PyUnicode_Check(name.get()) ? utf8(name.get()) : nullptr;
    if (s == nullptr) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "function __name__ must be a str");
        return false;
    }
    return add_value(module, s, fn.get());
}

}  // namespace quenlith::py
