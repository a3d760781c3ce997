#pragma once

// Signals during a core computation. Python runs its handlers only on its
// main thread and only between bytecodes, so while a call on that thread
// computes without the interpreter lock a SIGINT is also passed to the core
// as a cancellation request (base/cancel.hpp); the computation unwinds and
// the entry guard raises what Python's handler raises.
//
// Every other signal whose handler is Python's reaches the computation as a
// request for a check: its next poll takes the interpreter lock back, runs
// the handlers (PyErr_CheckSignals), and lets the lock go again; a handler
// that raises ends the call with its exception, one that does not lets it
// go on. Looking at every signal's handler costs a system call each, far
// more than a short call, so the call's own polls look, and put our hook in
// front of Python's, once it has computed for a hundredth of a second (the
// core's long-watch hook), on the calling thread: no thread of ours is
// needed for it. A hook stays until Python puts its own handler back
// (signal.signal).

#include "api/python.hpp"

#include <optional>

#include "base/cancel.hpp"

namespace quenlith::py {

// Opened with the interpreter lock held, just before it is released. On the
// main thread it makes sure a SIGINT handler of ours sits in front of the
// one installed (Python's own handler still runs, so the signal is never
// lost), opens the core's watch, and has the other signals looked at should
// the call take long; elsewhere it does nothing. `released` is told the
// thread state the lock was let go with, by which a check takes it back.
class InterruptWatch {
public:
    InterruptWatch() noexcept;
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    void released(PyThreadState* state) noexcept;

private:
    std::optional<CancelWatch> watch_;
    PyThreadState* outer_ = nullptr;
};

// The exception of a stopped computation: the one a signal handler raised
// during a check, else what Python's SIGINT handler raises
// (KeyboardInterrupt by default), or KeyboardInterrupt when a SIGINT
// handler of the user's raises nothing, since the result is gone.
void raise_interrupted() noexcept;

}  // namespace quenlith::py
