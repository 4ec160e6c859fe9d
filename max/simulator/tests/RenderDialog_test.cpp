// The render-curves dialog: its life beside the command panel, its resets,
// its bindings, and a drag of a key on its way into the render parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "max/framework/ModuleHandle.h"
#include "max/resources/RolloutLayouts.h"
#include "max/resources/WindowIcon.h"
#include "max/simulator/panels/RenderDialog.h"
#include "max/simulator/preview/Preview.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/maxsdk/sdk/TabbedDialog.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/Icons.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Resources.h"
#include "platform/win/gui/Window.h"
#include "ui/curves/DiagramControl.h"
#include "ui/framework/CurveControlClasses.h"
#include "ui/framework/WindowFramework.h"
#include "ui/preview/PreviewShaders.h"

namespace {

// Drives the render-curves dialog with window messages and checks what reaches the simulator's
// render block, the undo steps and the saved scene. SetUp registers the layouts, icon and curve
// controls, then creates a simulator and opens its command panel, which the button that opens the
// dialog belongs to. Tests press that button, find the dialog's rollouts through the simulator's
// slots and send clicks or mouse moves to the controls inside. Values set straight on the block
// travel the other way and show up in the controls. Editing must have begun before a slot has a
// window, and TearDown ends it before the fixture goes.
constexpr int kDiagram = 1061, kGradient = 1056;

class RenderDialogTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        // The registrations come before BeginEditParams, because the rollouts are built from these
        // layouts and hold controls of these classes.
        RegisterRolloutLayouts(GetModuleHandleOfPlugin());
        RegisterWindowIcon(GetModuleHandleOfPlugin());
        WindowFramework::RegisterCurveControls(GetModuleHandleOfPlugin());
        simulator = NewSimulator(L"Fire");
        simulator->BeginEditParams(&core(), 0, nullptr);
    }
    void TearDown() override
    {
        // The pointer is null when a test has ended editing itself and thrown the scene away, as
        // the drag test does; ending it again would then go through a dead object.
        if (simulator)
            simulator->EndEditParams(&core(), 0, nullptr);
        SimulatorFixture::TearDown();
    }
    // Clicks the button in the Rendering rollout as a user would. The slot is used unchecked, so
    // editing must be in progress.
    void PressCurvesButton()
    {
        HWND rendering = simulator->rollouts[CSimulator::kSlotRendering]->GetHWnd();
        SendDlgItemMessageW(rendering, 1120, BM_CLICK, 0, 0);
    }
    // Gives null for a slot whose rollout is not open, so a test can ask for the dialog's panels
    // at any time.
    HWND Panel(int slot) { return simulator->rollouts[slot] ? simulator->rollouts[slot]->GetHWnd() : nullptr; }
    // Goes from the dialog item to the C++ object behind its window. The dynamic_cast yields null
    // when the object is of another class, so callers assert on the result before using it.
    CDiagramControl* FireDiagram()
    {
        return dynamic_cast<CDiagramControl*>(
            WindowFramework::FromHandle(GetDlgItem(Panel(CSimulator::kSlotFire), kDiagram)));
    }
    CSimulator* simulator = nullptr;
};

TEST_F(RenderDialogTest, OneDialogThatRemembersItsPlaceAndItsOpenRollouts)
{
    PressCurvesButton();
    // The second press must neither open another dialog nor replace the first: the list of open
    // dialogs still holds one entry.
    PressCurvesButton();
    ASSERT_EQ(OpenTabbedDialogs().size(), 1u);
    ITabbedDialog* dialog = simulator->renderDialog;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->PageTitle(0), L"Colors and transparency");
    EXPECT_TRUE(core().IsRegisteredDlgWnd(dialog->GetHWND()));
    // The expected handle comes from the same module and resource id, so comparing handles is
    // enough to show that the window carries the plugin's icon in both sizes.
    const LRESULT icon = LRESULT(LoadIconA(GetModuleHandleOfPlugin(), MAKEINTRESOURCEA(kWindowIconId)));
    ASSERT_NE(icon, 0);
    EXPECT_EQ(SendMessageW(dialog->GetHWND(), WM_GETICON, ICON_BIG, 0), icon);
    EXPECT_EQ(SendMessageW(dialog->GetHWND(), WM_GETICON, ICON_SMALL, 0), icon);
    IRollupWindow* rollup = dialog->GetRollupWindow(0);
    ASSERT_EQ(rollup->GetNumPanels(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(rollup->IsPanelOpen(i)) << "rolled up at first";
    // The button is greyed while the dialog is open and comes back once it closes, as checked
    // further down.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Panel(CSimulator::kSlotRendering), 1120)));

    // Sets up a state that differs from the first opening in two ways, the third rollout open and
    // the window at 321, 123, so that a reopened dialog with defaults would fail.
    rollup->SetPanelOpen(2, true);
    MoveWindow(dialog->GetHWND(), 321, 123, 420, 640, 1);
    SendMessageW(dialog->GetHWND(), WM_CLOSE, 0, 0);
    EXPECT_EQ(simulator->renderDialog, nullptr);
    EXPECT_TRUE(OpenTabbedDialogs().empty());
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Panel(CSimulator::kSlotRendering), 1120)));
    // Closing by hand also clears the flag, so the simulator no longer counts the dialog as open.
    EXPECT_FALSE(simulator->flags & CSimulator::kFlagRenderDialog);

    PressCurvesButton();
    ASSERT_NE(simulator->renderDialog, nullptr);
    RECT r;
    GetWindowRect(simulator->renderDialog->GetHWND(), &r);
    EXPECT_EQ(r.left, 321);
    EXPECT_EQ(r.top, 123);
    // The old rollup pointer belonged to the closed dialog and must be fetched again from the new
    // one.
    rollup = simulator->renderDialog->GetRollupWindow(0);
    EXPECT_FALSE(rollup->IsPanelOpen(0));
    EXPECT_FALSE(rollup->IsPanelOpen(1));
    EXPECT_TRUE(rollup->IsPanelOpen(2));
}

TEST_F(RenderDialogTest, DeselectingClosesItAndSelectingReopensItThere)
{
    PressCurvesButton();
    MoveWindow(simulator->renderDialog->GetHWND(), 50, 60, 420, 640, 1);
    // Here the dialog closes because editing ends, not through WM_CLOSE. That difference matters:
    // the next BeginEditParams brings it back at 50, 60 without a press of the button.
    simulator->EndEditParams(&core(), 0, nullptr);
    EXPECT_EQ(simulator->renderDialog, nullptr);
    EXPECT_EQ(simulator->rollouts[CSimulator::kSlotFire], nullptr);
    simulator->BeginEditParams(&core(), 0, nullptr);
    ASSERT_NE(simulator->renderDialog, nullptr);
    RECT r;
    GetWindowRect(simulator->renderDialog->GetHWND(), &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 60);
}

// Every value of the two blocks, table entries included.
void ExpectSameValues(IParamBlock2& a, IParamBlock2& b)
{
    // Walks the description of the first block and uses its ids on the second, so both blocks must
    // share the same parameters.
    const ParamBlockDesc2& desc = *a.GetDesc();
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.ParamAt(i);
        // A table is compared entry by entry and a plain value counts as one entry. The counts are
        // asserted first, since reading past the shorter table would compare nothing useful; a
        // failed assert leaves this helper, not the calling test.
        int n = IsTabType(def.type) ? a.Count(def.id) : 1;
        ASSERT_EQ(n, IsTabType(def.type) ? b.Count(def.id) : 1)
            << std::string(def.internalName.begin(), def.internalName.end());
        for (int j = 0; j < n; ++j) {
            // BaseType maps a table type to the type of its entries, so one case serves both
            // forms. Comparison is exact, without tolerance, because a reset should put back the
            // very same values.
            switch (BaseType(def.type)) {
            case TYPE_FLOAT:
            case TYPE_WORLD:
                EXPECT_EQ(a.GetFloat(def.id, 0, j), b.GetFloat(def.id, 0, j)) << def.id << "[" << j << "]";
                break;
            case TYPE_INT:
            case TYPE_BOOL:
                EXPECT_EQ(a.GetInt(def.id, 0, j), b.GetInt(def.id, 0, j)) << def.id << "[" << j << "]";
                break;
            case TYPE_POINT3: {
                Point3 p = a.GetPoint3(def.id, 0, j), q = b.GetPoint3(def.id, 0, j);
                EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z) << def.id << "[" << j << "]";
                break;
            }
            case TYPE_STRING: EXPECT_EQ(a.GetStr(def.id, 0, j), b.GetStr(def.id, 0, j)) << def.id; break;
            default: break;
            }
        }
    }
}

TEST_F(RenderDialogTest, ResetInSmokeDensityRestoresANewSimulatorsValuesInOneStep)
{
    IParamBlock2& rend = *simulator->RendPB();
    // Three changes of different kinds: an integer, one entry of a table and a float. A reset that
    // missed one of them would differ from the fresh simulator below.
    rend.SetValue(rendpb::targ, 0, 3);
    rend.SetValue(rendpb::transp_v, 0, Point3(7, 7, 0), 1);
    rend.SetValue(rendpb::smoketransp, 0, 0.5f);
    PressCurvesButton();
    // Counted after the dialog is open, so that the difference of one belongs to the reset click
    // alone.
    size_t steps = theHold.StepNames().size();
    SendDlgItemMessageW(Panel(CSimulator::kSlotSmokeDensity), 1122, BM_CLICK, 0, 0);
    auto names = theHold.StepNames();
    ASSERT_EQ(names.size(), steps + 1);
    EXPECT_EQ(names.back(), "Reset transparency");
    // Created after the step names were copied, so whatever its creation records cannot disturb
    // the count.
    CSimulator* fresh = NewSimulator(L"Fresh");
    ExpectSameValues(rend, *fresh->RendPB());
}

TEST_F(RenderDialogTest, ATextureSourceLeavesBothFireControlsUnbound)
{
    // Set before the dialog opens, so this checks the state the controls start in. The later
    // change to 1 checks that an open rollout catches up when it is invalidated.
    simulator->RendPB()->SetValue(rendpb::earg, 0, 4);
    PressCurvesButton();
    HWND fire = Panel(CSimulator::kSlotFire);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(fire, kDiagram)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(fire, kGradient)));
    simulator->RendPB()->SetValue(rendpb::earg, 0, 1);
    simulator->rollouts[CSimulator::kSlotFire]->Invalidate();
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(fire, kDiagram)));
}

// The drag as the test models it: the key and its handles move by the
// mouse's offset in normalised space, mapped to axis values by the axes.
TEST_F(RenderDialogTest, DraggingTheLastFireKeyDownReachesTheRenderParameters)
{
    PressCurvesButton();
    CDiagramControl* d = FireDiagram();
    ASSERT_NE(d, nullptr);
    IParamBlock2& rend = *simulator->RendPB();
    const int n = rend.Count(rendpb::epower_t);
    ASSERT_EQ(n, d->GetCount());
    // Points come in threes, a key between its two handles. Six points make two keys, the least
    // that gives a whole segment to evaluate at the end.
    ASSERT_GE(n, 6);
    std::vector<Point3> before(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        before[size_t(i)] = rend.GetPoint3(rendpb::epower_t, 0, i);
    // With six points this is index 4: its handles are 3 and 5, and the previous key is 1.
    const int key = n - 2;
    CIWnd::Point at;
    d->GetPointPos(at, key);
    const int height = d->Canvas().Height(), width = d->Canvas().Width();
    const Bezier::Point k = d->Curve().points[key];
    // The offset runs from the key's exact place to the pixel where the mouse ends, so it includes
    // the rounding of the pixel position. With a height of 200, a key at 0.75 and at.y 150, the
    // drag ends at 110 and dv is 0.55 - 0.75 = -0.2.
    const float du = float(at.x) / float(width) - k.x, dv = float(at.y - 40) / float(height) - k.y;
    std::vector<PointF> expected;
    // Worked out before the first mouse message, since the drag itself moves the points read here.
    // Key and both handles get the same offset.
    for (int i = key - 1; i <= key + 1; ++i)
        expected.push_back(
            {d->ToAxisValue(d->Curve().points[i].x + du, 0), d->ToAxisValue(d->Curve().points[i].y + dv, 1)});
    size_t steps = theHold.StepNames().size();

    HWND control = GetDlgItem(Panel(CSimulator::kSlotFire), kDiagram);
    auto mouse = [&](UINT message, int x, int y, WPARAM keys) {
        // Point positions count upward from the bottom while window messages count downward from
        // the top. With a height of 200, y 150 is sent as 49, and dragging down to 110 as 89.
        SendMessageW(control, message, keys, MAKELPARAM(x, height - 1 - y));
    };
    mouse(WM_LBUTTONDOWN, at.x, at.y, MK_LBUTTON);
    // Four moves of ten pixels end 40 below the start. They must add up to one drag and one undo
    // step.
    for (int step = 10; step <= 40; step += 10)
        mouse(WM_MOUSEMOVE, at.x, at.y - step, MK_LBUTTON);
    mouse(WM_LBUTTONUP, at.x, at.y - 40, 0);

    for (int i = 0; i < 3; ++i) {
        Point3 p = rend.GetPoint3(rendpb::epower_t, 0, key - 1 + i);
        // The tolerance has a relative and a fixed part: about 1.001 for a value of 1000, and
        // 0.001 for a value of 0.
        EXPECT_NEAR(p.x, expected[size_t(i)].x, 1e-3f * std::fabs(expected[size_t(i)].x) + 1e-3f) << i;
        EXPECT_NEAR(p.y, expected[size_t(i)].y, 1e-3f * std::fabs(expected[size_t(i)].y) + 1e-3f) << i;
    }
    std::vector<Point3> after(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        after[size_t(i)] = rend.GetPoint3(rendpb::epower_t, 0, i);
    const std::string path = (folder / "dragged.hscene").string();
    // Saved before the undo below, so the file holds the dragged curve while the open scene goes
    // back to the old one.
    ASSERT_TRUE(core().SaveToFile(path));

    auto names = theHold.StepNames();
    ASSERT_EQ(names.size(), steps + 1);
    EXPECT_EQ(names.back(), "Diagram: drag");
    ASSERT_TRUE(theHold.Undo());
    ASSERT_EQ(rend.Count(rendpb::epower_t), n);
    for (int i = 0; i < n; ++i) {
        Point3 p = rend.GetPoint3(rendpb::epower_t, 0, i);
        // Compared byte by byte, all three coordinates included: undo has to restore the stored
        // values, not something close to them.
        EXPECT_EQ(std::memcmp(&p, &before[size_t(i)], sizeof p), 0) << i;
    }

    // The saved scene renders the dragged curve: the last segment, in axis
    // values, against its own de Casteljau.
    simulator->EndEditParams(&core(), 0, nullptr);
    // The reset scene takes the simulator with it, so the pointer is cleared for TearDown.
    simulator = nullptr;
    core().ResetScene();
    ASSERT_TRUE(core().LoadFromFile(path));
    CSimulator* loaded = CSimulator::OfNode(core().GetINodeByName(L"Fire"));
    ASSERT_NE(loaded, nullptr);
    CDiagramControl curve;
    loaded->LoadCurve(curve, L"epower", L"earg", 0.0);
    curve.Fit();
    // Four points from the previous key to the dragged one: with six points, indices 1 to 4, which
    // are key, handle, handle, key.
    const Point3* s = &after[size_t(key - 3)];
    // Steps t through the inside of the segment from 0.05 on. At t = 0.5 the four points would
    // weigh 0.125, 0.375, 0.375 and 0.125. The control is asked by x, so it has to find t again by
    // itself.
    for (float t = 0.05f; t < 1.0f; t += 0.1f) {
        float u = 1.0f - t;
        float x = u * u * u * s[0].x + 3 * u * u * t * s[1].x + 3 * u * t * t * s[2].x + t * t * t * s[3].x;
        float y = u * u * u * s[0].y + 3 * u * u * t * s[1].y + 3 * u * t * t * s[2].y + t * t * t * s[3].y;
        EXPECT_NEAR(curve.Evaluate(x), y, 1e-5f * std::max(1.0f, std::fabs(y))) << t;
    }
}

// A curve edit ends with a redraw of the viewports only while a GPU
// preview exists, which shows the edit at once.
TEST_F(RenderDialogTest, AnEditRedrawsTheViewsOnlyWhileAGpuPreviewExists)
{
    RegisterPreviewShaders(GetModuleHandleOfPlugin());
    PressCurvesButton();
    CDiagramControl* d = FireDiagram();
    ASSERT_NE(d, nullptr);
    HWND control = GetDlgItem(Panel(CSimulator::kSlotFire), kDiagram);
    const int height = d->Canvas().Height();
    // The pass without a preview must come first, because the view opened in the second one stays
    // open until the end of the test.
    for (bool preview : {false, true}) {
        if (preview) {
            ASSERT_NE(core().OpenViewWindow(&CSimulator::Preview::Instance(), 80, 60), nullptr);
        }
        CIWnd::Point at;
        // Read anew in each pass, since the first drag has already moved the key ten pixels down.
        d->GetPointPos(at, d->GetCount() - 2);
        // Taken after the view was opened, so redraws caused by the opening are not mistaken for
        // the edit's own.
        const int before = core().RedrawCount();
        SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, height - 1 - at.y));
        SendMessageW(control, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, height - 1 - (at.y - 10)));
        SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(at.x, height - 1 - (at.y - 10)));
        EXPECT_EQ(theHold.StepNames().back(), "Diagram: drag");
        EXPECT_EQ(core().RedrawCount() > before, preview) << (preview ? "with" : "without") << " a preview";
    }
    core().CloseViewWindow();
}

}  // namespace
