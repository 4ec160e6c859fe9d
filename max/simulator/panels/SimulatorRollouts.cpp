// The simulator's rollouts: which open when, and the texts they show.
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/Utf.h"
#include "foundation/cache/KindralFrameData.h"
#include "max/framework/FormatThousands.h"
#include "max/framework/ModuleHandle.h"
#include "max/framework/SceneHelpers.h"
#include "max/simulator/panels/CommandPanel.h"
#include "max/simulator/panels/RenderDialog.h"
#include "max/simulator/scripts/ScriptEditor.h"
#include "max/simulator/panels/SimulatorInfo.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/params/SolverParams.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Units.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"
#include "solver/FluidCore.h"
#include "solver/FluidSimW.h"

namespace {

// Names the procedure class NewProc creates for a rollout; None stands for a rollout that needs no
// code of its own.
enum class Proc { None, Command, Res, Grid, Interact, Rend };

// One row of the table below. The dialog number serves both as the dialog resource and as the
// map's id, so it is also what GetMapID returns to the procedures.
struct Rollout {
    const wchar_t* title;
    int dialog;
    int block;  // 0 "Rend PB", 1 "Sim PB", 2 "Common PB"
    Proc proc;
    int category;
    int slot;  // -1: the command-panel map
};

// 3ds Max orders rollouts by category, so the Simulation rollout keeps its place even when it was
// opened separately from the others.
constexpr int kCategorySimulation = 2000;

// In the order the command panel shows them.
constexpr Rollout kRollouts[] = {
    {L"Simulation", 7, 1, Proc::Command, kCategorySimulation, -1},
    {L"Resimulation", 149, 1, Proc::Res, ROLLUP_CAT_STANDARD, CSimulator::kSlotResimulation},
    {L"Grid", 107, 1, Proc::Grid, ROLLUP_CAT_STANDARD, CSimulator::kSlotGrid},
    {L"Dynamics", 143, 1, Proc::None, ROLLUP_CAT_STANDARD, CSimulator::kSlotDynamics},
    {L"Fuel", 106, 1, Proc::None, ROLLUP_CAT_STANDARD, CSimulator::kSlotFuel},
    {L"Liquids", 103, 1, Proc::None, ROLLUP_CAT_STANDARD, CSimulator::kSlotLiquids},
    {L"Foam", 151, 1, Proc::None, ROLLUP_CAT_STANDARD, CSimulator::kSlotFoam},
    {L"Splash", 152, 1, Proc::None, ROLLUP_CAT_STANDARD, CSimulator::kSlotSplash},
    {L"Attraction effect", 290, 1, Proc::None, ROLLUP_CAT_STANDARD, CSimulator::kSlotAttraction},
    {L"Output", 116, 1, Proc::Res, ROLLUP_CAT_STANDARD, CSimulator::kSlotOutput},
    {L"Input", 119, 0, Proc::Res, ROLLUP_CAT_STANDARD, CSimulator::kSlotInput},
    {L"Interaction", 115, 1, Proc::Interact, ROLLUP_CAT_STANDARD, CSimulator::kSlotInteraction},
    {L"Preview", 9, 2, Proc::Res, ROLLUP_CAT_STANDARD, CSimulator::kSlotPreview},
    {L"Rendering", 108, 0, Proc::Rend, ROLLUP_CAT_STANDARD, CSimulator::kSlotRendering},
    {L"Presets", 117, 2, Proc::Command, ROLLUP_CAT_STANDARD, CSimulator::kSlotPresets},
};

// Makes a new procedure object for each map, so no two rollouts share one. A null result is valid
// and leaves the map with its parameter controls only.
ParamMap2UserDlgProc* NewProc(Proc proc, CSimulator* simulator)
{
    switch (proc) {
    case Proc::Command: return new CSimulator::CommandPanel(simulator);
    case Proc::Res: return new CSimulator::ResPanel;
    case Proc::Grid: return new CSimulator::GridPanel;
    case Proc::Interact: return new CSimulator::InteractPanel;
    case Proc::Rend: return new CSimulator::RendDlgProc(*simulator);
    case Proc::None: break;
    }
    return nullptr;
}

// Only a text that differs is written, so a caret or a selection survives.
bool SetTextIfChanged(HWND window, int control, const std::wstring& text, int room)
{
    HWND item = GetDlgItem(window, control);
    if (!item)
        return false;
    // The extra character is for the terminating null; room is the longest text that can be
    // compared. A longer text never equals the shortened copy and is written again on each call.
    std::wstring old(size_t(room) + 1, L'\0');
    // Cut to the length actually read, since leftover nulls would make equal texts compare as
    // different.
    old.resize(size_t(GetWindowTextW(item, old.data(), room + 1)));
    if (old == text)
        return false;
    SetWindowTextW(item, text.c_str());
    return true;
}

IParamMap2* OpenRollout(CSimulator& simulator, const Rollout& r, Interface* ip, int rollFlags)
{
    return CreateCPParamMap2(r.dialog, simulator.GetParamBlock(r.block), ip, GetModuleHandleOfPlugin(), r.dialog,
                             r.title, rollFlags, NewProc(r.proc, &simulator), nullptr, r.category);
}

HWND WindowOf(IParamMap2* map) { return map ? map->GetHWnd() : nullptr; }

// Outside a run the times and speed are those the shown frame's run
// recorded; during one the run's progress writes them.
void ShowRecordedRun(HWND panel, const SolverState& state)
{
    char text[64];
    FormatDuration(text, sizeof text, float(state.phaseTotalSum));
    SetTextIfChanged(panel, 1006, Utf8ToWide(text), 260);
    FormatDuration(text, sizeof text, float(state.lastFrameDuration));
    SetTextIfChanged(panel, 1007, Utf8ToWide(text), 260);
    // Speed is shown in millions of cells per second: 2,500,000 gives "2.50M C/s".
    std::snprintf(text, sizeof text, "%.2fM C/s", state.speed / 1e6);
    SetTextIfChanged(panel, 1008, Utf8ToWide(text), 260);
}

}  // namespace

// Opens the rollouts for the command panel. In creation only Grid appears, unfolded; otherwise the
// whole table is opened, folded. The Simulation map is kept through SetCommandPanelMap and the
// rest in rollouts by slot, and EndEditParams relies on this split when it closes them.
void CSimulator::BeginEditParams(Interface* ip, ULONG editFlags, Animatable*)
{
    flags |= kFlagRolloutsOpen;
    const bool creating = (editFlags & 1) != 0;
    for (const Rollout& r : kRollouts) {
        if (creating && r.slot != kSlotGrid)
            continue;
        // The Simulation panel may be open already, through OpenSimulationPanel or because a run
        // kept it past EndEditParams. A second one would replace the map the run reports to.
        if (r.slot == -1 && CommandPanelMap())
            continue;
        IParamMap2* map = OpenRollout(*this, r, ip, creating ? 0 : APPENDROLL_CLOSED);
        if (r.slot == -1)
            AdoptSimulationPanel(map);
        else
            rollouts[r.slot] = map;
    }
    if (!creating)
        tcc.Register(true);
    if (!creating && (flags & kFlagRenderDialog))
        OpenRendDlg();
    // Comes last because it writes straight into the windows of the maps opened above.
    UpdateInfo();
}

// Makes sure the Simulation panel exists even with the other rollouts closed, and returns it; an
// open one is reused. It relies on the Simulation row being first in kRollouts.
IParamMap2* CSimulator::OpenSimulationPanel()
{
    if (!CommandPanelMap())
        AdoptSimulationPanel(OpenRollout(*this, kRollouts[0], GetCOREInterface(), 0));
    return CommandPanelMap();
}

void CSimulator::AdoptSimulationPanel(IParamMap2* map)
{
    SetCommandPanelMap(map);
    // The two progress bars take percentages, matching the 0 to 100 that TotalPercent and
    // FramePercent return.
    for (int bar : {1167, 1168})
        SendDlgItemMessageW(map->GetHWnd(), bar, PBM_SETRANGE32, 0, 100);
}

// Undoes BeginEditParams: stops the time callback, closes the curves dialog, stores the open
// script and destroys the maps. It may also follow a creation that opened only Grid, so each step
// copes with things that were never opened.
void CSimulator::EndEditParams(Interface*, ULONG, Animatable*)
{
    flags &= ~uint32_t(kFlagRolloutsOpen);
    tcc.Register(false);
    CloseRendDlg(false);
    if (scriptEditor)
        scriptEditor->StoreScript();
    // Taken by reference so that the array entry itself is cleared; UpdateInfo, TimeChanged and
    // PickCachePath test these entries and would otherwise use a destroyed map.
    for (IParamMap2*& map : rollouts) {
        if (map)
            DestroyCPParamMap2(map);
        map = nullptr;
    }
    // While a simulation runs its panel stays open, and the map pointer with it, so progress can
    // still be shown. The next BeginEditParams then finds it and does not open another.
    if (!(flags & kFlagSimulating) && CommandPanelMap()) {
        DestroyCPParamMap2(CommandPanelMap());
        SetCommandPanelMap(nullptr);
    }
}

// 3ds Max holds a plain pointer to the callback, so it must be withdrawn before the object goes.
CSimulator::TCC::~TCC() { Register(false); }

void CSimulator::TCC::Register(bool on)
{
    Interface* core = GetCOREInterface();
    // Makes repeated calls harmless: EndEditParams and the destructor both pass false, even if
    // nothing was registered.
    if (!core || on == registered_)
        return;
    if (on)
        core->RegisterTimeChangeCallback(this);
    else
        core->UnRegisterTimeChangeCallback(this);
    registered_ = on;
}

// Every open rollout is redrawn: a block whose values may vary in time is
// the common case, and a redraw of a constant one shows the same.
void CSimulator::TCC::TimeChanged(TimeValue)
{
    for (IParamMap2* map : owner_.rollouts)
        if (map)
            map->Invalidate();
}

// Refreshes every read-only text in the rollouts. Each window is looked up first, so it can be
// called with some or all of them closed, and it does nothing without a node or a simulation
// block.
void CSimulator::UpdateInfo()
{
    INode* node = GetNodeExtender().GetNode();
    IParamBlock2* sim = SimPB();
    if (!node || !sim)
        return;
    const TimeValue t = GetCOREInterface()->GetTime();
    // A run's grid may have grown or shrunk since it began.
    const CFluidSimW* worker = GetNodeExtender().worker;
    // During a run the solver's own count is used if its worker exists; otherwise the count
    // follows from the grid parameters.
    const int64_t cells = (flags & kFlagSimulating) && worker ? worker->solver->CellCount() : GetGridCellTotal(t);
    HWND panel = WindowOf(CommandPanelMap());
    if (panel) {
        const int bytesPerCell = CellMemorySize(GetSolverChannelMask(*this));
        SetTextIfChanged(panel, 1010,
                         Utf8ToWide(RequiredMemoryText(bytesPerCell, cells, sim->GetInt(simpb::adaptive, t) != 0)), 260);
    }
    if (HWND grid = WindowOf(rollouts[kSlotGrid])) {
        SetTextIfChanged(grid, 1024, Utf8ToWide(FormatThousands(cells)), 260);
        const Matrix3 tm = node->GetObjectTM(t);
        const float cell = sim->GetFloat(simpb::cellsz, t);
        for (int a = 0; a < 3; ++a) {
            // Transforming a unit axis as a vector ignores the node's position and yields its
            // scale along that axis. With a scale of 2, 100 cells of size 0.5 measure 2 * 100 *
            // 0.5 = 100 units.
            Point3 axis(a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f, a == 2 ? 1.0f : 0.0f);
            const float length = tm.VectorTransform(axis).Length() * float(GetGridCellCount(a, t)) * cell;
            SetTextIfChanged(grid, 1145 + a, FormatUniverseValue(length), 260);
        }
        std::optional<int64_t> maxCells = GetMaxAdaptiveCells(t);
        // An empty text clears a maximum left from before the limit was switched off.
        SetTextIfChanged(grid, 1039, maxCells ? Utf8ToWide(FormatThousands(*maxCells)) : L"", 260);
    }
    if (panel) {
        const KindralFrameData* frame = GetNodeExtender().player.current;
        if (frame) {
            // Must come before gridToWorld is read below, so that the sizes are those of the
            // current time.
            UpdateGridTransform(t);
            IntPoint size;
            frame->GetGridSize(size);
            const int counts[3] = {size.x, size.y, size.z};
            const Matrix3& gridToWorld = GetNodeExtender().shader->gridToWorld;
            for (int a = 0; a < 3; ++a) {
                const Point3 axis(a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f, a == 2 ? 1.0f : 0.0f);
                // No cell size is multiplied in here, unlike in the Grid rollout, because
                // gridToWorld starts from grid cells and its scale already includes it.
                const float length = gridToWorld.VectorTransform(axis).Length() * float(counts[a]);
                wchar_t text[96];
                std::swprintf(text, 96, L"%d (%ls)", counts[a], FormatUniverseValue(length).c_str());
                SetTextIfChanged(panel, 1145 + a, text, 260);
            }
            SetTextIfChanged(panel, 1024, Utf8ToWide(FormatThousands(int64_t(counts[0]) * counts[1] * counts[2])), 260);
            // The content takes one line per channel and particle group, so it gets more room than
            // the single-line fields. With too little, a long text would be rewritten on each
            // update and lose the selection.
            SetTextIfChanged(panel, 1066, Utf8ToWide(CacheContentText(*frame)), 2048);
            if (!(flags & kFlagSimulating))
                ShowRecordedRun(panel, frame->parameterBlock);
        } else {
            // With no frame loaded the fields describing it are emptied, so they don't show the
            // previous one. The time and speed fields are left alone.
            for (int control : {1145, 1146, 1147, 1024, 1066})
                SetTextIfChanged(panel, control, L"", 2048);
        }
    }
    struct PathField {
        int slot, control;
        bool input, resim;
    };
    // Control 1279 is an output path and 1278 an input path, but the ids recur in several dialogs,
    // so each is paired with its rollout's slot. The Resimulation rollout has both.
    for (PathField f : {PathField{kSlotOutput, 1279, false, false}, PathField{kSlotInput, 1278, true, false},
                        PathField{kSlotResimulation, 1279, false, true},
                        PathField{kSlotResimulation, 1278, true, true}})
        if (HWND window = WindowOf(rollouts[f.slot]))
            SetTextIfChanged(window, f.control, Utf8ToWide(GetNodeExtender().GetCachePath(f.input, f.resim)), 260);
}
