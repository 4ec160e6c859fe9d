/*
 * Reacts to scene events: a scene change stops and clears the simulators, a change of units
 * redraws their open rollouts, and renaming a node to one of two fixed names runs the export or
 * import. StopAndClean does the work for one simulator and must end the run before it clears the
 * result.
 */
#include "max/simulator/scene/SceneNotifications.h"

#include <string>

#include "foundation/Utf.h"
#include "max/framework/SceneHelpers.h"
#include "max/framework/SceneNotifications.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/scene/SceneExchange.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamMap2.h"

namespace {

// The value exists only so that the lambda runs while the module loads; no other call registers
// the handlers.
const bool handlersGiven = [] {
    SetSceneNotificationHandler(SceneEvent::kSceneChange, StopSimulationsOnSceneChange);
    SetSceneNotificationHandler(SceneEvent::kUnitsChange, OnUnitsChange);
    SetSceneNotificationHandler(SceneEvent::kNodeRenamed, OnNodeRenamed);
    return true;
}();

bool WritesToUnsavedImplicitCache(CSimulator& simulator)
{
    return GetCOREInterface()->GetCurFilePath().empty() &&
           simulator.SimPB()->GetStr(simpb::simoutput, 0) == L"$(implicit)";
}

}  // namespace

void StopSimulationsOnSceneChange(void*, NotifyInfo*)
{
    Interface* core = GetCOREInterface();
    if (!core)
        return;
    Tab<INode*> nodes;
    const NodeFilter simulators{CSimulator::kClassID.PartA(), CSimulator::kClassID.PartB()};
    CollectSceneNodes(*core, nodes, &simulators);
    // The nodes are gathered before any cleaning starts, and those without an extender are passed
    // over.
    for (int i = 0; i < nodes.Count(); ++i)
        if (CSimulator::NodeExtender* extender = CSimulator::NodeExtender::FromNode(nodes[i]))
            StopAndClean(*extender);
}

void StopAndClean(CSimulator::NodeExtender& extender)
{
    if (extender.worker)
        extender.OnSimulationEnd();
    int clearFlags = CSimulator::NodeExtender::kClearAll;
    // Cache files are removed only when the scene has no path and the output is exactly the
    // implicit one; otherwise they stay on disk.
    if (WritesToUnsavedImplicitCache(extender.GetSimulator()))
        clearFlags |= CSimulator::NodeExtender::kClearFiles;
    extender.ClearResult(clearFlags, 0);
}

void OnUnitsChange(void*, NotifyInfo*)
{
    Interface* core = GetCOREInterface();
    if (!core)
        return;
    for (int i = 0; i < core->GetSelNodeCount(); ++i) {
        CSimulator::NodeExtender* extender = CSimulator::NodeExtender::FromNode(core->GetSelNode(i));
        if (!extender)
            continue;
        // Only selected simulators are redrawn, and empty rollout slots are skipped.
        for (IParamMap2* rollout : extender->GetSimulator().rollouts)
            if (rollout)
                rollout->Invalidate();
    }
}

void OnNodeRenamed(void*, NotifyInfo* info)
{
    const auto* change = info ? static_cast<const NameChange*>(info->callParam) : nullptr;
    if (!change || !change->newname)
        return;
    const std::string name = WideToUtf8(change->newname);
    // The match is exact and case-sensitive; other names do nothing.
    if (name == "kv@@export")
        ExportScene();
    else if (name == "kv@@import")
        ImportScene();
}
