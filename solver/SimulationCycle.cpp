// The body of every simulation thread: the start of a run, then one cycle per
// time step. The cycle is the one place that fixes the order of the stages;
// every stage runs on all threads with the thread index, and a barrier with a
// stop test separates each stage from the next. Thread 0 alone writes the
// state, the flags and dt, always between barriers.
#include <cmath>
#include <cstdio>

#include "foundation/Log.h"
#include "foundation/cache/GridChannel.h"
#include "solver/CyclePhase.h"
#include "solver/FluidCore.h"
#include "solver/stages/Attraction.h"
#include "solver/stages/Buoyancy.h"
#include "solver/stages/BurnAndCool.h"
#include "solver/stages/Conservation.h"
#include "solver/stages/FrameCopyCooling.h"
#include "solver/stages/InitialFill.h"
#include "solver/stages/LiquidStep.h"
#include "solver/stages/Operators.h"
#include "solver/stages/Randomizer.h"
#include "solver/stages/SmokeDissipation.h"
#include "solver/stages/TextureCoordinates.h"
#include "solver/stages/VorticityConfinement.h"

namespace {

// Within this share of a frame duration a step's end counts as the frame.
constexpr float kFrameTolerance = 0.01f;

bool ResumeRun(CFluidCore& core, int thread);
bool StartFreshRun(CFluidCore& core, int thread);
void Housekeeping(CFluidCore& core);
bool GridStages(CFluidCore& core, int thread);
void FinishStep(CFluidCore& core, int thread);
bool FrameSubSteps(CFluidCore& core, int thread);
bool EndStage(CFluidCore& core, int thread, int phase);

}  // namespace

void CFluidCore::RunThread(int thread)
{
    LogPrintf("sim thread %d started\n", thread);
    if (thread == 0) {
        state.lastFrameClock = synchronizer != nullptr ? synchronizer->Clock() : 0.0;
        stepFlags.Clear(StepFlag::kResumedInsideFrame);
        if (params.gravityAxis < 0)
            params.gravityAxis = GravityAxis(params.gravity);
    }
    if (BarrierAndTestStop())
        return;
    const bool started = modeFlags.Test(ModeFlag::kRestored) ? ResumeRun(*this, thread) : StartFreshRun(*this, thread);
    if (!started || BarrierAndTestStop())
        return;
    while (!Stopped())
        SimulationCycle(thread);
    LogPrintf("exit sim thread %d\n", thread);
}

void CFluidCore::SimulationCycle(int thread)
{
    using namespace CyclePhase;
    if (thread == 0)
        LogPrintf("sim cycle %d --------t:%f  \n", state.cycle, state.time);
    if (BarrierAndTestStop())
        return;
    if (thread == 0)
        MarkPhase(kBookkeeping);
    if (BarrierAndTestStop())
        return;
    if (!modeFlags.Test(ModeFlag::kRestored) && !modeFlags.Test(ModeFlag::kResimulation))
        AdaptiveGridScan(thread);
    if (EndStage(*this, thread, kAdaptiveGrid))
        return;
    if (thread == 0)
        Housekeeping(*this);
    if (BarrierAndTestStop())
        return;
    if (modeFlags.Test(ModeFlag::kRestored)) {
        if (BarrierAndTestStop())
            return;
        if (thread == 0)
            modeFlags.Clear(ModeFlag::kRestored);
        // A run resumed inside a frame first finishes the shortened step.
        if (stepFlags.Test(StepFlag::kResumedInsideFrame)) {
            if (!BarrierAndTestStop())
                FinishStep(*this, thread);
            return;
        }
    }
    if (EndStage(*this, thread, kHousekeeping))
        return;
    if (!outputFlags.Test(OutputFlag::kParticlesOnlyNoGridStages) && !GridStages(*this, thread))
        return;
    ComputeStepSize(thread);
    if (EndStage(*this, thread, kStepSize))
        return;
    FinishStep(*this, thread);
}

void CFluidCore::FrameEnd(int thread)
{
    if (Stopped())
        return;
    if (outputFlags.Test(OutputFlag::kWaveletData))
        WaveletAnalysis(thread);
    // The frame's hand-off sets the next frame's duration: every thread has
    // read the old one in its frame-end test before thread 0 hands off.
    if (BarrierAndTestStop())
        return;
    if (thread == 0) {
        const double now = synchronizer != nullptr ? synchronizer->Clock() : 0.0;
        state.lastFrameDuration = now - state.lastFrameClock;
        state.lastFrameClock = now;
        if (synchronizer != nullptr)
            synchronizer->NotifyFrame();
    }
    // The other threads wait while the user-interface thread stores the frame:
    // it reads the channels that the texture reset below writes.
    if (BarrierAndTestStop())
        return;
    if (outputFlags.Test(OutputFlag::kResetTextureCoordinates) && channels[kStateSet][GridChannel::kRed] != nullptr)
        ResetTextureCoordinates(*this, thread);
    if (thread == 0)
        state.nextFrameTime += params.frameDuration;
}

void CFluidCore::MarkPhase(int phase)
{
    if (phase < 0 || phase >= SolverState::kPhaseCount)
        return;
    const double now = synchronizer != nullptr ? synchronizer->Clock() : 0.0;
    const double elapsed = now - state.lastPhaseClock;
    state.phaseLast[phase] = elapsed;
    state.phaseTotal[phase] += elapsed;
    state.lastPhaseClock = now;
    LogPrintf("s(%d),", phase);
}

void CFluidCore::UpdateStatistics()
{
    double total = 0.0;
    float cycleTime = 0.0f;
    for (int k = 0; k < SolverState::kPhaseCount; ++k) {
        total += state.phaseTotal[k];
        cycleTime += float(state.phaseLast[k]);
    }
    state.phaseTotalSum = total;
    // A solver without a clock measures no time and keeps its speed.
    if (cycleTime > 0.0f)
        state.speed += 0.5f * (float(CellCount()) / cycleTime - state.speed);
    state.stepsPerFrame = params.frameDuration / dt;
}

namespace {

// A stage's end: every thread arrives, thread 0 marks the phase, every
// thread arrives again. True when the run stops.
bool EndStage(CFluidCore& core, int thread, int phase)
{
    if (core.BarrierAndTestStop())
        return true;
    if (thread == 0)
        core.MarkPhase(phase);
    return core.BarrierAndTestStop();
}

// The stored state ends a frame or lies inside one: realign t with the
// stored frame boundary, or shorten the first step so that it ends there.
bool ResumeRun(CFluidCore& core, int thread)
{
    if (core.BarrierAndTestStop())
        return false;
    if (thread == 0) {
        SolverState& state = core.state;
        const float frame = core.params.frameDuration;
        const float gap = float(state.nextFrameTime - state.time);
        const bool insideFrame = std::fabs(gap) > kFrameTolerance * frame;
        core.stepFlags.Assign(StepFlag::kResumedInsideFrame, insideFrame);
        if (insideFrame) {
            core.dt -= gap;
            state.time = state.nextFrameTime;
        } else {
            ++state.cycle;
        }
        state.nextFrameTime += frame;
    }
    return !core.BarrierAndTestStop();
}

// Fills the grid below the fill level, applies the phase-0 operators once and
// emits the starting state as the first output frame.
bool StartFreshRun(CFluidCore& core, int thread)
{
    if (thread == 0)
        core.dt = core.FirstStepSize();
    if (core.BarrierAndTestStop())
        return false;
    if (core.params.fillLevel > 0.0f) {
        FillBelowLevel(core, thread);
        if (core.BarrierAndTestStop())
            return false;
        if (thread == 0)
            MarkSubmergedBorders(core);
        if (core.BarrierAndTestStop())
            return false;
    }
    ApplyOperators(core, thread, 0);
    core.stepFlags.Set(StepFlag::kFrameIsState);
    if (core.BarrierAndTestStop())
        return false;
    core.FrameEnd(thread);
    return !core.BarrierAndTestStop();
}

// Thread 0 alone, while the others wait at the next barrier.
void Housekeeping(CFluidCore& core)
{
    core.featureFlags.Set(FeatureFlag::kHousekeeping);
    core.RemoveMarkedRigidBodies();
    core.ClearOperators();
    if (core.synchronizer != nullptr)
        core.synchronizer->NotifyStep();
    core.featureFlags.Clear(FeatureFlag::kHousekeeping);
    core.AllocateChannels();
}

// Burning and cooling run outside liquid mode when any of them has work: a
// pressure decay (a NaN setting counts), cooling or burning.
bool BurningOrCoolingWanted(const CFluidCore& core)
{
    return core.params.pressureDecay != 0.0f || core.runFlags.Test(RunFlag::kCooling) ||
           core.featureFlags.Test(FeatureFlag::kBurning);
}

bool SmokeDissipates(const CFluidCore& core)
{
    return core.params.liquidMode == 0 && core.channels[CFluidCore::kStateSet][GridChannel::kSmoke] != nullptr &&
           core.params.smokeDissipation > 0.001f;
}

// The stages that change the grid, from the container motion to the
// phase-2 operators. False when the run stops.
bool GridStages(CFluidCore& core, int thread)
{
    using namespace CyclePhase;
    core.ApplyContainerMotion(thread);
    if (EndStage(core, thread, kContainerMotion))
        return false;
    ApplyOperators(core, thread, 1);
    if (EndStage(core, thread, kOperatorsPhase1))
        return false;
    if (core.runFlags.Test(RunFlag::kGravity) &&
        (!core.modeFlags.Test(ModeFlag::kResimulation) || core.params.conservationQuality != 0))
        ApplyBuoyancy(core, thread);
    if (EndStage(core, thread, kBuoyancy))
        return false;
    Attract(core, thread);
    if (EndStage(core, thread, kAttraction))
        return false;
    if (core.params.liquidMode != 0) {
        LiquidStep(core, thread);
        if (EndStage(core, thread, kLiquidOrBurning))
            return false;
    } else if (BurningOrCoolingWanted(core)) {
        BurnAndCool(core, thread, core.dt);
        if (EndStage(core, thread, kLiquidOrBurning))
            return false;
    }
    if (core.params.randomizerAmount > 0.001f)
        Randomize(core, thread);
    if (EndStage(core, thread, kRandomizer))
        return false;
    if (core.runFlags.Test(RunFlag::kActive)) {
        VorticityConfinement(core, thread);
        if (EndStage(core, thread, kVorticity))
            return false;
        if (core.runFlags.Test(RunFlag::kActive) && core.params.conservationQuality != 0) {
            Conserve(core, thread);
            if (EndStage(core, thread, kConservation))
                return false;
        }
    }
    if (SmokeDissipates(core))
        DissipateSmoke(core, thread);
    if (EndStage(core, thread, kSmokeDissipation))
        return false;
    ApplyOperators(core, thread, 2);
    return !EndStage(core, thread, kOperatorsPhase2);
}

void LogPhaseTotals(const SolverState& state)
{
    char line[SolverState::kPhaseCount * 40];
    size_t used = 0;
    for (int k = 0; k < SolverState::kPhaseCount && used < sizeof line; ++k)
        used += size_t(std::snprintf(line + used, sizeof line - used, "%d %f\t", k, state.phaseTotal[k]));
    LogPrintf("%s\n", line);
}

// The frames inside this step, the particle phases, the full-step advection
// and the frame at the step's end.
void FinishStep(CFluidCore& core, int thread)
{
    using namespace CyclePhase;
    if (!FrameSubSteps(core, thread) || core.BarrierAndTestStop())
        return;
    if (thread == 0)
        core.state.time += core.dt;
    if (EndStage(core, thread, kFrameSubSteps))
        return;
    for (int k = 0; k < core.particleSystems.Count(); ++k) {
        core.particleSystems[k]->Advect(thread);
        if (core.BarrierAndTestStop())
            return;
    }
    if (EndStage(core, thread, kParticleAdvect))
        return;
    if (core.runFlags.Test(RunFlag::kActive) && !core.outputFlags.Test(OutputFlag::kParticlesOnlyNoGridStages)) {
        core.stepFlags.Set(StepFlag::kFullStep);
        core.Advect(thread, core.dt, 1.0f);
    }
    if (EndStage(core, thread, kAdvection))
        return;
    for (int k = 0; k < core.particleSystems.Count(); ++k) {
        core.particleSystems[k]->Update(thread);
        if (core.BarrierAndTestStop())
            return;
    }
    if (EndStage(core, thread, kParticleUpdate))
        return;
    if (core.stepFlags.Test(StepFlag::kResumedInsideFrame)) {
        core.ComputeStepSize(thread);
        if (EndStage(core, thread, kStepSize))
            return;
    } else if (std::fabs(core.state.nextFrameTime - core.state.time) <
               kFrameTolerance * core.params.frameDuration) {
        core.stepFlags.Set(StepFlag::kFrameIsState);
        core.FrameEnd(thread);
        if (EndStage(core, thread, kFrameEnd))
            return;
    }
    if (thread == 0) {
        core.stepFlags.Clear(StepFlag::kResumedInsideFrame);
        ++core.state.cycle;
        core.UpdateStatistics();
        LogPhaseTotals(core.state);
    }
}

// Every output frame boundary the step crosses gets the frame copy advected
// from t to that boundary, and is emitted. A step that ends within the
// tolerance of a boundary leaves that frame to the end of the cycle. False
// when the run stops.
bool FrameSubSteps(CFluidCore& core, int thread)
{
    SolverState& state = core.state;
    const double stepEnd = state.time + core.dt;
    const float tolerance = kFrameTolerance * core.params.frameDuration;
    // No stage reads it during the step, so thread 0 alone writes it.
    if (thread == 0)
        state.stepsPerFrame = core.params.frameDuration / core.dt;
    core.stepFlags.Clear(StepFlag::kFullStep);
    while (stepEnd - tolerance > state.nextFrameTime && !core.Stopped()) {
        // Every thread derives the same gap and flag before its own
        // advection reads them; the flag changes are atomic.
        const float gap = float(state.nextFrameTime - state.time);
        core.stepFlags.Assign(StepFlag::kFrameIsState, std::fabs(gap) < tolerance);
        if (!core.outputFlags.Test(OutputFlag::kParticlesOnlyNoAdvection)) {
            core.Advect(thread, gap, gap / core.dt);
            if (core.runFlags.Test(RunFlag::kCooling)) {
                // The frame copy's advection ends without a barrier, and
                // other threads may still be writing this thread's cells.
                if (core.BarrierAndTestStop())
                    return false;
                CoolFrameCopy(core, thread, gap);
            }
        }
        if (core.BarrierAndTestStop())
            return false;
        core.FrameEnd(thread);
        // FrameEnd moved the boundary: everyone sees it before the next test.
        if (core.BarrierAndTestStop() || core.BarrierAndTestStop())
            return false;
    }
    return !core.Stopped();
}

}  // namespace
