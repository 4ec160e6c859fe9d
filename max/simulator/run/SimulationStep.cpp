// The step and frame hand-offs of a run on the host's thread: the scene into
// the solver before every step, every finished frame into the cache.
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/cache/StoreFinishedFrame.h"
#include "max/framework/ParamLog.h"
#include "max/framework/TransformConversion.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/params/SolverParams.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/run/SimulationStep.h"
#include "max/simulator/scene/RigidBody.h"
#include "max/simulator/scripts/ScriptCallback.h"
#include "max/simulator/scripts/ScriptPrologue.h"
#include "platform/maxsdk/sdk/ForceField.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/MaxTypes.h"
#include "platform/maxsdk/sdk/ParticleObject.h"
#include "platform/maxsdk/sdk/ScriptHost.h"
#include "platform/maxsdk/sdk/Units.h"
#include "solver/FluidCore.h"
#include "solver/FluidSimW.h"

namespace {

bool HasSystemId(INode* node)
{
    // Only the presence of the property counts; its value is dropped.
    int id = 0;
    return node->GetUserPropInt("kvq_system_id", id);
}

// A step records the settings its operators run with; the start, which
// adds them too, does not.
void RecordOperatorSettings(INode* node, Object* object, TimeValue t)
{
    if (!object->GetInterface(IFluidCore::OperatorCallback::kInterfaceId) || object->NumParamBlocks() < 1)
        return;
    if (IParamBlock2* block = object->GetParamBlock(0))
        SimulationRecorder().LogChanges(*block, t, node->GetName());
}

// Sorts a node by its base object, and the order of the tests decides. Geometry that converts to a
// mesh is an obstacle unless it carries a system id, even if it would also pass the particle test.
// A simulator node with the id is a particle source instead.
void DispatchNode(CSimulator::NodeExtender::SimData& sim, INode* node, TimeValue t)
{
    Object* evaluated = node->GetObjectRef();
    if (!evaluated)
        return;
    Object* object = evaluated->FindBaseObject();
    const bool isSimulator = object->ClassID() == CSimulator::kClassID;
    if (object->SuperClassID() == GEOMOBJECT_CLASS_ID && (object->CanConvertToType(triObjectClassID) || isSimulator) &&
        !HasSystemId(node)) {
        sim.ProceedObstacle(t, node, object);
        return;
    }
    if (object->IsParticleSystem() || object->GetInterface(I_PARTICLEOBJ)) {
        if (!isSimulator || HasSystemId(node))
            sim.ProceedParticleSource(t, node, object);
        return;
    }
    // There is no return here: a space warp is also offered as an operator below.
    if (object->SuperClassID() == WSM_OBJECT_CLASS_ID)
        sim.ProceedSpaceWarps(t, node, object);
    RecordOperatorSettings(node, object, t);
    sim.ProceedOperator(t, node, object);
}

// Walks depth first and descends below nodes that are themselves skipped, so a child of an
// excluded node, or of the simulator's own node, can still take part.
void DispatchChildren(CSimulator::NodeExtender& extender, INode* parent, TimeValue t)
{
    for (int i = 0; i < parent->NumberOfChildren(); ++i) {
        INode* child = parent->GetChildNode(i);
        if (child != extender.node && extender.Interacts(child))
            DispatchNode(extender.Sim(), child, t);
        DispatchChildren(extender, child, t);
    }
}

// The grid follows the scene's cell counts and the solver's own moves.
void TakeGridChanges(CSimulator::NodeExtender& extender, CFluidCore& solver, TimeValue t)
{
    CSimulator::NodeExtender::SimData& sim = extender.Sim();
    CSimulator& simulator = extender.GetSimulator();
    const int size[3] = {simulator.GetGridCellCount(0, t), simulator.GetGridCellCount(1, t),
                         simulator.GetGridCellCount(2, t)};
    solver.UpdateGridSize(size, ToTransform(sim.objectToGrid));
    // In a resimulation FollowNextResimGrid has already added this shift to objectToGrid, so
    // adding it here too would move the grid twice.
    if (solver.runFlags.Test(RunFlag::kExpanded) &&
        !solver.modeFlags.Test(ModeFlag::kRestored | ModeFlag::kResimulation)) {
        const Point3 shift(float(solver.lastExpansion[0]), float(solver.lastExpansion[1]),
                           float(solver.lastExpansion[2]));
        sim.objectToGrid.SetTrans(sim.objectToGrid.GetTrans() + shift);
    }
}

// The body of the grid gizmo node, which shapes the grid's container; null
// when the gizmo is off or its node is no obstacle of this simulator.
IFluidCore::IRigidBody* GridGizmoBody(CSimulator::NodeExtender& extender, TimeValue t)
{
    IParamBlock2* pb = extender.GetSimulator().SimPB();
    if (!pb->GetInt(simpb::usegridgizmo, t))
        return nullptr;
    return CSimulator::NodeExtender::RigidBody::FindForNode(&extender, pb->GetINode(simpb::gridgizmo, t));
}

}  // namespace

std::wstring StepPrologue(const wchar_t* nodeName, float dt, double time)
{
    wchar_t numbers[96];
    // A dt of 0.5 and a time of 2 give the script lines "dt=0.500000" and "t=2.000000".
    std::swprintf(numbers, 96, L"\ndt=%f\nt=%f", double(dt), time);
    return L"this=" + ScriptNodeLiteral(nodeName) + numbers;
}

// The prologue runs first so that the callback finds this, dt and t defined. The callback may end
// the run, so callers must test worker again afterwards.
void RunStepScript(CSimulator::NodeExtender& extender, const wchar_t* callback)
{
    IParamBlock2* pb = extender.GetSimulator().SimPB();
    if (!extender.node || !pb->GetInt(simpb::use_script) || !extender.worker)
        return;
    IFluidCore& solver = *extender.worker->solver;
    ExecuteMAXScriptScript(StepPrologue(extender.node->GetName(), solver.dt, solver.state.time).c_str(), true);
    RunScriptCallback(extender, callback, true);
}

// Feeds the scene into the solver for one step while the worker waits. Each path that keeps the
// run alive has to end in one Continue, or the worker would go on waiting.
void CSimulator::NodeExtender::OnSimulationStep()
{
    // A posted message can still arrive after the run has ended.
    if (!worker)
        return;
    CFluidCore& solver = *worker->solver;
    if (solver.featureFlags.Test(FeatureFlag::kNumericalDivergence)) {
        // The step goes on without scene data; OnNewFrame reports the divergence and ends the run.
        worker->Continue();
        return;
    }
    SimData& sim = Sim();
    sim.solver = &solver;
    const TimeValue t = GetSolverSceneTime(*this);
    // Comes before the nodes are dispatched, so that they meet the grid's current size and origin.
    TakeGridChanges(*this, solver, t);
    sim.transformValidity = Interval(TIME_NegInfinity, TIME_PosInfinity);
    sim.worldToSimulator = Inverse(node ? node->GetNodeTM(t) : Matrix3());
    SetSolverParams(*this, SolverParamsMoment::kStep);
    if (solver.modeFlags.Test(ModeFlag::kResimulation))
        solver.runFlags.Clear(RunFlag::kExpanded);
    sim.masterScale = float(GetMasterScale(UNITS_METERS));
    DispatchChildren(*this, GetCOREInterface()->GetRootNode(), t);
    // Looked up after the dispatch, which is where obstacles are handed over, and before the
    // bodies are processed.
    solver.containerBody = GridGizmoBody(*this, t);
    solver.ProcessRigidBodies();
    // Births past the memory stop the solver inside the step; the run ends
    // here, keeping the frames written.
    if (solver.Stopped()) {
        // StopSim deletes the worker, so the solver reference must not be used after it.
        GetSimulator().StopSim();
        return;
    }
    sim.previousStepTime = t;
    RunStepScript(*this, L"OnSimulationStep()");
    UpdateProgress(*this, t);
    // The script above may have stopped the run and deleted the worker.
    if (worker)
        worker->Continue();
}
