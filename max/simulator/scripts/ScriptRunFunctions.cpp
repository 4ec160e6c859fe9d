// The functions that drive a simulator's run.
#include <optional>
#include <string>

#include "foundation/cache/GridChannel.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/scripts/ErrMsg.h"
#include "max/simulator/scripts/ExportParticlesDialog.h"
#include "max/simulator/scripts/ObjectProperties.h"
#include "max/simulator/scripts/ScriptCallback.h"
#include "max/simulator/scripts/ScriptFunctions.h"
#include "max/simulator/scripts/ScriptHistogram.h"
#include "max/simulator/scripts/ScriptTarget.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamMap2.h"
#include "platform/win/gui/Clipboard.h"
#include "platform/win/gui/MessageQueue.h"

namespace {

// The simulator whose node the argument is; never a second node of it.
CSimulator& SimulatorOfNode(const Value& value)
{
    // The kind is tested before to_node(), so an argument of another kind ends in the same error
    // as a node without a simulator.
    INode* node = value.GetKind() == Value::Kind::Node ? value.to_node() : nullptr;
    CSimulator* simulator = node ? CSimulator::OfNode(node) : nullptr;
    if (!simulator || simulator->GetNodeExtender().GetNode() != node)
        throw ErrMsg("Not a Kindral object");
    return *simulator;
}

// Command 1: the histogram of a channel of the shown frame, as a bitmap on
// the clipboard.
void CopyChannelHistogram(CSimulator& simulator, const std::vector<ValuePtr>& args)
{
    // A_Exec itself lets two arguments through, so the third one is made sure of here, before
    // args[2] is read.
    if (args.size() < 3)
        throw ArgCountError("A_Exec", 3, int(args.size()));
    const KindralFrameData* frame = simulator.GetNodeExtender().player.current;
    if (!frame)
        throw ErrMsg("No simulation data");
    const int channel = args[2]->to_int();
    // The range is checked before GetChannel is called. A channel number out of range and a
    // channel the frame holds no data for both end as null, with the same error.
    const float* values = channel >= 0 && channel < GridChannel::kFrameChannels ? frame->GetChannel(channel) : nullptr;
    if (!values)
        throw ErrMsg("No data for this channel");
    std::optional<float> min, max;
    // The limits count only as a pair: with four arguments both stay unset.
    if (args.size() == 5) {
        min = args[3]->to_float();
        max = args[4]->to_float();
    }
    // The argument and data checks above throw before the clipboard is opened, so a refused call
    // leaves its contents as they were.
    if (!OpenClipboard(GetCOREInterface()->GetMAXHWnd()))
        throw ErrMsg("Can't open the clipboard");
    // Emptying also makes the window given to OpenClipboard the owner of the clipboard.
    EmptyClipboard();
    const ChannelHistogram histogram = MakeChannelHistogram(values, frame->CellCount(), min, max);
    // Once the clipboard has taken the bitmap the system owns it, so it is not deleted here.
    SetClipboardData(CF_BITMAP,
                     CreateBitmap(ChannelHistogram::kBins, ChannelHistogram::kHeight, 1, 32, histogram.image.data()));
    CloseClipboard();
}

}  // namespace

ValuePtr A_StartSim(const std::vector<ValuePtr>& args)
{
    CheckArgCounts("A_StartSim", int(args.size()), {1, 3});
    CSimulator& simulator = SimulatorOfNode(*args[0]);
    const std::wstring loadPath = args.size() > 1 ? args[1]->to_string() : std::wstring();
    const int frame = args.size() > 2 ? args[2]->to_int() : CSimulator::NodeExtender::kNoRestoreFrame;
    IParamMap2* panel = simulator.OpenSimulationPanel();
    // An empty path is passed on as null, just as when it is left out, so a script can name a
    // frame without a path. The window is null too when no panel opens.
    simulator.GetNodeExtender().OnSimulationBegin(panel ? panel->GetHWnd() : nullptr,
                                                  loadPath.empty() ? nullptr : loadPath.c_str(), frame);
    return Value::Ok();
}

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
    // WaitMessage sleeps until a message comes in, so the wait does not spin. Dispatching keeps
    // this thread's windows alive meanwhile, and worker is looked at again after each round.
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

ValuePtr A_Exec(const std::vector<ValuePtr>& args)
{
    CheckArgCounts("A_Exec", int(args.size()), {2, 5});
    CSimulator& simulator = SimulatorOfNode(*args[0]);
    constexpr int kCopyHistogram = 1;
    // Other command numbers do nothing and still return Ok, but the node has been checked by then.
    if (args[1]->to_int() == kCopyHistogram)
        CopyChannelHistogram(simulator, args);
    return Value::Ok();
}

ValuePtr KVQShowExportParticlesDialog(const std::vector<ValuePtr>& args)
{
    check_arg_count("KVQShowExportParticlesDialog", 0, int(args.size()));
    ShowExportParticlesDialog();
    return Value::Ok();
}

ValuePtr KVQObjProp(const std::vector<ValuePtr>& args)
{
    check_arg_count("KVQObjProp", 0, int(args.size()));
    ShowObjectProperties();
    return Value::Ok();
}
