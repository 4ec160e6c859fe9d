#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

// The machine's NUMA nodes as processor masks, indexed by node number (a
// node number without a node has mask 0). Processors from 64 on fall
// outside a 64-bit mask and are left out.
using NumaNodeMasks = std::vector<uint64_t>;

// The nodes under root (nodeN/cpulist); nullopt when root does not exist,
// that is, the system offers no NUMA information.
std::optional<NumaNodeMasks> ReadNumaNodes(const std::filesystem::path& root);

// The nodes the Simulation rollout lists: the system's, from
// /sys/devices/system/node, unless a source was set.
std::optional<NumaNodeMasks> NumaNodes();
// Sets where NumaNodes reads from; an empty function restores the system's.
void SetNumaSource(std::function<std::optional<NumaNodeMasks>()> source);

// The number of set bits.
int PopCount64(uint64_t value);
