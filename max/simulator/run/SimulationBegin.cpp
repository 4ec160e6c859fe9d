/*
 * Starts a simulation run, or resumes the one whose worker still exists. A start request is turned
 * into loaded frames, scene times, a solver with its grid and starting state, the user's begin
 * script and finally the worker threads, strictly in that order because each stage reads what the
 * earlier ones stored in the extender and its SimData. A stage that fails shows a message and ends
 * the start. Once the solver exists, failures also drop the worker, so that a later start begins
 * afresh.
 */
#include <sched.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

#include "foundation/DiskSpace.h"
#include "foundation/Log.h"
#include "foundation/ThreadManager.h"
#include "foundation/cache/CacheFileNames.h"
#include "max/framework/Messages.h"
#include "max/framework/ParamLog.h"
#include "max/framework/TransformConversion.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/params/SolverParams.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/run/SimulationRun.h"
#include "max/simulator/run/SimulationStart.h"
#include "max/simulator/scripts/ScriptCallback.h"
#include "max/simulator/scripts/ScriptEditor.h"
#include "max/simulator/scripts/ScriptPrologue.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ScriptHost.h"
#include "platform/win/dialogs/MessageBox.h"
#include "solver/FluidSimW.h"

namespace {

void Refuse(HWND panel, const std::string& text)
{
    ShowMessage(panel, text.c_str(), MB_OK | MB_ICONERROR);
}

// Scales the translation row as well, so the whole mapping grows: at scale 2, a point that fell on
// cell 10 falls on cell 20.
void ScaleRows(Matrix3& m, float scale)
{
    for (int i = 0; i < 4; ++i) {
        Point3 row = m.GetRow(i);
        m.SetRow(i, Point3(row.x * scale, row.y * scale, row.z * scale));
    }
}

// The turbulence and mapper helpers of the scene act on the grid as
// operators, prepared for the run's first time.
void AddSceneOperators(INode* parent, CSimulator::NodeExtender::SimData& sim, TimeValue t)
{
    // Walks the whole tree depth first; a node without an object is passed over, but its children
    // are still visited.
    for (int i = 0; i < parent->NumberOfChildren(); ++i) {
        INode* node = parent->GetChildNode(i);
        if (Object* object = node->GetObjectRef())
            sim.ProceedOperator(t, node, object);
        AddSceneOperators(node, sim, t);
    }
}

// The processors the run's threads take: the simulator's choice, or those
// the host's thread may run on.
uint64_t RunAffinity(uint64_t chosen)
{
    if (chosen != 0)
        return chosen;
    cpu_set_t set;
    CPU_ZERO(&set);
    // 0 means the processors are unknown, and StartThreads then leaves the thread count uncapped.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= uint64_t(1) << cpu;
    return mask;
}

// The frames the start and stop rows offer.
constexpr int64_t kMaxFrameParam = 1000000;

// A frame parameter as a time: frames past the rows' range count at its
// ends, and the time keeps two frames clear of what a TimeValue holds, so
// the frame before a run's start and the one after its end fit as well.
TimeValue FrameParamTime(int frame, int ticks)
{
    // Worked out in 64 bits because the product can exceed a TimeValue: frame 1000000 at 4800
    // ticks is 4800000000, cut to 2147474047.
    const int64_t time = std::clamp<int64_t>(frame, -kMaxFrameParam, kMaxFrameParam) * ticks;
    const int64_t limit = std::numeric_limits<TimeValue>::max() - 2 * int64_t(ticks);
    return TimeValue(std::clamp(time, -limit, limit));
}

}  // namespace

// A start or stop of 0 stands for the animation's own. GetFrameParams raises the stop to the
// start, so a stop at or before the start arrives here equal to it and also gives the animation's
// end: start 10, stop 5 runs to the end of the animation.
void CSimulator::GetSimulationRange(Interval* range)
{
    const int ticks = Interface::GetTicksPerFrame();
    const Interval animation = GetCOREInterface()->GetAnimRange();
    int first = 0, last = 0;
    GetFrameParams(&first, &last);
    const TimeValue start = first != 0 ? FrameParamTime(first, ticks) : animation.Start();
    const TimeValue end = last != 0 && last != first ? FrameParamTime(last, ticks) : animation.End();
    *range = Interval(start, end);
}

namespace {

// One attempt at starting a run. It is used once: Run calls the stages, which share the request,
// the loaded frames and reuse_ through the members.
class RunStart {
public:
    RunStart(CSimulator::NodeExtender& extender, HWND panel, StartRequest request)
        : extender_(extender), simulator_(extender.GetSimulator()), sim_(extender.Sim()), panel_(panel),
          request_(std::move(request))
    {
    }

    void Run()
    {
        if (!LoadStartFrames(request_, simulator_, a_, b_))
            return Refuse(panel_, MissingStartMessage(request_));
        if (StopsBeforeItStarts())
            return Refuse(panel_, "The Stop Frame is before the Start Frame!");
        if (!SetTimes())
            return Refuse(panel_, "Restore frame is before the simulation Start Frame!");
        if (!CreateSolver())
            return Refuse(panel_, "Fatal error during simulation restore! Probably memory allocation error.");
        TransferStartState();
        extender_.player.current = nullptr;
        // Set again after the transfer, so the step parameters are applied to a solver that
        // already has its grid and starting state.
        SetSolverParams(extender_, SolverParamsMoment::kStep);
        if (request_.loadPath.empty())
            AddSceneOperators(GetCOREInterface()->GetRootNode(), sim_, sim_.frameTime);
        RunBeginScript();
        StartThreads();
    }

private:
    IParamBlock2& Sim() { return *simulator_.SimPB(); }

    // A stop frame set before the start frame, or before the animation's
    // start that stands for an unset start frame.
    bool StopsBeforeItStarts()
    {
        // Read raw, because the range from GetSimulationRange hides a stop that lies before the
        // start.
        const int stop = Sim().GetInt(simpb::stopframe, 0);
        Interval range;
        simulator_.GetSimulationRange(&range);
        // The second test covers an unset start: with the animation starting at frame 10, a stop
        // of 5 puts the range's end before its start.
        return (stop != 0 && stop < Sim().GetInt(simpb::startframe, 0)) || range.End() < range.Start();
    }

    // Sets the run's clock to the last frame that counts as done, so that the first advance lands
    // on the first frame to write. Returns false when the restored frame lies before the range.
    bool SetTimes()
    {
        const int ticks = Interface::GetTicksPerFrame();
        Interval range;
        simulator_.GetSimulationRange(&range);
        if (request_.restore) {
            if (range.Start() / ticks > request_.foundFrame)
                return false;
            // A resimulation writes the found frame again, so it stands one frame earlier: at 160
            // ticks, found frame 20 gives 3200, or 3040 for a resimulation.
            sim_.frameTime = (request_.foundFrame - (request_.resim() ? 1 : 0)) * ticks;
        } else {
            // One frame before the range: a start at 0 gives -160, and the first AdvanceFrameTime
            // reaches 0.
            sim_.frameTime = range.Start() - ticks;
        }
        sim_.runStartTime = sim_.previousStepTime = sim_.frameTime;
        sim_.inputFrameOffset = request_.inputFrameOffset;
        GetCOREInterface()->SetTime(sim_.frameTime);
        sim_.framesSinceBackup = 0;
        return true;
    }

    // Creates the worker and readies its solver. The order matters: the scale feeds the transform
    // and the grid size, and the run-start parameters are in place before the grid is allocated.
    // Returns false, with the worker dropped, if the solver's stop flag is up afterwards.
    bool CreateSolver()
    {
        const TimeValue t = sim_.frameTime;
        int32_t counts[3];
        for (int axis = 0; axis < 3; ++axis)
            counts[axis] = simulator_.GetGridCellCount(axis, t);
        auto* worker = new CFluidSimW();
        extender_.worker = worker;
        sim_.solver = worker->solver;
        worker->solver->modeFlags.Assign(ModeFlag::kRestored, request_.restore);
        const IntPoint& size = a_.gridSize;
        // Compares the input's grid with the scene's at the start time; a restore never reuses the
        // input this way.
        reuse_ = !request_.restore && request_.grid && size.x == counts[0] && size.y == counts[1] &&
                 size.z == counts[2];
        // resim_ampres is the extra resolution: 0 keeps the input's size, 1 doubles each axis.
        extender_.resolutionScale = request_.grid ? 1.0f + Sim().GetFloat(simpb::resim_ampres, t) : 1.0f;
        SetGridTransform();
        sim_.worldToSimulator = Inverse(extender_.node->GetNodeTM(t));
        SetSolverParams(extender_, SolverParamsMoment::kRunStart);
        AllocateGrid();
        if (!worker->solver->runFlags.Test(RunFlag::kStop))
            return true;
        DropWorker();
        return false;
    }

    void SetGridTransform()
    {
        const bool fromFrame = request_.restore || request_.load || request_.grid;
        if (fromFrame)
            sim_.objectToGrid = ToMatrix3(a_.gridTransform);
        else
            extender_.ObjectToGridTM(&sim_.objectToGrid);
        // The same cases in which AllocateGrid enlarges the input's size; the two conditions must
        // change together, or the transform and the grid would disagree.
        if ((request_.grid && PlainStart()) || reuse_)
            ScaleRows(sim_.objectToGrid, extender_.resolutionScale);
    }

    void AllocateGrid()
    {
        IFluidCore& solver = *sim_.solver;
        const uint32_t mask = GetSolverChannelMask(simulator_);
        // A restored or loaded state keeps its own grid size, so it goes back cell for cell.
        if (!PlainStart() && !reuse_)
            return solver.SetGridSize(a_.gridSize.x, a_.gridSize.y, a_.gridSize.z, mask);
        int32_t size[3];
        if (request_.grid) {
            // Set even if the scene's grid has another size, so that TransferStartState sends the
            // frame as resimulation input and does not restore it as a state.
            reuse_ = true;
            const int32_t frame[3] = {a_.gridSize.x, a_.gridSize.y, a_.gridSize.z};
            // Rounded up so that no part of the input is cut off: 101 cells at scale 1.5 become
            // 152.
            for (int axis = 0; axis < 3; ++axis)
                size[axis] = int32_t(std::ceil(float(frame[axis]) * extender_.resolutionScale));
        } else {
            extender_.GetGridResolution(size, sim_.frameTime);
        }
        solver.SetGridSize(size[0], size[1], size[2], mask);
        if (Sim().GetInt(simpb::liquid, sim_.frameTime) && Sim().GetInt(simpb::initfill, sim_.frameTime))
            SetSolverParams(extender_, SolverParamsMoment::kStep);
    }

    void TransferStartState()
    {
        // SendResimInput takes SimulationDriverLock while this lock is held, so code that needs
        // both must take them in this order.
        std::lock_guard<std::mutex> lock(FrameTransferLock());
        if (reuse_) {
            // Masks of -1 ask for every channel and bypass the default choice that SendResimInput
            // makes for 0.
            SendResimInput(extender_, a_, -1, -1);
        } else if (request_.resim() && !PlainStart()) {
            // The saved state goes in first in full, then the input frame's default grid channels
            // over it.
            a_.SendToSolver(sim_.solver, -1, -1, false);
            SendResimInput(extender_, b_, 0, 0);
        } else if (a_.CellCount() > 0) {
            a_.RestoreSolver(sim_.solver);
        }
    }

    void RunBeginScript()
    {
        sim_.scriptCellAccess = 0;
        if (!Sim().GetInt(simpb::use_script, sim_.frameTime))
            return;
        // The prologue runs before the user's text, which may rely on what it sets up.
        ExecuteMAXScriptScript(BeginScriptPrologue(extender_.node->GetName()).c_str());
        ExecuteMAXScriptScript(Sim().GetStr(simpb::script, sim_.frameTime).c_str());
        // A restored or loaded run continues an earlier one, so its script gets no begin callback.
        if (PlainStart())
            RunScriptCallback(extender_, L"OnSimulationBegin()", false);
    }

    void StartThreads()
    {
        const bool resimulating = sim_.solver->modeFlags.Test(ModeFlag::kResimulation);
        const std::string output = extender_.GetCachePath(false, resimulating);
        std::string reason;
        // The folder is claimed before any thread starts, so a refused run has written no frame.
        if (!LockOutputFolder(output, reason)) {
            DropWorker();
            return Refuse(panel_, reason);
        }
        ShowRunButtons(panel_, true);
        const uint64_t affinity = RunAffinity(simulator_.processorMask);
        int threads = Sim().GetInt(simpb::maxthreads, sim_.frameTime);
        if (threads <= 0)
            threads = GetDefaultThreadCount();
        // No more threads than allowed processors: 16 threads on mask 0xFF become 8.
        if (affinity != 0)
            threads = std::min(threads, std::popcount(affinity));
        // Must exist before Start, which passes the worker a plain pointer to it.
        sim_.panelWindow = std::make_unique<PanelWindow>(panel_);
        CFluidSimW& worker = *extender_.worker;
        worker.Start(threads, sim_.panelWindow.get(), 0, reinterpret_cast<uint64_t>(&extender_), affinity);
        if (!worker.HasThreads()) {
            DropWorker();
            ShowRunButtons(panel_, false);
            return Refuse(panel_, "The simulation threads could not be started.");
        }
        LogPrintf("output: %s\n", output.c_str());
        // Marked as running only once the threads exist, so that no failed start leaves either
        // flag set and blocks the next.
        simulator_.flags |= CSimulator::kFlagSimulating;
        *SimulationRunningFlag() = true;
    }

    // The folder of the output sequence, made and held for the run.
    bool LockOutputFolder(const std::string& prefix, std::string& reason)
    {
        std::string folder;
        SplitPath(prefix, &folder, nullptr);
        CreatePathFolders(prefix.c_str());
        if (folder.empty())
            folder.push_back('.');  // an assignment of "." trips GCC 12's false -Wrestrict
        else if (folder.size() > 1)
            folder.pop_back();  // its trailing separator
        auto lock = std::make_unique<FolderLock>(folder, "another simulation");
        // A reason means the folder was not obtained; the local lock then goes away on return and
        // sim_ keeps none.
        if (!lock->Reason().empty()) {
            reason = "Cannot write the frames into " + folder + ": " + lock->Reason() + ".";
            return false;
        }
        sim_.outputLock = std::move(lock);
        // Births that the folder's disk could not store, and a stop asked for
        // while births hold the host's thread, end the run inside the step.
        CFluidCore& solver = *extender_.worker->solver;
        // Captures the folder by value, because the solver calls this long after the local string
        // is gone.
        solver.freeDiskSpace = [folder] { return FreeDiskBytes(folder); };
        solver.stopRequested = [] { return GetCOREInterface()->GetCancel(); };
        return true;
    }

    // Undoes CreateSolver and StartThreads. The panel window goes after the worker, which holds a
    // pointer to it, and the solver pointer is cleared because it points into the deleted worker.
    void DropWorker()
    {
        sim_.outputLock.reset();
        delete extender_.worker;
        extender_.worker = nullptr;
        sim_.solver = nullptr;
        sim_.panelWindow.reset();
    }

    // A grid resimulation without a saved state also counts as plain.
    bool PlainStart() const { return !request_.restore && !request_.load; }

    CSimulator::NodeExtender& extender_;
    CSimulator& simulator_;
    CSimulator::NodeExtender::SimData& sim_;
    HWND panel_;
    StartRequest request_;
    // The starting state and a restore's or load's resimulation input;
    // they live only for the start.
    KindralFrameData a_, b_;
    // A grid resimulation that keeps the input's grid, amplified.
    bool reuse_ = false;
};

}  // namespace

void CSimulator::NodeExtender::OnSimulationBegin(HWND panel, const wchar_t* loadPath, int restoreFrame)
{
    if (!node)
        return;
    // The run's callbacks see the text the user has in the editor.
    owner_.ScriptEditor().StoreScript();
    SimulationRecorder().Start((GetCachePath(false, false) + "_simulation").c_str());
    LogPrintf("%ls start sim\n", node->GetName());
    // Tested before the global flag, which this simulator's own run has set; the other way round,
    // resuming would be refused as a second simulation.
    if (worker) {
        worker->Resume();
        ShowRunButtons(panel, true);
        return;
    }
    // The flag is shared by all simulators, so one run blocks starts from the others.
    if (*SimulationRunningFlag())
        return Refuse(panel, "Simultaneous simulations are no longer supported! Please stop the other simulator.");
    SimData& sim = Sim();
    sim.previousWalls[0] = sim.previousWalls[1] = sim.previousWalls[2] = 0;
    sim.inputFrameOffset = 0;
    RunStart(*this, panel, MakeStartRequest(*this, loadPath, restoreFrame)).Run();
}
