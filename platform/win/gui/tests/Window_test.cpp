/*
 * Follows windows from creation to destruction by the messages they receive. JournalProc appends
 * each window and message to the log of the running fixture, and tests clear or count that log
 * around the call they examine. Beside the message order they check the state kept for a window:
 * parent and id, position, title, styles, focus and mouse capture. The fixture publishes its log
 * through a global pointer, and with that pointer null the procedure records nothing.
 */
#include "platform/win/gui/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/gui/MessageQueue.h"

namespace {

std::vector<std::pair<HWND, UINT>>* journal = nullptr;

LRESULT JournalProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Text messages are left out so that setting or reading a title does not shift the positions a
    // test looks at.
    if (journal && message != WM_GETTEXT && message != WM_GETTEXTLENGTH && message != WM_SETTEXT)
        journal->emplace_back(hwnd, message);
    if (message == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // A creation parameter serves as the request to refuse: -1 from WM_CREATE makes
        // CreateWindowExW fail.
        if (cs->lpCreateParams)
            return -1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        static bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = JournalProc;
            wc.lpszClassName = L"JournalWindow";
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        journal = &log;
    }
    // The log dies with the fixture, so the pointer must not outlast it.
    void TearDown() override { journal = nullptr; }

    HWND Make(HWND parent, int id, int x = 0, int y = 0, int w = 100, int h = 50, DWORD style = 0)
    {
        // Having a parent makes the window a child, and for a child the menu argument carries its
        // control id.
        style |= parent ? WS_CHILD : 0;
        return CreateWindowExW(0, L"JournalWindow", L"title", style, x, y, w, h, parent,
                               reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    }
    int Count(HWND h, UINT message) const
    {
        int n = 0;
        for (auto& [w, m] : log)
            n += w == h && m == message;
        return n;
    }

    std::vector<std::pair<HWND, UINT>> log;
};

TEST_F(WindowTest, CreationSendsItsMessagesInOrderAndKeepsTheRecord)
{
    HWND top = Make(nullptr, 0, 10, 20);
    ASSERT_NE(top, nullptr);
    // Asserted because the next lines index the first three entries.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].second, WM_NCCREATE);
    EXPECT_EQ(log[1].second, WM_CREATE);
    EXPECT_EQ(log[2].second, WM_SIZE);
    HWND child = Make(top, 254, 5, 6, 30, 20);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetDlgCtrlID(child), 254);
    EXPECT_EQ(GetDlgItem(top, 254), child);
    wchar_t text[4];
    // The room of 4 includes the terminating null, so "title" is cut to three characters.
    EXPECT_EQ(GetWindowTextW(child, text, 4), 3);
    EXPECT_EQ(std::wstring(text), L"tit");
    RECT r;
    // Screen coordinates: the parent at (10, 20) plus the child's (5, 6) gives (15, 26).
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 26);
    POINT p{0, 0};
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 15);
    // The same point seen from the parent: 15 - 10 = 5 and 26 - 20 = 6. This holds because the
    // client area starts at the window's corner, with no frame between.
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);
    DestroyWindow(top);
}

TEST_F(WindowTest, DestroyTakesTheChildrenFirstAndOnlyOnce)
{
    HWND top = Make(nullptr, 0);
    HWND a = Make(top, 1), b = Make(top, 2);
    HWND grand = Make(a, 3);
    // The focus sits on the deepest window, so destroying the top one has to clear it as well.
    SetFocus(grand);
    log.clear();
    EXPECT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(DestroyWindow(top));
    for (HWND h : {top, a, b, grand}) {
        EXPECT_FALSE(IsWindow(h));
        EXPECT_EQ(Count(h, WM_DESTROY), 1);
    }
    std::vector<HWND> destroyed;
    for (auto& [w, m] : log)
        if (m == WM_DESTROY)
            destroyed.push_back(w);
    // Each subtree goes before its parent and siblings go in the order they were made: grand
    // before a, then b, and top last.
    EXPECT_EQ(destroyed, (std::vector<HWND>{grand, a, b, top}));
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowTest, RefusedCreationLeavesNoWindowAndUnknownClassesFail)
{
    int marker = 1;
    // The marker's address arrives as lpCreateParams, which makes JournalProc refuse.
    EXPECT_EQ(CreateWindowExW(0, L"JournalWindow", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, &marker), nullptr);
    EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    HWND gone = Make(nullptr, 0);
    // Destroyed first, so the handle used as a parent below is a stale one, not null.
    DestroyWindow(gone);
    EXPECT_EQ(Make(gone, 1), nullptr);  // the parent must exist
}

TEST_F(WindowTest, FocusMovesWithMessagesAndResizeSendsSizeOnlyOnChange)
{
    HWND a = Make(nullptr, 0), b = Make(nullptr, 0);
    SetFocus(a);
    log.clear();
    SetFocus(b);
    EXPECT_EQ(Count(a, WM_KILLFOCUS), 1);
    EXPECT_EQ(Count(b, WM_SETFOCUS), 1);
    // The window moves but keeps its 100 x 50, so WM_SIZE must not come.
    MoveWindow(b, 3, 3, 100, 50, 0);
    EXPECT_EQ(Count(b, WM_SIZE), 0);
    // A width of 0 is accepted and counts as a change of size.
    MoveWindow(b, 3, 3, 0, 50, 0);
    EXPECT_EQ(Count(b, WM_SIZE), 1);
    RECT r;
    GetClientRect(b, &r);
    EXPECT_EQ(r.right, 0);
    SetCapture(b);
    EXPECT_EQ(GetCapture(), b);
    // Destroying the window that holds the capture releases it.
    DestroyWindow(b);
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(a);
    HeadlessInput::SetKeyDown(VK_MENU, true);
    // A key that is down sets the sign bit of the state, hence the comparison with 0.
    EXPECT_LT(GetKeyState(VK_MENU), 0);
    // Key state belongs to no window, so the key is let go again for the tests that follow.
    HeadlessInput::SetKeyDown(VK_MENU, false);
    EXPECT_EQ(GetKeyState(VK_MENU), 0);
}

TEST_F(WindowTest, StylesAndStateFollowTheirSetters)
{
    HWND w = Make(nullptr, 0);
    SetWindowLongPtrW(w, GWL_EXSTYLE, GetWindowLongPtrW(w, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
    // Equality with the single flag also shows that the window started without extended styles.
    EXPECT_EQ(GetWindowLongPtrW(w, GWL_EXSTYLE), LONG_PTR(WS_EX_TOOLWINDOW));
    EXPECT_FALSE(IsWindowVisible(w));
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(w));
    EnableWindow(w, 0);
    EXPECT_FALSE(IsWindowEnabled(w));
    SetWindowTextW(w, L"new");
    EXPECT_EQ(GetWindowTextLengthW(w), 3);
    wchar_t cls[64];
    GetClassNameW(w, cls, 64);
    EXPECT_EQ(std::wstring(cls), L"JournalWindow");
    DestroyWindow(w);
}

}  // namespace
