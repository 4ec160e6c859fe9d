/*
 * Finds the clear cells of a volume on a background thread. Start copies the channel and the
 * table, points the input at the copies and launches Run; Finish joins the thread and hands over
 * the marks. A process-wide flag, taken in Start and given back by Run or by a failed Start,
 * admits one search at a time.
 */
#include "standalone/library/ClearCellsSearch.h"

#include <atomic>
#include <new>
#include <system_error>

#include "shading/MappingTable.h"

namespace Kindral {

namespace {

// Set while a search runs aside, by the search that runs.
std::atomic<bool> searchingAside{false};

}  // namespace

bool ClearCellsSearch::Start(const ClearCellsInput& source)
{
    // Joined first, because this object's own running search holds the flag and would make the
    // exchange fail.
    Drop();
    bool idle = false;
    if (!searchingAside.compare_exchange_strong(idle, true, std::memory_order_acquire))
        return false;
    const IntPoint& n = source.gridSize;
    try {
        transparency.assign(source.transparency, source.transparency + int64_t(n.x) * n.y * n.z);
        if (source.opacityTable)
            opacityTable.assign(source.opacityTable, source.opacityTable + kMappingTableSize);
        input = source;
        input.transparency = transparency.data();
        input.opacityTable = source.opacityTable ? opacityTable.data() : nullptr;
        channel = source.transparency;
        thread = std::thread(&ClearCellsSearch::Run, this);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    std::vector<float>().swap(transparency);
    searchingAside.store(false, std::memory_order_release);
    return false;
}

void ClearCellsSearch::Run()
{
    found = MarkClearCells(input, reach);
    // The copy is freed before the flag is released, so the next search cannot add a second one.
    std::vector<float>().swap(transparency);
    searchingAside.store(false, std::memory_order_release);
}

const float* ClearCellsSearch::Finish(std::vector<uint8_t>& marks)
{
    if (!thread.joinable())
        return nullptr;
    thread.join();
    if (!found)
        return nullptr;
    marks.swap(reach);
    return channel;
}

void ClearCellsSearch::Drop()
{
    if (thread.joinable())
        thread.join();
    reach.clear();
}

}  // namespace Kindral
