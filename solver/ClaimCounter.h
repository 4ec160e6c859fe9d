#pragma once

#include <atomic>
#include <cstdint>

// The next unclaimed item of a loop that all simulation threads share. Each
// thread takes the next item whenever it is free, so a thread on a busy or
// slower core takes fewer and the others do not wait for its fixed share.
// Items must not depend on which thread runs them. One thread resets the
// counter while no thread claims, before a barrier that all pass before
// their first claim.
struct alignas(64) ClaimCounter {
    void Reset() { next.store(0, std::memory_order_relaxed); }
    int32_t Claim() { return next.fetch_add(1, std::memory_order_relaxed); }
    // The first and the following item of a simulation thread; a lone caller
    // (thread -1) takes every item in turn.
    int32_t First(int thread) { return thread < 0 ? 0 : Claim(); }
    int32_t After(int thread, int32_t item) { return thread < 0 ? item + 1 : Claim(); }

    std::atomic<int32_t> next{0};
};
