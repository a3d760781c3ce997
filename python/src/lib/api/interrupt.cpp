#include "api/interrupt.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <cstddef>

#include "api/guard.hpp"
#include "api/ref.hpp"

namespace quenlith::py {

namespace {

// The handler our hook chains to; written only while the hook is not in.
struct sigaction g_chained;
// The main thread's nesting of watches, touched only by the main thread.
int g_main_depth = 0;
std::atomic<unsigned long> g_main_thread{0};

void on_sigint(int sig, siginfo_t* info, void* context) {
    request_cancel();
    if (g_chained.sa_flags & SA_SIGINFO)
        g_chained.sa_sigaction(sig, info, context);
    else
        g_chained.sa_handler(sig);
}

bool is_function(const struct sigaction& a) {
    if (a.sa_flags & SA_SIGINFO) return a.sa_sigaction != nullptr && a.sa_sigaction != on_sigint;
    return a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN && a.sa_handler != nullptr;
}

// The other signals. Each hook chains to the handler it was put in front
// of, written only while the hook is not in.
std::array<struct sigaction, NSIG> g_chained_signals;

void on_signal(int sig, siginfo_t* info, void* context) {
    request_signal_check();
    const struct sigaction& chained = g_chained_signals[static_cast<std::size_t>(sig)];
    if (chained.sa_flags & SA_SIGINFO)
        chained.sa_sigaction(sig, info, context);
    else
        chained.sa_handler(sig);
}

// The thread state the main thread's innermost call let the lock go with,
// null outside one; and the exception a handler raised during a check,
// which the entry guard raises (both the main thread's only).
PyThreadState* g_released = nullptr;
PyObject* g_raised = nullptr;

// Run at a poll of the main thread's computation.
bool check_signals() {
    PyThreadState* state = g_released;
    if (state == nullptr) return false;
    detail::retake_gil(state);
    const bool stop = PyErr_CheckSignals() < 0;
    if (stop) {
        Py_XDECREF(g_raised);
        g_raised = PyErr_GetRaisedException();
    }
    g_released = detail::release_gil();
    return stop;
}

// Whether a handler is Python's own: a function of the object that holds
// the interpreter (the executable, or libpython), as its C handler of every
// signal with a handler in Python is.
bool is_pythons(const struct sigaction& a, const void* interpreter) {
    void* fn = (a.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(a.sa_sigaction)
                                         : reinterpret_cast<void*>(a.sa_handler);
    if (fn == reinterpret_cast<void*>(SIG_DFL) || fn == reinterpret_cast<void*>(SIG_IGN) || fn == nullptr) return false;
    Dl_info handler{};
    return dladdr(fn, &handler) != 0 && handler.dli_fbase == interpreter;
}

// Puts a hook in front of each Python handler that has none; a signal may
// have come before it, so a check is asked for when one was put in. Run at
// a poll of the main thread's call once it has computed for a while
// (base/cancel.hpp): it touches neither Python nor memory of its own.
void hook_pythons_signals() noexcept {
    Dl_info interpreter{};
    if (dladdr(reinterpret_cast<void*>(&PyErr_CheckSignals), &interpreter) == 0) return;
    bool hooked = false;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGINT || sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction current;
        if (sigaction(sig, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_signal) continue;
        if (!is_pythons(current, interpreter.dli_fbase)) continue;
        g_chained_signals[static_cast<std::size_t>(sig)] = current;
        struct sigaction hook = current;
        hook.sa_flags |= SA_SIGINFO;
        hook.sa_sigaction = on_signal;
        hooked |= sigaction(sig, &hook, nullptr) == 0;
    }
    if (hooked) request_signal_check();
}

// A forked child's only thread is the main thread of its interpreter.
void after_fork_in_child() {
    g_main_thread.store(PyThread_get_thread_ident(), std::memory_order_relaxed);
    g_main_depth = 0;
}

// The interpreter's main thread, whichever thread asks; 0 when it cannot
// be told. From 3.13 the built-in _thread module, loaded with the
// interpreter, says it; before, only threading does, and importing that costs
// the first call about two milliseconds.
unsigned long main_thread_ident() {
    Ref thread_module = Ref::steal(PyImport_ImportModule("_thread"));
    Ref get = thread_module ? Ref::steal(PyObject_GetAttrString(thread_module.get(), "_get_main_thread_ident")) : Ref();
    Ref ident = get ? Ref::steal(PyObject_CallNoArgs(get.get())) : Ref();
    if (!ident) {
        PyErr_Clear();
        Ref threading = Ref::steal(PyImport_ImportModule("threading"));
        Ref thread = threading ? Ref::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr)) : Ref();
        ident = thread ? Ref::steal(PyObject_GetAttrString(thread.get(), "ident")) : Ref();
    }
    unsigned long id = ident ? PyLong_AsUnsignedLong(ident.get()) : 0;
    PyErr_Clear();
    return id;
}

// Needs the interpreter lock.
bool on_main_thread() {
    unsigned long main = g_main_thread.load(std::memory_order_relaxed);
    if (main == 0) {
        PyObject* pending = PyErr_GetRaisedException();
        unsigned long id = main_thread_ident();
        PyErr_SetRaisedException(pending);
        // Should the lookup fail, no thread answers Ctrl-C during
        // computations, as before.
        if (id == 0 || id == static_cast<unsigned long>(-1)) id = static_cast<unsigned long>(-1);
        unsigned long expected = 0;
        if (g_main_thread.compare_exchange_strong(expected, id)) pthread_atfork(nullptr, nullptr, after_fork_in_child);
        main = g_main_thread.load(std::memory_order_relaxed);
    }
    return PyThread_get_thread_ident() == main;
}

// Our handler stays in once it is in: a SIGINT between calls only sets a
// request the next watch drops. Python puts its own handler back when a
// program installs one (signal.signal), so each outermost watch looks and
// chains again in front of whatever function is there; a signal left at its
// default or ignored stays so.
void hook_sigint() {
    struct sigaction current;
    if (sigaction(SIGINT, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_sigint) return;
    if (!is_function(current)) return;
    g_chained = current;
    struct sigaction hook = current;
    hook.sa_flags |= SA_SIGINFO;
    hook.sa_sigaction = on_sigint;
    sigaction(SIGINT, &hook, nullptr);
}

}  // namespace

InterruptWatch::InterruptWatch() noexcept {
    if (!on_main_thread()) return;
    if (g_main_depth++ == 0) {
        hook_sigint();
        set_signal_check(check_signals);
        set_long_watch_hook(hook_pythons_signals);
        // Left by a stop that raised nothing after all.
        Py_CLEAR(g_raised);
    }
    watch_.emplace();
}

void InterruptWatch::released(PyThreadState* state) noexcept {
    if (!watch_) return;
    outer_ = g_released;
    g_released = state;
}

InterruptWatch::~InterruptWatch() {
    if (!watch_) return;
    g_released = outer_;
    watch_.reset();
    --g_main_depth;
}

void raise_interrupted() noexcept {
    if (g_raised != nullptr && on_main_thread()) {
        PyErr_SetRaisedException(g_raised);
        g_raised = nullptr;
        return;
    }
    if (PyErr_CheckSignals() < 0) return;
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
}

}  // namespace quenlith::py
