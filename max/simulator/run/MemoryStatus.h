#pragma once

#include <cstdint>

// The foundation's memory figures as the host shows them: in bytes, cut to
// whole megabytes. Both 0 when the system does not say.
void GetMemoryStatus(uint64_t* total, uint64_t* available);
