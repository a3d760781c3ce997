#pragma once

// Stopping a long computation from outside it (Ctrl-C in the interpreter).
// A request is one process-wide flag, set from a signal handler; the thread
// whose computation is to answer it opens a `CancelWatch`, and every loop
// that can run past a tenth of a second calls `poll_cancel` where it counts
// its work. A request then unwinds the computation as `Cancelled`, through
// the same destructors that clean up after a refusal or a Panic, so nothing
// half-built stays behind. The same polls end a call that ran out of memory
// where it could not be told at once (base/out_of_memory.hpp), with
// std::bad_alloc, on whatever thread it runs.
//
// A signal whose handler is the program's own (an alarm bounding the call's
// time, a request to terminate) is passed the same way as a request for a
// check: the watching thread's next poll runs the program's handlers, through
// the hook the layer above sets, and goes on unless one of them asks the
// computation to stop.

#include <atomic>

namespace quenlith {

// Not a std::exception, so that no handler of the core's own refusals and
// panics takes a stop for one of them; only the Python entry guard catches
// it.
struct Cancelled {};

namespace detail {
extern std::atomic<bool> g_cancel_requested;
extern std::atomic<bool> g_signal_check_requested;
// Threads whose call is marked out of memory and has not yet been told so
// at a poll.
extern std::atomic<int> g_out_of_memory_pending;
static_assert(std::atomic<bool>::is_always_lock_free, "requests are made from signal handlers");
void answer_cancel_request();
}  // namespace detail

// Asks the watched computation to stop at its next poll; safe in a signal
// handler.
inline void request_cancel() noexcept { detail::g_cancel_requested.store(true, std::memory_order_relaxed); }

// Asks the watching thread to run the check at its next poll; safe in a
// signal handler. A request made while no thread watches waits for the next
// watch.
inline void request_signal_check() noexcept {
    detail::g_signal_check_requested.store(true, std::memory_order_relaxed);
}

// The check: runs the handlers of the signals that came and tells whether
// one of them asks the computation to stop (it then unwinds as Cancelled).
// Never run inside itself: a request made meanwhile waits for the next poll
// after it. Null for none.
using SignalCheck = bool (*)();
void set_signal_check(SignalCheck check) noexcept;

// While one is open, the polls of this thread answer a request. Watches
// nest; the outermost drops any request made before it opened and any left
// when it closes, so a stop never reaches a later computation. One thread
// at a time watches: a request is meant for a single computation.
class CancelWatch {
public:
    CancelWatch() noexcept;
    ~CancelWatch();
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;
};

// Whether this thread watches, so that a request would be answered.
bool cancel_watched() noexcept;

// Throws Cancelled when a request is pending and this thread watches, or
// when the check asks for a stop, and std::bad_alloc when this thread's call
// is marked out of memory.
inline void poll_cancel() {
    if (detail::g_cancel_requested.load(std::memory_order_relaxed) ||
        detail::g_signal_check_requested.load(std::memory_order_relaxed) ||
        detail::g_out_of_memory_pending.load(std::memory_order_relaxed) != 0) [[unlikely]]
        detail::answer_cancel_request();
}

}  // namespace quenlith
