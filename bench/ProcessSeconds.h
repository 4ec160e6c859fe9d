#pragma once

#include <ctime>

// The processor seconds every thread of this process has used so far: over
// a span, beside its wall time, they show the work itself apart from the
// cores other programs took meanwhile.
inline double ProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}
