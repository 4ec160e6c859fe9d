#pragma once

#include <sched.h>

#include <atomic>
#include <cstdint>

// The processors that the threads of a pipeline have taken, one thread to
// each (solver/OwnCpu.h).
class CpuClaims {
public:
    // By one thread while none claims, before a barrier that all claimers
    // pass first.
    void Reset()
    {
        for (std::atomic<uint64_t>& word : words)
            word.store(0, std::memory_order_relaxed);
    }

    // Takes cpu; false when another thread holds it or it is out of range.
    bool Claim(int cpu)
    {
        if (cpu < 0 || cpu >= CPU_SETSIZE)
            return false;
        const uint64_t bit = uint64_t(1) << (cpu % kBitsPerWord);
        return (words[cpu / kBitsPerWord].fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
    }

private:
    static constexpr int kBitsPerWord = 64;
    std::atomic<uint64_t> words[CPU_SETSIZE / kBitsPerWord] = {};
};
