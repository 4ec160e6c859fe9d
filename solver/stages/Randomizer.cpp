// The randomizer: a per-cell random factor that drifts over time breaks up
// the regular look of simulated smoke and fire. Each cell follows its own
// sawtooth, with its own rate and phase drawn from a hash of its place in the
// scene, so the pattern stays attached to the scene while the grid grows.
#include "solver/stages/Randomizer.h"

#include <cmath>
#include <cstdint>

#include "solver/FluidCore.h"
#include "solver/stages/SlabPass.h"

namespace {

using CELL = CFluidCore::CELL;

constexpr double kUnitScale = 4294967295.0;

uint32_t NextRandom(uint32_t r)
{
    return r * 1103515245u + 12345u;
}

// Unsigned arithmetic wraps like the 32-bit signed hash it stands for.
uint32_t PlaceHash(const IntPoint& p, const int32_t offsets[6])
{
    const uint32_t x = uint32_t(p.x) - uint32_t(offsets[0]);
    const uint32_t y = uint32_t(p.y) - uint32_t(offsets[1]);
    const uint32_t z = uint32_t(p.z) - uint32_t(offsets[2]);
    uint32_t h = (x * (y + 914518u) + y * 13565u - 479465218u) * (z + 75391u);
    h = ((h << 10) ^ h) ^ ((h << 13) + 7u);
    return h;
}

struct Sawtooth {
    float scale;
    float lowRate;
    float rateSpan;
    double time;
    bool injection;
};

Sawtooth SawtoothFor(const CFluidCore& core)
{
    const SolverParams& p = core.params;
    Sawtooth s;
    s.injection = core.modeFlags.Test(ModeFlag::kRandomInjection);
    s.scale = s.injection ? p.randomizerAmount * 1000.0f : p.randomizerAmount * 50.0f * core.dt;
    s.lowRate = 0.66f * p.randomizerFrequency;
    s.rateSpan = 1.5f * p.randomizerFrequency - 0.66f * p.randomizerFrequency;
    s.time = core.state.time;
    return s;
}

// The expansion goes into the cell and the same contraction, split six ways,
// into its open neighbours (the cell itself at a closed border).
void Inject(CFluidCore& core, int c, float amount)
{
    core.cells[c].volume += amount;
    for (int side = 0; side < 6; ++side) {
        CELL& k = core.cells[core.Neighbour(c, side)];
        if (!k.IsSolid())
            k.volume -= amount / 6.0f;
    }
}

void RandomizeCell(CFluidCore& core, int c, const IntPoint& p, const Sawtooth& s)
{
    const uint32_t r1 = NextRandom(PlaceHash(p, core.expansionOffsets));
    const uint32_t r2 = NextRandom(r1);
    const float rate = float(r1 / kUnitScale) * s.rateSpan + s.lowRate;
    const double phase = r2 / kUnitScale;
    const double w = std::fmod(rate * s.time + phase, 1.0);
    const float val = float(w - 0.5) * s.scale;
    if (s.injection) {
        const uint32_t r3 = NextRandom(r2);
        Inject(core, c, float((r3 / kUnitScale) * val));
        return;
    }
    CELL& cell = core.cells[c];
    cell.vx *= 1.0f - val;
    cell.vy *= 1.0f - val;
    cell.vz *= 1.0f - val;
}

}  // namespace

void Randomize(CFluidCore& core, int thread)
{
    if (core.cells == nullptr || core.CellCount() == 0)
        return;
    const Sawtooth s = SawtoothFor(core);
    const bool liquid = core.params.liquidMode != 0;
    // Injection writes one cell beyond the visited one.
    SlabPass(core, thread, 1, [&](int c, const IntPoint& p) {
        const CELL& cell = core.cells[c];
        if (cell.IsSolid() || (liquid && !(cell.T < 0.01f)))
            return;
        RandomizeCell(core, c, p, s);
    });
}
