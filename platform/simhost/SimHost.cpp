#include "platform/simhost/SimHost.h"

#include <cstdio>

#include "foundation/Log.h"
#include "foundation/MemoryStatus.h"

std::string SetLogPath(const char* path, bool reset)
{
    std::string stored = path != nullptr ? path : "";
    // Emptied before it becomes the log: no line logged to the new path is lost.
    if (reset && !stored.empty()) {
        if (FILE* f = std::fopen(stored.c_str(), "w"))
            std::fclose(f);
    }
    SetLogFilePath(stored);
    return stored;
}

uint64_t GetMemoryStatus(void*, uint64_t* total, uint64_t* available)
{
    uint64_t availableBytes = GetAvailableMemoryMB() << 20;
    if (total != nullptr)
        *total = GetTotalPhysicalMemoryMB() << 20;
    if (available != nullptr)
        *available = availableBytes;
    return availableBytes;
}
