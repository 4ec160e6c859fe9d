/*
 * Brings the simulator's functions and menu items into the host's script language, once per
 * process. The table of names and bodies becomes Primitive objects held by a static vector, while
 * the macroScripts run separately under a once flag. Their menu items call KVQObjProp and
 * KVQShowExportParticlesDialog, so those functions must be registered by the time a user picks an
 * item.
 */
#include "max/simulator/scripts/SimulatorScripts.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "max/simulator/scripts/ScriptFunctions.h"
#include "max/simulator/scripts/ScriptTarget.h"
#include "platform/maxsdk/sdk/ScriptHost.h"
#include "platform/maxsdk/sdk/ScriptValue.h"

namespace {

struct ScriptFunction {
    const wchar_t* name;
    Primitive::Function body;
};

// In the order the host lists them.
const std::array<ScriptFunction, 21> kFunctions{{
    {L"A_Inject", &A_Inject},
    {L"A_SetSystem", &A_SetSystem},
    {L"A_SetV", &A_SetV},
    {L"A_SetRGB", &A_SetRGB},
    {L"A_SetT", &A_SetT},
    {L"A_SetSm", &A_SetSm},
    {L"A_SetFl", &A_SetFl},
    {L"A_GetV", &A_GetV},
    {L"A_GetRGB", &A_GetRGB},
    {L"A_GetT", &A_GetT},
    {L"A_GetSm", &A_GetSm},
    {L"A_GetFl", &A_GetFl},
    {L"A_StartSim", &A_StartSim},
    {L"A_StopSim", &A_StopSim},
    {L"A_Wait", &A_Wait},
    {L"A_Exec", &A_Exec},
    {L"A_CreateParticle", &A_CreateParticle},
    {L"A_Freeze", &A_Freeze},
    {L"A_Unfreeze", &A_Unfreeze},
    {L"KVQObjProp", &KVQObjProp},
    {L"KVQShowExportParticlesDialog", &KVQShowExportParticlesDialog},
}};

// Held by pointer, each Primitive keeps its address while the vector grows and when it is
// returned.
std::vector<std::unique_ptr<Primitive>> MakeFunctions()
{
    std::vector<std::unique_ptr<Primitive>> made;
    for (const ScriptFunction& function : kFunctions)
        made.push_back(std::make_unique<Primitive>(function.name, function.body));
    return made;
}

}  // namespace

// registerMenuContext is true only the first time an id is registered, which keeps the item from
// being added twice. The two scripts need different ids: with a shared one the second item would
// never be added. Position -1 appends to the menu.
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

// $ is the selection, so the item shows for a single selected simulator; with several nodes
// selected $ is a set, whose class differs.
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
    static const auto functions = MakeFunctions();
    (void)functions;
}

void RunSimulatorMacroScripts()
{
    // A script that fails is not run again: the flag stands either way.
    static std::once_flag ran;
    // The results are ignored, so the second script runs even when the first reports a failure.
    std::call_once(ran, [] {
        ExecuteMAXScriptScript(kPropertiesMacroScript);
        ExecuteMAXScriptScript(kExportParticlesMacroScript);
    });
}
