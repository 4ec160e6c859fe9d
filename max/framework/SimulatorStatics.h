#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/maxsdk/sdk/MaxTypes.h"
#include "platform/win/gui/WinTypes.h"

// Process-wide objects of the simulator, made at load in this order and
// destroyed at unload in the reverse one.

// The system's NUMA queries, in the shape the command panel calls them.
using NumaHighestNodeNumberFn = BOOL (*)(ULONG* highest);
using NumaNodeProcessorMaskFn = BOOL (*)(uint8_t node, uint64_t* mask);
struct NumaEntryPoints {
    NumaHighestNodeNumberFn highestNodeNumber = nullptr;
    NumaNodeProcessorMaskFn nodeProcessorMask = nullptr;
};

// The entry points over a system's node folder (node0, node1, ... with
// their cpulist); both null when the folder is missing. Resolving again
// replaces the folder the entry points read.
NumaEntryPoints ResolveNumaEntryPoints(const std::string& nodeFolder);
// Resolved at load from /sys/devices/system/node.
const NumaEntryPoints& LoadedNumaEntryPoints();

// Held whenever a cache frame is copied into a solver.
std::mutex& SimulationDriverLock();

// What the particle-export dialog offers: channel ids and particle groups.
Tab<int32_t>& ParticleExportChannels();
Tab<std::wstring>& ParticleExportGroups();
