#pragma once

#include <cstdint>

// Memory figures in megabytes, rounded up to a multiple of 16 MB.

// Total physical memory.
uint64_t GetTotalPhysicalMemoryMB();

// The smaller of the physical memory available to new allocations and the
// address space this process may still reserve.
uint64_t GetAvailableMemoryMB();
