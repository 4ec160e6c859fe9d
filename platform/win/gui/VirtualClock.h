#pragma once

#include <cstdint>

#include "platform/win/gui/WinTypes.h"

// The one clock behind GetTickCount, timers and message times. It stands still
// until a test advances it, so throttles and repeat timers run the same on a
// loaded machine as on an idle one.
namespace VirtualClock {

uint64_t NowMs();
// Moves the clock forward and wakes every thread waiting for messages, so
// timers that fell due are delivered.
void Advance(uint64_t ms);
// Back to 0 for a new test; pending timers keep their due times.
void Reset();

}  // namespace VirtualClock

DWORD GetTickCount();
