#include "base/cancel.hpp"

#include <time.h>

#include <algorithm>
#include <cstdint>

#include "base/out_of_memory.hpp"

namespace quenlith {

namespace detail {

std::atomic<bool> g_cancel_requested{false};
std::atomic<bool> g_signal_check_requested{false};

namespace {
thread_local unsigned t_watches = 0;
thread_local bool t_checking = false;
std::atomic<SignalCheck> g_signal_check{nullptr};

// Nanoseconds of a monotonic clock; the coarse one where there is one,
// read in a few nanoseconds where the precise one takes tens, and fine
// enough beside kLongWatch (a tick of the kernel, 1 to 10 ms).
std::int64_t watch_clock_ns() noexcept {
#ifdef CLOCK_MONOTONIC_COARSE
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
#endif
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// This thread's outermost watch: the polls between its looks at how long
// it has run, and when it opened.
thread_local std::uint32_t t_polls_between_looks = 0;
thread_local std::int64_t t_watch_opened = 0;
std::atomic<LongWatchHook> g_long_watch_hook{nullptr};
}  // namespace

std::atomic<const void*> g_counting_thread{nullptr};
PollCount g_polls;
constinit thread_local char t_thread_tag = 0;

namespace {
void stop_counting() noexcept {
    const void* mine = thread_tag();
    g_counting_thread.compare_exchange_strong(mine, nullptr, std::memory_order_relaxed);
}
}  // namespace

// Run by the counting thread only.
void look_at_watch_length() noexcept {
    if (watch_clock_ns() - t_watch_opened < std::chrono::nanoseconds(kLongWatch).count()) {
        g_polls.until_look.store(t_polls_between_looks, std::memory_order_relaxed);
        t_polls_between_looks = std::min(2 * t_polls_between_looks, kPollsBetweenLooks);
        return;
    }
    stop_counting();
    if (const LongWatchHook hook = g_long_watch_hook.load(std::memory_order_relaxed)) hook();
}

void answer_cancel_request() {
    answer_out_of_memory();
    // A request seen by a thread that does not watch belongs to another
    // thread's computation.
    if (t_watches == 0) return;
    if (g_cancel_requested.load(std::memory_order_relaxed)) throw Cancelled{};
    if (t_checking || !g_signal_check_requested.load(std::memory_order_relaxed)) return;
    const SignalCheck check = g_signal_check.load(std::memory_order_relaxed);
    g_signal_check_requested.store(false, std::memory_order_relaxed);
    if (check == nullptr) return;
    t_checking = true;
    const bool stop = check();
    t_checking = false;
    if (stop) throw Cancelled{};
}

}  // namespace detail

void set_signal_check(SignalCheck check) noexcept { detail::g_signal_check.store(check, std::memory_order_relaxed); }

void set_long_watch_hook(LongWatchHook hook) noexcept {
    detail::g_long_watch_hook.store(hook, std::memory_order_relaxed);
}

bool cancel_watched() noexcept { return detail::t_watches != 0; }

CancelWatch::CancelWatch() noexcept {
    if (detail::t_watches++ != 0) return;
    detail::g_cancel_requested.store(false, std::memory_order_relaxed);
    detail::t_watch_opened = detail::watch_clock_ns();
    detail::t_polls_between_looks = 2;
    detail::g_polls.until_look.store(1, std::memory_order_relaxed);
    detail::g_counting_thread.store(detail::thread_tag(), std::memory_order_relaxed);
}

CancelWatch::~CancelWatch() {
    if (--detail::t_watches != 0) return;
    detail::g_cancel_requested.store(false, std::memory_order_relaxed);
    // Unless another thread's watch has opened since.
    detail::stop_counting();
}

}  // namespace quenlith
