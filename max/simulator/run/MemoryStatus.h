#pragma once

#include <cstdint>

// The machine's physical memory in bytes, whole megabytes of it: all of it,
// and what the system can hand out now without swapping. Both 0 when the
// system does not say.
void GetMemoryStatus(uint64_t* total, uint64_t* available);
