// The functions that drive a simulator's run.
#include "max/simulator/Simulator.h"
#include "max/simulator/scripts/ErrMsg.h"
#include "max/simulator/scripts/ScriptFunctions.h"
#include "platform/maxsdk/sdk/INode.h"

namespace {

// The simulator whose node the argument is; never a second node of it.
CSimulator& SimulatorOfNode(const Value& value)
{
    INode* node = value.GetKind() == Value::Kind::Node ? value.to_node() : nullptr;
    CSimulator* simulator = node ? CSimulator::OfNode(node) : nullptr;
    if (!simulator || simulator->GetNodeExtender().GetNode() != node)
        throw ErrMsg("Not a Kindral object");
    return *simulator;
}

}  // namespace

ValuePtr A_StopSim(const std::vector<ValuePtr>& args)
{
    check_arg_count("A_StopSim", 1, int(args.size()));
    SimulatorOfNode(*args[0]).StopSim();
    return Value::Ok();
}
