/*
 * Checks the two kinds of Event and the CountedEvent that is set when its count reaches zero.
 * WaitFor(0) serves as a poll: it tells whether the event is set, and on an auto-reset event a
 * successful poll also clears it. The threaded tests join their threads before reading the shared
 * counters.
 */
#include "foundation/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using GlimraUtils::CountedEvent;
using GlimraUtils::Event;

namespace {

// Bounds the waits that should succeed, so a lost Set fails the test instead of hanging it.
constexpr int kPatienceMs = 10000;

TEST(Event, AutoResetIsConsumedByOneWait)
{
    Event event(false);
    EXPECT_FALSE(event.WaitFor(0));
    event.Set();
    event.Set();  // a second Set of a set event adds nothing
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_FALSE(event.WaitFor(0));
}

TEST(Event, ManualResetStaysSetUntilReset)
{
    Event event(true);
    event.Set();
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_TRUE(event.WaitFor(0));
    event.Reset();
    EXPECT_FALSE(event.WaitFor(0));
}

TEST(Event, ManualResetReleasesEveryWaiter)
{
    Event event(true);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            event.Wait();
            ++released;
        });
    // Some waiters may not have reached Wait yet; the event stays set, so late ones pass too.
    event.Set();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released, 4);
}

// Each waiter of an auto-reset event takes one Set; a Set given before the
// wait is kept for it.
TEST(Event, AutoResetHandsOneSetToEachWaiter)
{
    Event event(false);
    std::atomic<int> released{0};
    std::thread first([&] {
        if (event.WaitFor(kPatienceMs))
            ++released;
    });
    event.Set();
    // The first Set must be consumed before the second is given: two Sets on an event still set
    // would count as one, and the second waiter would time out.
    first.join();
    event.Set();
    std::thread second([&] {
        if (event.WaitFor(kPatienceMs))
            ++released;
    });
    second.join();
    EXPECT_EQ(released, 2);
    EXPECT_FALSE(event.WaitFor(0));
}

TEST(CountedEvent, HasNoEventUntilArmed)
{
    CountedEvent counted;
    EXPECT_EQ(counted.Count(), 0);
    EXPECT_FALSE(counted.HasEvent());
}

TEST(CountedEvent, LastCountDownSetsTheEvent)
{
    CountedEvent counted;
    counted.Arm(3);
    EXPECT_TRUE(counted.HasEvent());
    EXPECT_FALSE(counted.WaitFor(0));
    // The count goes 3, 2, 1, 0, and only the step to 0 returns true.
    EXPECT_FALSE(counted.CountDown());
    EXPECT_FALSE(counted.CountDown());
    EXPECT_FALSE(counted.WaitFor(0));
    EXPECT_TRUE(counted.CountDown());
    EXPECT_EQ(counted.Count(), 0);
    EXPECT_TRUE(counted.WaitFor(0));
    EXPECT_TRUE(counted.WaitFor(0));  // manual reset: stays set

    counted.Arm(1);  // a new round starts clear
    EXPECT_FALSE(counted.WaitFor(0));
    counted.Arm(0);  // nothing to wait for
    EXPECT_TRUE(counted.WaitFor(0));
}

TEST(CountedEvent, ExactlyOneOfManyThreadsIsLast)
{
    constexpr int kThreads = 8;
    CountedEvent counted;
    counted.Arm(kThreads);
    std::atomic<int> lastOnes{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            if (counted.CountDown())
                ++lastOnes;
        });
    EXPECT_TRUE(counted.WaitFor(kPatienceMs));
    for (auto& thread : threads)
        thread.join();
    // The event can be set before the last thread has raised lastOnes, so this is read only after
    // the joins.
    EXPECT_EQ(lastOnes, 1);
    EXPECT_EQ(counted.Count(), 0);
}

}  // namespace
