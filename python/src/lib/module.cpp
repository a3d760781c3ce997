#include <Python.h>

namespace {

PyObject* version(PyObject*, PyObject*) { return PyUnicode_FromString("3.5.0"); }

PyMethodDef methods[] = {
    {"version", version, METH_NOARGS, "version()\n--\n\nThe version of quenlith."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "quenlith", "A computer algebra library.", -1, methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_quenlith() {
    PyObject* m = PyModule_Create(&module_def);
    if (m == nullptr) return nullptr;
    if (PyModule_AddObjectRef(m, "HAS_EGRAPH", Py_True) < 0) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
