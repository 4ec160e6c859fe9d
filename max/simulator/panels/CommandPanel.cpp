/*
 * Handles the simulator's command panel: starting, stopping, pausing and restoring simulations,
 * loading and saving presets, and choosing NUMA nodes. DlgProc sorts the messages; it passes
 * button clicks to OnCommand and step, frame and timer messages to a NodeExtender. Load, restore
 * and a fresh start go through StartSequence, which may convert or warn about liquid settings
 * before OnSimulationBegin, and the user can end the start there. A preset load saves the scene's
 * own values first and writes them back afterwards, all in one undo step.
 */
#include "max/simulator/panels/CommandPanel.h"

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/Utf.h"
#include "max/framework/Messages.h"
#include "max/framework/ModuleHandle.h"
#include "max/framework/SceneHelpers.h"
#include "max/objects/FuelSource.h"
#include "max/simulator/panels/HelpPages.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/run/NumaNodes.h"
#include "max/simulator/run/SimulationStep.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"
#include "solver/FluidSimW.h"

namespace {

enum Control : int {
    kAbout = 1153, kEditScript = 1150, kLoadAndStart = 1220, kRestore = 1038, kStart = 1035, kStop = 1036,
    kPause = 1039, kHelp = 1131, kPresetSave = 1040, kPresetLoad = 1041, kNumaList = 1222,
    kPresetSimulation = 1112, kPresetRendering = 1113, kPresetPreview = 1114,
};
constexpr int kAboutDialog = 131;

const char* const kAutoStepWarning =
    "The simulation setup uses automatic SPF adjustment!\nThis mode is deprecated, to switch to fixed SPF mode "
    "select the simulator and type $.advstep=0 in the maxscript listener.";
const char* const kLiquidChannelQuestion =
    "The simulation setup uses a liquid channel different than temperature!\nThis feature is no longer "
    "supported.\nWould you like to automatically convert it?";

// Every node of the scene below root, in scene order.
void CollectNodes(INode* root, std::vector<INode*>& out)
{
    // A null root ends the loop at once; a parent is added before its children.
    for (int i = 0; root && i < root->NumberOfChildren(); ++i) {
        INode* child = root->GetChildNode(i);
        out.push_back(child);
        CollectNodes(child, out);
    }
}

std::vector<std::pair<INode*, CFuelSource*>> FuelSources()
{
    std::vector<INode*> nodes;
    CollectNodes(GetCOREInterface()->GetRootNode(), nodes);
    std::vector<std::pair<INode*, CFuelSource*>> sources;
    for (INode* node : nodes) {
        // Nodes that are instances share one object, so the same source can appear in the list
        // more than once, each time with its own node.
        Object* object = BaseObjectOf(node);
        if (object && object->ClassID() == CFuelSource::kClassID)
            sources.emplace_back(node, static_cast<CFuelSource*>(object));
    }
    return sources;
}

}  // namespace

intptr_t CSimulator::CommandPanel::DlgProc(TimeValue, IParamMap2* map, HWND window, UINT message, WPARAM wParam,
                                           LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(window);
        break;
    case WM_COMMAND:
        // The low word is the control id; the notification code in the high word is dropped, so
        // any notification from the NUMA list rereads the selection.
        OnCommand(map, window, LOWORD(wParam));
        break;
    case kStepMessage:
        // wParam carries the extender itself as a pointer, so it must still exist when the message
        // is handled; null is ignored.
        if (wParam)
            reinterpret_cast<NodeExtender*>(wParam)->OnSimulationStep();
        break;
    case kFrameMessage:
        if (wParam)
            reinterpret_cast<NodeExtender*>(wParam)->OnNewFrame();
        break;
    case WM_TIMER:
        // A resimulation waiting for its next input frame looks again.
        if (wParam == kResimWaitTimer && simulator)
            simulator->GetNodeExtender().OnNewFrame();
        break;
    default:
        break;
    }
    return 0;
}

void CSimulator::CommandPanel::OnInitDialog(HWND window)
{
    for (int box : {kPresetSimulation, kPresetRendering, kPresetPreview})
        CheckDlgButton(window, box, BST_CHECKED);
    if (HWND list = GetDlgItem(window, kNumaList))
        FillNumaList(list);
}

void CSimulator::CommandPanel::FillNumaList(HWND list)
{
    auto add = [list](const wchar_t* text) {
        return SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    };
    std::optional<NumaNodeMasks> nodes = NumaNodes();
    // No value means that the system lacks NUMA support. With one node or none there is nothing to
    // choose, so the list shows a note and is disabled.
    if (!nodes || nodes->size() <= 1) {
        add(nodes ? L"Only a single node available." : L"The OS does not support NUMA.");
        EnableWindow(list, 0);
        return;
    }
    for (size_t n = 0; n < nodes->size(); ++n) {
        const uint64_t mask = (*nodes)[n];
        // Nodes without processors get no line. ReadNumaSelection skips the same ones, or its line
        // numbers would not match the nodes.
        if (!PopCount64(mask))
            continue;
        wchar_t text[64];
        std::swprintf(text, 64, L"Node %d (%d processors)", int(n), PopCount64(mask));
        LRESULT line = add(text);
        // One processor in common with the stored mask is enough to select the node.
        if (mask & simulator->numaMask)
            SendMessageW(list, LB_SETSEL, 1, line);
    }
}

void CSimulator::CommandPanel::ReadNumaSelection(HWND list)
{
    std::optional<NumaNodeMasks> nodes = NumaNodes();
    // The list then holds a note instead of nodes, so the stored mask is left alone.
    if (!nodes || nodes->size() <= 1)
        return;
    simulator->numaMask = 0;
    WPARAM line = 0;
    for (uint64_t mask : *nodes) {
        if (!PopCount64(mask))
            continue;
        if (SendMessageW(list, LB_GETSEL, line++, 0) > 0)
            simulator->numaMask |= mask;
    }
}

void CSimulator::CommandPanel::OnCommand(IParamMap2* map, HWND window, int control)
{
    Interface* core = GetCOREInterface();
    NodeExtender& extender = simulator->GetNodeExtender();
    switch (control) {
    case kAbout:
        CreateModalParamMap2(0, simulator->RendPB(), core->GetTime(), GetModuleHandleOfPlugin(), kAboutDialog,
                             core->GetMAXHWnd(), new AboutPanel);
        break;
    case kEditScript: simulator->OpenScriptEditor(); break;
    case kLoadAndStart: {
        wchar_t path[260];
        if (BrowseCacheFile(*simulator, true, path, 1, core->GetMAXHWnd()))
            StartSequence(window, NodeExtender::kNoRestoreFrame, path);
        break;
    }
    case kRestore:
        // Restoring needs exactly one selected node and begins at the current frame: at 160 ticks
        // per frame, time 1600 gives frame 10.
        if (core->GetSelNodeCount() == 1)
            StartSequence(window, core->GetTime() / Interface::GetTicksPerFrame(), nullptr);
        break;
    case kStart:
        // While a simulation runs, this button, labelled Resume after a pause, goes straight to
        // the extender and skips the liquid checks of StartSequence.
        if (!(simulator->flags & kFlagSimulating))
            StartSequence(window, NodeExtender::kNoRestoreFrame, nullptr);
        else if (extender.worker)
            extender.OnSimulationBegin(window, nullptr, 0);
        break;
    case kStop:
        simulator->StopSim();
        break;
    case kPause:
        if (extender.worker)
            extender.worker->Pause();
        EnableWindow(GetDlgItem(window, kStart), 1);
        EnableWindow(GetDlgItem(window, kPause), 0);
        SetDlgItemTextW(window, kStart, L"Resume");
        break;
    case kHelp:
        if (map && map->GetMapID() == kMapSimulation)
            OpenHelpPage(window, "Simulation");
        break;
    case kPresetSave:
    case kPresetLoad:
        DoPreset(control == kPresetSave, map);
        break;
    case kNumaList:
        ReadNumaSelection(GetDlgItem(window, kNumaList));
        break;
    default:
        break;
    }
}

namespace {

// The values of a simulator that belong to its scene, not to a preset.
struct SceneValues {
    int maxthreads, counts[3], iemode, exclhidden;
    float cellsz;
    std::vector<INode*> ielist;
    std::wstring rendinput, simoutput;

    // The caller makes sure there is a simulation block; a missing rendering block gives an empty
    // path. The initialisers follow the order of the fields, so a new field must be placed in
    // both.
    static SceneValues Read(CSimulator& simulator)
    {
        IParamBlock2* sim = simulator.SimPB();
        SceneValues kept{sim->GetInt(simpb::maxthreads, 0),
                         {simulator.GetGridCellCount(0, 0), simulator.GetGridCellCount(1, 0),
                          simulator.GetGridCellCount(2, 0)},
                         sim->GetInt(simpb::iemode_new, 0),
                         sim->GetInt(simpb::exclhidden_new, 0),
                         sim->GetFloat(simpb::cellsz, 0),
                         {},
                         simulator.RendPB() ? simulator.RendPB()->GetStr(rendpb::rendinput, 0) : L"",
                         sim->GetStr(simpb::simoutput, 0)};
        for (int i = 0; i < sim->Count(simpb::ielist_new); ++i)
            kept.ielist.push_back(sim->GetINode(simpb::ielist_new, 0, i));
        return kept;
    }

    void Write(CSimulator& simulator) const
    {
        IParamBlock2* sim = simulator.SimPB();
        sim->SetValue(simpb::maxthreads, 0, maxthreads);
        sim->SetValue(simpb::cellsz, 0, cellsz);
        const ParamID countIds[3] = {simpb::xc, simpb::yc, simpb::zc};
        for (int axis = 0; axis < 3; ++axis)
            sim->SetValue(countIds[axis], 0, counts[axis]);
        sim->SetValue(simpb::iemode_new, 0, iemode);
        sim->SetValue(simpb::exclhidden_new, 0, exclhidden);
        // The list is sized before its entries are set by index, which also drops entries the
        // preset brought beyond this count.
        sim->SetCount(simpb::ielist_new, static_cast<int>(ielist.size()));
        for (size_t i = 0; i < ielist.size(); ++i)
            sim->SetValue(simpb::ielist_new, 0, ielist[i], static_cast<int>(i));
        if (simulator.RendPB())
            simulator.RendPB()->SetValue(rendpb::rendinput, 0, rendinput);
        sim->SetValue(simpb::simoutput, 0, simoutput);
    }
};

// The documents folder's templates, or no initial folder without one.
std::wstring PresetFolder()
{
    const std::string documents = GetCOREInterface()->GetDocumentsFolder();
    return documents.empty() ? std::wstring() : Utf8ToWide(documents + "/Kindralis/templates");
}

}  // namespace

void CSimulator::CommandPanel::DoPreset(bool save, IParamMap2* map)
{
    HWND window = map ? map->GetHWnd() : nullptr;
    std::vector<int> blocks;
    // Pairs each check box with its block number; with all three checked the list is 1, 0, 2 and
    // then the -1 that ends it.
    for (auto [box, block] : {std::pair{kPresetSimulation, 1}, {kPresetRendering, 0}, {kPresetPreview, 2}})
        if (IsDlgButtonChecked(window, box) == BST_CHECKED)
            blocks.push_back(block);
    blocks.push_back(-1);
    const std::wstring folder = PresetFolder();
    const wchar_t* initialFolder = folder.empty() ? nullptr : folder.c_str();
    // Saving needs no values put back, and SceneValues cannot be read without a simulation block.
    if (save || !simulator->SimPB()) {
        SaveLoadPreset(simulator, blocks.data(), save, L"ypr", initialFolder);
        return;
    }
    const SceneValues kept = SceneValues::Read(*simulator);
    // Opened before the load and accepted after the write, so one undo reverts both.
    theHold.Begin();
    SaveLoadPreset(simulator, blocks.data(), false, L"ypr", initialFolder);
    kept.Write(*simulator);
    if (IParamMap2* panel = simulator->CommandPanelMap())
        panel->Invalidate();
    for (IParamMap2* rollout : simulator->rollouts)
        if (rollout)
            rollout->Invalidate();
    theHold.Accept("Kindralis: preset loaded");
}

void CSimulator::CommandPanel::StartSequence(HWND window, int startFrame, const wchar_t* loadPath)
{
    IParamBlock2* sim = simulator->SimPB();
    if (!sim)
        return;
    // This is a warning alone; the start goes on with the automatic steps.
    if (sim->GetFloat(simpb::adv_step, 0) > 0.01f)
        ShowMessage(window, kAutoStepWarning, MB_ICONWARNING | MB_OK);
    // A liquid value above 1 must be converted to 1, or the start ends here.
    if (sim->GetInt(simpb::liquid, 0) > 1 && !ConvertLiquidChannel(window))
        return;
    // Read again because the conversion may just have set it to 1, and converted sources need the
    // check as well.
    if (sim->GetInt(simpb::liquid, 0) != 0)
        WarnLiquidSources(window);
    simulator->GetNodeExtender().OnSimulationBegin(window, loadPath, startFrame);
}

// Anything but Yes leaves the setup as it is and ends the start.
bool CSimulator::CommandPanel::ConvertLiquidChannel(HWND window)
{
    if (ShowMessage(window, kLiquidChannelQuestion, MB_ICONERROR | MB_YESNO) != IDYES)
        return false;
    // Switches every fuel source in the scene, including those that do not interact with this
    // simulator.
    for (auto& [node, source] : FuelSources())
        source->SetLiquidMode();
    IParamBlock2* sim = simulator->SimPB();
    sim->SetValue(simpb::keep_sm, 0, 0);
    sim->SetValue(simpb::keep_fl, 0, 0);
    sim->SetValue(simpb::keep_t, 0, 1);
    sim->SetValue(simpb::liquid, 0, 1);
    // The rendering and preview blocks may be missing; the conversion then still counts as done.
    if (IParamBlock2* rend = simulator->RendPB()) {
        rend->SetValue(rendpb::sarg, 0, 1);
        rend->SetValue(rendpb::surflevel, 0, 0.5f);
    }
    if (IParamBlock2* common = simulator->CommonPB()) {
        common->SetValue(commonpb::prv_t_threshold, 0, 0.1f);
        common->SetValue(commonpb::prv_t_threshold2, 0, 0.9f);
        common->SetValue(commonpb::prv_plank_t, 0, 0.0f);
    }
    return true;
}

void CSimulator::CommandPanel::WarnLiquidSources(HWND window)
{
    NodeExtender& extender = simulator->GetNodeExtender();
    std::string text;
    for (auto& [node, source] : FuelSources()) {
        IParamBlock2* block = source->GetParamBlock(0);
        if (!block || !extender.Interacts(node))
            continue;
        // A source is reported if at least one node of its list interacts too; the search stops at
        // the first, and an empty list means no warning.
        bool emits = false;
        for (int i = 0; i < block->Count(CFuelSource::sources) && !emits; ++i)
            emits = extender.Interacts(block->GetINode(CFuelSource::sources, 0, i)) != 0;
        if (!emits)
            continue;
        const std::string name = WideToUtf8(node->GetName());
        // The limit leaves some room above 1: 1.05 passes without a message, 1.2 is named.
        if (block->GetInt(CFuelSource::uset, 0) && block->GetFloat(CFuelSource::temperature, 0) > 1.1f)
            text += name + " has liquid value above 1!\n";
        if (block->GetInt(CFuelSource::usefl, 0))
            text += name + " - Kindralis does not support liquid fuel since version 2.0\n";
    }
    // All the sources share one message box, and the start follows once it is closed.
    if (!text.empty())
        ShowMessage(window, text.c_str(), MB_OK);
}
