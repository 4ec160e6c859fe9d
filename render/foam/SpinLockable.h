#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace foam {

// The owner of the foam's spin locks: the object that derives from the
// shader supplies the acquire, and every holder releases with
// ReleaseSpinLock, whose release order keeps the guarded writes before it.
class SpinLockable {
public:
    virtual ~SpinLockable() = default;
    // Returns once the word went from 0 to 1 on this thread's behalf.
    virtual void SpinLock(std::atomic<uint32_t>* word) = 0;
    static void ReleaseSpinLock(std::atomic<uint32_t>* word) { word->store(0, std::memory_order_release); }
    // The acquire of a holder that yields its core while it waits.
    static void YieldingSpinLock(std::atomic<uint32_t>* word)
    {
        uint32_t expected = 0;
        while (!word->compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            expected = 0;
            std::this_thread::yield();
        }
    }
};

}  // namespace foam
