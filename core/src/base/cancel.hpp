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
// computation to stop. What it takes to hear such a signal at all may cost
// more than a short computation, so the polls also tell, once per watched
// computation, that it has run long (`set_long_watch_hook`).

#include <atomic>
#include <chrono>
#include <cstdint>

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
// The thread whose outermost watch is open and has not yet run the
// long-watch hook (null for none), by `thread_tag`, and its polls left
// until it next looks at how long the watch has run. Only that thread
// counts, and only for the watch's first kLongWatch, so that every other
// poll (a FLINT helper's, another thread's, the rest of a long
// computation's) costs one compare and writes nothing. The count has a
// cache line of its own: no other thread reads what each poll writes.
extern std::atomic<const void*> g_counting_thread;
struct alignas(64) PollCount {
    std::atomic<std::uint32_t> until_look{0};
};
extern PollCount g_polls;
void look_at_watch_length() noexcept;

// Distinct between live threads: the thread pointer, one register read,
// where the compiler gives it; else a thread-local's address, which in a
// shared object costs a call.
extern constinit thread_local char t_thread_tag;
inline const void* thread_tag() noexcept {
#if defined(__has_builtin) && (defined(__x86_64__) || defined(__aarch64__))
#if __has_builtin(__builtin_thread_pointer)
    return __builtin_thread_pointer();
#endif
#endif
    return &t_thread_tag;
}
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

// Run once per outermost watch, at a poll of the watching thread, once the
// computation has gone on for kLongWatch: long enough that what the hook
// costs is small beside it, and that a call which ends sooner never pays
// for it; soon enough to leave the most of a tenth of a second for a
// signal. Polls come from a hundred a second (a caller waiting on a helper)
// to tens of millions, and a loop may slow down a thousandfold after a
// quick start, so the watch looks at the clock at its first poll and then
// after twice as many polls each time, at most kPollsBetweenLooks apart
// (under a tenth of a second at a thousand polls a second), and at every
// poll after a wait (`poll_cancel_after_wait`). Null for none.
using LongWatchHook = void (*)() noexcept;
void set_long_watch_hook(LongWatchHook hook) noexcept;
inline constexpr std::chrono::milliseconds kLongWatch{10};
inline constexpr std::uint32_t kPollsBetweenLooks = 64;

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
    if (detail::thread_tag() == detail::g_counting_thread.load(std::memory_order_relaxed)) {
        const std::uint32_t left = detail::g_polls.until_look.load(std::memory_order_relaxed) - 1;
        detail::g_polls.until_look.store(left, std::memory_order_relaxed);
        if (left == 0) [[unlikely]]
            detail::look_at_watch_length();
    }
    if (detail::g_cancel_requested.load(std::memory_order_relaxed) ||
        detail::g_signal_check_requested.load(std::memory_order_relaxed) ||
        detail::g_out_of_memory_pending.load(std::memory_order_relaxed) != 0) [[unlikely]]
        detail::answer_cancel_request();
}

// For a loop that waits between its polls (for a helper's call to end): a
// wait is longer than a great many polls, so the poll after one looks at
// the watch's length at once.
inline void poll_cancel_after_wait() {
    if (detail::thread_tag() == detail::g_counting_thread.load(std::memory_order_relaxed))
        detail::g_polls.until_look.store(1, std::memory_order_relaxed);
    poll_cancel();
}

}  // namespace quenlith
