#pragma once

#include <mutex>

namespace GlimraUtils {

// A recursive lock (the owning thread may enter it again) with a two-stage
// spinning acquire, for locks held only for a few instructions, such as a
// worker's command queue.
class CriticalSection {
public:
    // Spins up to 2000 attempts in EnterBlocking before it sleeps.
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Drops the spin of EnterBlocking, for locks kept in arrays that are
    // rarely contended. Call before the lock is shared.
    void InitNoSpin() { spinCount = 0; }

    // 1500 tries in a row, then 1500 tries that yield the processor in
    // between, then the blocking enter.
    void Enter();
    // The plain enter: spins the lock's spin count, then sleeps until free.
    void EnterBlocking();
    void Leave() { mutex.unlock(); }

private:
    static constexpr int kDefaultSpinCount = 2000;

    std::recursive_mutex mutex;
    int spinCount = kDefaultSpinCount;
};

}  // namespace GlimraUtils
