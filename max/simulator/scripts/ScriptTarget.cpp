/*
 * Finds the simulator a script call works on and turns the call's coordinates into grid cells.
 * AddressedSimulator builds a target that holds either the shown frame or the running solver, and
 * the two converters pick their matrix by that target and by scriptCellAccess in the simulator's
 * SimData. A_SetSystem writes that field, so its choice holds for later calls on the same
 * simulator, in either mode.
 */
#include "max/simulator/scripts/ScriptTarget.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "foundation/Utf.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/scripts/ErrMsg.h"
#include "max/simulator/scripts/ScriptCallback.h"
#include "max/simulator/scripts/ScriptFunctions.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

ScriptTarget ObjectModeTarget(INode* node)
{
    CSimulator::NodeExtender* extender = CSimulator::NodeExtender::FromNode(node);
    if (!extender)
        throw ErrMsg("Not a Kindral object");
    if (!extender->player.current)
        throw ErrMsg("No simulation data");
    // The function's own arguments begin at args[1] here, after the node. The frame being set is
    // what makes ObjectMode() true.
    return {extender, extender->player.current, nullptr, 1};
}

ScriptTarget CallbackModeTarget()
{
    CSimulator::NodeExtender* extender = CurrentScriptSimulator();
    if (!extender || !extender->worker || !extender->Sim().solver)
        throw ErrMsg("Unavailable outside the callbacks");
    return {extender, nullptr, extender->Sim().solver, 0};
}

// The transform the reference system reads positions through; null for
// the core system, which needs none.
const Matrix3* ToGridTransform(const ScriptTarget& target)
{
    const int system = target.extender->Sim().scriptCellAccess;
    if (system == kScriptCore)
        return nullptr;
    // A_SetSystem stores a number as given, so an unknown one is refused here, when a position or
    // vector is first read.
    if (system != kScriptObject && system != kScriptWorld)
        throw ErrMsg("Invalid reference system");
    const bool world = system == kScriptWorld;
    if (target.ObjectMode()) {
        const CSimulator::NodeExtender::Shader& shader = *target.extender->shader;
        return world ? &shader.worldToGrid : &shader.objectToGrid;
    }
    const CSimulator::NodeExtender::SimData& sim = target.extender->Sim();
    return world ? &sim.worldToGrid : &sim.objectToGrid;
}

}  // namespace

IntPoint ScriptTarget::GridSize() const
{
    return frame ? frame->gridSize : solver->gridSize;
}

void CheckArgCounts(const char* function, int given, ScriptArgCounts counts)
{
    // The error names the limit that was broken: for {1, 3}, no argument reports 1 and five report
    // 3.
    if (given < counts.least)
        throw ArgCountError(function, counts.least, given);
    if (given > counts.most)
        throw ArgCountError(function, counts.most, given);
}

ScriptTarget AddressedSimulator(const char* function, const std::vector<ValuePtr>& args, ScriptArgCounts counts)
{
    const bool objectMode = !args.empty() && args[0]->GetKind() == Value::Kind::Node;
    const int node = objectMode ? 1 : 0;
    // The node raises both limits: {1, 1} becomes {2, 2} in object mode.
    CheckArgCounts(function, int(args.size()), {counts.least + node, counts.most + node});
    return objectMode ? ObjectModeTarget(args[0]->to_node()) : CallbackModeTarget();
}

Point3 ScriptPositionToGrid(const ScriptTarget& target, const Point3& p)
{
    const Matrix3* toGrid = ToGridTransform(target);
    return toGrid ? toGrid->PointTransform(p) : p;
}

Point3 ScriptVectorToGrid(const ScriptTarget& target, const Point3& v)
{
    const Matrix3* toGrid = ToGridTransform(target);
    // VectorTransform leaves the translation out, as a direction has no place.
    return toGrid ? toGrid->VectorTransform(v) : v;
}

ValuePtr A_SetSystem(const std::vector<ValuePtr>& args)
{
    ScriptTarget target = AddressedSimulator("A_SetSystem", args, {1, 1});
    int& system = target.extender->Sim().scriptCellAccess;
    const Value& chosen = *args[target.first];
    if (chosen.GetKind() != Value::Kind::String) {
        system = chosen.to_int();
    } else {
        std::string name = WideToUtf8(chosen.to_string());
        // Names match in any case. The lambda takes unsigned char because std::tolower is
        // undefined for negative values.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "obj" || name == "object")
            system = kScriptObject;
        else if (name == "world")
            system = kScriptWorld;
        else if (name == "core")
            system = kScriptCore;
    }
    // Callback mode needs no update here, since it reads the transforms in the run's SimData.
    if (target.ObjectMode())
        target.extender->GetSimulator().UpdateGridTransform(GetCOREInterface()->GetTime());
    return Value::Ok();
}
