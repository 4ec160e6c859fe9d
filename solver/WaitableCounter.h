#pragma once

#include <atomic>
#include <cstdint>

#include "solver/CpuRelax.h"

// A counter that threads wait on until its value satisfies them, for the
// simulation host's barrier and events. A wait spins about a hundred pauses
// (a barrier on an idle machine usually opens within that), then sleeps on
// the value (std::atomic wait, a futex) until it changes, so on a busy
// machine the waiters give their processors to the threads they wait for.
// A change that nobody sleeps through costs one atomic operation; a waiter
// compares the value it saw with the current one as it goes to sleep, so no
// change is lost between its last look and its sleep.
class WaitableCounter {
public:
    explicit WaitableCounter(uint32_t initial) : value(initial) {}
    WaitableCounter(const WaitableCounter&) = delete;
    WaitableCounter& operator=(const WaitableCounter&) = delete;

    uint32_t Load() const { return value.load(std::memory_order_acquire); }

    // Adds one and wakes the sleepers; everything written before is visible
    // to a waiter that sees the new value.
    void Increment()
    {
        value.fetch_add(1, std::memory_order_seq_cst);
        WakeSleepers();
    }

    // Moves the value from seen to seen + 1, waking the sleepers, unless it
    // has changed since; then seen becomes the current value and the result
    // is false.
    bool Advance(uint32_t& seen)
    {
        if (!value.compare_exchange_weak(seen, seen + 1, std::memory_order_seq_cst, std::memory_order_relaxed))
            return false;
        WakeSleepers();
        return true;
    }

    // Returns once done(value) holds. A waiter whose done also depends on
    // something else must have that changed along with an Increment.
    template <typename Done>
    void WaitUntil(Done done) const
    {
        uint32_t seen = value.load(std::memory_order_acquire);
        for (int spin = 0; spin < kSpins && !done(seen); ++spin) {
            CpuRelax();
            seen = value.load(std::memory_order_acquire);
        }
        while (!done(seen)) {
            value.wait(seen, std::memory_order_acquire);
            seen = value.load(std::memory_order_acquire);
        }
    }

private:
    static constexpr int kSpins = 100;

    void WakeSleepers() { value.notify_all(); }

    std::atomic<uint32_t> value;
};
