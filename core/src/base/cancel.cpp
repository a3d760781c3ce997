#include "base/cancel.hpp"

#include "base/out_of_memory.hpp"

namespace quenlith {

namespace detail {

std::atomic<bool> g_cancel_requested{false};

namespace {
thread_local unsigned t_watches = 0;
}  // namespace

void answer_cancel_request() {
    answer_out_of_memory();
    // A request seen by a thread that does not watch belongs to another
    // thread's computation.
    if (t_watches != 0 && g_cancel_requested.load(std::memory_order_relaxed)) throw Cancelled{};
}

}  // namespace detail

bool cancel_watched() noexcept { return detail::t_watches != 0; }

CancelWatch::CancelWatch() noexcept {
    if (detail::t_watches++ == 0) detail::g_cancel_requested.store(false, std::memory_order_relaxed);
}

CancelWatch::~CancelWatch() {
    if (--detail::t_watches == 0) detail::g_cancel_requested.store(false, std::memory_order_relaxed);
}

}  // namespace quenlith
