// The binding of the curve controls to "Rend PB": what the user's edits
// write, under which undo names, and what the tables show in the controls.
#include "max/simulator/panels/DGManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "max/simulator/params/ParamIds.h"
#include "max/simulator/tests/TestOwner.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/win/dialogs/FileDialog.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"
#include "ui/curves/DiagramControl.h"
#include "ui/curves/GradientControl.h"
#include "ui/framework/CurveControlClasses.h"
#include "ui/framework/WindowFramework.h"

namespace {

constexpr int kDiagramId = 1061, kGradientId = 1056, kMinLabel = 1074, kMaxLabel = 1073;

// Binds as the Fire rollout does: the diagram to epower_t with ex / ey, the
// gradient to ecolorx_t, linked.
class FireManager : public DGManager {
public:
    void SetupBindings(IParamMap2*) override
    {
        // The flag governs both bindings, not just the gradient's: AnUnboundControlIsDisabled
        // clears it, calls Update and expects both windows to be disabled.
        SetBinding(kDiagramId, gradientBound ? rendpb::epower_t : kUnbound, rendpb::ex);
        SetBinding(kGradientId, gradientBound ? rendpb::ecolorx_t : kUnbound, kUnbound);
        LinkControls({kDiagramId, kGradientId});
        SetValueLabels(kDiagramId, 0, kMinLabel, kMaxLabel);
    }
    bool gradientBound = true;
};

// A window procedure is a plain function with no fixture to reach, so the manager and map of the
// running test are passed to it here. While they are null, messages take the default path.
FireManager* current = nullptr;
IParamMap2* currentMap = nullptr;

LRESULT DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (current && (message == WM_NOTIFY || message == WM_PAINT))
        return current->DlgProc(0, currentMap, hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class BindingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Window classes belong to the process, and registering a name twice fails, so the static
        // runs this for the first test only. Its stored result is then asserted by each test.
        static bool once = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DialogProc;
            wc.lpszClassName = L"BindingDialog";
            RegisterClassW(&wc);
            return WindowFramework::RegisterCurveControls(nullptr);
        }();
        ASSERT_TRUE(once);
        IParamBlock2& pb = owner.Rend();
        // x rises from key to key. Index 4, at (3000, 1000), is the point that the drag and typing
        // tests move.
        const Point3 curve[] = {{500, 0, 0},    {1000, 0, 0},    {1500, 100, 0},
                                {2500, 900, 0}, {3000, 1000, 0}, {3500, 1100, 0}};
        pb.SetCount(rendpb::epower_t, 6);
        for (int i = 0; i < 6; ++i)
            pb.SetValue(rendpb::epower_t, 0, curve[i], i);
        // The gradient's keys are split over two parallel tables, positions in ecolorx_t and
        // colours in ecolory_t, so both need the same count. Key 1, for example, is 3000 in one
        // and (1, 1, 0.5) in the other.
        pb.SetCount(rendpb::ecolorx_t, 2);
        pb.SetCount(rendpb::ecolory_t, 2);
        pb.SetValue(rendpb::ecolorx_t, 0, 1000.0f, 0);
        pb.SetValue(rendpb::ecolorx_t, 0, 3000.0f, 1);
        pb.SetValue(rendpb::ecolory_t, 0, Point3(1, 0, 0), 0);
        pb.SetValue(rendpb::ecolory_t, 0, Point3(1, 1, 0.5f), 1);

        dialog =
            CreateWindowExW(0, L"BindingDialog", L"", WS_VISIBLE, 0, 0, 400, 400, nullptr, nullptr, nullptr, nullptr);
        // The controls must exist before WM_INITDIALOG is handled below; the last test sends that
        // message again after adding more of them.
        diagramWindow = Child(L"DiagramControl", kDiagramId, 10, 10, 200, 100);
        gradientWindow = Child(L"ColorGradientControl", kGradientId, 10, 120, 200, 30);
        for (int id : {kMinLabel, kMaxLabel})
            Child(L"STATIC", id, 0, 300, 50, 20);
        map = std::make_unique<IParamMap2>(109, &pb, nullptr, 0, L"Fire", 0, &manager, 0);
        current = &manager;
        currentMap = map.get();
        // CreateWindowExW on an ordinary class sends no WM_INITDIALOG, so the test delivers it by
        // hand, and Update then fills the controls from the tables.
        manager.DlgProc(0, map.get(), dialog, WM_INITDIALOG, 0, 0);
        Interval valid;
        manager.Update(0, valid, map.get());
        // Taken last, so that undo steps left by earlier tests or by this setup are not counted by
        // NewSteps.
        steps = theHold.StepNames().size();
    }
    void TearDown() override
    {
        HeadlessInput::SetKeyDown(VK_CONTROL, false);
        // The dialog is destroyed while manager and map are still alive. Clearing the globals
        // afterwards keeps later messages from reaching members that are gone.
        DestroyWindow(dialog);
        current = nullptr;
        currentMap = nullptr;
    }
    HWND Child(const wchar_t* cls, int id, int x, int y, int w, int h)
    {
        // For a child window the menu argument carries the control id, which GetDlgItem looks up.
        // The step through uintptr_t widens the int to pointer size.
        return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE, x, y, w, h, dialog,
                               reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    }
    CDiagramControl& Diagram() { return *static_cast<CDiagramControl*>(WindowFramework::FromHandle(diagramWindow)); }
    GradientControl& Gradient() { return *static_cast<GradientControl*>(WindowFramework::FromHandle(gradientWindow)); }
    std::vector<std::string> NewSteps() const
    {
        // Should the history now be shorter than the baseline, the min makes the range empty
        // instead of starting it past the end.
        auto names = theHold.StepNames();
        return std::vector<std::string>(names.begin() + long(std::min(steps, names.size())), names.end());
    }
    // A mouse message on the diagram with y counted from the bottom.
    void DiagramMouse(UINT message, int x, int y, WPARAM keys = 0)
    {
        // The diagram is 100 pixels high, so y = 0 becomes row 99, the lowest, and y = 99 becomes
        // row 0. GetPointPos results can thus be passed in directly.
        SendMessageW(diagramWindow, message, keys, MAKELPARAM(x, 99 - y));
    }
    void SelectKey(int i)
    {
        // Press and release fall on the same pixel with no move between them, so the key is
        // selected without being dragged.
        CIWnd::Point p;
        Diagram().GetPointPos(p, i);
        DiagramMouse(WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON);
        DiagramMouse(WM_LBUTTONUP, p.x, p.y);
    }

    // Members are destroyed in reverse order, so the map goes before the manager and the parameter
    // block it was given pointers to.
    TestOwner owner;
    FireManager manager;
    std::unique_ptr<IParamMap2> map;
    HWND dialog = nullptr, diagramWindow = nullptr, gradientWindow = nullptr;
    size_t steps = 0;
};

TEST_F(BindingTest, TheTablesShowInTheControls)
{
    ASSERT_EQ(Diagram().GetCount(), 6);
    EXPECT_FLOAT_EQ(Diagram().GetPoint(4).x, 3000.0f);
    EXPECT_FLOAT_EQ(Diagram().GetPoint(4).y, 1000.0f);
    ASSERT_EQ(Gradient().GetCount(), 2);
    float lo, hi;
    // The gradient's range ends on its own two keys, although the linked diagram has points
    // further out, at 500 and 3500.
    Gradient().GetRange(0, lo, hi);
    EXPECT_FLOAT_EQ(lo, 1000.0f);
    EXPECT_FLOAT_EQ(hi, 3000.0f);
    wchar_t text[32] = L"";
    GetWindowTextW(GetDlgItem(dialog, kMaxLabel), text, 32);
    Diagram().GetRange(0, lo, hi);
    // The expected text is built from the integer part, so it matches only a whole limit: 3500
    // would read 3500.00.
    EXPECT_EQ(std::wstring(text), std::to_wstring(int(hi)) + L".00");
}

TEST_F(BindingTest, DraggingAKeyIsOneUndoStepAndTheSelectedPointFollows)
{
    CIWnd::Point p;
    Diagram().GetPointPos(p, 4);
    DiagramMouse(WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON);
    // Twenty moves of one pixel each, downwards because y counts from the bottom. They must still
    // add up to the single step expected after the release.
    for (int dy = 1; dy <= 20; ++dy)
        DiagramMouse(WM_MOUSEMOVE, p.x, p.y - dy, MK_LBUTTON);
    DiagramMouse(WM_LBUTTONUP, p.x, p.y - 20);
    EXPECT_EQ(NewSteps(), std::vector<std::string>{"Diagram: drag"});
    Point3 stored = owner.Rend().GetPoint3(rendpb::epower_t, 0, 4);
    EXPECT_FLOAT_EQ(stored.y, Diagram().GetPoint(4).y);
    EXPECT_LT(stored.y, 1000.0f);
    EXPECT_FLOAT_EQ(owner.Rend().GetFloat(rendpb::ey), stored.y);
    // One undo has to bring back the exact starting value, which shows that no intermediate move
    // was recorded separately.
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(owner.Rend().GetPoint3(rendpb::epower_t, 0, 4).y, 1000.0f);
}

TEST_F(BindingTest, LoadingAndClearingReplaceThePointsUnderTheirNames)
{
    // The process id keeps test runs going on at the same time from sharing the file.
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kvq_binding_" + std::to_string(getpid()) + ".dgm");
    CDiagramControl saved;
    saved.SetNumPoints(6);
    for (int i = 0; i < 6; ++i)
        saved.SetPoint(i, 100.0f * float(i + 1), 7.0f, false);
    saved.ConvertPoints(0);
    saved.Fit();
    ASSERT_TRUE(saved.SaveFile(file.c_str()));
    // A selected key makes ex nonzero first; otherwise the zeros expected after clearing would
    // prove nothing.
    SelectKey(1);
    ASSERT_NE(owner.Rend().GetFloat(rendpb::ex), 0.0f);
    // The load command asks for a file, so the answer must be queued before the command is sent.
    FileDialogs::QueueAnswer(file.wstring());
    SendMessageW(diagramWindow, WM_COMMAND, MultiPoint::kCmdLoad, 0);
    EXPECT_EQ(owner.Rend().Count(rendpb::epower_t), 6);
    EXPECT_FLOAT_EQ(owner.Rend().GetPoint3(rendpb::epower_t, 0, 5).x, 600.0f);
    SendMessageW(diagramWindow, WM_COMMAND, MultiPoint::kCmdClear, 0);
    EXPECT_EQ(NewSteps(), (std::vector<std::string>{"Load points", "Clear points"}));
    // Clearing does not empty the table: three points remain, while ex and ey fall back to 0.
    EXPECT_EQ(owner.Rend().Count(rendpb::epower_t), 3);
    EXPECT_EQ(owner.Rend().GetFloat(rendpb::ex), 0.0f);
    EXPECT_EQ(owner.Rend().GetFloat(rendpb::ey), 0.0f);
    std::filesystem::remove(file);
}

TEST_F(BindingTest, ACtrlRangeChangeMovesTheLinkedGradientsKeys)
{
    float before[2], after[2], lo, hi;
    for (int i = 0; i < 2; ++i)
        Gradient().GetKey(i, before[i], nullptr);
    float oldLo, oldHi;
    Gradient().GetRange(0, oldLo, oldHi);
    // Wheel messages carry screen coordinates, unlike the other mouse messages, so the client
    // point is converted first.
    POINT screen{100, 50};
    ClientToScreen(diagramWindow, &screen);
    // The high word of wParam is the wheel delta, 120 being one notch forward, and the low word
    // holds the key flags.
    SendMessageW(diagramWindow, WM_MOUSEWHEEL, WPARAM(MK_CONTROL | (uint32_t(uint16_t(120)) << 16)),
                 MAKELPARAM(screen.x, screen.y));
    Diagram().GetRange(0, lo, hi);
    float gLo, gHi;
    Gradient().GetRange(0, gLo, gHi);
    EXPECT_FLOAT_EQ(gLo, lo);
    EXPECT_FLOAT_EQ(gHi, hi);
    for (int i = 0; i < 2; ++i) {
        Gradient().GetKey(i, after[i], nullptr);
        // Each key keeps its relative place in the range. Key 0 sits at 1000 in 1000..3000, a
        // fraction of 0, so it must land on the new lower end; key 1, at fraction 1, on the upper.
        EXPECT_NEAR((after[i] - gLo) / (gHi - gLo), (before[i] - oldLo) / (oldHi - oldLo), 1e-5f) << i;
        EXPECT_FLOAT_EQ(owner.Rend().GetFloat(rendpb::ecolorx_t, 0, i), after[i]) << i;
    }
    EXPECT_EQ(NewSteps(), std::vector<std::string>{"Transform points"});
}

// Restoring ex as an undo does: the forwarded change must move nothing.
class RestoreTyped : public RestoreObj {
public:
    RestoreTyped(DGManager& m, IParamMap2* map, IParamBlock2& pb) : manager(m), map(map), pb(pb) {}
    // Undo calls this, so the manager is told of the change while the undo is still running.
    void Restore() override
    {
        pb.SetValue(rendpb::ex, 0, 1111.0f);
        manager.OnParamChanged(rendpb::ex, map, 0);
    }
    DGManager& manager;
    IParamMap2* map;
    IParamBlock2& pb;
};

TEST_F(BindingTest, TypedValuesMoveTheSelectedPointButTheirUndoDoesNot)
{
    SelectKey(4);
    owner.Rend().SetValue(rendpb::ex, 0, 2800.0f);
    owner.Rend().SetValue(rendpb::ey, 0, 800.0f);
    // Both values are written before this one notice, which names only ey, yet x must move too and
    // the whole edit must make one step.
    manager.OnParamChanged(rendpb::ey, map.get(), 0);
    EXPECT_NEAR(Diagram().GetPoint(4).x, 2800.0f, 0.05f);
    EXPECT_NEAR(Diagram().GetPoint(4).y, 800.0f, 0.05f);
    EXPECT_NEAR(owner.Rend().GetPoint3(rendpb::epower_t, 0, 4).x, 2800.0f, 0.05f);
    EXPECT_EQ(NewSteps(), std::vector<std::string>{"Diagram: numeric edit"});

    theHold.Begin();
    theHold.Put(std::make_unique<RestoreTyped>(manager, map.get(), owner.Rend()));
    theHold.Accept("typed");
    ASSERT_TRUE(theHold.Undo());
    // The point stays at 2800 although the undo put 1111 into ex.
    EXPECT_NEAR(Diagram().GetPoint(4).x, 2800.0f, 0.05f);
}

TEST_F(BindingTest, AnUnboundControlIsDisabled)
{
    EXPECT_TRUE(IsWindowEnabled(gradientWindow));
    manager.gradientBound = false;
    Interval valid;
    // Update applies the changed flag; no new WM_INITDIALOG is needed.
    manager.Update(0, valid, map.get());
    EXPECT_FALSE(IsWindowEnabled(gradientWindow));
    EXPECT_FALSE(IsWindowEnabled(diagramWindow));
    // Its notifications are ignored.
    SendMessageW(diagramWindow, WM_COMMAND, MultiPoint::kCmdClear, 0);
    EXPECT_TRUE(NewSteps().empty());
    EXPECT_EQ(owner.Rend().Count(rendpb::epower_t), 6);
}

TEST_F(BindingTest, LinkingManyOrUnknownControlsStaysInItsTable)
{
    for (int id = 2001; id <= 2012; ++id)
        Child(L"DiagramControl", id, 0, 200, 50, 50);
    manager.DlgProc(0, map.get(), dialog, WM_INITDIALOG, 0, 0);
    // A control is not linked to itself, so the list of 2001 starts at 2002. With 2010 in the last
    // slot it holds nine links, 2011 and 2012 are dropped, and a 0 ends it. The id 9999 has no
    // window and must not appear.
    manager.LinkControls({2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011, 2012, 9999});
    const DGManager::Binding* b = manager.FindBinding(2001);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->links[0], 2002);
    EXPECT_EQ(b->links[DGManager::kMaxLinks - 1], 2010);
    EXPECT_EQ(b->links[DGManager::kMaxLinks], 0);
    for (int i = 0; i < DGManager::kMaxLinks; ++i)
        EXPECT_NE(b->links[i], 9999);
    EXPECT_EQ(manager.FindBinding(9999), nullptr);
    EXPECT_EQ(manager.SetValueLabels(9999, 0, 1, 2), nullptr);
}

}  // namespace
