#include "tools/SphereEmitter.h"

#include <algorithm>
#include <cmath>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverUnits.h"
#include "foundation/cache/IFluidCore.h"

namespace {

// The emitter's centre in the grid as it has grown: cells added on the low
// sides move the emitter's cells along.
GlimraUtils::Vector CentreInGrid(const IFluidCore& solver, const SphereEmitter& emitter)
{
    return {emitter.center.x + float(solver.expansionOffsets[0]), emitter.center.y + float(solver.expansionOffsets[1]),
            emitter.center.z + float(solver.expansionOffsets[2])};
}

// The emitter's weight at a cell centre: 1 at the centre, falling off with
// the square of the distance to 0 at the radius.
float Weight(const GlimraUtils::Vector& centre, float radius, const IntPoint& at)
{
    const float dx = float(at.x) + 0.5f - centre.x, dy = float(at.y) + 0.5f - centre.y,
                dz = float(at.z) + 0.5f - centre.z;
    return 1.0f - (dx * dx + dy * dy + dz * dz) / (radius * radius);
}

void RaiseCell(IFluidCore& solver, const SphereEmitter& emitter, int cell, float w, float share)
{
    auto raise = [&](int channel, float wanted) {
        float current = 0.0f;
        solver.GetCellValue(cell, channel, &current);
        if (!(wanted > current))
            return;
        const float raised = share >= 1.0f ? wanted : current + share * (wanted - current);
        solver.SetCellValue(cell, channel, &raised);
    };
    raise(GridChannel::kTemperature, kAmbientKelvin + w * (emitter.temperature - kAmbientKelvin));
    raise(GridChannel::kFuel, w * emitter.fuel);
    raise(GridChannel::kSmoke, w * emitter.smoke);
}

// The emitter's values at the cells of its sphere.
void Inject(IFluidCore& solver, const SphereEmitter& emitter, float share)
{
    const IntPoint& n = solver.gridSize;
    const GlimraUtils::Vector c = CentreInGrid(solver, emitter);
    const float center[3] = {c.x, c.y, c.z};
    const int extent[3] = {n.x, n.y, n.z};
    int low[3], high[3];
    // Bounded as floats first: a centre far outside must not overflow an int.
    for (int a = 0; a < 3; ++a) {
        low[a] = int(std::clamp(std::floor(center[a] - emitter.radius), 0.0f, float(extent[a])));
        high[a] = int(std::clamp(std::ceil(center[a] + emitter.radius), -1.0f, float(extent[a] - 1)));
    }
    for (int z = low[2]; z <= high[2]; ++z)
        for (int y = low[1]; y <= high[1]; ++y)
            for (int x = low[0]; x <= high[0]; ++x) {
                const IntPoint at(x, y, z);
                const float w = Weight(c, emitter.radius, at);
                if (w > 0.0f)
                    RaiseCell(solver, emitter, at.LinearIndex(n), w, share);
            }
}

}  // namespace

float RestoredShare(const SphereEmitter& emitter, float seconds)
{
    // The rate, explicitly integrated, never past the full value.
    return std::clamp(emitter.rate * seconds, 0.0f, 1.0f);
}

void FeedCell(IFluidCore& solver, const SphereEmitter& emitter, const IntPoint& at, float share)
{
    if (!(emitter.radius > 0.0f))
        return;
    const float w = Weight(CentreInGrid(solver, emitter), emitter.radius, at);
    if (w > 0.0f)
        RaiseCell(solver, emitter, at.LinearIndex(solver.gridSize), w, share);
}

void PlaceEmitter(SphereEmitter& emitter, const IntPoint& gridSize)
{
    if (!emitter.hasCenter)
        emitter.center = GlimraUtils::Vector(0.5f * float(gridSize.x), 0.5f * float(gridSize.y),
                                             0.1f * float(gridSize.z));
}

bool EmitterReachesGrid(const SphereEmitter& emitter, const IntPoint& gridSize)
{
    const float center[3] = {emitter.center.x, emitter.center.y, emitter.center.z};
    const int extent[3] = {gridSize.x, gridSize.y, gridSize.z};
    double distance2 = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double gap = std::max({0.0, -double(center[a]), double(center[a]) - extent[a]});
        distance2 += gap * gap;
    }
    return distance2 < double(emitter.radius) * emitter.radius;
}

void FillSphere(IFluidCore& solver, const SphereEmitter& emitter)
{
    Inject(solver, emitter, 1.0f);
}

void FeedSphere(IFluidCore& solver, const SphereEmitter& emitter, float seconds)
{
    Inject(solver, emitter, RestoredShare(emitter, seconds));
}
