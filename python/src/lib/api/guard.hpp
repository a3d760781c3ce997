#pragma once

// The entry guard: every function, method, slot and getter the interpreter
// calls runs its body through one of these, so that no C++ exception ever
// crosses into Python. A Panic becomes the panic exception; memory
// exhaustion becomes MemoryError; a computation stopped by Ctrl-C raises
// KeyboardInterrupt. The outermost entry of a thread is a call for the
// memory reserve (base/out_of_memory.hpp): it takes the reserve back, or
// raises MemoryError when it cannot.

#include "api/python.hpp"

#include <exception>
#include <new>
#include <string_view>

#include "api/interrupt.hpp"
#include "base/cancel.hpp"
#include "base/out_of_memory.hpp"
#include "base/panic.hpp"

namespace quenlith::py {

// Sets the panic exception (a BaseException subclass made once per process)
// with the message, or the generic text when it is empty.
void raise_panic(std::string_view message) noexcept;
// The panic exception class (borrowed, lives for the process); null with an
// exception set if it cannot be made.
PyObject* panic_type() noexcept;

// Per-thread count of nested entries.
int entry_depth() noexcept;

namespace detail {
// The interpreter lock let go and taken back by the entries' core calls.
// Threads coming back from a call wait for one another on a flag of ours
// for a few microseconds before they queue on the interpreter lock: on a
// busy machine a thread that sleeps in that queue is woken long after the
// lock is free, and the hand-offs of many short calls then convoy.
PyThreadState* release_gil() noexcept;
void retake_gil(PyThreadState* state) noexcept;

struct EntryCount {
    EntryCount() noexcept;
    ~EntryCount();
};
[[noreturn]] void abort_uncaught() noexcept;
// Whether this thread may touch its thread-local state: glibc gives a
// thread its block of the module's (and of the libraries') at the first use
// and ends the process when it cannot have the memory, so a thread's first
// entry takes them while memory is there, or raises MemoryError.
bool thread_locals_ready() noexcept;

template <class F>
inline auto run_guarded(F&& f, decltype(f()) failure) noexcept -> decltype(f()) {
    if (!thread_locals_ready()) [[unlikely]] {
        PyErr_NoMemory();
        return failure;
    }
    EntryCount count;
    try {
        try {
            MemoryCall call;
            return f();
        } catch (const Cancelled&) {
            raise_interrupted();
        } catch (const Panic& p) {
            raise_panic(p.message());
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        } catch (const std::exception& e) {
            raise_panic(e.what());
        }
    } catch (...) {
        abort_uncaught();
    }
    return failure;
}
}  // namespace detail

// For entries returning an object: the body returns a new reference, or
// null with a Python exception set.
template <class F>
inline PyObject* guard(F&& f) noexcept {
    return detail::run_guarded([&]() -> PyObject* { return f(); }, nullptr);
}
// For slots returning int (-1 on error).
template <class F>
inline int guard_int(F&& f) noexcept {
    return detail::run_guarded([&]() -> int { return f(); }, -1);
}
// For slots returning Py_hash_t / Py_ssize_t (-1 on error).
template <class F>
inline Py_ssize_t guard_ssize(F&& f) noexcept {
    return detail::run_guarded([&]() -> Py_ssize_t { return f(); }, -1);
}

// Lets other Python threads run during a long core computation. Inside,
// only plain C++ values are touched: no Python object, reference count or
// borrow counter (take borrows before, release them after). Kernel pools
// may be read and interned into meanwhile by other threads, which is what
// they are built for. The lock is taken back on every exit, exceptions
// included, before the guard turns them into Python errors. Meanwhile
// Ctrl-C stops the computation, and the handlers of the program's other
// signals run at its polls (api/interrupt.hpp).
class ReleaseGil {
public:
    ReleaseGil() noexcept : state_(detail::release_gil()) { interrupts_.released(state_); }
    ~ReleaseGil() { detail::retake_gil(state_); }
    ReleaseGil(const ReleaseGil&) = delete;
    ReleaseGil& operator=(const ReleaseGil&) = delete;

private:
    InterruptWatch interrupts_;
    PyThreadState* state_;
};

// The value of f() computed without the interpreter lock.
template <class F>
inline auto without_gil(F&& f) -> decltype(f()) {
    ReleaseGil released;
    return f();
}

}  // namespace quenlith::py
