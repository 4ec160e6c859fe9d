// The frames of an earlier run handed to the solver of a resimulation.
#include <mutex>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/VisualData.h"
#include "max/framework/Messages.h"
#include "max/framework/SimulatorStatics.h"
#include "max/simulator/params/SimPBReader.h"
#include "max/simulator/params/SolverParams.h"
#include "max/simulator/run/SimData.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

constexpr int kReflectionChannel = 0x2000;
constexpr int kAmplifiedChannels = GridChannel::kColorBits | GridChannel::Bit(GridChannel::kWavelet);
// Only the two wavelet methods can amplify; kWaveletNice additionally sets kWaveletBySourceCell.
enum AmplificationMethod { kInterpolate = 0, kWaveletFast = 1, kWaveletNice = 2 };

const char* const kWaveletMissing =
    "Wavelet channel not found, falling back to simple interpolation.\n\nYou can enable it from the 'Output' "
    "rollout,\nand then run the base simulation again before resimulating.";

bool ParticlesOnly(SolverParamReader& r)
{
    return r.On("resim_resimulate_particles") && !r.On("resim_resimulate_grid");
}

// Once per run: the input lacks the band the amplification asked for.
void NoticeMissingWavelet(CSimulator::NodeExtender::SimData& sim)
{
    if (sim.waveletNoticeShown)
        return;
    // Set before the box opens, so a call that arrives while it is up returns early.
    sim.waveletNoticeShown = true;
    ShowMessage(nullptr, kWaveletMissing, MB_ICONWARNING);
}

// The finer grid of an amplified run holds the same motion in more cells.
void ScaleParticles(IFluidCore& solver, float scale)
{
    for (int s = 0; s < solver.GetParticleSystemCount(); ++s) {
        IFluidCore::IParticleSystem* system = solver.GetParticleSystem(s);
        if (!system)
            continue;
        for (int i = 0; i < system->GetCount(); ++i)
            for (int channel : {ParticleChannel::kPosition, ParticleChannel::kVelocity}) {
                // Position and velocity are both in cells, so both take the factor: at scale 2, x
                // = 10 moving at 3 becomes x = 20 moving at 6.
                float v[3];
                if (!system->GetChannel(i, channel, v))
                    continue;
                for (float& x : v)
                    x *= scale;
                system->SetChannel(i, channel, v);
            }
    }
}

}  // namespace

// Sets the wavelet parameters and flags, then sends the frame's channels to the solver. A gridMask
// of 0 asks for the default channels chosen here, while any other mask is passed on as given.
// Returns false without a solver, a parameter block or a velocity channel in the frame.
bool SendResimInput(CSimulator::NodeExtender& extender, IFluidCore::VisualData& frame, int gridMask,
                    int particleMask)
{
    IFluidCore* solver = RunningSolver(extender);
    IParamBlock2* block = extender.GetSimulator().SimPB();
    if (!solver || !block)
        return false;
    SimPBReader reader(*block);
    solver->params.waveletStrength = reader.Float("resim_wvstr", 0);
    solver->params.waveletCutoff = reader.Float("resim_wvcut", 0);
    // Liquids are always interpolated, whatever method the user picked.
    int method = solver->params.liquidMode != 0 ? kInterpolate : reader.Int("resim_ampmeth", 0);
    bool amplify = extender.resolutionScale > 1.0f && method > kInterpolate;
    bool notice = false;
    // The fallback must come before the mask and the flags are worked out, so that neither still
    // asks for wavelet data.
    if (amplify && frame.GetChannel(GridChannel::kWavelet) == nullptr) {
        amplify = false;
        method = kInterpolate;
        notice = true;
    }
    if (gridMask == 0)
        gridMask = GridChannel::kVelocityBits | (solver->params.reflectionSubMode != 0 ? kReflectionChannel : 0) |
                   (amplify ? kAmplifiedChannels : 0);
    // Assigned in both directions, so a flag left from an earlier frame is cleared when this one
    // does not amplify.
    solver->outputFlags.Assign(OutputFlag::kWaveletTurbulence, amplify);
    solver->outputFlags.Assign(OutputFlag::kWaveletBySourceCell, method == kWaveletNice);
    {
        // The lock covers the transfer alone and is released before the notice, which would
        // otherwise hold it while the message box waits for the user.
        std::lock_guard<std::mutex> lock(SimulationDriverLock());
        frame.SendToSolver(solver, gridMask, particleMask, true);
    }
    // Tested after the transfer: the frame's other channels may already be in the solver when this
    // returns false.
    if (!frame.HasChannel(GridChannel::kVelocityX))
        return false;
    if (notice)
        NoticeMissingWavelet(extender.Sim());
    return true;
}

// Hands over one input frame according to what is resimulated: grid channels when only particles
// are, particles otherwise. With both switched on nothing is sent, and the call still succeeds. An
// empty frame fails before the solver's flags are touched.
bool ApplyResimInputFrame(CSimulator::NodeExtender& extender, IFluidCore::VisualData& frame, int mask)
{
    IFluidCore* solver = RunningSolver(extender);
    IParamBlock2* block = extender.GetSimulator().SimPB();
    if (!solver || !block || frame.CellCount() == 0)
        return false;
    SimPBReader reader(*block);
    const bool particlesOnly = ParticlesOnly(reader);
    solver->outputFlags.Assign(OutputFlag::kParticlesOnlyNoAdvection | OutputFlag::kParticlesOnlyNoGridStages,
                               particlesOnly);
    if (reader.On("resim_resimulate_particles") && reader.On("resim_resimulate_grid"))
        return true;
    // Velocity brings the reflection channel along when the solver has a reflection sub-mode, as
    // in SendResimInput's default mask.
    if ((mask & GridChannel::kVelocityBits) != 0 && solver->params.reflectionSubMode != 0)
        mask |= kReflectionChannel;
    std::lock_guard<std::mutex> lock(SimulationDriverLock());
    if (particlesOnly) {
        frame.SendToSolver(solver, mask, 0, false);
    } else {
        // The particles arrive in the input grid's cells, so they are scaled to the solver's grid
        // under the same lock.
        frame.SendToSolver(solver, 0, -1, false);
        ScaleParticles(*solver, extender.resolutionScale);
    }
    return true;
}
