#include "tools/SphereEmitter.h"

#include <algorithm>
#include <cmath>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverUnits.h"
#include "solver/FluidCore.h"

namespace {

// The share of what the sphere lacks that the emitter restores over the
// given seconds: its rate, explicitly integrated, never past the full value.
float RestoredShare(const SphereEmitter& emitter, float seconds)
{
    return std::clamp(emitter.rate * seconds, 0.0f, 1.0f);
}

// The emitter's values at the cells of its sphere, falling off with the
// square of the distance: each channel below the emitter's is raised by the
// share of its shortfall (1: to the emitter's value).
void Inject(CFluidCore& solver, const SphereEmitter& emitter, float share)
{
    const IntPoint& n = solver.gridSize;
    // Cells added on the low sides move the emitter's cells along.
    const float center[3] = {emitter.center.x + float(solver.expansionOffsets[0]),
                             emitter.center.y + float(solver.expansionOffsets[1]),
                             emitter.center.z + float(solver.expansionOffsets[2])};
    const int extent[3] = {n.x, n.y, n.z};
    int low[3], high[3];
    // Bounded as floats first: a centre far outside must not overflow an int.
    for (int a = 0; a < 3; ++a) {
        low[a] = int(std::clamp(std::floor(center[a] - emitter.radius), 0.0f, float(extent[a])));
        high[a] = int(std::clamp(std::ceil(center[a] + emitter.radius), -1.0f, float(extent[a] - 1)));
    }
    const float radiusSquared = emitter.radius * emitter.radius;
    for (int z = low[2]; z <= high[2]; ++z)
        for (int y = low[1]; y <= high[1]; ++y)
            for (int x = low[0]; x <= high[0]; ++x) {
                const float dx = float(x) + 0.5f - center[0], dy = float(y) + 0.5f - center[1],
                            dz = float(z) + 0.5f - center[2];
                const float w = 1.0f - (dx * dx + dy * dy + dz * dz) / radiusSquared;
                if (w <= 0.0f)
                    continue;
                const int cell = IntPoint(x, y, z).LinearIndex(n);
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
}

}  // namespace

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

void FillSphere(CFluidCore& solver, const SphereEmitter& emitter)
{
    Inject(solver, emitter, 1.0f);
}

void FeedSphere(CFluidCore& solver, const SphereEmitter& emitter, float seconds)
{
    Inject(solver, emitter, RestoredShare(emitter, seconds));
}
