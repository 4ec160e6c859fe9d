#pragma once

#include <cstdint>

// Total physical memory, in bytes; 0 when the system does not say.
uint64_t GetTotalPhysicalMemory();

// The smaller of the physical memory available to new allocations (the
// kernel's estimate, which counts the page cache it can give back) and the
// address space this process may still reserve, in bytes.
uint64_t GetAvailableMemory();

// The same figures in megabytes, rounded up to a multiple of 16 MB.
uint64_t GetTotalPhysicalMemoryMB();
uint64_t GetAvailableMemoryMB();
