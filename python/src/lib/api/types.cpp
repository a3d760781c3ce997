/*
 * Builds heap classes on first use and guards the objects made from them. LazyClass::get turns a
 * ClassSpec into a type: it finds the member tables, puts the docstring together, adds the doc,
 * constructor and closing slots, calls PyType_FromSpec and keeps the type for later calls. The
 * borrow guards work on a counter inside the object and undo on destruction only what they took,
 * while the thread checks compare a stored tag with the running thread.
 */
#include "api/types.hpp"

#include <fmt/format.h>

#include <sstream>

#include "api/errors.hpp"
#include "api/ref.hpp"
#include "base/panic.hpp"
#include "api/descriptions.hpp"

namespace quenlith::py {

SharedBorrow::SharedBorrow(BorrowFlag& f) : flag_(&f) {
    // A negative state is an exclusive borrow. Clearing flag_ makes the guard test false and keeps
    // the destructor from lowering a count it never raised.
    if (f.state < 0) {
        flag_ = nullptr;
        runtime_error("Already mutably borrowed");
        return;
    }
    ++f.state;
}
SharedBorrow::~SharedBorrow() {
    if (flag_ != nullptr) --flag_->state;
}

// Needs a free object: state 0 becomes -1 and returns to 0 when the guard ends, while a state of
// 2, two shared borrows, is refused and stays 2.
ExclusiveBorrow::ExclusiveBorrow(BorrowFlag& f) : flag_(&f) {
    if (f.state != 0) {
        flag_ = nullptr;
        runtime_error("Already borrowed");
        return;
    }
    f.state = -1;
}
ExclusiveBorrow::~ExclusiveBorrow() {
    if (flag_ != nullptr) flag_->state = 0;
}

PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*) { return type_error("No constructor defined"); }

PyTypeObject* LazyClass::get() {
    if (type_ != nullptr) return type_;
    ClassSpec spec = make_spec_();
    PyMethodDef* methods = nullptr;
    PyGetSetDef* getset = nullptr;
    for (const PyType_Slot& slot : spec.slots) {
        if (slot.slot == Py_tp_methods) methods = static_cast<PyMethodDef*>(slot.pfunc);
        if (slot.slot == Py_tp_getset) getset = static_cast<PyGetSetDef*>(slot.pfunc);
    }
    describe_members(spec.name, methods, getset);
    // The docstring of a class of the module is its description.
    const char* text = description(spec.name);
    const char* body = text != nullptr ? text : "";
    if (spec.text_signature != nullptr) {
        // CPython splits a docstring of this form at the "--" line: "ArbBall(mid, rad=0.0,
        // prec=128)" becomes __text_signature__ and the rest becomes __doc__.
        doc_ = fmt::format("{}{}\n--\n\n{}", spec.name, spec.text_signature, body);
    } else {
        doc_ = body;
    }
    while (!doc_.empty() && doc_.back() == '\0') doc_.pop_back();
    if (doc_.find('\0') != std::string::npos) {
        value_error("class doc cannot contain nul bytes");
        return nullptr;
    }
    name_ = fmt::format("{}.{}", spec.module_part, spec.name);
    slots_ = spec.slots;
    // The slot points into doc_, so the text must be final before this line.
    slots_.push_back({Py_tp_doc, const_cast<char*>(doc_.c_str())});
    slots_.push_back({Py_tp_new, reinterpret_cast<void*>(spec.constructor != nullptr ? spec.constructor : no_constructor)});
    slots_.push_back({0, nullptr});
    PyType_Spec ts{name_.c_str(), spec.basicsize, 0, static_cast<unsigned int>(Py_TPFLAGS_DEFAULT | spec.extra_flags),
                    slots_.data()};
    PyObject* t = PyType_FromSpec(&ts);
    auto fail = [&](const std::string& msg) -> PyTypeObject* {
        // The pending exception is taken out first, because raising the RuntimeError would replace
        // it; it is then attached as the __cause__ of the new one.
        Ref cause = Ref::steal(PyErr_GetRaisedException());
        runtime_error(msg);
        if (cause) {
            Ref exc = Ref::steal(PyErr_GetRaisedException());
            PyException_SetCause(exc.get(), cause.release());
            PyErr_SetRaisedException(exc.release());
        }
        return nullptr;
    };
    if (t == nullptr) return fail(fmt::format("An error occurred while initializing class {}", spec.name));
    // Stored before the class attributes are made, so that their making may
    // ask for the type again.
    type_ = reinterpret_cast<PyTypeObject*>(t);
    if (spec.init_class != nullptr && !spec.init_class(t)) {
        return fail(fmt::format("An error occurred while initializing class {}", spec.name));
    }
    return type_;
}

namespace {
std::string thread_text(ThreadTag t) {
    std::ostringstream s;
    s << t;
    return s.str();
}
}  // namespace

void check_thread(ThreadTag owner, const char* type_name) {
    ThreadTag now = current_thread();
    if (now == owner) return;
    panic(fmt::format("assertion `left == right` failed: {} is unsendable, but sent to another thread\n  left: {}\n right: {}",
                      type_name, thread_text(now), thread_text(owner)));
}

bool may_drop_here(ThreadTag owner, const char* type_name) {
    if (current_thread() == owner) return true;
    // A dealloc can run while another exception is pending, so that one is set aside and put back
    // after the report, which uses up the error it prints.
    Ref saved = Ref::steal(PyErr_GetRaisedException());
    runtime_error(fmt::format("{} is unsendable, but is being dropped on another thread", type_name));
    PyErr_WriteUnraisable(nullptr);
    if (saved) PyErr_SetRaisedException(saved.release());
    return false;
}

}  // namespace quenlith::py
