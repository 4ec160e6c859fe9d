/*
 * Acquires the mutex by polling with try_lock before it blocks, so that a short wait can end
 * without sleeping.
 */
#include "foundation/CriticalSection.h"

#include <thread>

namespace GlimraUtils {

namespace {
constexpr int kTriesPerStage = 1500;
}

void CriticalSection::Enter()
{
    for (int i = 0; i < kTriesPerStage; ++i)
        if (mutex.try_lock())
            return;
    for (int i = 0; i < kTriesPerStage; ++i) {
        if (mutex.try_lock())
            return;
        // Gives the owner a chance to run and leave when it is waiting for this processor.
        std::this_thread::yield();
    }
    EnterBlocking();
}

void CriticalSection::EnterBlocking()
{
    for (int i = 0; i < spinCount; ++i)
        if (mutex.try_lock())
            return;
    mutex.lock();
}

}  // namespace GlimraUtils
