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

// The phase's name for people (progress summaries, benchmark counters); null
// for a slot no phase marks.
inline const char* CyclePhaseName(int phase)
{
    using namespace CyclePhase;
    switch (phase) {
    case kBookkeeping: return "bookkeeping";
    case kAdaptiveGrid: return "adaptive grid";
    case kHousekeeping: return "housekeeping and sources";
    case kContainerMotion: return "container motion";
    case kOperatorsPhase1: return "operators, phase 1";
    case kBuoyancy: return "buoyancy";
    case kAttraction: return "attraction";
    case kLiquidOrBurning: return "liquid or burning and cooling";
    case kRandomizer: return "randomizer";
    case kVorticity: return "vorticity";
    case kConservation: return "conservation";
    case kOperatorsPhase2: return "operators, phase 2";
    case kStepSize: return "step size";
    case kFrameSubSteps: return "frame sub-steps";
    case kAdvection: return "advection";
    case kFrameEnd: return "frame end and storing";
    case kParticleUpdate: return "particle update";
    case kParticleAdvect: return "particle advection";
    case kSmokeDissipation: return "smoke dissipation";
    default: return nullptr;
    }
}
