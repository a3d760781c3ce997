#include "api/interrupt.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>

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
    if (g_main_depth++ == 0) hook_sigint();
    watch_.emplace();
}

InterruptWatch::~InterruptWatch() {
    if (!watch_) return;
    watch_.reset();
    --g_main_depth;
}

void raise_interrupted() noexcept {
    if (PyErr_CheckSignals() < 0) return;
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
}

}  // namespace quenlith::py
