// A finished output frame into the cache, and the run's end at its range end.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "foundation/Log.h"
#include "foundation/cache/CacheFileNames.h"
#include "foundation/cache/CacheFileProbe.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralEnum.h"
#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/StoreFinishedFrame.h"
#include "max/framework/TransformConversion.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/params/SolverParams.h"
#include "max/simulator/preview/Preview.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/run/SimulationStep.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"
#include "platform/win/gui/MessageQueue.h"
#include "solver/FluidCore.h"
#include "solver/FluidSimW.h"
#include "solver/particles/ParticleSystem.h"
#include "ui/preview/VolumeVis.h"

namespace {

constexpr const char* kCaption = "Kindralis";

// Whether this frame is a backup frame, counting it.
bool CountBackup(CSimulator::NodeExtender::SimData& sim, int every)
{
    sim.framesSinceBackup += 1;
    if (every < 1 || sim.framesSinceBackup < every)
        return false;
    sim.framesSinceBackup = 0;
    return true;
}

// The file of the resimulation's input frame ahead frames after the run's
// frame time; empty when there is none.
std::string ResimInputName(CSimulator::NodeExtender& extender, int ahead)
{
    const int tpf = GetCOREInterface()->GetTicksPerFrame();
    const int number = extender.Sim().frameTime / tpf + extender.Sim().inputFrameOffset + ahead;
    KindralEnum::EnumFiles files(number, true);
    files.Scan(extender.GetCachePath(true, true).c_str(), "ylk");
    return files.foundName;
}

// The resimulation's input frame for the run's frame time; false while
// its file is not there.
bool FindResimInput(CSimulator::NodeExtender& extender, IFluidCore::VisualData& frame)
{
    const std::string name = ResimInputName(extender, 0);
    return !name.empty() && frame.Load(name.c_str(), true);
}

// value rounded up, when it is a number an int holds.
std::optional<int> CeilToInt(double value)
{
    const double up = std::ceil(value);
    if (!std::isfinite(up) || std::fabs(up) > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(up);
}

// The next input frame's grid, amplified: its size and the cells its
// origin moved by against the run's grid. Nothing for a missing or
// unreadable head.
struct NextResimGrid {
    int size[3];
    int moved[3];
};
std::optional<NextResimGrid> ReadNextResimGrid(CSimulator::NodeExtender& extender)
{
    const std::string name = ResimInputName(extender, 1);
    CacheFileHead head;
    if (name.empty() || !ReadCacheFileHead(name.c_str(), head))
        return std::nullopt;
    const float scale = extender.resolutionScale;
    const Point3 trans = extender.Sim().objectToGrid.GetTrans();
    const float runOrigin[3] = {trans.x, trans.y, trans.z};
    NextResimGrid next;
    for (int a = 0; a < 3; ++a) {
        const double origin = scale > 1.0f ? double(head.transform[9 + a]) * scale : head.transform[9 + a];
        const std::optional<int> size = CeilToInt(double(head.size[a]) * scale);
        const std::optional<int> moved = CeilToInt(origin - double(runOrigin[a]));
        if (!size || !moved)
            return std::nullopt;
        next.size[a] = *size;
        next.moved[a] = *moved;
    }
    return next;
}

// A resimulation's grid follows its input's: when the next input frame's
// grid moved or has another size, the solver's grows or shrinks on each
// side to match it before the coming steps.
void FollowNextResimGrid(CSimulator::NodeExtender& extender)
{
    const std::optional<NextResimGrid> next = ReadNextResimGrid(extender);
    if (!next)
        return;
    CFluidCore& solver = *extender.worker->solver;
    const int size[3] = {solver.gridSize.x, solver.gridSize.y, solver.gridSize.z};
    int sides[6];
    bool changed = false;
    for (int a = 0; a < 3; ++a) {
        sides[a] = next->moved[a];
        sides[a + 3] = next->size[a] - size[a] - next->moved[a];
        changed = changed || next->size[a] != size[a] || next->moved[a] != 0;
    }
    if (!changed)
        return;
    // Only an expansion that happened moves the grid's origin.
    solver.runFlags.Clear(RunFlag::kExpanded);
    solver.ExpandGrid(sides);
    if (!solver.runFlags.Test(RunFlag::kExpanded))
        return;
    Matrix3& objectToGrid = extender.Sim().objectToGrid;
    objectToGrid.SetTrans(objectToGrid.GetTrans() + Point3(float(solver.lastExpansion[0]),
                                                           float(solver.lastExpansion[1]),
                                                           float(solver.lastExpansion[2])));
}

void EndResimWait(CSimulator::NodeExtender::SimData& sim)
{
    if (sim.pending.waiting)
        KillTimer(sim.pending.timerWindow, kResimWaitTimer);
    sim.pending.waiting = false;
}

// The message of a frame that was not written, with the file and the
// system's reason on a line of its own when the write itself failed.
std::string WriteFailureText(const FrameStoreSettings& settings, int32_t frameNumber, const StoredFrame& stored)
{
    std::string text = "Can't write the simulation result!";
    if (stored.filled && stored.error != 0)
        text += "\ncannot write " + SequenceFrameName(WithForwardSlashes(settings.prefix.c_str()), frameNumber, "ylk") +
                ": " + std::strerror(stored.error);
    return text;
}

void EndThenTell(CSimulator::NodeExtender& extender, const char* text, UINT icon)
{
    const HWND owner = RunPanel(extender);
    extender.OnSimulationEnd();
    MessageBoxA(owner, text, kCaption, icon);
}

void TellThenEnd(CSimulator::NodeExtender& extender, const char* text, UINT icon)
{
    MessageBoxA(RunPanel(extender), text, kCaption, icon);
    extender.OnSimulationEnd();
}

constexpr const char* kEndOfInput = "End of velocity channel data for resimulation! Stopping.";

// The resimulation's input for this frame into the solver. False when the
// frame is not done yet: the file is still awaited (a timer on the panel
// asks again each second, the host stays live meanwhile) or the run ended.
bool TakeResimInput(CSimulator::NodeExtender& extender, IFluidCore::VisualData& input)
{
    CSimulator::NodeExtender::SimData& sim = extender.Sim();
    const bool wait = extender.GetSimulator().SimPB()->GetInt(simpb::resim_cachewaiting, sim.frameTime) == 1;
    if (!FindResimInput(extender, input) && wait) {
        sim.pending.waiting = true;
        sim.pending.timerWindow = RunPanel(extender);
        SetTimer(sim.pending.timerWindow, kResimWaitTimer, 1000, nullptr);
        return false;
    }
    EndResimWait(sim);
    if (!ApplyResimInputFrame(extender, input, sim.pending.mask)) {
        TellThenEnd(extender, kEndOfInput, MB_ICONWARNING);
        return false;
    }
    return true;
}

// The input frame's grid for the coming steps; false when the run ended.
bool SendNextResimInput(CSimulator::NodeExtender& extender, IFluidCore::VisualData& input)
{
    const IntPoint& size = extender.worker->solver->gridSize;
    const float scale = extender.resolutionScale;
    const int scaled[3] = {int(std::ceil(input.gridSize.x * scale)), int(std::ceil(input.gridSize.y * scale)),
                           int(std::ceil(input.gridSize.z * scale))};
    if (scaled[0] != size.x || scaled[1] != size.y || scaled[2] != size.z) {
        EndThenTell(extender, "Resimulation size mismatch!", MB_ICONERROR);
        return false;
    }
    if (input.CellCount() == 0 || !SendResimInput(extender, input, 0, 0)) {
        TellThenEnd(extender, kEndOfInput, MB_ICONWARNING);
        return false;
    }
    return true;
}

// The channels foam and splashes store besides their positions and sizes,
// from their output switches; a system the run does not have is not made.
void SetParticleStorageFlags(CFluidCore& solver, IParamBlock2& pb, TimeValue t)
{
    struct Switches {
        const char* system;
        ParamID id, velocity, age;
    };
    constexpr Switches kSwitches[] = {{"Foam", simpb::fmid, simpb::fmvel, simpb::fmage},
                                      {"Splashes", simpb::spid, simpb::spvel, simpb::spage}};
    for (const Switches& s : kSwitches) {
        IFluidCore::IParticleSystem* found = solver.FindParticleSystem(s.system, false);
        if (!found)
            continue;
        uint32_t mask = 0;
        if (pb.GetInt(s.id, t))
            mask |= 1u << ParticleChannel::kId;
        if (pb.GetInt(s.velocity, t))
            mask |= 1u << ParticleChannel::kVelocity;
        if (pb.GetInt(s.age, t))
            mask |= 1u << ParticleChannel::kAge;
        static_cast<CFluidCore::ParticleSystem*>(found)->channelMask = mask;
    }
}

// The frame just written replaces what is shown: the next display loads it,
// and the preview renders anew.
void ForgetShownFrame(CSimulator::NodeExtender& extender)
{
    if (KindralFrameData* shown = extender.player.current)
        shown->loadedTime = KindralFrameData::kNothingLoaded;
    if (VolumeVis* engine = CSimulator::Preview::Engine())
        engine->ClearPresented();
}

// With gpu_save on, the preview's picture of the frame beside it as
// prefix_N.png, unless the preview already rendered since the frame came.
void SavePreviewImage(CSimulator::NodeExtender& extender, TimeValue t, const std::string& prefix, int32_t number)
{
    CSimulator& simulator = extender.GetSimulator();
    IParamBlock2* common = simulator.CommonPB();
    VolumeVis* engine = CSimulator::Preview::Engine();
    if (common == nullptr || !common->GetInt(commonpb::gpu_save, t) || extender.worker == nullptr ||
        CSimulator::Preview::Instance().OuterWindow() == nullptr || engine == nullptr || !engine->HasDevice())
        return;
    if ((engine->StateBits() & VolumeVis::kPresented) != 0 || extender.LoadFrame(t) == 0)
        return;
    simulator.UpdateGpuPreview(t, extender);
    engine->Render(IsSimulatorSelected());
    const std::string path = SequenceFrameName(WithForwardSlashes(prefix.c_str()), number, "png");
    if (!engine->SaveImage(path, common->GetInt(commonpb::gpu_alpha, t) != 0))
        LogPrintf("GPU preview image not written: %s\n", path.c_str());
}

}  // namespace

int32_t FrameChannelMask(CSimulator::NodeExtender& extender, TimeValue t, bool backup)
{
    IParamBlock2* pb = extender.GetSimulator().SimPB();
    bool colour = pb->GetInt(simpb::keep_rgb, t) != 0;
    bool wavelet = pb->GetInt(simpb::keep_wavelet, t) != 0;
    bool velocity = pb->GetInt(simpb::keep_vxyz, t) != 0;
    if (extender.worker->solver->modeFlags.Test(ModeFlag::kResimulation)) {
        const int keep = pb->GetInt(simpb::resim_tmpchan, t);
        colour = colour && (keep == 1 || keep == 3 || keep == 4);
        wavelet = wavelet && keep == 4;
        velocity = velocity && keep >= 2;
    }
    int32_t mask = 0;
    if (pb->GetInt(simpb::keep_t, t))
        mask |= 0x2;
    if (pb->GetInt(simpb::keep_sm, t) || pb->GetInt(simpb::zmr, t))
        mask |= 0x4;
    if (colour)
        mask |= GridChannel::kColorBits;
    if (pb->GetInt(simpb::keep_fl, t))
        mask |= 0x400;
    if (wavelet)
        mask |= GridChannel::kColorBits | GridChannel::Bit(GridChannel::kWavelet);
    if (velocity || backup)
        mask |= GridChannel::kVelocityBits;
    else if (pb->GetInt(simpb::keep_v, t))
        mask |= 0x8;
    if (backup)
        mask |= int32_t(0x80000000u);
    return mask;
}

void CSimulator::NodeExtender::OnNewFrame()
{
    SimData& sim = Sim();
    if (!worker) {
        // A wait the run's end left behind.
        EndResimWait(sim);
        return;
    }
    CFluidCore& solver = *worker->solver;
    if (sim.pending.waiting) {
        FinishFrame();
        return;
    }
    if (solver.featureFlags.Test(FeatureFlag::kNumericalDivergence)) {
        TellThenEnd(*this, "Simulation stopped due to numerical divergence!", MB_ICONERROR);
        return;
    }
    UpdateProgress(*this, sim.frameTime);
    sim.pending.more = AdvanceFrameTime(*this);
    const TimeValue t = sim.frameTime;
    IParamBlock2* pb = GetSimulator().SimPB();
    solver.params.frameDuration = pb->GetFloat(simpb::timescale, t) *
                                  float(GetCOREInterface()->GetTicksPerFrame()) / float(TIME_TICKSPERSEC);
    const bool backup = CountBackup(sim, pb->GetInt(simpb::backup, t));
    solver.runFlags.Assign(RunFlag::kBackupFrame, backup);
    sim.pending.mask = FrameChannelMask(*this, t, backup);
    FinishFrame();
}

void CSimulator::NodeExtender::FinishFrame()
{
    SimData& sim = Sim();
    CFluidCore& solver = *worker->solver;
    const TimeValue t = sim.frameTime;
    IParamBlock2* pb = GetSimulator().SimPB();
    const bool resim = solver.modeFlags.Test(ModeFlag::kResimulation);
    IFluidCore::VisualData input;
    if (resim && !TakeResimInput(*this, input))
        return;
    SetParticleStorageFlags(solver, *pb, t);
    FrameStoreSettings settings;
    settings.prefix = GetCachePath(false, resim);
    settings.quality = pb->GetInt(simpb::storage_quality, t);
    settings.channelMask = sim.pending.mask;
    settings.ticksPerFrame = GetCOREInterface()->GetTicksPerFrame();
    settings.objectToGrid = ToTransform(sim.objectToGrid);
    IFluidCore::VisualData frame;
    const StoredFrame stored = StoreFinishedFrame(frame, solver, t / settings.ticksPerFrame, settings);
    if (stored.path.empty()) {
        EndThenTell(*this, WriteFailureText(settings, t / settings.ticksPerFrame, stored).c_str(), MB_ICONERROR);
        return;
    }
    if (resim) {
        if (!SendNextResimInput(*this, input))
            return;
        FollowNextResimGrid(*this);
    }
    ForgetShownFrame(*this);
    GetCOREInterface()->SetTime(t);
    SavePreviewImage(*this, t, settings.prefix, t / settings.ticksPerFrame);
    RunStepScript(*this, L"OnNewFrame()");
    if (!sim.pending.more) {
        UpdateProgress(*this, t);
        OnSimulationEnd();
    } else if (worker) {
        worker->Continue();
    }
}
