/*
 * Tests the layer that binds C++ control objects to windows, along with its input box and popup
 * menu. Registered classes get their object from a factory when a window is created, and that
 * object dies with the window; an object passed to Create stays with its creator. Messages sent to
 * a window come out as virtual calls on the object, with y flipped when its canvas is bottom-up.
 * The fixture counts constructions and deletions to check ownership, while queued keys and menu
 * answers stand in for a user.
 */
#include "ui/framework/WindowFramework.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/gui/Menu.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

// Both counters include objects that tests create themselves, on the heap or on the stack. SetUp
// sets them back to zero.
int alive = 0;
int deleted = 0;

// Counts its lives and records the clicks it gets.
class CountingControl : public CIWnd {
public:
    CountingControl() { ++alive; }
    ~CountingControl() override
    {
        --alive;
        ++deleted;
    }
    void OnLButtonDown(Point p, uint32_t) override { clicks.push_back(p); }
    // Fills the canvas with one known colour and counts the call, so a test can tell a redraw from
    // a mere copy to the window.
    void OnPaint(void*) override
    {
        ++paints;
        Canvas().FillRect(0, 0, Canvas().Width(), Canvas().Height(), 0x00336699);
    }
    std::vector<Point> clicks;
    int paints = 0;
};

CIWnd* MakeCounting() { return new CountingControl; }

// A parent that answers every notification with value + 1.
LRESULT AnsweringParent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The answer travels back in the sender's own structure, which is where Notify picks it up.
    if (message == WM_NOTIFY) {
        auto* n = reinterpret_cast<CIWndNotify*>(lParam);
        n->value += 1;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class FrameworkTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Runs once per process; both window classes stay registered for the tests that follow.
        static bool once = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = AnsweringParent;
            wc.lpszClassName = L"TestDialog";
            RegisterClassW(&wc);
            return WindowFramework::RegisterClass(nullptr, L"CountingControl", MakeCounting, nullptr);
        }();
        ASSERT_TRUE(once);
        alive = deleted = 0;
        dialog = CreateWindowExW(0, L"TestDialog", L"", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    }
    // A test that has destroyed the dialog itself sets it to null first, so that it is not
    // destroyed a second time here.
    void TearDown() override
    {
        DestroyWindow(dialog);
        EXPECT_EQ(WindowFramework::LiveCount(), 0);
    }
    HWND Control(int id, int w, int h)
    {
        return CreateWindowExW(0, L"CountingControl", L"", WS_CHILD | WS_VISIBLE, 10, 10, w, h, dialog,
                               reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    }
    CountingControl* Object(HWND h) { return static_cast<CountingControl*>(WindowFramework::FromHandle(h)); }

    HWND dialog = nullptr;
};

// One empty side is enough to replace both: a 0 by 40 client gives 1 by 1 and not 1 by 40.
TEST_F(FrameworkTest, ZeroWideClientGetsAOneByOneCanvas)
{
    HWND h = Control(1, 0, 40);
    ASSERT_NE(Object(h), nullptr);
    EXPECT_EQ(Object(h)->Canvas().Width(), 1);
    EXPECT_EQ(Object(h)->Canvas().Height(), 1);
}

TEST_F(FrameworkTest, BottomRowClickOfABottomUpCanvasArrivesAsRowZero)
{
    HWND h = Control(1, 50, 20);
    Object(h)->Canvas().Set(PixelCanvas::kBottomUp, true);
    // Row 19 is the last of 20, and 20 - 1 - 19 gives row 0.
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 19));
    ASSERT_EQ(Object(h)->clicks.size(), 1u);
    EXPECT_EQ(Object(h)->clicks[0].x, 7);
    EXPECT_EQ(Object(h)->clicks[0].y, 0);
    EXPECT_TRUE(Object(h)->HasState(CIWnd::kLeftDown));
    EXPECT_EQ(GetFocus(), h);
    // The move carries no button flag, so the control learns that the button is up even though no
    // release was sent.
    SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    EXPECT_FALSE(Object(h)->HasState(CIWnd::kLeftDown));
}

// A canvas allocated anew on every WM_SIZE would lose the marked pixel; only a real change of size
// may replace it.
TEST_F(FrameworkTest, ResizeToTheSameSizeKeepsThePixels)
{
    HWND h = Control(1, 30, 20);
    uint32_t* before = Object(h)->Canvas().Pixels();
    before[0] = 0x123456;
    SendMessageW(h, WM_SIZE, 0, MAKELPARAM(30, 20));
    EXPECT_EQ(Object(h)->Canvas().Pixels()[0], 0x123456u);
    MoveWindow(h, 10, 10, 40, 25, 0);
    EXPECT_EQ(Object(h)->Canvas().Width(), 40);
    EXPECT_EQ(Object(h)->Canvas().Height(), 25);
}

TEST_F(FrameworkTest, PaintRedrawsADirtyCanvasAndBlitsItToTheWindow)
{
    HWND h = Control(1, 8, 6);
    MSG msg;
    // Showing the window left a paint request, which has to be handled before the count means
    // anything.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(Object(h)->paints, 1);
    auto view = GdiPixels::OfWindow(h);
    ASSERT_EQ(view.width, 8);
    // Index 47 is the last pixel of the 8 by 6 window, so the copy must have covered the whole
    // area.
    EXPECT_EQ(view.words[47], 0x00336699u);
    // A clean canvas is blitted again without being redrawn.
    InvalidateRect(h, nullptr, 0);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(Object(h)->paints, 1);
    // Unlike InvalidateRect above, the object's own Invalidate marks the canvas as dirty, so the
    // next paint draws it again.
    Object(h)->Invalidate();
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(Object(h)->paints, 2);
}

// Text goes through the window's memory context into the canvas's own words,
// with y flipped on a bottom-up canvas, and is measured with the same font.
TEST_F(FrameworkTest, CanvasTextIsDrawnAndMeasuredThroughTheWindow)
{
    HWND h = Control(1, 60, 30);
    PixelCanvas& canvas = Object(h)->Canvas();
    canvas.FillRect(0, 0, 60, 30, 0);
    canvas.Set(PixelCanvas::kBottomUp, true);
    canvas.Text(0, 29, L"I", 0x00FFFFFF);
    // 'I' is a bar in column 2 and the serifs of rows 1 and 7 of the cell,
    // with the cell's top at canvas row 0.
    EXPECT_EQ(canvas.At(2, 4), 0x00FFFFFFu);
    EXPECT_EQ(canvas.At(1, 1), 0x00FFFFFFu);
    EXPECT_EQ(canvas.At(0, 4), 0u);
    EXPECT_EQ(canvas.At(2, 0), 0u);

    PixelCanvas::Extent extent = canvas.TextExtent(L"%d of %ls", 12, L"cells");
    EXPECT_EQ(extent.width, 11 * 6);  // "12 of cells"
    EXPECT_EQ(extent.height, 9);
    // The length shows that formatted text is not cut at some fixed buffer size before it is
    // measured.
    std::wstring longText(5000, L'x');
    EXPECT_EQ(canvas.TextExtent(L"%ls", longText.c_str()).width, 5000 * 6);

    // Without a window there is nothing to draw text with.
    PixelCanvas bare;
    EXPECT_EQ(bare.TextExtent(L"abc").width, 0);
}

TEST_F(FrameworkTest, DestroyingTheDialogDeletesFactoryControlsOnce)
{
    Control(1, 10, 10);
    Control(2, 10, 10);
    EXPECT_EQ(alive, 2);
    DestroyWindow(dialog);
    // Keeps TearDown from destroying the same window again.
    dialog = nullptr;
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(deleted, 2);
}

TEST_F(FrameworkTest, DeletingACreatorsObjectDestroysItsWindowOnce)
{
    auto* own = new CountingControl;
    ASSERT_TRUE(WindowFramework::Create(*own, 0, 0, 20, 20, L"box", dialog, WS_CHILD, 0, nullptr));
    // An object can be bound to one window at a time, so the second call has to fail and leave the
    // first window alone.
    EXPECT_FALSE(WindowFramework::Create(*own, 0, 0, 20, 20, L"box", dialog, WS_CHILD, 0, nullptr));
    HWND h = WindowFramework::HandleOf(*own);
    ASSERT_TRUE(IsWindow(h));
    EXPECT_TRUE(own->HasState(CIWnd::kOwnedByCreator));
    // The destructor takes the window down with it, and the destruction of the window must not
    // delete the object again.
    delete own;
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(deleted, 1);

    // The other way round: the window goes, the creator's object stays.
    CountingControl kept;
    WindowFramework::Create(kept, 0, 0, 20, 20, L"box", dialog, WS_CHILD, 0, nullptr);
    DestroyWindow(WindowFramework::HandleOf(kept));
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(kept.Canvas().HasPixels());
}

// The parent adds 1 to the value, so 41 comes back as 42. Without a window there is no one to ask,
// and the value is returned as it was passed.
TEST_F(FrameworkTest, NotifyReturnsTheParentsAnswer)
{
    HWND h = Control(7, 10, 10);
    EXPECT_EQ(Object(h)->Notify(3, 41), 42);
    CountingControl windowless;
    EXPECT_EQ(windowless.Notify(3, 41), 41);
}

}  // namespace

namespace {

// The box opens with "12"; the backspace leaves "1" and the two digits make it "150". The keys are
// queued first because Input returns only after the box has closed.
TEST(InputBox, EnterCopiesTheTypedText)
{
    wchar_t buffer[16] = L"12";
    for (int vk : std::initializer_list<int>{VK_BACK, '5', '0', VK_RETURN})
        HeadlessInput::PressKey(vk);
    EXPECT_EQ(WindowFramework::Input(L"Mark size", buffer, 16, nullptr), 1);
    EXPECT_EQ(std::wstring(buffer), L"150");
    EXPECT_EQ(WindowFramework::LiveCount(), 0);
}

// The typed 9 is dropped. As the result is 1 here too, a caller cannot tell Escape from Enter by
// it and sees the old text again.
TEST(InputBox, EscapeLeavesTheBufferAndStillAnswersOne)
{
    wchar_t buffer[16] = L"12";
    for (int vk : std::initializer_list<int>{'9', VK_ESCAPE})
        HeadlessInput::PressKey(vk);
    EXPECT_EQ(WindowFramework::Input(L"Mark size", buffer, 16, nullptr), 1);
    EXPECT_EQ(std::wstring(buffer), L"12");
    EXPECT_EQ(WindowFramework::LiveCount(), 0);
}

TEST(InputBox, LongTextIsCutToTheBufferWithATerminator)
{
    // Four characters of room hold three digits and the terminator.
    wchar_t buffer[4] = L"";
    for (int vk : std::initializer_list<int>{'1', '2', '3', '4', '5', VK_RETURN})
        HeadlessInput::PressKey(vk);
    WindowFramework::Input(L"t", buffer, 4, nullptr);
    EXPECT_EQ(std::wstring(buffer), L"123");
}

}  // namespace

namespace {

class MenuOwner : public CIWnd {
public:
    void OnCommand(int id, uintptr_t) override { commands.push_back(id); }
    std::vector<int> commands;
};

TEST(TrackMenu, AQueuedChoiceArrivesAsACommandAndNoMenuIsLeftBehind)
{
    // Lives on the stack and outlasts the message loop below, so the posted command still finds
    // its object.
    MenuOwner owner;
    ASSERT_TRUE(WindowFramework::Create(owner, 100, 200, 50, 40, L"", nullptr, 0, 0, nullptr));
    owner.Canvas().Set(PixelCanvas::kBottomUp, true);
    int before = HeadlessInput::LiveMenus();
    for (int i = 0; i < 1000; ++i) {
        HMENU popup = CreatePopupMenu();
        AppendMenuW(popup, MF_STRING, 0xF000, L"Delete");
        AppendMenuW(popup, MF_STRING | MF_GRAYED, 0xF003, L"Edit");
        // The first round picks Delete, the second tries the greyed Edit, and the other 998 close
        // the menu without a choice.
        HeadlessInput::AnswerNextMenu(i == 0 ? 0xF000 : (i == 1 ? 0xF003 : 0));
        // The menu is handed over here: the test never destroys it, yet the live count must be
        // back at its start after the loop.
        WindowFramework::TrackMenu(owner, {5, 0}, popup, nullptr);
    }
    EXPECT_EQ(HeadlessInput::LiveMenus(), before);
    MSG msg;
    // The choice was posted and not sent, so it reaches OnCommand only through this loop.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(owner.commands, std::vector<int>{0xF000});  // the greyed one cannot be picked
    auto shown = HeadlessInput::LastMenu();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[1].grayed);
    EXPECT_EQ(HeadlessInput::LastMenuPoint().x, 105);
    // On a bottom-up canvas 40 rows high, row 0 is the window's row 39, and the window starts at y
    // = 200.
    EXPECT_EQ(HeadlessInput::LastMenuPoint().y, 200 + 39);
}

}  // namespace
