#include "flint/stoppable.hpp"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "base/out_of_memory.hpp"
#include "flint/allocator.hpp"
#include "flint/compat.hpp"

namespace quenlith::flint::detail {

namespace {

struct Handoff {
    std::shared_ptr<HelperTask> task;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The caller unwound before the call ended (under m).
    bool abandoned = false;
    // The call ran out of memory: the caller takes over the mark (under m).
    bool out_of_memory = false;
};

// Helpers wait for work a while and then end, so none stays once the long
// calls are over. Never destroyed: a helper may still be finishing an
// abandoned call while the process exits.
struct Helpers {
    std::mutex m;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Handoff>> queue;
    std::size_t idle = 0;
    // Calls whose callers were stopped and that still run: FLINT cannot be
    // stopped inside a call, so each holds a core and its memory until it
    // ends. A new call waits until there is none, so that repeated stops
    // and retries never pile them up (under m).
    std::size_t abandoned = 0;
    std::condition_variable drained;
};
constexpr auto kHelperIdle = std::chrono::seconds(5);
// How often a waiting caller looks for a request to stop.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

Helpers* g_helpers = nullptr;
std::once_flag g_helpers_made;

// A forked child has none of the parent's helpers.
void after_fork_in_child() { g_helpers = new Helpers; }

Helpers& helpers() {
    std::call_once(g_helpers_made, [] {
        g_helpers = new Helpers;
        pthread_atfork(nullptr, nullptr, after_fork_in_child);
    });
    return *g_helpers;
}

// A helper that stays (`stays`) counts itself idle before its caller can
// learn that the call ended: a caller that goes on to its next call at once,
// or one woken because an abandoned call ended, would otherwise find no idle
// helper and start another beside it, and helpers would pile up.
void run_job(Helpers* h, const std::shared_ptr<Handoff>& job, bool stays) {
    // The helper's own reserve, in its arena, as a caller's thread has; the
    // call runs without it when it cannot be had.
    static_cast<void>(take_memory_reserve());
    job->task->run();
    // An abandoned call's values are freed here.
    job->task.reset();
    const bool marked = take_out_of_memory_mark();
    if (stays) {
        std::lock_guard<std::mutex> lock(h->m);
        ++h->idle;
    }
    bool abandoned;
    {
        std::lock_guard<std::mutex> done(job->m);
        job->done = true;
        abandoned = job->abandoned;
        job->out_of_memory = marked && !abandoned;
    }
    job->cv.notify_one();
    if (abandoned && marked) drop_out_of_memory_mark();
    if (abandoned) {
        {
            std::lock_guard<std::mutex> lock(h->m);
            --h->abandoned;
        }
        h->drained.notify_all();
    }
}

void helper_main(Helpers* h, std::shared_ptr<Handoff> job) {
    take_thread_locals();
    for (;;) {
        run_job(h, job, true);
        job.reset();
        std::unique_lock<std::mutex> lock(h->m);
        const bool woken = h->wake.wait_for(lock, kHelperIdle, [&] { return !h->queue.empty(); });
        --h->idle;
        if (!woken) break;
        job = std::move(h->queue.front());
        h->queue.pop_front();
    }
    // FLINT keeps caches per thread.
    flint_cleanup();
}

// A thread of one call: whatever the call changed of its thread ends with it.
void own_thread_main(Helpers* h, std::shared_ptr<Handoff> job) {
    take_thread_locals();
    run_job(h, job, false);
    job.reset();
    flint_cleanup();
}

// Until no abandoned call runs, answering requests meanwhile.
void wait_for_drain(Helpers& h, std::unique_lock<std::mutex>& lock) {
    while (!h.drained.wait_for(lock, kPollInterval, [&] { return h.abandoned == 0; })) {
        lock.unlock();
        poll_cancel_after_wait();
        lock.lock();
    }
}

// Until the job is done, answering requests meanwhile; a request leaves
// the job to finish alone, counted as abandoned.
void await_job(Helpers& h, const std::shared_ptr<Handoff>& job) {
    std::unique_lock<std::mutex> lock(job->m);
    while (!job->cv.wait_for(lock, kPollInterval, [&] { return job->done; })) {
        lock.unlock();
        try {
            poll_cancel_after_wait();
        } catch (...) {
            // Counted before the caller unwinds, so that the next call
            // waits for this one; not counted when it has ended meanwhile.
            std::lock_guard<std::mutex> mine(job->m);
            if (!job->done) {
                job->abandoned = true;
                std::lock_guard<std::mutex> all(h.m);
                ++h.abandoned;
            } else if (job->out_of_memory) {
                adopt_out_of_memory_mark();
            }
            throw;
        }
        lock.lock();
    }
    const bool out_of_memory = job->out_of_memory;
    lock.unlock();
    if (out_of_memory) {
        // The call ends as one that ran out of memory here would.
        adopt_out_of_memory_mark();
        poll_cancel();
    }
}

std::shared_ptr<Handoff> handoff(std::shared_ptr<HelperTask> task) {
    auto job = std::make_shared<Handoff>();
    job->task = std::move(task);
    return job;
}

}  // namespace

bool run_on_helper(std::shared_ptr<HelperTask> task, double work) {
    Helpers& h = helpers();
    auto job = handoff(std::move(task));
    {
        std::unique_lock<std::mutex> lock(h.m);
        if (h.abandoned > 0 && work < kDrainWaitMinWork) return false;
        wait_for_drain(h, lock);
        // Every call has a helper of its own: an idle one or a new one.
        if (h.idle > h.queue.size()) {
            h.queue.push_back(job);
            h.wake.notify_one();
        } else {
            // Without a helper a short call runs here; a long one could
            // not be stopped, and memory is short anyway.
            if (!room_for_a_thread()) {
                if (work < kDrainWaitMinWork) return false;
                throw std::bad_alloc();
            }
            try {
                std::thread(helper_main, &h, job).detach();
            } catch (const std::system_error&) {
                if (work < kDrainWaitMinWork) return false;
                throw std::bad_alloc();
            }
        }
    }
    await_job(h, job);
    return true;
}

void run_on_own_thread(std::shared_ptr<HelperTask> task, double work) {
    Helpers& h = helpers();
    auto job = handoff(std::move(task));
    {
        std::unique_lock<std::mutex> lock(h.m);
        if (work >= kDrainWaitMinWork) wait_for_drain(h, lock);
        if (!room_for_a_thread()) throw std::bad_alloc();
        try {
            std::thread(own_thread_main, &h, job).detach();
        } catch (const std::system_error&) {
            throw std::bad_alloc();
        }
    }
    await_job(h, job);
}

}  // namespace quenlith::flint::detail
