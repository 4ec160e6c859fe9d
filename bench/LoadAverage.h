#pragma once

#include <cstdlib>

// The machine's one-minute load average, or -1 when it cannot be read: the
// benchmarks report it beside their times, which other programs on the
// machine change.
inline double LoadAverage()
{
    double load[1] = {-1.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}
