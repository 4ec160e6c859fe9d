// The adaptive grid: every cycle the threads find the box of the watched
// channel's content, stretched by where the velocity carries that content in
// the next two steps, and thread 0 grows or shrinks each side of the grid so
// that the box keeps its margin, within the memory, cell and expansion limits.
#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/Log.h"
#include "foundation/cache/GridChannel.h"
#include "solver/CellCursor.h"
#include "solver/FluidCore.h"
#include "foundation/cache/SolverUnits.h"

namespace {

constexpr int kMaxTraceSteps = 500;
// A side within this many cells of its wanted place is left alone when the
// grid would shrink.
constexpr int64_t kShrinkSlack = 5;
constexpr int64_t kSuperExpansion = int64_t(1) << 31;

struct ActiveBox {
    int32_t min[3] = {INT_MAX, INT_MAX, INT_MAX};
    int32_t max[3] = {INT_MIN, INT_MIN, INT_MIN};

    bool Empty() const { return min[0] == INT_MAX; }

    void Grow(const int32_t p[3])
    {
        for (int a = 0; a < 3; ++a) {
            min[a] = std::min(min[a], p[a]);
            max[a] = std::max(max[a], p[a]);
        }
    }

    void Merge(const ActiveBox& other)
    {
        Grow(other.min);
        Grow(other.max);
    }
};

ActiveBox ScanActiveContent(CFluidCore& core, int thread);
void ResizeForContent(CFluidCore& core, const ActiveBox& box);

IFluidCore::ISynchronizer::ThreadRecord* RecordOf(CFluidCore& core, int thread)
{
    IFluidCore::ISynchronizer* host = core.synchronizer;
    if (host == nullptr || host->threads == nullptr || thread < 0 || thread >= host->threadCount)
        return nullptr;
    return &host->threads[thread];
}

void Store(const ActiveBox& box, IFluidCore::ISynchronizer::ThreadRecord& record)
{
    std::copy(std::begin(box.min), std::end(box.min), record.boxMin);
    std::copy(std::begin(box.max), std::end(box.max), record.boxMax);
}

// Thread 0 after the barrier: the union of every thread's box; the records
// start empty again for the next scan.
ActiveBox TakeMergedBox(CFluidCore& core)
{
    ActiveBox merged;
    for (int i = 0; i < core.synchronizer->threadCount; ++i) {
        IFluidCore::ISynchronizer::ThreadRecord& record = core.synchronizer->threads[i];
        ActiveBox box;
        std::copy(std::begin(record.boxMin), std::end(record.boxMin), box.min);
        std::copy(std::begin(record.boxMax), std::end(record.boxMax), box.max);
        if (!box.Empty())
            merged.Merge(box);
        Store(ActiveBox(), record);
    }
    return merged;
}

}  // namespace

void CFluidCore::AdaptiveGridScan(int thread)
{
    if (thread <= 0)
        runFlags.Clear(RunFlag::kExpanded);
    if (params.adaptiveChannel == 0 || (params.wrapMask & 7) == 7)
        return;
    const ActiveBox own = ScanActiveContent(*this, thread);
    ISynchronizer::ThreadRecord* record = RecordOf(*this, thread);
    if (record != nullptr)
        Store(own, *record);
    if (BarrierAndTestStop() || thread > 0)
        return;
    ResizeForContent(*this, record != nullptr ? TakeMergedBox(*this) : own);
}

namespace {

// Whether a value of the watched channel counts as content. A temperature
// threshold below the ambient 300 K watches cold gas instead.
bool IsContent(const CFluidCore& core, float value)
{
    const SolverParams& p = core.params;
    if (p.adaptiveChannel == GridChannel::kTemperature && p.adaptiveThreshold < kAmbientKelvin && p.liquidMode == 0)
        return value < p.adaptiveThreshold;
    return value >= p.adaptiveThreshold;
}

// First-set velocity, trilinear over the cell and its neighbours towards +x,
// +y and +z, at position (0..1 per axis) inside the cell.
void SampleVelocity(const CFluidCore& core, int cell, const float position[3], float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    for (int k = 0; k < 8; ++k) {
        int corner = cell;
        float weight = 1.0f;
        for (int axis = 0; axis < 3; ++axis) {
            const bool far = (k >> axis & 1) != 0;
            if (far)
                corner = core.Neighbour(corner, axis + 3);
            weight *= far ? position[axis] : 1.0f - position[axis];
        }
        const CFluidCore::CELL& c = core.cells[corner];
        out[0] += weight * c.vx;
        out[1] += weight * c.vy;
        out[2] += weight * c.vz;
    }
}

// One move of a trace along one axis; false when the trace is blocked there.
bool MoveAlongAxis(const CFluidCore& core, int& cell, float& position, int axis, bool startSolid)
{
    if (position > 1.0f) {
        const int next = core.Neighbour(cell, axis + 3);
        if (next == cell || core.cells[next].IsSolid()) {
            position = 0.9999f;
            return false;
        }
        cell = next;
        position -= 1.0f;
    } else if (position <= 0.0f) {
        const int previous = startSolid ? cell : core.Neighbour(cell, axis);
        if (previous == cell) {
            position = 1e-4f;
            return false;
        }
        cell = previous;
        position += 1.0f;
    }
    return true;
}

// Where the content of a cell goes in the next two steps: the trace's end
// cell, pushed by the displacement that a wall or border stopped, rounded
// away from the grid's middle.
void TraceEndPoint(const CFluidCore& core, int start, const int32_t from[3], int32_t end[3])
{
    const IntPoint& size = core.gridSize;
    float budget = 2.0f * core.dt;
    float position[3];
    for (int axis = 0; axis < 3; ++axis)
        position[axis] = size[axis] == 1 ? 0.0f : 0.5f;
    float kept[3] = {0.0f, 0.0f, 0.0f};
    int cell = start;
    for (int step = 0; step < kMaxTraceSteps; ++step) {
        float d[3];
        SampleVelocity(core, cell, position, d);
        for (float& v : d)
            v *= budget;
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (!(length >= 0.01f))
            break;
        const float unscaled[3] = {d[0], d[1], d[2]};
        const bool lastStep = length <= 0.5f;
        if (!lastStep) {
            for (float& v : d)
                v *= 0.5f / length;
            budget *= 1.0f - 0.5f / length;
        }
        const bool startSolid = core.cells[cell].IsSolid();
        bool blocked = false;
        for (int axis = 0; axis < 3; ++axis) {
            if (size[axis] == 1)
                continue;
            position[axis] += d[axis];
            blocked |= !MoveAlongAxis(core, cell, position[axis], axis, startSolid);
        }
        if (blocked) {
            std::copy(std::begin(unscaled), std::end(unscaled), kept);
            break;
        }
        if (lastStep)
            break;
    }
    const IntPoint at = CellFromIndex(cell, size);
    const int32_t reached[3] = {at.x, at.y, at.z};
    for (int axis = 0; axis < 3; ++axis) {
        const float point = float(reached[axis]) + kept[axis];
        const bool lowerHalf = from[axis] < size[axis] / 2;
        end[axis] = int32_t(lowerHalf ? std::floor(point) : std::ceil(point));
    }
}

// One cell in eight (even coordinates) is looked at.
ActiveBox ScanActiveContent(CFluidCore& core, int thread)
{
    ActiveBox box;
    if (core.cells == nullptr || core.CellCount() == 0)
        return box;
    const bool traces = 2.0f * core.dt != 0.0f;
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    CellCursor at(range.first, core.gridSize);
    for (int c = range.first; c < range.first + range.count; ++c, at.Advance()) {
        if (core.Stopped())
            break;
        if (((at.x | at.y | at.z) & 1) != 0)
            continue;
        // Room for the three values of the vector ids.
        float value[3] = {0.0f, 0.0f, 0.0f};
        core.GetCellValue(c, core.params.adaptiveChannel, value);
        if (!IsContent(core, value[0]))
            continue;
        const int32_t from[3] = {at.x, at.y, at.z};
        box.Grow(from);
        if (traces) {
            int32_t end[3];
            TraceEndPoint(core, c, from, end);
            box.Grow(end);
        }
    }
    return box;
}

// Cells a side should move by: grow by any shortfall of the margin, shrink
// only by more than the slack.
int64_t SideDelta(int64_t wanted)
{
    return wanted < -kShrinkSlack || wanted >= 0 ? wanted : 0;
}

struct Resize {
    int64_t delta[6] = {};
    int64_t size[3] = {};
    bool changed = false;
};

Resize PlanResize(const CFluidCore& core, const ActiveBox& box)
{
    const SolverParams& p = core.params;
    const int64_t margin = p.adaptiveMargin;
    const bool keepBase = core.featureFlags.Test(FeatureFlag::kNoShrinkBelowStart);
    Resize plan;
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t s = core.gridSize[axis];
        const int64_t wanted[2] = {margin + kShrinkSlack - box.min[axis], margin + box.max[axis] + kShrinkSlack - s};
        for (int high = 0; high < 2; ++high) {
            const int side = axis + 3 * high;
            const bool fixed = ((uint32_t(p.wrapMask) | p.wallMask) & (1u << side)) != 0;
            if (s == 1 || fixed)
                continue;
            int64_t delta = SideDelta(wanted[high]);
            if (keepBase)
                delta = std::max(delta, -int64_t(core.expansionOffsets[side]));
            plan.delta[side] = delta;
        }
        plan.size[axis] = s + plan.delta[axis] + plan.delta[axis + 3];
        plan.changed |= plan.delta[axis] != 0 || plan.delta[axis + 3] != 0;
    }
    return plan;
}

// The cell count of the planned sizes; INT64_MAX when it does not fit.
int64_t PlannedCells(const Resize& plan)
{
    __int128 n = 1;
    for (int64_t s : plan.size) {
        if (s <= 0)
            return 0;
        n *= s;
        if (n > INT64_MAX)
            return INT64_MAX;
    }
    return int64_t(n);
}

// Whether memory and the limit settings let the grid have n cells.
bool WithinLimits(CFluidCore& core, int64_t n)
{
    if (core.modeFlags.Test(ModeFlag::kPreallocation)) {
        if (core.capacity < n) {
            LogPrintf("preallocation limit reached! %d requested, %d available\n", int(n), core.capacity);
            return false;
        }
        return true;
    }
    const CFluidCore::MemoryStatusQuery query =
        core.memoryStatus != nullptr ? core.memoryStatus : &CFluidCore::SystemMemoryStatus;
    uint64_t total = 0;
    const uint64_t availableMB = query(nullptr, &total, nullptr) >> 20;
    const uint64_t totalMB = total >> 20;
    LogPrintf("adapt cond freemem:%dMB cells:%d\n", int(availableMB), int(n));
    if (n <= core.CellCount())
        return true;
    const SolverParams& p = core.params;
    // Unknown memory figures give no room to grow into.
    if (p.limitMode == 1 && (totalMB == 0 || int64_t(availableMB * 100 / totalMB) < 100 - int64_t(p.limit))) {
        LogPrintf("mem limit hit!\n");
        return false;
    }
    if (p.limitMode == 2 && int64_t(p.limit) * 1000000 < n) {
        LogPrintf("cells limit hit!\n");
        return false;
    }
    return true;
}

// No content anywhere: back to the size the run started with.
void ReturnToBaseSize(CFluidCore& core)
{
    int deltas[6];
    bool atBase = true;
    for (int side = 0; side < 6; ++side) {
        deltas[side] = -core.expansionOffsets[side];
        atBase &= core.expansionOffsets[side] == 0;
        core.expansionOffsets[side] = 0;
    }
    if (!atBase)
        core.ExpandGrid(deltas);
}

void ResizeForContent(CFluidCore& core, const ActiveBox& box)
{
    if (box.Empty()) {
        ReturnToBaseSize(core);
        return;
    }
    Resize plan = PlanResize(core, box);
    const int64_t n = PlannedCells(plan);
    if (n <= 0 || n >= kSuperExpansion) {
        LogPrintf("Grid super-expansion! %lld cells requested. Will not expand this frame.\n", (long long)n);
        return;
    }
    if (!WithinLimits(core, n) || !plan.changed)
        return;
    int deltas[6];
    bool any = false;
    for (int side = 0; side < 6; ++side) {
        const int64_t offset = core.expansionOffsets[side];
        const int64_t delta =
            std::min({plan.delta[side], int64_t(core.params.expansionLimits[side]) - offset, int64_t(INT_MAX)});
        deltas[side] = int(delta);
        core.expansionOffsets[side] = int32_t(offset + delta);
        any |= delta != 0;
    }
    if (!any)
        return;
    LogPrintf("new adapt size %d %d %d\n", int(plan.size[0]), int(plan.size[1]), int(plan.size[2]));
    core.ExpandGrid(deltas);
}

}  // namespace
