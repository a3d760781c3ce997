#pragma once

// Ctrl-C during a core computation. Python runs its SIGINT handler only on
// its main thread and only between bytecodes, so while a call on that thread
// computes without the interpreter lock a SIGINT is also passed to the core
// as a cancellation request (base/cancel.hpp); the computation unwinds and
// the entry guard raises what Python's handler raises.

#include "api/python.hpp"

#include <optional>

#include "base/cancel.hpp"

namespace quenlith::py {

// Opened with the interpreter lock held, just before it is released. On the
// main thread it makes sure a SIGINT handler of ours sits in front of the
// one installed (Python's own handler still runs, so the signal is never
// lost) and opens the core's watch; elsewhere it does nothing.
class InterruptWatch {
public:
    InterruptWatch() noexcept;
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    std::optional<CancelWatch> watch_;
};

// The exception of a computation stopped by Ctrl-C: what Python's SIGINT
// handler raises (KeyboardInterrupt by default), or KeyboardInterrupt when a
// handler of the user's raises nothing, since the result is gone.
void raise_interrupted() noexcept;

}  // namespace quenlith::py
