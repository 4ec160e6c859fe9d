#include "max/simulator/scripts/SimulatorScripts.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Utf.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/scripts/ErrMsg.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/ScriptHost.h"
#include "platform/maxsdk/sdk/ScriptValue.h"

namespace {

// A function's argument counts. Most take the simulator's node as an
// optional first argument (object mode) and then one argument more.
struct Signature {
    const wchar_t* name;
    int least;
    int most;
    bool optionalNode;
};

constexpr std::array<Signature, 21> kSignatures{{
    {L"A_Inject", 1, 6, true},
    {L"A_SetSystem", 1, 1, true},
    {L"A_SetV", 4, 4, true},
    {L"A_SetRGB", 4, 4, true},
    {L"A_SetT", 4, 4, true},
    {L"A_SetSm", 4, 4, true},
    {L"A_SetFl", 4, 4, true},
    {L"A_GetV", 1, 1, true},
    {L"A_GetRGB", 1, 1, true},
    {L"A_GetT", 1, 1, true},
    {L"A_GetSm", 1, 1, true},
    {L"A_GetFl", 1, 1, true},
    {L"A_StartSim", 1, 3, false},
    {L"A_StopSim", 1, 1, false},
    {L"A_Wait", 1, 1, false},
    {L"A_Exec", 2, 5, false},
    {L"A_CreateParticle", 2, 4, true},
    {L"A_Freeze", 3, 3, true},
    {L"A_Unfreeze", 3, 3, true},
    {L"KVQObjProp", 0, 0, false},
    {L"KVQShowExportParticlesDialog", 0, 0, false},
}};

// The counts are checked as the working functions will check them, so that
// a script written now fails the same way later; past that each answers
// that it is not there yet.
template <size_t I>
ValuePtr NotYetAvailable(const std::vector<ValuePtr>& args)
{
    const Signature& signature = kSignatures[I];
    std::string name = WideToUtf8(signature.name);
    int given = static_cast<int>(args.size());
    bool objectMode =
        signature.optionalNode && given > 0 && std::string(args[0]->ClassName()) == "Object";
    int least = signature.least + (objectMode ? 1 : 0);
    int most = signature.most + (objectMode ? 1 : 0);
    if (given < least)
        throw ArgCountError(name, least, given);
    if (given > most)
        throw ArgCountError(name, most, given);
    throw ScriptException(name + " is not available yet");
}

// Stops the run of the simulator the node shows.
ValuePtr A_StopSim(const std::vector<ValuePtr>& args)
{
    if (args.size() != 1)
        throw ArgCountError("A_StopSim", 1, int(args.size()));
    INode* node = args[0]->GetKind() == Value::Kind::Node ? args[0]->to_node() : nullptr;
    CSimulator* simulator = node ? CSimulator::OfNode(node) : nullptr;
    if (!simulator || simulator->GetNodeExtender().GetNode() != node)
        throw ErrMsg("Not a Kindral object");
    simulator->StopSim();
    return Value::Ok();
}

constexpr size_t kStopSimIndex = 13;

template <size_t I>
Primitive::Function FunctionAt()
{
    if constexpr (I == kStopSimIndex)
        return &A_StopSim;
    else
        return &NotYetAvailable<I>;
}

template <size_t... I>
std::vector<std::unique_ptr<Primitive>> MakeFunctions(std::index_sequence<I...>)
{
    std::vector<std::unique_ptr<Primitive>> made;
    (made.push_back(std::make_unique<Primitive>(kSignatures[I].name, FunctionAt<I>())), ...);
    return made;
}

}  // namespace

const wchar_t* const kPropertiesMacroScript =
    L"macroScript KVQProperties category:\"Kindralis\" buttonText:\"Kindralis properties\" "
    L"tooltip:\"Displays the Kindralis object properties\"\n"
    L"(\n"
    L"    on execute do KVQObjProp()\n"
    L")\n"
    L"kvqQuad = menuMan.getViewportRightClickMenu #nonePressed\n"
    L"kvqMenu = kvqQuad.getMenu 1\n"
    L"if menuMan.registerMenuContext 0x4f6afac4 then\n"
    L"(\n"
    L"    kvqMenu.addItem (menuMan.createActionItem \"KVQProperties\" \"Kindralis\") -1\n"
    L")\n";

const wchar_t* const kExportParticlesMacroScript =
    L"macroScript KVQSimulatorExportPrt category:\"Kindralis\" buttonText:\"Kindralis Export Particles\" "
    L"tooltip:\"Export particles\"\n"
    L"(\n"
    L"    on isVisible return classof($) == KVQSimulator\n"
    L"    on isEnabled return classof($) == KVQSimulator\n"
    L"    on execute do KVQShowExportParticlesDialog()\n"
    L")\n"
    L"kvqQuad = menuMan.getViewportRightClickMenu #nonePressed\n"
    L"kvqMenu = kvqQuad.getMenu 1\n"
    L"if menuMan.registerMenuContext 0x4f6afac5 then\n"
    L"(\n"
    L"    kvqMenu.addItem (menuMan.createActionItem \"KVQSimulatorExportPrt\" \"Kindralis\") -1\n"
    L")\n";

void RegisterSimulatorScriptFunctions()
{
    // Made on first use and destroyed at exit, like any static function.
    static const auto functions = MakeFunctions(std::make_index_sequence<kSignatures.size()>{});
    (void)functions;
}

void RunSimulatorMacroScripts()
{
    // A script that fails is not run again: the flag stands either way.
    static std::once_flag ran;
    std::call_once(ran, [] {
        ExecuteMAXScriptScript(kPropertiesMacroScript);
        ExecuteMAXScriptScript(kExportParticlesMacroScript);
    });
}
