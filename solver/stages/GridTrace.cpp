// Following the velocity field through the grid and spreading a cell's
// content over the cells around a point: the shared ground of the advection
// schemes. A point is a base cell plus fractions in [0, 1] per axis; its
// corners are the base and its neighbours towards +x, +y, +z.
#include <algorithm>
#include <cmath>

#include "foundation/cache/GridChannel.h"
#include "solver/stages/AdvectionKernels.h"
#include "solver/stages/StageHelpers.h"
#include "solver/LiquidDensity.h"

namespace {

// Paths end after this many half-cell steps even when the step limit asks
// for more, so an absurd setting cannot keep a thread tracing for ever.
constexpr int kMaxTraceSteps = 1 << 20;
// A move refused at the low or high side leaves the point just inside.
constexpr float kRefusedLow = 1e-4f;
constexpr float kRefusedHigh = 0.9999f;

// The fastest cell moves the step limit in cells per step: 2 x limit half
// steps cover it, one more the half cell of the start.
int StepBudget(float limit)
{
    const float n = std::floor(2.0f * limit + 1.0f);
    if (!(n >= 1.0f))
        return 1;
    return n >= float(kMaxTraceSteps) ? kMaxTraceSteps : int(n);
}

}  // namespace

AdvectionKernels::AdvectionKernels(CFluidCore& c)
    : core(c), cells(c.cells), size(c.gridSize), strides{1, c.gridSize.x, c.gridSize.x * c.gridSize.y},
      wrapMask(c.params.wrapMask)
{
    const SolverParams& p = c.params;
    type = AdvectionType::Of(p.advectionType);
    liquid = p.liquidMode != 0;
    keepsPressure = KeepsLiquidPressure(c);
    density = LiquidDensity(p);
    textureReset = c.outputFlags.Test(OutputFlag::kResetTextureCoordinates);
    containerMotion = c.featureFlags.Test(FeatureFlag::kContainerMotion);
    fullStep = c.stepFlags.Test(StepFlag::kFullStep);
    stepBudget = StepBudget(p.advectionStepLimit);
    offsets = c.advectionWork;
    errors = c.advectionScratch;
    departures = errors != nullptr && offsets == nullptr
                     ? reinterpret_cast<Departure*>(errors + 4 * int64_t(c.CellCount()))
                     : nullptr;
    bool anyColour = false;
    for (int id = 0; id < CFluidCore::kChannelSlots; ++id) {
        if ((c.channelMask & GridChannel::Bit(id)) == 0 || c.channels[0][id] == nullptr || c.channels[1][id] == nullptr)
            continue;
        channelIds[channelCount] = id;
        first[channelCount] = c.channels[0][id];
        second[channelCount] = c.channels[1][id];
        channelErrors[channelCount] = c.advectionChannelScratch[id];
        ++channelCount;
        anyColour |= IsColourChannel(id);
    }
    const int smokeId = GridChannel::kSmoke;
    smoke = (c.channelMask & GridChannel::Bit(smokeId)) != 0 ? c.channels[0][smokeId] : nullptr;
    smokeWeightedColour = anyColour && !liquid && smoke != nullptr &&
                          !c.outputFlags.Test(OutputFlag::kWaveletData) && !textureReset;
}

int AdvectionKernels::Neighbour(int cell, int side) const
{
    const int axis = side % 3;
    const bool high = side >= 3;
    if ((NeighbourWord(cells[cell]) & CELL::BorderBit(side)) == 0)
        return high ? cell + strides[axis] : cell - strides[axis];
    if ((wrapMask & (1 << side)) == 0)
        return cell;
    const int32_t row = strides[axis] * (size[axis] - 1);
    return high ? cell - row : cell + row;
}

int AdvectionKernels::Corner(int base, int k) const
{
    int c = base;
    if (k & 1)
        c = Neighbour(c, 3);
    if (k & 2)
        c = Neighbour(c, 4);
    if (k & 4)
        c = Neighbour(c, 5);
    return c;
}

void AdvectionKernels::CornerCells(int base, int corner[8]) const
{
    corner[0] = base;
    // Away from the high borders every corner is a plain offset, which is
    // what the neighbour rule gives there: each step below reads the word of
    // the cell it leaves.
    const uint16_t high = CELL::BorderBit(3) | CELL::BorderBit(4) | CELL::BorderBit(5);
    const uint16_t highZ = CELL::BorderBit(5);
    if ((NeighbourWord(cells[base]) & high) == 0 &&
        (NeighbourWord(cells[base + 1]) & (CELL::BorderBit(4) | highZ)) == 0 &&
        ((NeighbourWord(cells[base + strides[1]]) | NeighbourWord(cells[base + strides[1] + 1])) & highZ) == 0) {
        corner[1] = base + 1;
        corner[2] = base + strides[1];
        corner[3] = corner[2] + 1;
        for (int k = 0; k < 4; ++k)
            corner[k + 4] = corner[k] + strides[2];
        return;
    }
    corner[1] = Neighbour(base, 3);
    corner[2] = Neighbour(base, 4);
    corner[3] = Neighbour(corner[1], 4);
    for (int k = 0; k < 4; ++k)
        corner[k + 4] = Neighbour(corner[k], 5);
}

void AdvectionKernels::Corners(int base, const float f[3], int corner[8], float weight[8]) const
{
    CornerCells(base, corner);
    const float gx[2] = {1.0f - f[0], f[0]};
    const float gy[2] = {1.0f - f[1], f[1]};
    const float gz[2] = {1.0f - f[2], f[2]};
    for (int k = 0; k < 8; ++k)
        weight[k] = gx[k & 1] * gy[(k >> 1) & 1] * gz[k >> 2];
}

void AdvectionKernels::InterpolateVelocity(int base, const float f[3], float v[3]) const
{
    int corner[8];
    float weight[8];
    Corners(base, f, corner, weight);
    v[0] = v[1] = v[2] = 0.0f;
    for (int k = 0; k < 8; ++k) {
        const CELL& c = cells[corner[k]];
        v[0] += weight[k] * c.vx;
        v[1] += weight[k] * c.vy;
        v[2] += weight[k] * c.vz;
    }
}

// Brings fractions that left [0, 1] back by moving the cell one step per
// axis. The - side test looks at the cell being left (mayLeave), the + side
// test at the cell being entered. False when a move was refused.
bool AdvectionKernels::ResolveAxes(int& cell, float f[3], bool mayLeave, bool mayEnterSolid) const
{
    bool refused = false;
    for (int axis = 0; axis < 3; ++axis) {
        if (size[axis] == 1) {
            f[axis] = 0.0f;
        } else if (f[axis] <= 0.0f) {
            const int moved = mayLeave ? Neighbour(cell, axis) : cell;
            f[axis] += 1.0f;
            if (moved == cell) {
                f[axis] = kRefusedLow;
                refused = true;
            }
            cell = moved;
        } else if (f[axis] > 1.0f) {
            const int next = Neighbour(cell, axis + 3);
            const int moved = cells[next].IsSolid() && !mayEnterSolid ? cell : next;
            f[axis] -= 1.0f;
            if (moved == cell) {
                f[axis] = kRefusedHigh;
                refused = true;
            }
            cell = moved;
        }
    }
    return !refused;
}

int AdvectionKernels::Trace(int source, float f[3], float span)
{
    if (span == 0.0f)
        return source;
    CELL& s = cells[source];
    int current = source;
    if (offsets != nullptr) {
        const float* o = offsets + 3 * int64_t(source);
        if (o[0] * o[0] + o[1] * o[1] + o[2] * o[2] > 1e-12f) {
            f[0] = o[0];
            f[1] = o[1];
            f[2] = o[2];
            if (!ResolveAxes(current, f, !s.IsSolid(), false)) {
                SetNeighbourBits(s, CELL::kAdvectionMark);
                return current;
            }
        }
    }
    // A frozen solid cell emits in forward transfer, and its content may cross
    // solid cells on its first two steps.
    const bool emitting = type == AdvectionType::kForwardTransfer && s.IsSolid() && Frozen(s);
    int passThrough = emitting ? 2 : 0;
    const bool constantSpeed = type == AdvectionType::kForwardTransfer && liquid;
    const float speed = constantSpeed ? std::sqrt(s.vx * s.vx + s.vy * s.vy + s.vz * s.vz) : 0.0f;
    int result = current;
    for (int steps = 0;;) {
        if (core.Stopped())
            return current;
        float v[3];
        InterpolateVelocity(current, f, v);
        if (constantSpeed) {
            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            const float largest = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
            const float scale = 1e18f * length > largest ? speed / length : speed;
            for (float& component : v)
                component *= scale;
        }
        float d[3] = {v[0] * span, v[1] * span, v[2] * span};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length < 1e-5f)
            return current;
        bool last = true;
        if (length > 0.5f) {
            const float u = 0.5f / length;
            for (float& component : d)
                component *= u;
            span *= 1.0f - u;
            last = false;
        }
        for (int axis = 0; axis < 3; ++axis)
            f[axis] += d[axis];
        int next = current;
        const bool mayLeave = !cells[current].IsSolid() || passThrough > 0;
        if (!ResolveAxes(next, f, mayLeave, passThrough > 0)) {
            SetNeighbourBits(s, CELL::kAdvectionMark);
            result = next;
            break;
        }
        if (passThrough > 0)
            --passThrough;
        if (++steps >= stepBudget || last) {
            result = next;
            break;
        }
        current = next;
        if (emitting)
            Splat(source, current, f);
    }
    StoreOffset(source, result, f);
    return result;
}

// The slow-moving scheme remembers where the full step's path of each cell
// ended, relative to the cell.
void AdvectionKernels::StoreOffset(int source, int result, const float f[3])
{
    if (offsets == nullptr || !fullStep)
        return;
    float* o = offsets + 3 * int64_t(source);
    if (result == source) {
        std::copy(f, f + 3, o);
        return;
    }
    const IntPoint from = CellFromIndex(source, size);
    const IntPoint to = CellFromIndex(result, size);
    o[0] = float(to.x) + f[0] - float(from.x);
    o[1] = float(to.y) + f[1] - float(from.y);
    o[2] = float(to.z) + f[2] - float(from.z);
}

void AdvectionKernels::Splat(int source, int base, const float f[3])
{
    CELL& s = cells[source];
    const uint16_t closedBorders = NeighbourWord(s) & CELL::kBorderBits & uint16_t(~wrapMask);
    // Liquid is heavier than air: its share of momentum follows its mass,
    // except at a closed border where it would pile up against the wall.
    const float mass = liquid && closedBorders == 0 ? MixtureDensity(density, s.T) : 1.0f;
    const bool frozen = Frozen(s);
    int corner[8];
    float weight[8];
    Corners(base, f, corner, weight);
    int taken[8];
    float share[8];
    int count = 0;
    for (int k = 0; k < 8; ++k) {
        if (weight[k] < 0.0f)
            continue;
        int receiver = corner[k];
        if (cells[receiver].IsSolid()) {
            // That share stays with the source.
            SetNeighbourBits(s, CELL::kAdvectionMark);
            receiver = source;
        }
        if (receiver < receivers[0] || receiver >= receivers[1])
            continue;
        CELL& r = cells[receiver];
        if (frozen)
            SetNeighbourBits(r, CELL::kLiquidCell);
        const float g = mass * weight[k];
        r.volume += g;
        r.frameVx += s.vx * g;
        r.frameVy += s.vy * g;
        r.frameVz += s.vz * g;
        r.frameT += s.T * ((NeighbourWord(r) & CELL::kLiquidCell) != 0 ? g : weight[k]);
        taken[count] = receiver;
        share[count] = g;
        ++count;
    }
    for (int i = 0; i < channelCount; ++i) {
        const float value = first[i][source];
        for (int j = 0; j < count; ++j)
            second[i][taken[j]] += share[j] * value;
    }
}

bool CFluidCore::SolidNormal(int cell, float n[3]) const
{
    const uint16_t open = (cells[cell].neighbours & CELL::kOpenBits) >> 6;
    if (open == 0 || open == 0x3f)
        return false;
    n[0] = n[1] = n[2] = 0.0f;
    int closed = 0;
    for (int side = 0; side < 6; ++side) {
        if ((open & (1 << side)) != 0)
            continue;
        n[side % 3] += side < 3 ? 1.0f : -1.0f;
        ++closed;
    }
    if (closed < 2)
        return false;
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const float largest = std::max({std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])});
    // Opposite closed sides cancel and leave no direction.
    if (!(1e18f * length > largest))
        return false;
    for (int axis = 0; axis < 3; ++axis)
        n[axis] /= length;
    return true;
}
