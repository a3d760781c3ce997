#pragma once

// One FLINT call that can run for seconds (an elimination, a resultant, a
// factorisation) cannot poll for Ctrl-C itself. While the calling thread
// watches for requests (base/cancel.hpp), such a call runs on a helper
// thread and the caller polls; on a request the caller unwinds at once and
// the helper finishes the call on its own, then frees it. So a job owns
// everything it reads and writes (captured by value, moved in), gives its
// result by value, and touches neither the expression pool nor the
// caller's thread-local state. At most one such abandoned call runs at a
// time: a later call waits until it has ended, answering requests while it
// waits.

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <tuple>

#include "base/cancel.hpp"

namespace quenlith::flint {

// Below about this many word operations (a fraction of a millisecond) a
// call runs on the caller's thread: handing it over would cost more than
// it could save.
inline constexpr double kStoppableMinWork = double(1 << 18);
// While an abandoned call still runs, a call below about this many word
// operations runs on the caller's thread at once, where a longer one waits
// for the abandoned one to end. Run there, it cannot be stopped: this is a
// few hundredths of a second, so that an estimate several times short, on
// a machine several times busier, still keeps it within a tenth.
inline constexpr double kDrainWaitMinWork = double(1 << 24);

namespace detail {
struct HelperTask {
    virtual ~HelperTask() = default;
    virtual void run() noexcept = 0;
};
// Runs task->run() on a helper thread and returns once it is done, polling
// for requests meanwhile (so it may throw Cancelled, and the helper then
// finishes alone). While an abandoned call still runs, a task of `work`
// below kDrainWaitMinWork is not run, and a longer one first waits for that
// call to end (a request then stops it with nothing run). False, with
// nothing run, when the task is left to the caller: it is short and no
// helper thread can be had, or an abandoned call runs. A long task without
// a helper throws std::bad_alloc: threads are had for memory, and the task
// could not be stopped on the caller's. A task that ran out of memory on
// its helper ends its caller's call as if it had there.
bool run_on_helper(std::shared_ptr<HelperTask> task, double work);
// The same on a thread started for the task alone, which ends with it. A
// short task starts at once even while an abandoned call runs, its thread
// being its own; none is ever left to the caller, so without a thread it
// throws std::bad_alloc.
void run_on_own_thread(std::shared_ptr<HelperTask> task, double work);

template <class Job>
struct JobTask final : HelperTask {
    using Result = std::invoke_result_t<Job&>;
    explicit JobTask(Job j) : job(std::move(j)) {}
    void run() noexcept override {
        try {
            result.emplace(job());
        } catch (...) {
            error = std::current_exception();
        }
    }
    Result take() {
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
    Job job;
    std::optional<Result> result;
    std::exception_ptr error;
};
}  // namespace detail

// job() for a call estimated at `work` word operations.
template <class Job>
std::invoke_result_t<Job&> run_stoppable(double work, Job job) {
    if (work < kStoppableMinWork || !cancel_watched()) return job();
    auto task = std::make_shared<detail::JobTask<Job>>(std::move(job));
    if (!detail::run_on_helper(task, work)) return task->job();
    return task->take();
}

// job() on a thread started for it alone, which ends with it, however short
// the call: for one that changes what belongs to its thread (a working
// directory of its own). Stopped as run_stoppable's calls are.
template <class Job>
std::invoke_result_t<Job&> run_alone(double work, Job job) {
    auto task = std::make_shared<detail::JobTask<Job>>(std::move(job));
    detail::run_on_own_thread(task, work);
    return task->take();
}

// job(args...) for a call estimated at `work` word operations; args are
// copied (by their clone()) only when the call is handed to a helper, whose
// operands must outlive an abandoned caller. A small call reads them in place.
template <class Job, class... Args>
auto run_stoppable_on(double work, Job job, const Args&... args) -> std::invoke_result_t<Job&, const Args&...> {
    if (work < kStoppableMinWork || !cancel_watched()) return job(args...);
    return run_stoppable(work, [job, copies = std::make_tuple(args.clone()...)] { return std::apply(job, copies); });
}

}  // namespace quenlith::flint
