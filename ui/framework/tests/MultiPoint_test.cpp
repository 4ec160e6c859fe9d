// The point-set control on a headless window: clicks, drags, keys, menus and
// the timer reach it as messages, as they would on screen.
#include "ui/curves/MultiPoint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/MachineSeed.h"
#include "platform/win/RegistryStore.h"
#include "platform/win/SystemRoot.h"
#include "platform/win/dialogs/MessageBox.h"
#include "platform/win/gui/Menu.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/VirtualClock.h"
#include "platform/win/gui/Window.h"
#include "ui/framework/RegistryHelpers.h"
#include "ui/framework/WindowFramework.h"

namespace {

// SetUp empties this list twice, the second time after the control's creation messages have run,
// so a test starts without leftovers.
std::vector<std::pair<int, int64_t>> notes;  // (code, value) as the parent got them

// Copies code and value while the call runs, because lParam points at the sender's structure. The
// value goes back unaltered.
LRESULT RecordingParent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY) {
        auto* n = reinterpret_cast<CIWndNotify*>(lParam);
        notes.emplace_back(int(n->hdr.code), n->value);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Kept outside the object, which no longer exists when a test asks whether it was deleted. SetUp
// resets it.
int deletedPointSets = 0;

// Points at fixed pixels, hit within half the mark size on both axes.
class TestPointSet : public MultiPoint {
public:
    ~TestPointSet() override { ++deletedPointSets; }
    // The half size is an integer division: mark size 5 gives 2, so x from 58 to 62 hits a point
    // at 60, and size 0 hits the exact pixel alone. Where marks overlap the lower index wins; -1
    // means no point was hit.
    int HitTest(Point p) override
    {
        int m = GetMarkSize() / 2;
        for (int i = 0; i < GetCount(); ++i)
            if (std::abs(p.x - points[size_t(i)].x) <= m && std::abs(p.y - points[size_t(i)].y) <= m)
                return i;
        return -1;
    }
    int GetCount() const override { return int(points.size()); }
    void GetPointPos(Point& out, int i) override { out = points[size_t(i)]; }
    // Both ranges are constants that a float holds exactly, so the label test can compare texts.
    // Any axis other than 0 gets -1.25 to 2.5.
    void GetRange(int axis, float& lo, float& hi) override
    {
        lo = axis == 0 ? 0.0f : -1.25f;
        hi = axis == 0 ? 1.0f : 2.5f;
    }
    void SetRange(int, float, float, bool, bool) override {}
    void Fit() override {}
    // Records the step instead of changing a range, which lets the zoom tests count steps and
    // check their point and direction.
    void OnMouseWheel(Point p, int keys, int delta) override { wheel.push_back({p.x, p.y, keys, delta}); }
    // Counts the releases that get through to the control; one consumed by a zoom leaves the count
    // as it was.
    void OnRButtonUp(Point, uint32_t) override { ++rightUps; }
    // Counts the move, then passes it on so that the base class's own handling stays under test.
    void OnMouseMove(Point p, uint32_t keys) override
    {
        ++moves;
        MultiPoint::OnMouseMove(p, keys);
    }

    struct Step {
        int x, y, keys, delta;
    };
    // Neighbours are 40 pixels apart in x, so marks smaller than 40 cannot overlap. At size 40 the
    // position (40, 20) would hit points 0 and 1, and HitTest would answer 0.
    std::vector<Point> points{{20, 20}, {60, 20}, {100, 50}};
    std::vector<Step> wheel;
    int rightUps = 0;
    int moves = 0;
};

// The object made here belongs to its window and is deleted when that window is destroyed; tests
// must not delete it themselves.
CIWnd* MakePointSet() { return new TestPointSet; }

// A seeded machine for the mark-size setting, a dialog with four labels and
// one point-set control in it.
class PointSetTest : public testing::Test {
protected:
    // The order matters: the environment variable has to name the new folder before the system
    // root and the registry store are opened from it, and the machine must be seeded before a
    // control looks up its mark size. The process id in the folder name keeps parallel runs apart.
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() / ("kvq_multipoint_" + std::to_string(getpid()));
        std::filesystem::remove_all(root);
        setenv("KVQ_SYSTEM_ROOT", root.c_str(), 1);
        std::string error;
        ASSERT_TRUE(win::SystemRoot::Current().EnsureFolders(&error)) << error;
        win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
        ASSERT_TRUE(win::SeedMachine(store, win::SimulatedMachineFolders(root.string()), &error)) << error;

        // The initialiser of a local static runs once per process, so the first test registers
        // both window classes and later tests reuse them.
        static bool once = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = RecordingParent;
            wc.lpszClassName = L"PointSetDialog";
            RegisterClassW(&wc);
            return WindowFramework::RegisterClass(nullptr, L"TestPointSet", MakePointSet, nullptr);
        }();
        ASSERT_TRUE(once);
        // The clock, the message boxes, the notes and the counter outlive a test, so what an
        // earlier one left there has to be cleared.
        VirtualClock::Reset();
        MessageBoxes::Clear();
        notes.clear();
        deletedPointSets = 0;
        // Without a border or caption the client area starts at screen (100, 100), which the menu
        // position test adds into its sums.
        dialog = CreateWindowExW(0, L"PointSetDialog", L"", WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr, nullptr,
                                 nullptr);
        // The ids are how the label test finds these windows again. The "-" shows whether a label
        // was written to.
        for (int id = 101; id <= 104; ++id)
            CreateWindowExW(0, L"STATIC", L"-", WS_CHILD | WS_VISIBLE, 0, 250, 50, 20, dialog,
                            reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
        control = MakeControl();
        ASSERT_NE(Points(), nullptr);
        Drain();
        notes.clear();
    }
    // Key states are shared by the whole process; a key left down would turn the next test's click
    // into a zoom or a Ctrl click.
    void TearDown() override
    {
        for (int vk : {VK_MENU, VK_CONTROL, VK_LBUTTON, VK_RBUTTON})
            HeadlessInput::SetKeyDown(vk, false);
        // Destroying the dialog takes its child windows along, so no framework object may be left
        // afterwards. The folder is removed last.
        DestroyWindow(dialog);
        EXPECT_EQ(WindowFramework::LiveCount(), 0);
        unsetenv("KVQ_SYSTEM_ROOT");
        std::filesystem::remove_all(root);
    }

    // The position (10, 10) and the height of 100 come back in the expected screen coordinates and
    // in the flipped y of the zoom test.
    HWND MakeControl()
    {
        return CreateWindowExW(0, L"TestPointSet", L"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 100, dialog,
                               reinterpret_cast<HMENU>(uintptr_t(7)), nullptr, nullptr);
    }
    // A null handle stands for the fixture's main control. The cast holds because the windows
    // asked about here are of the TestPointSet class; for an unbound window the result is null,
    // which SetUp checks.
    TestPointSet* Points(HWND h = nullptr)
    {
        return static_cast<TestPointSet*>(WindowFramework::FromHandle(h ? h : control));
    }
    // SendMessageW returns after the message was handled, so its effects can be checked on the
    // next line. Only posted messages and timer ticks need Drain.
    void Send(UINT message, int x, int y, WPARAM keys = 0) { SendMessageW(control, message, keys, MAKELPARAM(x, y)); }
    // Takes messages until the queue is empty and never waits, so a test cannot hang here when
    // nothing was posted.
    void Drain()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // In the result 0 is an unmarked point, 1 a selected one and 2 a point covered by a band that
    // is still being drawn.
    std::vector<int> Marks()
    {
        std::vector<int> m;
        for (int i = 0; i < Points()->GetCount(); ++i)
            m.push_back(Points()->GetMark(i));
        return m;
    }
    static std::wstring Text(HWND h)
    {
        wchar_t text[64] = L"";
        GetWindowTextW(h, text, 64);
        return text;
    }
    // Opens the context menu, picks "Mark size" and types the keys.
    void AnswerMarkSize(std::initializer_list<int> keys)
    {
        // Three backspaces clear the size that the box opens with, since the largest one, 100, has
        // three digits. With fewer digits the extra ones have nothing to remove.
        for (int i = 0; i < 3; ++i)
            HeadlessInput::PressKey(VK_BACK);
        for (int vk : keys)
            HeadlessInput::PressKey(vk);
        // Keys and menu choice must be queued before the click, because menu and input box run to
        // their end inside the calls below.
        HeadlessInput::AnswerNextMenu(MultiPoint::kCmdMarkSize);
        Send(WM_RBUTTONDOWN, 150, 90, MK_RBUTTON);
        // The choice is posted as a command, so the input box opens and reads the queued keys only
        // while the queue is drained.
        Drain();
    }

    std::filesystem::path root;
    HWND dialog = nullptr;
    HWND control = nullptr;
};

using Notes = std::vector<std::pair<int, int64_t>>;

// The press at (61, 18) is 1 and 2 pixels off point 1 at (60, 20), so it also shows that a near
// hit counts. Selection is reported before the drag begins.
TEST_F(PointSetTest, ClickOnAPointSelectsItAndDragsIt)
{
    Send(WM_LBUTTONDOWN, 61, 18, MK_LBUTTON);
    EXPECT_EQ(Points()->GetSelected(), 1);
    EXPECT_EQ(notes, (Notes{{MultiPoint::kSelectionChanged, 1}, {MultiPoint::kDragBegin, 1}}));
    EXPECT_EQ(Marks(), (std::vector<int>{0, 1, 0}));
    EXPECT_TRUE(Points()->InMode(MultiPoint::kDragging));
    EXPECT_EQ(GetCapture(), control);
    EXPECT_EQ(GetFocus(), control);
    notes.clear();
    // The release lies 10 and 20 pixels away from point 1, yet the end of the drag still reports
    // the point that was pressed.
    Send(WM_LBUTTONUP, 70, 40);
    EXPECT_EQ(notes, (Notes{{MultiPoint::kDragEnd, 1}}));
    EXPECT_FALSE(Points()->InMode(MultiPoint::kDragging));
    EXPECT_EQ(GetCapture(), nullptr);

    // A click on the same point changes no selection; one on another moves it.
    notes.clear();
    Send(WM_LBUTTONDOWN, 60, 20, MK_LBUTTON);
    Send(WM_LBUTTONUP, 60, 20);
    EXPECT_EQ(notes, (Notes{{MultiPoint::kDragBegin, 1}, {MultiPoint::kDragEnd, 1}}));
    Send(WM_LBUTTONDOWN, 100, 52, MK_LBUTTON);
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 1}));
    Send(WM_LBUTTONUP, 100, 52);
}

// Ctrl is given both as a key state and as a message flag, so the test holds whichever of the two
// the control consults.
TEST_F(PointSetTest, CtrlClickOnTheOnlySelectedPointDeselectsIt)
{
    Send(WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
    Send(WM_LBUTTONUP, 20, 20);
    notes.clear();
    HeadlessInput::SetKeyDown(VK_CONTROL, true);
    Send(WM_LBUTTONDOWN, 20, 20, MK_LBUTTON | MK_CONTROL);
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Points()->GetSelected(), -1);
    EXPECT_EQ(notes, (Notes{{MultiPoint::kSelectionChanged, -1}}));  // no drag begins
    EXPECT_FALSE(Points()->InMode(MultiPoint::kDragging));
    // No drag was begun by the press, so its release must not report the end of one.
    Send(WM_LBUTTONUP, 20, 20);
    EXPECT_EQ(notes.size(), 1u);

    // Ctrl adds points to the selection without a drag.
    Send(WM_LBUTTONDOWN, 20, 20, MK_LBUTTON | MK_CONTROL);
    Send(WM_LBUTTONUP, 20, 20);
    Send(WM_LBUTTONDOWN, 100, 50, MK_LBUTTON | MK_CONTROL);
    Send(WM_LBUTTONUP, 100, 50);
    EXPECT_EQ(Marks(), (std::vector<int>{1, 0, 1}));
    // A plain click on a marked point keeps the multiple selection.
    HeadlessInput::SetKeyDown(VK_CONTROL, false);
    Send(WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
    EXPECT_EQ(Marks(), (std::vector<int>{1, 0, 1}));
    Send(WM_LBUTTONUP, 20, 20);
}

// The marks tell the two kinds of selection apart: a covered point shows 2 until the release turns
// it into 1, while a point selected earlier stays at 1 throughout.
TEST_F(PointSetTest, RubberBandMarksWhatItCoversAndKeepsEarlierSelections)
{
    Send(WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);  // point 0 selected
    Send(WM_LBUTTONUP, 20, 20);
    HeadlessInput::SetKeyDown(VK_CONTROL, true);
    Send(WM_LBUTTONDOWN, 5, 5, MK_LBUTTON | MK_CONTROL);  // empty space: a band, marks kept
    EXPECT_TRUE(Points()->InMode(MultiPoint::kBanding));
    EXPECT_EQ(Points()->GetSelected(), -1);
    // The band now spans (5, 5) to (80, 30). Points 0 and 1 lie inside, but point 0 was already
    // selected and keeps its 1.
    Send(WM_MOUSEMOVE, 80, 30, MK_LBUTTON);
    EXPECT_EQ(Marks(), (std::vector<int>{1, 2, 0}));
    Send(WM_MOUSEMOVE, 40, 30, MK_LBUTTON);  // point 1 leaves the band; point 0 stays selected
    EXPECT_EQ(Marks(), (std::vector<int>{1, 0, 0}));
    Send(WM_MOUSEMOVE, 100, 50, MK_LBUTTON);  // the far corner is outside: half-open
    EXPECT_EQ(Marks(), (std::vector<int>{1, 2, 0}));
    // One pixel further the corner passes point 2 at (100, 50), so it is covered as well.
    Send(WM_MOUSEMOVE, 101, 51, MK_LBUTTON);
    EXPECT_EQ(Marks(), (std::vector<int>{1, 2, 2}));
    Send(WM_LBUTTONUP, 101, 51);
    EXPECT_EQ(Marks(), (std::vector<int>{1, 1, 1}));
    EXPECT_FALSE(Points()->InMode(MultiPoint::kBanding));
    EXPECT_EQ(GetCapture(), nullptr);

    // Without Ctrl a press on empty space clears every mark; moving after the
    // release changes nothing.
    HeadlessInput::SetKeyDown(VK_CONTROL, false);
    Send(WM_LBUTTONDOWN, 190, 5, MK_LBUTTON);
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 0}));
    Send(WM_MOUSEMOVE, 90, 60, MK_LBUTTON);  // the band runs leftwards
    // The band's corners are put in order first: x runs from 90 to 190 and y from 5 to 60, which
    // holds point 2 alone.
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 2}));
    Send(WM_LBUTTONUP, 90, 60);
    Send(WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 1}));
}

TEST_F(PointSetTest, ContextMenuGreysDeleteAndEditOverEmptySpace)
{
    // The number of live menus is taken before the first click, so that the end of the test can
    // show that none were left open.
    int menus = HeadlessInput::LiveMenus();
    Send(WM_RBUTTONDOWN, 150, 80, MK_RBUTTON);
    auto shown = HeadlessInput::LastMenu();
    std::vector<std::wstring> texts;
    std::vector<UINT> greyed;
    for (auto& item : shown) {
        texts.push_back(item.text);
        if (item.grayed)
            greyed.push_back(item.id);
    }
    // The texts follow the order on screen, while the ids do not: Add comes first with 0xF004. The
    // greyed ids below are therefore listed as Delete, then Edit.
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Add", L"Delete", L"Edit", L"Fit", L"Clear", L"Load", L"Save",
                                                L"Mark size"}));
    EXPECT_EQ(shown[0].id, 0xF004u);
    EXPECT_EQ(shown[7].id, 0xF007u);
    EXPECT_EQ(greyed, (std::vector<UINT>{0xF000, 0xF003}));
    // At the click, in screen coordinates.
    EXPECT_EQ(HeadlessInput::LastMenuPoint().x, 100 + 10 + 150);
    // The dialog's 100, the control's 10 and the click's 80 add up to 190.
    EXPECT_EQ(HeadlessInput::LastMenuPoint().y, 100 + 10 + 80);
    EXPECT_EQ(Points()->GetLastClick().x, 150);

    // The right press lands on point 2 and selects it before the menu opens, which gives Delete
    // and Edit a target.
    Send(WM_RBUTTONDOWN, 100, 50, MK_RBUTTON);
    EXPECT_EQ(notes, (Notes{{MultiPoint::kSelectionChanged, 2}}));
    for (auto& item : HeadlessInput::LastMenu())
        EXPECT_FALSE(item.grayed);

    // The positions run over empty space and over points, for example (20, 20) at i = 20, so both
    // forms of the menu are opened and must be destroyed again.
    for (int i = 0; i < 1000; ++i)
        Send(WM_RBUTTONDOWN, i % 200, i % 100, MK_RBUTTON);
    EXPECT_EQ(HeadlessInput::LiveMenus(), menus);
}

// The cases build on each other: each starts from the size the previous one left. Too large a
// number is reduced to 100 without a message, while letters and a negative number bring up a box
// and keep the old size.
TEST_F(PointSetTest, MarkSizeIsAskedForBoundedAndKeptPerClass)
{
    EXPECT_EQ(Points()->GetMarkSize(), MultiPoint::kDefaultMarkSize);
    // The size is the one expected after the answer, and invalid tells whether a message box must
    // have appeared.
    struct Case {
        std::initializer_list<int> keys;
        int size;
        bool invalid;
    };
    // "-" is the minus key.
    const Case cases[] = {
        {{'4', '2', VK_RETURN}, 42, false},  {{'2', '5', '0', VK_RETURN}, 100, false},
        {{'A', 'B', 'C', VK_RETURN}, 100, true}, {{0xBD, '5', VK_RETURN}, 100, true},
        {{'1', '2', VK_ESCAPE}, 100, false},  // the buffer keeps "100"
        {{'0', VK_RETURN}, 0, false},
    };
    for (const Case& c : cases) {
        AnswerMarkSize(c.keys);
        EXPECT_EQ(Points()->GetMarkSize(), c.size);
        auto boxes = MessageBoxes::TakeShown();
        // An assertion and not an expectation, because boxes[0] below may be read only when the
        // count is right.
        ASSERT_EQ(boxes.size(), c.invalid ? 1u : 0u);
        if (c.invalid) {
            EXPECT_EQ(boxes[0].text, "Invalid input");
            EXPECT_EQ(boxes[0].type, unsigned(MB_OK));
        }
    }
    AnswerMarkSize({'9', VK_RETURN});
    // The class name is the last part of the key, which is what keeps the sizes of different
    // classes apart. The default of 0 would show a missing value.
    EXPECT_EQ(WindowFramework::RegReadDword("software\\quorvex\\MP\\TestPointSet", "Mark size", 0), 9u);
    // A new control of the class starts with it; an edited registry cannot
    // make it larger than the command would.
    HWND second = MakeControl();
    EXPECT_EQ(Points(second)->GetMarkSize(), 9);
    DestroyWindow(second);
    // As a signed int this value would be -1 and slip under an upper bound, so the expected
    // maximum also covers the conversion.
    WindowFramework::RegWriteDword("software\\quorvex\\MP\\TestPointSet", "Mark size", 0xFFFFFFFFu);
    second = MakeControl();
    EXPECT_EQ(Points(second)->GetMarkSize(), MultiPoint::kMaxMarkSize);
    DestroyWindow(second);
}

// Fifty steps a second are one step every 20 ms. The control reads Alt and the button as key
// states, so these have to be set before the press is sent.
TEST_F(PointSetTest, AltAndALeftButtonZoomInFiftyStepsASecondAtThePressedPoint)
{
    Points()->Canvas().Set(PixelCanvas::kBottomUp, true);
    HeadlessInput::SetKeyDown(VK_MENU, true);
    HeadlessInput::SetKeyDown(VK_LBUTTON, true);
    Send(WM_LBUTTONDOWN, 60, 20, MK_LBUTTON);
    EXPECT_TRUE(notes.empty());  // consumed: no selection, no drag
    EXPECT_TRUE(Points()->InMode(MultiPoint::kZooming));
    EXPECT_EQ(GetCapture(), control);
    // The queue is drained after every 20 ms because pending timer messages do not pile up in
    // Windows; one advance of a whole second could deliver fewer than 50 steps.
    for (int i = 0; i < 50; ++i) {
        VirtualClock::Advance(20);
        Drain();
    }
    ASSERT_EQ(Points()->wheel.size(), 50u);
    for (auto& step : Points()->wheel) {
        EXPECT_EQ(step.x, 60);
        // The canvas is bottom-up and 100 rows high, so the pressed row 20 arrives as row 79.
        EXPECT_EQ(step.y, 100 - 1 - 20);
        EXPECT_EQ(step.keys, 0);
        EXPECT_EQ(step.delta, +1);
    }
    // Releasing Alt ends it on the next message, which it takes.
    HeadlessInput::SetKeyDown(VK_MENU, false);
    int moves = Points()->moves;
    Send(WM_MOUSEMOVE, 61, 20, MK_LBUTTON);
    EXPECT_EQ(Points()->moves, moves);
    EXPECT_FALSE(Points()->InMode(MultiPoint::kZooming));
    EXPECT_EQ(GetCapture(), nullptr);
    // Ten timer periods pass without another step, which shows that the timer stopped together
    // with the mode.
    VirtualClock::Advance(200);
    Drain();
    EXPECT_EQ(Points()->wheel.size(), 50u);
    Send(WM_MOUSEMOVE, 62, 20, MK_LBUTTON);
    EXPECT_EQ(Points()->moves, moves + 1);
}

// The mirror case: the right button gives a delta of -1, and letting go of the button, with Alt
// still down, is enough to end the zoom.
TEST_F(PointSetTest, AltAndTheRightButtonZoomOutUntilTheButtonIsReleased)
{
    HeadlessInput::SetKeyDown(VK_MENU, true);
    HeadlessInput::SetKeyDown(VK_RBUTTON, true);
    Send(WM_RBUTTONDOWN, 30, 40, MK_RBUTTON);
    EXPECT_TRUE(notes.empty());  // consumed: no context menu
    for (int i = 0; i < 10; ++i) {
        VirtualClock::Advance(20);
        Drain();
    }
    ASSERT_EQ(Points()->wheel.size(), 10u);
    EXPECT_EQ(Points()->wheel[0].delta, -1);
    EXPECT_EQ(Points()->wheel[0].y, 40);  // top-down canvas: no flip
    HeadlessInput::SetKeyDown(VK_RBUTTON, false);
    Send(WM_RBUTTONUP, 30, 40);
    EXPECT_EQ(Points()->rightUps, 0);  // the release is the zoom's
    EXPECT_FALSE(Points()->InMode(MultiPoint::kZooming));
    // With the zoom over, a second release is an ordinary one and reaches the handler.
    Send(WM_RBUTTONUP, 30, 40);
    EXPECT_EQ(Points()->rightUps, 1);
}

// A message that ends a zoom is consumed. With Alt already up, that could happen to one of the
// messages sent during destruction, and the object would then stay bound to a dead window.
TEST_F(PointSetTest, DestroyingTheWindowDuringAZoomStillUnbindsAndDeletesOnce)
{
    HeadlessInput::SetKeyDown(VK_MENU, true);
    HeadlessInput::SetKeyDown(VK_LBUTTON, true);
    Send(WM_LBUTTONDOWN, 60, 20, MK_LBUTTON);
    HeadlessInput::SetKeyDown(VK_MENU, false);  // the next message would end the zoom
    DestroyWindow(control);
    EXPECT_EQ(deletedPointSets, 1);
    EXPECT_EQ(WindowFramework::FromHandle(control), nullptr);
    EXPECT_EQ(WindowFramework::LiveCount(), 0);
    // A timer that survived the window would fire in this span and reach a deleted object.
    VirtualClock::Advance(100);
    Drain();
}

// The ids stand for low and high of axis 0, then low and high of axis 1. An id of 0 leaves that
// bound without a label, so label 103 keeps its "-" and -1.25 is shown nowhere.
TEST_F(PointSetTest, RangeLabelsShowBothRangesWithTwoDecimals)
{
    Points()->SetValueLabels(101, 102, 0, 104);
    Points()->UpdateRangeLabels();
    EXPECT_EQ(Text(GetDlgItem(dialog, 101)), L"0.00");
    EXPECT_EQ(Text(GetDlgItem(dialog, 102)), L"1.00");
    EXPECT_EQ(Text(GetDlgItem(dialog, 103)), L"-");
    EXPECT_EQ(Text(GetDlgItem(dialog, 104)), L"2.50");
}

}  // namespace
