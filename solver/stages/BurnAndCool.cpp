// Burning, radiative cooling and pressure decay of the gas: heat and height
// change the gas volume, which this stage hands to the conservation stage as
// an expansion rate in each cell's volume field.
#include "solver/stages/BurnAndCool.h"

#include <algorithm>
#include <cmath>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverUnits.h"
#include "solver/FluidCore.h"
#include "solver/stages/RadiativeCooling.h"

namespace {

struct ThermalStep {
    // Pressure decay per cell of z velocity.
    float decay;
    // Radiative cooling over the step.
    float cooling;
    // The expansion rate of a relative volume change over the step.
    float perStep;
};

ThermalStep ThermalStepFor(const SolverParams& p, float dt)
{
    ThermalStep s;
    // The decay follows grid z, not the scene's up axis: a tilted grid
    // decays along its own z. Kept, as scenes are tuned to it.
    s.decay = 12.74f * p.pressureDecay * dt * p.cellSize / 100000.0f;
    // 1.701e-10 = 3 sigma / 1000, sigma being the Stefan-Boltzmann constant
    // (5.670e-8 W m^-2 K^-4). The loss goes with 1 / cell size, so a finer
    // grid cools the same gas faster. Kept, as scenes are tuned to it.
    s.cooling = p.cooling * 1.701e-10f * dt / p.cellSize;
    s.perStep = 1.0f / (dt + 0.0001f);
    return s;
}

// Fuel turns into twice its amount of smoke and into heat, while the cell has
// room for the smoke and is hotter than the ignition temperature.
void Burn(CFluidCore::CELL& cell, float& fuel, float& smoke, const SolverParams& p)
{
    const float f = fuel;
    const float room = 1.0f - f - smoke;
    // A cell at or below 0 K would divide the energy by zero.
    if (!(room > 0.0f && f > 0.0f && cell.T > p.ignitionTemperature && cell.T > 0.0f))
        return;
    float burnt = std::min(room, 1.0f);
    if (burnt > f) {
        burnt = f;
        fuel = 0.0f;
    } else {
        fuel = f - burnt;
    }
    smoke += 2.0f * burnt;
    const float energy = (p.fuelEnergy / cell.T) * burnt;
    cell.volume += energy * 12.0f * p.fuelPropagation;
    cell.T = (energy + 1.0f) * cell.T;
}

// Radiative cooling over the step; the contraction joins the volume field.
void Cool(CFluidCore::CELL& cell, const ThermalStep& s)
{
    const float t = cell.T;
    // 27000000 = kAmbientKelvin^3: Tk^3 from the temperature in ambient units.
    const float cube = ((27000000.0f * t) * t) * t;
    const float fourth = kAmbientKelvin * t * cube;
    const float cooled = RadiativelyCooled(t, cube, fourth, s.cooling);
    cell.volume += (cooled / t - 1.0f) * s.perStep;
    cell.T = cooled;
}

}  // namespace

void BurnAndCool(CFluidCore& core, int thread, float stepSize)
{
    if (core.cells == nullptr || core.CellCount() == 0)
        return;
    const SolverParams& params = core.params;
    const ThermalStep s = ThermalStepFor(params, stepSize);
    float* fuel = core.channels[CFluidCore::kStateSet][GridChannel::kFuel];
    float* smoke = core.channels[CFluidCore::kStateSet][GridChannel::kSmoke];
    const bool burning = core.featureFlags.Test(FeatureFlag::kBurning) && fuel != nullptr && smoke != nullptr;
    const bool cooling = core.runFlags.Test(RunFlag::kCooling) && s.cooling >= 0.0f;
    // A decay that is not a number counts as set, as the cycle's test does.
    const bool decaying = params.pressureDecay != 0.0f;
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    for (int c = range.first; c < range.first + range.count; ++c) {
        if (core.Stopped())
            return;
        CFluidCore::CELL& cell = core.cells[c];
        if (cell.IsSolid())
            continue;
        if (burning)
            Burn(cell, fuel[c], smoke[c], params);
        if (cooling && cell.T > 1.0f)
            Cool(cell, s);
        if (decaying)
            cell.volume += (std::exp(cell.vz * s.decay) - 1.0f) * s.perStep;
    }
}
