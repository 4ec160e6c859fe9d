#pragma once

#include <cstdint>
#include <string>

// The bytes an unprivileged writer may still put on the file system that
// holds folder; UINT64_MAX when the system does not say (no such folder).
uint64_t FreeDiskBytes(const std::string& folder);
