#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// One turn of a spin-wait: tells the processor that this thread only waits,
// so that it saves power and leaves the core to its sibling thread.
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}
