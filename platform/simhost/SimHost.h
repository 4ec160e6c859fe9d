#pragma once

#include <cstdint>
#include <string>

// The simulator object's side of the log file and the memory figures.

// Makes path (multibyte, null for none) the log file of LogPrintf; with reset
// set the file is created or emptied first, so a new session starts a new
// log. Returns the stored path.
std::string SetLogPath(const char* path, bool reset);

// Stores the total physical memory and the memory available to this process,
// in bytes, where the pointers are not null, and returns the available
// figure. The first argument is ignored.
uint64_t GetMemoryStatus(void*, uint64_t* total, uint64_t* available);
