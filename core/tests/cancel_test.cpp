#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "flint/stoppable.hpp"

using quenlith::CancelWatch;
using quenlith::Cancelled;
using quenlith::kLongWatch;
using quenlith::poll_cancel;
using quenlith::poll_cancel_after_wait;
using quenlith::request_cancel;
using quenlith::flint::kStoppableMinWork;
using quenlith::flint::run_stoppable;

TEST(Cancel, OnlyAWatchingThreadAnswersAndOnlyItsOwnRequest) {
    request_cancel();
    EXPECT_NO_THROW(poll_cancel());  // nobody watches
    {
        CancelWatch watch;
        EXPECT_NO_THROW(poll_cancel());  // the request came before the watch
        request_cancel();
        std::thread other([] { EXPECT_NO_THROW(poll_cancel()); });
        other.join();
        EXPECT_THROW(poll_cancel(), Cancelled);
        {
            CancelWatch nested;
            EXPECT_THROW(poll_cancel(), Cancelled);
        }
        EXPECT_THROW(poll_cancel(), Cancelled);
    }
    CancelWatch later;
    EXPECT_NO_THROW(poll_cancel());
}

// A signal's request for a check runs the check at the watching thread's
// next poll, once, never inside itself, and stops the computation only when
// the check says so; a thread that does not watch leaves the request for
// the one that does.
TEST(Cancel, ASignalCheckRunsAtTheWatchersPollAndStopsOnlyWhenAsked) {
    static int runs = 0;
    static bool stop = false;
    quenlith::set_signal_check([] {
        // A signal during the check waits for the next poll after it.
        if (++runs == 1) {
            quenlith::request_signal_check();
            poll_cancel();
        }
        return stop;
    });
    quenlith::request_signal_check();
    EXPECT_NO_THROW(poll_cancel());  // nobody watches
    EXPECT_EQ(runs, 0);
    {
        CancelWatch watch;
        std::thread other([] { EXPECT_NO_THROW(poll_cancel()); });
        other.join();
        EXPECT_EQ(runs, 0);
        EXPECT_NO_THROW(poll_cancel());
        EXPECT_EQ(runs, 1);
        stop = true;
        EXPECT_THROW(poll_cancel(), Cancelled);
        EXPECT_EQ(runs, 2);
        EXPECT_NO_THROW(poll_cancel());  // nothing came since
    }
    quenlith::set_signal_check(nullptr);
}

namespace {
std::atomic<int> g_long_watch_runs{0};
std::atomic<std::thread::id> g_long_watch_thread{};
void count_long_watch() noexcept {
    g_long_watch_thread.store(std::this_thread::get_id());
    ++g_long_watch_runs;
}

// What the hook waits for is the watch's length itself, so the test lets
// that much time pass.
void let_the_watch_run(std::chrono::steady_clock::time_point opened) {
    std::this_thread::sleep_until(opened + 2 * kLongWatch);
}

// Polls until the hook has run once more than `runs`, at most many times
// the polls it may take.
void poll_until_the_hook_runs(int runs) {
    for (int i = 0; i < 100 * static_cast<int>(quenlith::kPollsBetweenLooks) && g_long_watch_runs == runs; ++i)
        poll_cancel();
}
}  // namespace

// The hook of a long computation runs on the watching thread, once per
// outermost watch, however many more polls the watch makes and whatever
// watches nest in it; the polls of a thread that does not watch (a FLINT
// helper, another computation) neither run it nor count, and a watch that
// never polls never runs it.
TEST(Cancel, TheLongWatchHookRunsOncePerOutermostWatchOnTheWatchingThread) {
    quenlith::set_long_watch_hook(count_long_watch);
    g_long_watch_runs = 0;
    {
        CancelWatch watch;
        const auto opened = std::chrono::steady_clock::now();
        std::thread other([&] {
            let_the_watch_run(opened);
            for (int i = 0; i < 100'000; ++i) poll_cancel();
            poll_cancel_after_wait();
        });
        other.join();
        EXPECT_EQ(g_long_watch_runs, 0);
        poll_until_the_hook_runs(0);
        EXPECT_EQ(g_long_watch_runs, 1);
        EXPECT_EQ(g_long_watch_thread.load(), std::this_thread::get_id());
        {
            CancelWatch nested;
            let_the_watch_run(std::chrono::steady_clock::now());
            for (int i = 0; i < 100'000; ++i) poll_cancel();
            poll_cancel_after_wait();
        }
        for (int i = 0; i < 100'000; ++i) poll_cancel();
        EXPECT_EQ(g_long_watch_runs, 1);
    }
    {
        CancelWatch again;
        let_the_watch_run(std::chrono::steady_clock::now());
        poll_until_the_hook_runs(1);
        EXPECT_EQ(g_long_watch_runs, 2);
    }
    {
        CancelWatch quiet;
        let_the_watch_run(std::chrono::steady_clock::now());
    }
    EXPECT_EQ(g_long_watch_runs, 2);
    quenlith::set_long_watch_hook(nullptr);
}

// A loop that waits between its polls (a caller waiting on a helper) polls
// a hundred times a second: after quick polls have spaced the looks out,
// its first poll after a wait past the watch's length runs the hook, where
// the count alone would take many more waits.
TEST(Cancel, APollAfterAWaitLooksAtTheWatchsLengthAtOnce) {
    quenlith::set_long_watch_hook(count_long_watch);
    g_long_watch_runs = 0;
    bool looked = false;
    // Again when the thread was held up for the watch's length among the
    // quick polls.
    for (int attempt = 0; attempt < 100 && !looked; ++attempt) {
        CancelWatch watch;
        const auto opened = std::chrono::steady_clock::now();
        for (int i = 0; i < 10'000; ++i) poll_cancel();
        if (g_long_watch_runs != 0) {
            g_long_watch_runs = 0;
            continue;
        }
        let_the_watch_run(opened);
        poll_cancel_after_wait();
        EXPECT_EQ(g_long_watch_runs, 1);
        looked = true;
    }
    EXPECT_TRUE(looked);
    quenlith::set_long_watch_hook(nullptr);
}

TEST(Cancel, StoppableCallGivesItsValueOrItsException) {
    CancelWatch watch;
    const auto caller = std::this_thread::get_id();
    // Long enough for a helper thread, short ones stay on the caller's.
    EXPECT_NE(run_stoppable(kStoppableMinWork, [] { return std::this_thread::get_id(); }), caller);
    EXPECT_EQ(run_stoppable(1.0, [] { return std::this_thread::get_id(); }), caller);
    EXPECT_THROW(run_stoppable(kStoppableMinWork, []() -> int { quenlith::panic("from the helper"); }), quenlith::Panic);
}

TEST(Cancel, AStoppedCallFinishesOnItsHelperAndFreesItsValues) {
    // The job holds a value whose destruction is seen, and waits until let go.
    struct Seen {
        std::shared_ptr<std::promise<void>> freed;
        ~Seen() {
            if (freed) freed->set_value();
        }
    };
    auto go = std::make_shared<std::promise<void>>();
    auto freed = std::make_shared<std::promise<void>>();
    std::future<void> freed_seen = freed->get_future();
    auto seen = std::make_shared<Seen>();
    seen->freed = freed;
    auto job = [go_seen = go->get_future().share(), seen = std::move(seen)] {
        go_seen.wait();
        return 7;
    };
    freed.reset();
    {
        CancelWatch watch;
        request_cancel();
        EXPECT_THROW(run_stoppable(kStoppableMinWork, std::move(job)), Cancelled);
    }
    // The caller is gone; the helper still runs the call, then frees it.
    go->set_value();
    freed_seen.wait();
    // A helper is free again for the next call.
    CancelWatch watch;
    EXPECT_EQ(run_stoppable(kStoppableMinWork, [] { return 3; }), 3);
}
