#pragma once

// Slots of SolverState's phase-time arrays: slot k holds the part of the cycle
// that ends at mark k. Slot 13 is never marked.
namespace CyclePhase {
constexpr int kBookkeeping = 0;
constexpr int kAdaptiveGrid = 1;
constexpr int kHousekeeping = 2;
constexpr int kContainerMotion = 3;
constexpr int kOperatorsPhase1 = 4;
constexpr int kBuoyancy = 5;
constexpr int kAttraction = 6;
constexpr int kLiquidOrBurning = 7;
constexpr int kRandomizer = 8;
constexpr int kVorticity = 9;
constexpr int kConservation = 10;
constexpr int kOperatorsPhase2 = 11;
constexpr int kStepSize = 12;
constexpr int kFrameSubSteps = 14;
constexpr int kAdvection = 15;
constexpr int kFrameEnd = 16;
constexpr int kParticleUpdate = 17;
constexpr int kParticleAdvect = 18;
constexpr int kSmokeDissipation = 19;
}  // namespace CyclePhase

// Every marked phase in slot order: its slot, its name for people (progress
// summaries) and its key, one word for benchmark counters.
struct CyclePhaseLabel {
    int slot;
    const char* name;
    const char* key;
};

inline constexpr CyclePhaseLabel kCyclePhaseLabels[] = {
    {CyclePhase::kBookkeeping, "bookkeeping", "bookkeeping"},
    {CyclePhase::kAdaptiveGrid, "adaptive grid", "adaptive"},
    {CyclePhase::kHousekeeping, "housekeeping and sources", "housekeep"},
    {CyclePhase::kContainerMotion, "container motion", "container"},
    {CyclePhase::kOperatorsPhase1, "operators, phase 1", "operators1"},
    {CyclePhase::kBuoyancy, "buoyancy", "buoyancy"},
    {CyclePhase::kAttraction, "attraction", "attraction"},
    {CyclePhase::kLiquidOrBurning, "liquid or burning and cooling", "burn_cool"},
    {CyclePhase::kRandomizer, "randomizer", "randomizer"},
    {CyclePhase::kVorticity, "vorticity", "vorticity"},
    {CyclePhase::kConservation, "conservation", "conserve"},
    {CyclePhase::kOperatorsPhase2, "operators, phase 2", "operators2"},
    {CyclePhase::kStepSize, "step size", "step_size"},
    {CyclePhase::kFrameSubSteps, "frame sub-steps", "subframes"},
    {CyclePhase::kAdvection, "advection", "advection"},
    {CyclePhase::kFrameEnd, "frame end and storing", "frame_end"},
    {CyclePhase::kParticleUpdate, "particle update", "particle_update"},
    {CyclePhase::kParticleAdvect, "particle advection", "particle_advect"},
    {CyclePhase::kSmokeDissipation, "smoke dissipation", "smoke"},
};

// The slot's label; null for a slot no phase marks.
inline const CyclePhaseLabel* FindCyclePhase(int slot)
{
    for (const CyclePhaseLabel& phase : kCyclePhaseLabels)
        if (phase.slot == slot)
            return &phase;
    return nullptr;
}
