// The functions that drive a simulator's run.
#include "max/simulator/Simulator.h"
#include "max/simulator/scripts/ErrMsg.h"
#include "max/simulator/scripts/ScriptCallback.h"
#include "max/simulator/scripts/ScriptFunctions.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/win/gui/MessageQueue.h"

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

ValuePtr A_Wait(const std::vector<ValuePtr>& args)
{
    check_arg_count("A_Wait", 1, int(args.size()));
    CSimulator::NodeExtender& extender = SimulatorOfNode(*args[0]).GetNodeExtender();
    // The run's threads wait for the callback to return, so waiting for
    // them there would never end.
    if (InScriptCallback())
        throw ErrMsg("A_Wait is unavailable inside the callbacks");
    while (extender.worker) {
        WaitMessage();
        MSG msg;
        if (GetMessageW(&msg, nullptr, 0, 0xffff) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return Value::Ok();
}
