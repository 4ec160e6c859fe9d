/*
 * Holds time as an atomic millisecond count; Advance adds before it wakes the waiting threads, so
 * they already read the new time.
 */
#include "platform/win/gui/VirtualClock.h"

#include <atomic>

#include "platform/win/gui/MessageQueue.h"

namespace {
std::atomic<uint64_t> now{0};
}

namespace VirtualClock {

uint64_t NowMs() { return now.load(std::memory_order_acquire); }

void Advance(uint64_t ms)
{
    now.fetch_add(ms, std::memory_order_acq_rel);
    ThreadQueue::WakeAll();
}

void Reset() { now.store(0, std::memory_order_release); }

}  // namespace VirtualClock

DWORD GetTickCount() { return DWORD(VirtualClock::NowMs()); }
