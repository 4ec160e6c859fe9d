#include "foundation/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/Event.h"

using GlimraUtils::CriticalSection;
using GlimraUtils::Event;

namespace {

// Plain increments that only the lock keeps whole; the thread sanitizer
// reports any overlap.
void CountUnderLock(CriticalSection& lock, bool blocking, int& counter)
{
    for (int i = 0; i < 20000; ++i) {
        if (blocking)
            lock.EnterBlocking();
        else
            lock.Enter();
        ++counter;
        lock.Leave();
    }
}

TEST(CriticalSection, KeepsThreadsOutOfEachOther)
{
    for (bool noSpin : {false, true}) {
        CriticalSection lock;
        if (noSpin)
            lock.InitNoSpin();
        int counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back(CountUnderLock, std::ref(lock), t % 2 == 1, std::ref(counter));
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(counter, 4 * 20000) << "noSpin " << noSpin;
    }
}

// The lock counts the owner's entries: it is free again after as many
// Leaves as Enters.
TEST(CriticalSection, OwnerMayEnterAgain)
{
    CriticalSection lock;
    lock.Enter();
    lock.Enter();
    lock.Leave();
    lock.Leave();
    std::atomic<bool> otherGotIn{false};
    std::thread other([&] {
        lock.Enter();
        otherGotIn = true;
        lock.Leave();
    });
    other.join();
    EXPECT_TRUE(otherGotIn);
}

// The holder keeps the lock well past both spinning stages; Enter must then
// block until it is left, not give up or get in early.
TEST(CriticalSection, EnterWaitsOutALongHolder)
{
    CriticalSection lock;
    Event held(true);
    std::atomic<bool> released{false};
    std::thread holder([&] {
        lock.Enter();
        held.Set();
        Event never(true);
        never.WaitFor(50);
        released = true;
        lock.Leave();
    });
    held.Wait();
    lock.Enter();
    EXPECT_TRUE(released);
    lock.Leave();
    holder.join();
}

}  // namespace
