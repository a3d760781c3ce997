#pragma once

// Owning references for the stable C API. Every new reference a binding
// makes is held by a Ref, so no early return can leak or double-release it.

#include "api/python.hpp"

#include <utility>

namespace quenlith::py {

class Ref {
public:
    Ref() noexcept = default;
    // Takes over a new reference (which may be null, e.g. a failed call).
    static Ref steal(PyObject* o) noexcept { return Ref(o); }
    // Adds a reference to a borrowed object.
    static Ref borrow(PyObject* o) noexcept {
        Py_XINCREF(o);
        return Ref(o);
    }
    Ref(const Ref& o) noexcept : p_(o.p_) { Py_XINCREF(p_); }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    PyObject* get() const noexcept { return p_; }
    // Hands the reference to the caller (e.g. as an entry's result).
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit Ref(PyObject* o) noexcept : p_(o) {}
    PyObject* p_ = nullptr;
};

// A new reference to None / True / False / NotImplemented.
inline Ref none() { return Ref::borrow(Py_None); }
inline Ref boolean(bool b) { return Ref::borrow(b ? Py_True : Py_False); }
inline Ref not_implemented() { return Ref::borrow(Py_NotImplemented); }

}  // namespace quenlith::py
