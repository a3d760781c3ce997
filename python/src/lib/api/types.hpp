#pragma once

// Heap classes made from a PyType_Spec on first use, once per process;
// instance allocation; the borrow counter every object carries; the thread
// check of classes that must stay on their creating thread.

#include "api/python.hpp"

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quenlith::py {

// Shared/exclusive borrow state of one object: 0 free, n > 0 shared, -1
// exclusive. Bodies hold a guard for as long as they read (or change) the
// wrapped value.
struct BorrowFlag {
    Py_ssize_t state = 0;
};
class SharedBorrow {
public:
    // Raises RuntimeError "Already mutably borrowed" and yields an empty
    // guard when the object is held exclusively.
    explicit SharedBorrow(BorrowFlag& f);
    ~SharedBorrow();
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;
    explicit operator bool() const { return flag_ != nullptr; }

private:
    BorrowFlag* flag_;
};
class ExclusiveBorrow {
public:
    // Raises RuntimeError "Already borrowed" when any borrow is held.
    explicit ExclusiveBorrow(BorrowFlag& f);
    ~ExclusiveBorrow();
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
    explicit operator bool() const { return flag_ != nullptr; }

private:
    BorrowFlag* flag_;
};

// What a class is made from. Slots exclude Py_tp_doc and Py_tp_new, which
// the builder supplies.
struct ClassSpec {
    const char* name;                     // Python class name, "Expr"
    const char* module_part = "builtins"; // becomes __module__
    const char* text_signature = nullptr; // "(rows)" for classes with a constructor
    int basicsize = 0;
    std::vector<PyType_Slot> slots;
    newfunc constructor = nullptr;        // null: calling the class raises "No constructor defined"
    unsigned long extra_flags = 0;        // beside Py_TPFLAGS_DEFAULT
    // Fills the class dictionary after the type exists; false with an
    // exception set on failure.
    bool (*init_class)(PyObject* type) = nullptr;
};

// A class made on first use. `get` returns the type (borrowed, lives for the
// process) or null with RuntimeError "An error occurred while initializing
// class {}" set.
class LazyClass {
public:
    explicit LazyClass(ClassSpec (*make_spec)()) : make_spec_(make_spec) {}
    PyTypeObject* get();
    PyObject* object() { return reinterpret_cast<PyObject*>(get()); }

private:
    ClassSpec (*make_spec_)();
    PyTypeObject* type_ = nullptr;
    std::string name_;
    std::string doc_;
    std::vector<PyType_Slot> slots_;
};

// Raises TypeError "No constructor defined".
PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*);

// Allocates an instance of a class without GC support whose layout is T.
// The caller fills the fields; nothing has been constructed in them yet.
template <class T>
T* alloc_instance(PyTypeObject* type) {
    void* mem = PyObject_Malloc(sizeof(T));
    if (mem == nullptr) {
        PyErr_NoMemory();
        return nullptr;
    }
    PyObject* o = PyObject_Init(static_cast<PyObject*>(mem), type);
    return reinterpret_cast<T*>(o);
}
// The matching release of the memory after the fields are destroyed.
inline void free_instance(PyObject* o) {
    PyTypeObject* type = Py_TYPE(o);
    PyObject_Free(o);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
}

// Classes whose instances own one C++ value: Owner is { PyObject_HEAD;
// Value* value; }. A new instance of `type` (null: already failed, its
// error pending) owning `value`, moved to the heap.
template <class Owner, class Value>
Owner* make_owner(PyTypeObject* type, Value value) {
    if (type == nullptr) return nullptr;
    auto* o = alloc_instance<Owner>(type);
    if (o == nullptr) return nullptr;
    o->value = new Value(std::move(value));
    return o;
}
// The tp_dealloc of such a class.
template <class Owner>
void owner_dealloc(PyObject* self) {
    delete reinterpret_cast<Owner*>(self)->value;
    free_instance(self);
}

// The same for classes that also hold the object their value's ids live
// in: Holder is { PyObject_HEAD; Value* value; PyObject* pool; }, and the
// new instance takes a new reference to `pool`.
template <class Holder, class Value>
PyObject* make_holder(PyTypeObject* type, Value value, PyObject* pool) {
    Holder* o = make_owner<Holder>(type, std::move(value));
    if (o == nullptr) return nullptr;
    Py_INCREF(pool);
    o->pool = pool;
    return reinterpret_cast<PyObject*>(o);
}
template <class Holder>
void holder_dealloc(PyObject* self) {
    auto* o = reinterpret_cast<Holder*>(self);
    delete o->value;
    Py_DECREF(o->pool);
    free_instance(self);
}

// Thread-bound classes record the creating thread and check it on use.
using ThreadTag = std::thread::id;
inline ThreadTag current_thread() { return std::this_thread::get_id(); }
// Throws the Panic "{type_name} is unsendable, but sent to another thread"
// (with both thread ids) when `owner` is not the current thread.
void check_thread(ThreadTag owner, const char* type_name);
// For dealloc: true when the value may be released here; otherwise reports
// RuntimeError "{type_name} is unsendable, but is being dropped on another
// thread" through the unraisable hook and returns false (the value leaks).
bool may_drop_here(ThreadTag owner, const char* type_name);

}  // namespace quenlith::py
