/*
 * Reports physical and available memory rounded down to whole megabytes.
 */
#include "max/simulator/run/MemoryStatus.h"

#include "foundation/MemoryStatus.h"

namespace {

// Clears the low 20 bits: 3500000 becomes 3145728.
uint64_t WholeMegabytes(uint64_t bytes) { return bytes >> 20 << 20; }

}  // namespace

void GetMemoryStatus(uint64_t* total, uint64_t* available)
{
    *total = WholeMegabytes(GetTotalPhysicalMemory());
    *available = WholeMegabytes(GetAvailableMemory());
}
