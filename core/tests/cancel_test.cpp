#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "flint/stoppable.hpp"

using quenlith::CancelWatch;
using quenlith::Cancelled;
using quenlith::poll_cancel;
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
