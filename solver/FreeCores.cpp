#include "solver/FreeCores.h"

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// The decay of the kernel's 1-minute load average.
constexpr double kLoadWindowSeconds = 60.0;
constexpr double kRefreshSeconds = 0.25;

double MonotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int AffinityProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

// Run time plus run-queue wait of one thread, in nanoseconds; false when
// the file cannot be read.
bool ThreadBusy(const char* tid, uint64_t& busy)
{
    const std::string path = std::string("/proc/self/task/") + tid + "/schedstat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return false;
    unsigned long long running = 0, waiting = 0;
    const bool read = std::fscanf(file, "%llu %llu", &running, &waiting) == 2;
    std::fclose(file);
    busy = running + waiting;
    return read;
}

}  // namespace

int FreeCoreTracker::Update(const Sample& sample)
{
    const int processors = std::max(1, sample.processors);
    if (started && sample.seconds > lastSeconds) {
        const double elapsed = sample.seconds - lastSeconds;
        uint64_t busy = 0;
        for (const auto& [tid, total] : sample.threadBusy) {
            const auto last = lastBusy.find(tid);
            // A thread new since the last sample began after it.
            busy += last == lastBusy.end() ? total : total - std::min(total, last->second);
        }
        const double running = std::min(double(processors) * 4.0, double(busy) * 1e-9 / elapsed);
        const double keep = std::exp(-elapsed / kLoadWindowSeconds);
        ownLoad = ownLoad * keep + running * (1.0 - keep);
    }
    if (!started || sample.seconds > lastSeconds) {
        started = true;
        lastSeconds = sample.seconds;
        lastBusy = sample.threadBusy;
    }
    const double others = std::max(0.0, sample.loadAverage - ownLoad);
    const int free = int(std::floor(double(processors) - others + 0.5));
    return std::clamp(free, 1, processors);
}

FreeCoreTracker::Sample SampleMachine()
{
    FreeCoreTracker::Sample sample;
    sample.seconds = MonotonicSeconds();
    sample.processors = AffinityProcessors();
    double load = 0.0;
    sample.loadAverage = getloadavg(&load, 1) == 1 ? load : 0.0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            uint64_t busy = 0;
            if (ThreadBusy(entry->d_name, busy))
                sample.threadBusy[std::atoll(entry->d_name)] = busy;
        }
        closedir(tasks);
    }
    return sample;
}

int SystemFreeCores()
{
    static std::mutex lock;
    static FreeCoreTracker tracker;
    static double lastSeconds = -1.0;
    static int lastCount = 1;
    const std::lock_guard<std::mutex> held(lock);
    const double now = MonotonicSeconds();
    if (lastSeconds < 0.0 || now - lastSeconds >= kRefreshSeconds) {
        lastCount = tracker.Update(SampleMachine());
        lastSeconds = now;
    }
    return lastCount;
}
