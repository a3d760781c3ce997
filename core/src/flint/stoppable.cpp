#include "flint/stoppable.hpp"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "flint/compat.hpp"

namespace quenlith::flint::detail {

namespace {

struct Handoff {
    std::shared_ptr<HelperTask> task;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

// Helpers wait for work a while and then end, so none stays once the long
// calls are over. Never destroyed: a helper may still be finishing an
// abandoned call while the process exits.
struct Helpers {
    std::mutex m;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Handoff>> queue;
    std::size_t idle = 0;
};
constexpr auto kHelperIdle = std::chrono::seconds(5);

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

void run_job(const std::shared_ptr<Handoff>& job) {
    job->task->run();
    // An abandoned call's values are freed here.
    job->task.reset();
    {
        std::lock_guard<std::mutex> done(job->m);
        job->done = true;
    }
    job->cv.notify_one();
}

void helper_main(Helpers* h, std::shared_ptr<Handoff> first) {
    run_job(first);
    first.reset();
    std::unique_lock<std::mutex> lock(h->m);
    for (;;) {
        if (h->queue.empty()) {
            ++h->idle;
            const bool woken = h->wake.wait_for(lock, kHelperIdle, [&] { return !h->queue.empty(); });
            --h->idle;
            if (!woken) break;
        }
        std::shared_ptr<Handoff> job = std::move(h->queue.front());
        h->queue.pop_front();
        lock.unlock();
        run_job(job);
        lock.lock();
    }
    lock.unlock();
    // FLINT keeps caches per thread.
    flint_cleanup();
}

}  // namespace

bool run_on_helper(std::shared_ptr<HelperTask> task) {
    Helpers& h = helpers();
    auto job = std::make_shared<Handoff>();
    job->task = std::move(task);
    {
        std::lock_guard<std::mutex> lock(h.m);
        // Every call has a helper of its own, so none waits behind an
        // abandoned one.
        if (h.idle > h.queue.size()) {
            h.queue.push_back(job);
            h.wake.notify_one();
        } else {
            try {
                std::thread(helper_main, &h, job).detach();
            } catch (const std::system_error&) {
                return false;
            }
        }
    }
    std::unique_lock<std::mutex> lock(job->m);
    while (!job->cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return job->done; })) {
        lock.unlock();
        poll_cancel();
        lock.lock();
    }
    return true;
}

}  // namespace quenlith::flint::detail
