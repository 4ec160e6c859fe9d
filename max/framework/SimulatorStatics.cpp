/*
 * Holds the simulator's process-wide objects and answers NUMA queries by reading a folder of node
 * entries. Resolving checks the folder, stores its path and hands out two functions; each call of
 * these copies the path under a lock and then reads the folder afresh. The driver lock and the
 * particle-export tables are given out by reference, with no locking here.
 */
#include "max/framework/SimulatorStatics.h"

#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace {

std::mutex folderMutex;
std::string numaFolder;

std::string NumaFolder()
{
    std::lock_guard lock(folderMutex);
    return numaFolder;
}

bool ParseCount(std::string_view text, unsigned& value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// A cpulist such as "0-3,8-11" as a mask of the processors below 64.
bool ParseCpuList(std::string text, uint64_t& mask)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    // Blank text leaves no ranges to read and succeeds with a mask of 0.
    mask = 0;
    std::stringstream ranges(text);
    for (std::string range; std::getline(ranges, range, ',');) {
        size_t dash = range.find('-');
        unsigned first = 0, last = 0;
        if (!ParseCount(std::string_view(range).substr(0, dash), first))
            return false;
        last = first;
        if (dash != std::string::npos && !ParseCount(std::string_view(range).substr(dash + 1), last))
            return false;
        if (last < first)
            return false;
        // Stopping at 64 keeps the shift defined and ends the loop even for a huge last.
        // "0-3,8-11" sets 0x0F and 0xF00, together 0xF0F.
        for (unsigned cpu = first; cpu <= last && cpu < 64; ++cpu)
            mask |= uint64_t(1) << cpu;
    }
    return true;
}

BOOL HighestNodeNumber(ULONG* highest)
{
    std::error_code error;
    bool found = false;
    ULONG top = 0;
    for (const auto& entry : std::filesystem::directory_iterator(NumaFolder(), error)) {
        std::string name = entry.path().filename().string();
        unsigned number = 0;
        if (name.starts_with("node") && ParseCount(std::string_view(name).substr(4), number)) {
            // Keeps the highest number, not a count: node0 and node2 give 2.
            top = found ? std::max<ULONG>(top, number) : number;
            found = true;
        }
    }
    if (!found || error)
        return 0;
    *highest = top;
    return 1;
}

BOOL NodeProcessorMask(uint8_t node, uint64_t* mask)
{
    std::ifstream in(NumaFolder() + "/node" + std::to_string(node) + "/cpulist");
    std::stringstream text;
    text << in.rdbuf();
    uint64_t parsed = 0;
    if (!in || !ParseCpuList(text.str(), parsed))
        return 0;
    *mask = parsed;
    return 1;
}

// Must stay below folderMutex and numaFolder: its initializer calls the resolver, which locks the
// one and assigns the other, and objects of one file are initialized in the order of their
// definitions.
const NumaEntryPoints loadedNuma = ResolveNumaEntryPoints("/sys/devices/system/node");
std::mutex driverLock;
Tab<int32_t> exportChannels;
Tab<std::wstring> exportGroups;

}  // namespace

NumaEntryPoints ResolveNumaEntryPoints(const std::string& nodeFolder)
{
    struct stat status{};
    // A missing folder leaves the stored path alone, so entry points resolved earlier go on
    // reading theirs.
    if (stat(nodeFolder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return {};
    std::lock_guard lock(folderMutex);
    numaFolder = nodeFolder;
    return {HighestNodeNumber, NodeProcessorMask};
}

const NumaEntryPoints& LoadedNumaEntryPoints() { return loadedNuma; }

std::mutex& SimulationDriverLock() { return driverLock; }

Tab<int32_t>& ParticleExportChannels() { return exportChannels; }

Tab<std::wstring>& ParticleExportGroups() { return exportGroups; }
