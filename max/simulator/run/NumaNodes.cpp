/*
 * Lists NUMA nodes as processor masks, either from a directory tree of node folders or from a
 * replaceable source function. The source is shared by all threads and guarded by a mutex, while
 * reading the tree keeps no state.
 */
#include "max/simulator/run/NumaNodes.h"

#include <bit>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

namespace {

// "0-3,8,10-11": a mask of the listed processors below 64.
uint64_t ParseCpuList(const std::string& text)
{
    // "0-3,8" gives 0x10F; an empty text gives 0.
    uint64_t mask = 0;
    std::stringstream in(text);
    std::string range;
    while (std::getline(in, range, ',')) {
        unsigned long first = 0, last = 0;
        size_t dash = range.find('-');
        try {
            first = std::stoul(range.substr(0, dash));
            last = dash == std::string::npos ? first : std::stoul(range.substr(dash + 1));
        } catch (const std::exception&) {
            // A piece that is no number, or too large for one, is skipped and the rest still
            // count.
            continue;
        }
        // The bound of 64 keeps the shift defined and ends huge ranges early: "62-70" sets bits 62
        // and 63.
        for (unsigned long cpu = first; cpu <= last && cpu < 64; ++cpu)
            mask |= uint64_t(1) << cpu;
    }
    return mask;
}

// "node12" gives 12; anything else -1.
int NodeNumber(const std::string& name)
{
    // One to four digits are accepted, so std::stoi cannot overflow and the node list stays at
    // 10000 entries or fewer.
    if (name.size() < 5 || name.compare(0, 4, "node") != 0 || name.size() > 8)
        return -1;
    for (size_t i = 4; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return -1;
    return std::stoi(name.substr(4));
}

std::mutex sourceMutex;
std::function<std::optional<NumaNodeMasks>()> numaSource;

}  // namespace

std::optional<NumaNodeMasks> ReadNumaNodes(const std::filesystem::path& root)
{
    std::error_code error;
    if (!std::filesystem::is_directory(root, error))
        return std::nullopt;
    NumaNodeMasks nodes;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const int n = NodeNumber(entry.path().filename().string());
        if (n < 0)
            continue;
        // Directory entries come in no fixed order, so the list grows as needed and skipped
        // numbers keep mask 0.
        if (size_t(n) >= nodes.size())
            nodes.resize(size_t(n) + 1, 0);
        std::ifstream list(entry.path() / "cpulist");
        std::string text;
        std::getline(list, text);
        nodes[size_t(n)] = ParseCpuList(text);
    }
    return nodes;
}

std::optional<NumaNodeMasks> NumaNodes()
{
    std::function<std::optional<NumaNodeMasks>()> source;
    {
        // Only the copy is made under the lock; the source runs after it is released, so it may
        // call SetNumaSource without deadlock.
        std::lock_guard lock(sourceMutex);
        source = numaSource;
    }
    return source ? source() : ReadNumaNodes("/sys/devices/system/node");
}

void SetNumaSource(std::function<std::optional<NumaNodeMasks>()> source)
{
    std::lock_guard lock(sourceMutex);
    numaSource = std::move(source);
}

int PopCount64(uint64_t value) { return std::popcount(value); }
