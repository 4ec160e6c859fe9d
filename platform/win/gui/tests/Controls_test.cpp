// The list box keeps its items and their selection as the list-box
// messages describe.
#include "platform/win/gui/Controls.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

HWND MakeList(DWORD style)
{
    // Runs again for each list made, so the registration has to bear being repeated.
    RegisterStandardControls();
    HWND list = CreateWindowExW(0, L"LISTBOX", L"", style, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    for (const wchar_t* text : {L"zero", L"one", L"two"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    return list;
}

std::vector<int> Selected(HWND list, int room = 10)
{
    // The list box writes at most room indices and answers how many it wrote. A negative answer
    // such as LB_ERR becomes an empty vector.
    std::vector<int> out(room);
    LRESULT n = SendMessageW(list, LB_GETSELITEMS, room, reinterpret_cast<LPARAM>(out.data()));
    out.resize(n < 0 ? 0 : n);
    return out;
}

TEST(ListBoxTest, SelectionFollowsTheMultipleSelectionStyle)
{
    struct Case {
        DWORD style;
        std::vector<int> select;
        std::vector<int> expected;
    };
    // Both select 2 and then 0. With LBS_MULTIPLESEL both stay and come back in index order, {0,
    // 2}; without it the later choice replaces the earlier one, leaving {0}.
    for (const Case& c : {Case{LBS_MULTIPLESEL, {2, 0}, {0, 2}}, Case{0, {2, 0}, {0}}, Case{LBS_MULTIPLESEL, {}, {}}}) {
        HWND list = MakeList(c.style);
        EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
        for (int i : c.select)
            EXPECT_EQ(SendMessageW(list, LB_SETSEL, 1, i), 0);
        EXPECT_EQ(Selected(list), c.expected);
        EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), LRESULT(c.expected.size()));
        DestroyWindow(list);
    }
}

TEST(ListBoxTest, TextsBoundsAndTheBufferSize)
{
    HWND list = MakeList(LBS_MULTIPLESEL);
    wchar_t text[16];
    // The answer counts characters without the terminating null, so "one" gives 3.
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text)), 3);
    EXPECT_STREQ(text, L"one");
    EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 2, 0), 3);
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(text)), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_SETSEL, 1, 7), LB_ERR);
    // Index -1 stands for all the items. Three are then selected, but a buffer with room for two
    // gets just the first two, 0 and 1.
    EXPECT_EQ(SendMessageW(list, LB_SETSEL, 1, -1), 0);
    EXPECT_EQ(Selected(list, 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(SendMessageW(list, LB_SETSEL, 0, 1), 0);
    EXPECT_EQ(Selected(list), (std::vector<int>{0, 2}));
    // A null buffer is refused, even though items are selected.
    EXPECT_EQ(SendMessageW(list, LB_GETSELITEMS, 5, 0), LB_ERR);
    DestroyWindow(list);
}

}  // namespace
