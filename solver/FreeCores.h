#pragma once

#include <cstdint>
#include <map>

// The processors this process may run on that the rest of the machine
// leaves free: the affinity mask's count less the load of everyone else.
// Everyone else's load is the 1-minute load average less this process's own
// share of it, which the tracker follows the way the kernel follows the load:
// the time its threads were running or waiting for a processor, per second,
// averaged with the same 1-minute decay. A pipeline whose every thread stalls
// the ones behind it when it loses its core runs best on no more threads than
// this.
class FreeCoreTracker {
public:
    // What the machine says at one moment.
    struct Sample {
        double seconds = 0.0;       // a monotonic clock
        int processors = 1;         // the affinity mask's count
        double loadAverage = 0.0;   // the 1-minute figure
        // Per thread of this process, nanoseconds it has run or waited to
        // run since it began.
        std::map<int64_t, uint64_t> threadBusy;
    };

    // Takes the sample into the process's own share and returns the free
    // processors, at least 1 and at most the processors.
    int Update(const Sample& sample);
    // The process's share of the load average as last updated.
    double OwnLoad() const { return ownLoad; }

private:
    bool started = false;
    double lastSeconds = 0.0;
    double ownLoad = 0.0;
    std::map<int64_t, uint64_t> lastBusy;
};

// The machine's sample: sched_getaffinity, getloadavg and
// /proc/self/task/*/schedstat. Without the schedstat files no thread counts
// as busy, so the whole load counts as everyone else's.
FreeCoreTracker::Sample SampleMachine();

// The process-wide tracker on the machine's samples, refreshed at most every
// quarter of a second; safe from any thread.
int SystemFreeCores();
