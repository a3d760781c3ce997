#include "base/cancel.hpp"

namespace quenlith {

namespace detail {

std::atomic<bool> g_cancel_requested{false};

namespace {
thread_local unsigned t_watches = 0;
}  // namespace

void answer_cancel_request() {
    // A request seen by a thread that does not watch belongs to another
    // thread's computation.
    if (t_watches != 0) throw Cancelled{};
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
