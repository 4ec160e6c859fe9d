#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "solver/CpuRelax.h"

// A counter that threads wait on until its value satisfies them, for the
// simulation host's barrier and events. A wait spins for some microseconds
// (a barrier usually opens within that), then sleeps; it never yields, since
// on a busy machine a yield can hand the processor away for a whole time
// slice. A change that nobody sleeps through costs one atomic operation.
//
// Sleepers register before they look at the value, and a change looks for
// sleepers after it was made (both sequentially consistent), so either the
// sleeper sees the change or the change sees the sleeper: no wake-up is lost.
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
