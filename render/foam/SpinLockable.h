#pragma once

#include <atomic>
#include <cstdint>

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
};

}  // namespace foam
