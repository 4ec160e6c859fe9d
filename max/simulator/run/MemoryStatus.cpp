#include "max/simulator/run/MemoryStatus.h"

#include <sys/sysinfo.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// A "Name: N kB" line of /proc/meminfo, in kilobytes; false when absent.
bool MemInfoKilobytes(const std::string& text, const char* name, uint64_t* kilobytes)
{
    std::istringstream lines(text);
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::istringstream value(line.substr(key.size()));
        return static_cast<bool>(value >> *kilobytes);
    }
    return false;
}

}  // namespace

void GetMemoryStatus(uint64_t* total, uint64_t* available)
{
    uint64_t totalKb = 0, availableKb = 0;
    std::ifstream file("/proc/meminfo");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The kernel's own estimate of what can be had counts the reclaimable
    // page cache; free memory alone would make a busy machine look full.
    if (!MemInfoKilobytes(text, "MemTotal", &totalKb) || !MemInfoKilobytes(text, "MemAvailable", &availableKb)) {
        struct sysinfo info {};
        if (sysinfo(&info) == 0) {
            totalKb = uint64_t(info.totalram) * info.mem_unit / 1024;
            availableKb = uint64_t(info.freeram + info.bufferram) * info.mem_unit / 1024;
        }
    }
    *total = (totalKb / 1024) << 20;
    *available = (availableKb / 1024) << 20;
}
