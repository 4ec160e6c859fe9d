#include "foundation/MemoryStatus.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

uint64_t RoundedMegabytes(uint64_t bytes) { return ((bytes >> 20) + 15) / 16 * 16; }

uint64_t PagesInBytes(int pagesName)
{
    long pages = sysconf(pagesName);
    long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

// The figure of one "Name:  value kB" line of a /proc file, in bytes; 0 when
// the line is missing.
uint64_t ProcKilobytes(const char* file, const char* name)
{
    FILE* f = std::fopen(file, "r");
    if (f == nullptr)
        return 0;
    char line[256];
    unsigned long long kilobytes = 0;
    size_t nameLength = std::strlen(name);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
            std::sscanf(line + nameLength + 1, "%llu", &kilobytes);
            break;
        }
    }
    std::fclose(f);
    return uint64_t(kilobytes) * 1024;
}

// MemAvailable counts the page cache the kernel can give back; older kernels
// lack it and leave only the free pages.
uint64_t AvailablePhysicalBytes()
{
    uint64_t available = ProcKilobytes("/proc/meminfo", "MemAvailable");
    return available != 0 ? available : PagesInBytes(_SC_AVPHYS_PAGES);
}

// Unlimited unless an address-space limit is set for the process.
uint64_t AvailableVirtualBytes()
{
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<uint64_t>::max();
    uint64_t used = ProcKilobytes("/proc/self/status", "VmSize");
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

uint64_t GetTotalPhysicalMemory() { return PagesInBytes(_SC_PHYS_PAGES); }

uint64_t GetAvailableMemory() { return std::min(AvailablePhysicalBytes(), AvailableVirtualBytes()); }

uint64_t GetTotalPhysicalMemoryMB() { return RoundedMegabytes(GetTotalPhysicalMemory()); }

uint64_t GetAvailableMemoryMB() { return RoundedMegabytes(GetAvailableMemory()); }
