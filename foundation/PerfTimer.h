#pragma once

#include <cstdint>
#include <ctime>

// Interval timer on the monotonic clock; the counter ticks in nanoseconds, so
// there is no frequency to ask for.
class PerfTimer {
public:
    // Stores the current counter value and returns it.
    int64_t Start()
    {
        stamp = Now();
        return stamp;
    }

    // Seconds since the stored counter value; stores now, so successive laps
    // measure successive intervals.
    double Lap()
    {
        int64_t now = Now();
        double seconds = double(now - stamp) / kTicksPerSecond;
        stamp = now;
        return seconds;
    }

private:
    static constexpr double kTicksPerSecond = 1e9;

    static int64_t Now()
    {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    int64_t stamp = 0;
};
