#include "api/errors.hpp"

#include <cxxabi.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "api/guard.hpp"
#include "api/ref.hpp"
#include "api/descriptions.hpp"
#include "base/panic.hpp"
#include "flint/allocator.hpp"

namespace quenlith::py {

namespace {

constexpr std::array<const char*, kExcCount> kNames = {
    "QuenlithError", "ConversionError", "DomainError", "DiffError", "PoolError", "IntegrationError",
    "SeriesError", "LimitError", "MatrixError", "EigenError", "LinearAlgebraError", "ModularError",
    "OdeError", "DaeError", "JitError", "SolverError", "HomotopyError", "CudaError",
    "IoError", "ParseError", "FactorError", "ResultantError", "SparseInterpError", "SparseGcdError",
    "RealRootError", "LatticeError", "PslqError", "CadError", "SumError", "ProductError",
    "NumberTheoryError", "LinearRecurrenceError", "RsolveError", "DiophantineError",
};

std::array<PyObject*, kExcCount> g_exc{};
PyObject* g_panic = nullptr;
thread_local int t_depth = 0;

constexpr const char* kGenericPanic = "internal error (panic without a message)";

}  // namespace

const char* exc_name(Exc e) noexcept { return kNames[static_cast<int>(e)]; }

std::string take_error_text() {
    PyObject* exc = PyErr_GetRaisedException();
    if (exc == nullptr) return "unknown error";
    Ref owned = Ref::steal(exc);
    Ref text = Ref::steal(PyObject_Str(exc));
    if (!text) {
        PyErr_Clear();
        return "unknown error";
    }
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(text.get(), &n);
    if (s == nullptr) {
        PyErr_Clear();
        return "unknown error";
    }
    return std::string(s, static_cast<std::size_t>(n));
}

PyObject* exc_type(Exc e) {
    int i = static_cast<int>(e);
    if (g_exc[i] != nullptr) return g_exc[i];
    PyObject* base = PyExc_ValueError;
    if (e == Exc::EigenError || e == Exc::LinearAlgebraError) base = exc_type(Exc::MatrixError);
    else if (e != Exc::QuenlithError) base = exc_type(Exc::QuenlithError);
    // A pool file that cannot be written or read is an OSError to Python as
    // well, as a file that is not there already is.
    Ref bases;
    if (e == Exc::IoError) {
        bases = Ref::steal(PyTuple_Pack(2, base, PyExc_OSError));
        if (!bases) panic("Failed to initialize new exception type.: " + take_error_text());
        base = bases.get();
    }
    // Named as the module exports it, so that help(quenlith) and a traceback
    // show the name a program catches (quenlith.SolverError).
    std::string qualified = std::string("quenlith.") + kNames[i];
    // The codes a class carries are added to its docstring where the module registers it.
    PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), description(kNames[i]), base, nullptr);
    if (cls == nullptr) panic("Failed to initialize new exception type.: " + take_error_text());
    if (g_exc[i] != nullptr) {
        Py_DECREF(cls);
    } else {
        g_exc[i] = cls;
    }
    return g_exc[i];
}

std::nullptr_t raise(PyObject* cls, std::string_view message) {
    Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (!text) return nullptr;
    PyErr_SetObject(cls, text.get());
    return nullptr;
}

std::nullptr_t raise_coded(PyObject* cls, std::string_view display, const char* code, const char* remediation) {
    std::string message(display);
    if (remediation != nullptr) {
        message += "\nRemediation: ";
        message += remediation;
    }
    Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (!text) panic("could not build the message of a coded exception");
    Ref inst = Ref::steal(call_one(cls, text.get()));
    if (!inst) panic("could not make a coded exception: " + take_error_text());
    // A failed assignment is dropped; the remaining attributes are still set.
    auto set = [&](const char* name, Ref value) {
        if (!value || PyObject_SetAttrString(inst.get(), name, value.get()) < 0) PyErr_Clear();
    };
    set("code", Ref::steal(PyUnicode_FromString(code)));
    set("remediation", remediation != nullptr ? Ref::steal(PyUnicode_FromString(remediation)) : none());
    set("span", none());
    PyErr_SetObject(cls, inst.get());
    return nullptr;
}

PyObject* panic_type() noexcept {
    if (g_panic == nullptr) {
        g_panic = PyErr_NewExceptionWithDoc(
            "quenlith.PanicException",
            "An internal invariant of quenlith was violated. Derives from BaseException, so that\n"
            "`except Exception` does not hide it.",
            PyExc_BaseException, nullptr);
    }
    return g_panic;
}

void raise_panic(std::string_view message) noexcept {
    PyObject* cls = panic_type();
    if (cls == nullptr) return;  // the creation failure is the pending exception
    if (message.empty()) message = kGenericPanic;
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (text == nullptr) return;
    PyErr_SetObject(cls, text);
    Py_DECREF(text);
}

int entry_depth() noexcept { return t_depth; }

namespace detail {
bool thread_locals_ready() noexcept { return flint::take_thread_locals_for_a_call(); }
EntryCount::EntryCount() noexcept { ++t_depth; }
EntryCount::~EntryCount() { --t_depth; }
namespace {
// Set while one of the entries' threads holds the interpreter lock it took
// back, or is about to take it. Only a hint: Python code may let the lock go
// elsewhere, and the wait for the flag is bounded, so a stale flag costs one
// bounded wait and never a wrong hand-off (the lock itself is taken by
// PyEval_RestoreThread as always).
alignas(64) std::atomic<bool> g_lock_claimed{false};

// How long a thread back from a core call waits for another one's hand-off
// before it queues on the interpreter lock: several times the Python work a
// caller does between two short calls, far below the interpreter's switch
// interval (5 ms).
constexpr auto kHandOffWait = std::chrono::microseconds(50);

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
}  // namespace

PyThreadState* release_gil() noexcept {
    PyThreadState* state = PyEval_SaveThread();
    g_lock_claimed.store(false, std::memory_order_release);
    return state;
}

void retake_gil(PyThreadState* state) noexcept {
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 1;; ++i) {
        if (!g_lock_claimed.load(std::memory_order_relaxed) &&
            !g_lock_claimed.exchange(true, std::memory_order_acquire))
            break;
        cpu_relax();
        if ((i & 31) == 0 && std::chrono::steady_clock::now() - start > kHandOffWait) break;
    }
    try {
        PyEval_RestoreThread(state);
    } catch (abi::__forced_unwind&) {
        // The interpreter is finalizing and ends a thread that asks for the
        // lock back by pthread_exit, whose unwinding would run this call's
        // destructors without the lock (references dropped, borrows ended)
        // and meet the entry's noexcept frames. The thread waits here for the
        // process to end instead, as a thread that never got the lock would.
        g_lock_claimed.store(false, std::memory_order_relaxed);
        for (;;) ::pause();
    }
    g_lock_claimed.store(true, std::memory_order_relaxed);
}

void abort_uncaught() noexcept {
    std::fputs("uncaught panic at ffi boundary\n", stderr);
    std::abort();
}
}  // namespace detail

}  // namespace quenlith::py
