#pragma once

#include <memory>

#include "foundation/FolderLock.h"
#include "foundation/cache/IFluidCore.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/run/SimulationRun.h"

// The simulation part of the simulator's runtime part: what the per-step
// driver keeps current before it walks the scene, and the three ways a
// scene node reaches the solver. All run on the host's thread while the
// solver threads wait for the step.
class CSimulator::NodeExtender::SimData {
public:
    explicit SimData(NodeExtender& owner) : owner(owner) {}

    // A space warp's force on the velocity of every cell.
    void ProceedSpaceWarps(TimeValue t, INode* node, Object* object);
    // A mesh or another simulator as an obstacle body of the solver.
    void ProceedObstacle(TimeValue t, INode* node, Object* object);
    // A particle system that fuel sources name: every particle injects
    // along its path over the last step.
    void ProceedParticleSource(TimeValue t, INode* node, Object* object);
    // A scene object that offers an operator (a turbulence, a mapper):
    // prepared for t and added to the solver's list for this step.
    void ProceedOperator(TimeValue t, INode* node, Object* object);
    // The operator the object offers; null for none.
    static IFluidCore::OperatorCallback* OperatorOf(Object* object);

    // A node's object transform into grid cells at t.
    Matrix3 ObjectToGrid(INode* node, TimeValue t) const;

    NodeExtender& owner;
    // The running solver (the worker's); null when no simulation runs.
    IFluidCore* solver = nullptr;
    // Scene time of the last solver step.
    TimeValue previousStepTime = 0;
    Matrix3 worldToSimulator;
    Matrix3 objectToGrid;
    Matrix3 worldToGrid;
    Matrix3 gridToWorld;

    // The run, set when it starts (ticks, the host's units).
    // Scene time of the last written output frame.
    TimeValue frameTime = 0;
    // Where the run began: the reference of the progress display.
    TimeValue runStartTime = 0;
    Interval transformValidity;  // forever
    int framesSinceBackup = 0;
    // Metres per system unit.
    float masterScale = 1.0f;
    // Resimulation input frame numbers less output frame numbers.
    int inputFrameOffset = 0;
    // The x_bound, y_bound, z_bound last handed to the solver.
    int previousWalls[3] = {0, 0, 0};
    // The missing-wavelet notice was shown in this run.
    bool waveletNoticeShown = false;
    // The cell-access script functions' state.
    int scriptCellAccess = 0;
    // Where the running worker posts its hand-offs; lives as long as it.
    std::unique_ptr<PanelWindow> panelWindow;
    // The folder the run writes its frames into, held for the run, so a
    // second run into it (another host's, a kindral_sim's) is refused.
    std::unique_ptr<FolderLock> outputLock;
    // A resimulation frame whose input has not appeared yet: OnNewFrame
    // looks again at every tick of kResimWaitTimer, the threads waiting.
    struct PendingFrame {
        bool waiting = false;
        bool more = true;  // AdvanceFrameTime's answer
        int32_t mask = 0;
        HWND timerWindow = nullptr;  // the panel the timer runs on
    } pending;
};
