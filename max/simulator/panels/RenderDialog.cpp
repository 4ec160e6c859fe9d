// The Rendering rollout's buttons and the floating render-curves dialog: its
// three rollouts bind the emission, diffuse and transparency curves of the
// chosen source channel to their controls.

#include "max/simulator/panels/RenderDialog.h"

#include <string>

#include "foundation/Log.h"
#include "max/framework/ModuleHandle.h"
#include "max/framework/SceneHelpers.h"
#include "max/resources/WindowIcon.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/preview/Preview.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Renderer.h"
#include "platform/maxsdk/sdk/TabbedDialog.h"
#include "platform/win/DocumentOpener.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

// Ids from several dialog templates; kDiagram, kGradient and the range labels recur in more than
// one rollout, each with its own binding list.
enum Control : int {
    kCurvesButton = 1120,
    kResetButton = 1122,
    kPreviewPlacing = 1123,
    kHelpButton = 1131,
    kDiagram = 1061,
    kGradient = 1056,
    kRangeMin = 1074,
    kRangeMax = 1073,
};
constexpr int kFloatTemplate = 110;
constexpr const char* kDocumentation = "https://docs.kindralis.example/";

// The Fire rollout: the emission power diagram and colour gradient, linked.
class EProc : public CSimulator::RendDlgProc {
public:
    using RendDlgProc::RendDlgProc;
    void SetupBindings(IParamMap2* map) override
    {
        // Each source has one power table but two gradient tables, positions and then colours.
        // Channel 3 gives k = 2: the diagram uses epower_t + 2, the gradient ecolorx_t + 4 with
        // its colours at ecolorx_t + 5.
        int k = CurveSource(map->GetParamBlock()->GetInt(rendpb::earg));
        SetBinding(kDiagram, k < 0 ? kUnbound : rendpb::epower_t + k, rendpb::ex);
        SetBinding(kGradient, k < 0 ? kUnbound : rendpb::ecolorx_t + 2 * k, kUnbound);
        // Panning or zooming one control along x carries the other with it, so power and colour
        // stay lined up.
        LinkControls({kDiagram, kGradient});
        SetValueLabels(kDiagram, 0, kRangeMin, kRangeMax);
    }
};

// Smoke color: the diffuse gradient.
class DProc : public CSimulator::RendDlgProc {
public:
    using RendDlgProc::RendDlgProc;
    void SetupBindings(IParamMap2* map) override
    {
        // A channel without curves gives k = -1, which unbinds the gradient, and the next update
        // disables it.
        int k = CurveSource(map->GetParamBlock()->GetInt(rendpb::darg));
        SetBinding(kGradient, k < 0 ? kUnbound : rendpb::dcolorx_t + 2 * k, kUnbound);
        SetValueLabels(kGradient, 0, kRangeMin, kRangeMax);
    }
};

// Smoke density: the transparency diagram.
class TProc : public CSimulator::RendDlgProc {
public:
    using RendDlgProc::RendDlgProc;
    void SetupBindings(IParamMap2* map) override
    {
        // One table per source: channel 10 gives k = 3 and so transp_t + 3. The selected point is
        // mirrored at tx and the id after it.
        int k = CurveSource(map->GetParamBlock()->GetInt(rendpb::targ));
        SetBinding(kDiagram, k < 0 ? kUnbound : rendpb::transp_t + k, rendpb::tx);
        SetValueLabels(kDiagram, 0, kRangeMin, kRangeMax);
    }
};

// The floating dialog's own procedure: its close button closes it.
class FloatDlg : public ITabDialogProc {
public:
    explicit FloatDlg(CSimulator& owner) : simulator(owner) {}
    INT_PTR dialogProc(HWND, UINT message, WPARAM, LPARAM) override
    {
        if (message != WM_CLOSE)
            return 0;
        simulator.CloseRendDlg(true);
        return 1;
    }
    void DeleteThis() override { delete this; }

private:
    CSimulator& simulator;
};

// The dialog's rollouts: map (and template) id, title, rollout slot and the
// state flag that remembers it open.
struct CurvePanel {
    int map;
    const wchar_t* title;
    int slot;
    uint32_t openFlag;
};
constexpr CurvePanel kPanels[] = {
    {kMapFire, L"Fire", CSimulator::kSlotFire, CSimulator::kFlagFireOpen},
    {kMapSmokeColor, L"Smoke color", CSimulator::kSlotSmokeColor, CSimulator::kFlagSmokeColorOpen},
    {kMapSmokeDensity, L"Smoke density", CSimulator::kSlotSmokeDensity, CSimulator::kFlagSmokeDensityOpen},
};

// The caller passes the new procedure to a parameter map, which frees it through DeleteThis.
CSimulator::RendDlgProc* NewPanelProc(int map, CSimulator& simulator)
{
    switch (map) {
    case kMapFire: return new EProc(simulator);
    case kMapSmokeColor: return new DProc(simulator);
    default: return new TProc(simulator);
    }
}

void EnableCurvesButton(IParamMap2* rendering, bool on)
{
    if (rendering && rendering->GetHWnd())
        EnableWindow(GetDlgItem(rendering->GetHWnd(), kCurvesButton), on);
}

}  // namespace

// Turns a channel number into the index of its curve tables. The numbers are not consecutive, as
// 10 follows 3, so they cannot serve as offsets; anything else, such as 0 or 4, gives -1 and
// leaves the controls unbound.
int CSimulator::RendDlgProc::CurveSource(int channel)
{
    switch (channel) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 10: return 3;
    }
    return -1;
}

intptr_t CSimulator::RendDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam)
{
    // Set anew for each message, because the engine can come and go while the rollout is open, and
    // before the base class runs, because its Accept reads the flag.
    SetFlag(kRedrawViews, CSimulator::Preview::Engine() != nullptr);
    DGManager::DlgProc(t, map, window, message, wParam, lParam);
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
        return 0;
    switch (LOWORD(wParam)) {
    case kCurvesButton: simulator.OpenRendDlg(); break;
    case kResetButton: ResetCurves(map); break;
    case kPreviewPlacing: PlaceLights(t); break;
    case kHelpButton:
        if (map) {
            const char* page = map->GetMapID() == kMapFire         ? "Fire"
                               : map->GetMapID() == kMapSmokeColor ? "Smoke_color"
                                                                   : "Smoke_density";
            if (!win::OpenDocument(std::string(kDocumentation) + page))
                LogPrintf("Kindralis: could not open %s%s\n", kDocumentation, page);
        }
        break;
    }
    return 0;
}

// The fire's lights of the frame at t, placed as a render would place them,
// so that the viewports mark them; `lights` then passes through -1 so that
// whatever watches it refreshes.
void CSimulator::RendDlgProc::PlaceLights(TimeValue t)
{
    NodeExtender& ext = simulator.GetNodeExtender();
    if (!ext.GetNode() || !ext.shader)
        return;
    IParamBlock2& rend = *simulator.RendPB();
    const int n = rend.GetInt(rendpb::lights, t);
    // With no lights asked for there is no frame to set up; only the parameter writes at the end
    // take place.
    if (n != 0) {
        Renderer* renderer = GetCOREInterface()->GetCurrentRenderer();
        const bool isGlimra = renderer && renderer->ClassID() == kGlimraRendererClassID;
        simulator.BeginRendFrame(ext, t, 0, 1);
        NodeExtender::Shader& shader = *ext.shader;
        const int failed =
            shader.CalcAdditionalLights(n, &shader.lightBuffer, !isGlimra, rend.GetInt(rendpb::al_placing, 0));
        shader.FreeVolume();
        // Emptied so that the copy below clears the viewport's lights instead of showing a partial
        // result.
        if (failed != 0)
            shader.lightBuffer.SetCount(0);
        shader.additionalLights.assign(shader.lightBuffer.Data(),
                                       shader.lightBuffer.Data() + shader.lightBuffer.Count());
    }
    // The passing -1 makes the second write a real change even though the final value equals the
    // old one.
    rend.SetValue(rendpb::lights, t, -1);
    rend.SetValue(rendpb::lights, t, n);
}

// One undo step; the next update reads and fits the controls anew.
void CSimulator::RendDlgProc::ResetCurves(IParamMap2* map)
{
    if (!map)
        return;
    SetFlag(kFirstUpdate, true);
    theHold.Begin();
    std::string name = "Reset ";
    switch (map->GetMapID()) {
    case kMapFire:
        simulator.ResetEmission(-1);
        name += "emissive";
        break;
    case kMapSmokeColor:
        simulator.ResetDiffuse(-1);
        name += "diffuse";
        break;
    case kMapSmokeDensity:
        simulator.ResetTransparency(-1);
        name += "transparency";
        break;
    // Nothing was reset for another map, so the hold opened above is cancelled and leaves no undo
    // step.
    default: theHold.Cancel(); return;
    }
    theHold.Accept(name);
    map->Invalidate();
}

void CSimulator::OpenRendDlg()
{
    Interface* core = GetCOREInterface();
    // An open dialog is left as it is; the pointer is what tells, and CloseRendDlg sets it back to
    // null.
    if (renderDialog || !core || !RendPB())
        return;
    renderDialog = GetRollupDialogInterface()->CreateTabbedDialog(core->GetMAXHWnd(), GetModuleHandleOfPlugin(),
                                                                  kFloatTemplate, new FloatDlg(*this), true, 0);
    if (!renderDialog)
        return;
    int page = renderDialog->AddPage(L"Colors and transparency");
    renderDialog->SwitchToPage(page);
    HWND window = renderDialog->GetHWND();
    // The host must know a modeless dialog to route keyboard messages to it; CloseRendDlg undoes
    // this before the window goes.
    core->RegisterDlgWnd(window);
    IRollupWindow* rollup = renderDialog->GetRollupWindow(page);
    // Each rollout gets its own procedure and comes up open or rolled up as its flag was left at
    // the last closing.
    for (const CurvePanel& p : kPanels)
        rollouts[p.slot] = CreateRWParamMap2(p.map, RendPB(), rollup, GetModuleHandleOfPlugin(), p.map, p.title,
                                             (flags & p.openFlag) ? 0 : APPENDROLL_CLOSED, NewPanelProc(p.map, *this));
    GiveWindowIcon(window, GetModuleHandleOfPlugin());
    flags |= kFlagRenderDialog;
    // Only the size is taken from the new window; the position is the remembered one. Moving comes
    // before showing, so the window does not jump.
    RECT r{0, 0, 0, 0};
    GetWindowRect(window, &r);
    MoveWindow(window, renderDialogLeft, renderDialogTop, r.right - r.left, r.bottom - r.top, 1);
    ShowWindow(window, SW_SHOW);
    // The button stays disabled while the dialog exists.
    EnableCurvesButton(rollouts[kSlotRendering], false);
}

// Takes the dialog down from the inside out: rollouts, host registration, window, then the object.
// What is to be remembered, the open rollouts and the position, is read while the windows still
// exist.
void CSimulator::CloseRendDlg(bool byUser)
{
    if (!renderDialog)
        return;
    IRollupWindow* rollup = renderDialog->GetRollupWindow(0);
    for (const CurvePanel& p : kPanels) {
        // A reference to the slot, so that setting it to null below clears the simulator's own
        // entry and no destroyed map stays reachable.
        IParamMap2*& map = rollouts[p.slot];
        if (!map)
            continue;
        // Has to precede the map's destruction, which takes the panel's window with it. Without a
        // rollup window the rollout counts as closed.
        bool open = rollup && rollup->IsPanelOpen(rollup->GetPanelIndex(map->GetHWnd()));
        flags = open ? flags | p.openFlag : flags & ~p.openFlag;
        DestroyRWParamMap2(map);
        map = nullptr;
    }
    HWND window = renderDialog->GetHWND();
    RECT r{0, 0, 0, 0};
    GetWindowRect(window, &r);
    renderDialogLeft = r.left;
    renderDialogTop = r.top;
    if (Interface* core = GetCOREInterface())
        core->UnRegisterDlgWnd(window);
    DestroyWindow(window);
    delete renderDialog;
    renderDialog = nullptr;
    EnableCurvesButton(rollouts[kSlotRendering], true);
    // Only the user's own closing clears the flag; after any other closing it still records that
    // the dialog was open.
    if (byUser)
        flags &= ~kFlagRenderDialog;
}
