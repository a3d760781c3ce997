#include "base/cancel.hpp"

#include "base/out_of_memory.hpp"

namespace quenlith {

namespace detail {

std::atomic<bool> g_cancel_requested{false};
std::atomic<bool> g_signal_check_requested{false};

namespace {
thread_local unsigned t_watches = 0;
thread_local bool t_checking = false;
std::atomic<SignalCheck> g_signal_check{nullptr};
}  // namespace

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

bool cancel_watched() noexcept { return detail::t_watches != 0; }

CancelWatch::CancelWatch() noexcept {
    if (detail::t_watches++ == 0) detail::g_cancel_requested.store(false, std::memory_order_relaxed);
}

CancelWatch::~CancelWatch() {
    if (--detail::t_watches == 0) detail::g_cancel_requested.store(false, std::memory_order_relaxed);
}

}  // namespace quenlith
