// A dialog made from a template holds its controls, and its procedure sees
// WM_INITDIALOG and the controls' commands.
#include "platform/win/gui/Dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win/gui/Controls.h"
#include "platform/win/gui/DialogLayout.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

constexpr DialogControl kItems[] = {
    {1001, L"BUTTON", L"Smoke", BS_AUTOCHECKBOX},
    {1002, L"COMBOBOX", L""},
    {1003, L"EDIT", L"text"},
};
constexpr DialogLayout kTemplates[] = {{77, L"Test", kItems}};

// These live outside the test because Proc is a plain function with no context of its own. They
// are not cleared anywhere, so another test using Proc would have to empty them first.
std::vector<UINT> seen;
std::vector<int> commands;

intptr_t Proc(HWND, UINT message, WPARAM wParam, LPARAM)
{
    seen.push_back(message);
    // Control id in the low word and notification code in the high word, as WM_COMMAND packs them;
    // the test compares against the same packing.
    if (message == WM_COMMAND)
        commands.push_back(LOWORD(wParam) | (HIWORD(wParam) << 16));
    return 0;
}

TEST(DialogTest, TheTemplatesControlsAndMessages)
{
    // The address of a static serves as a module handle that no other object shares.
    static int moduleTag;
    HINSTANCE module = &moduleTag;
    RegisterDialogLayouts(module, kTemplates);
    // A layout is found by module and id together: the right module with id 78 misses, and so does
    // id 77 under a null module.
    EXPECT_EQ(FindDialogLayout(module, 78), nullptr);
    EXPECT_EQ(FindDialogLayout(nullptr, 77), nullptr);
    HWND dialog = CreateDialogIndirectParamW(module, FindDialogLayout(module, 77), nullptr, Proc, 5);
    ASSERT_NE(dialog, nullptr);
    ASSERT_FALSE(seen.empty());
    // WM_INITDIALOG has to be the last message of creation, when the controls already exist.
    EXPECT_EQ(seen.back(), WM_INITDIALOG);
    wchar_t text[32];
    EXPECT_EQ(GetDlgItemTextW(dialog, 1003, text, 32), 4u);
    EXPECT_STREQ(text, L"text");

    EXPECT_EQ(IsDlgButtonChecked(dialog, 1001), 0u);
    SendDlgItemMessageW(dialog, 1001, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1001), 1u);
    // Setting the state directly sends no command, so the list below holds a single BN_CLICKED,
    // from the BM_CLICK.
    CheckDlgButton(dialog, 1001, BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1001), 0u);

    HWND combo = GetDlgItem(dialog, 1002);
    for (const wchar_t* item : {L"a", L"b"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    // With two items the valid indices are 0 and 1. The refused choice must not send CBN_SELCHANGE
    // either, which the command list below confirms.
    EXPECT_FALSE(ChooseComboItem(combo, 2));
    EXPECT_TRUE(ChooseComboItem(combo, 1));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(commands, (std::vector<int>{1001 | (BN_CLICKED << 16), 1002 | (CBN_SELCHANGE << 16)}));

    intptr_t result = 0;
    EXPECT_FALSE(DialogResult(dialog, &result));
    // EndDialog stores the result but leaves the window standing, so the result can still be read
    // until DestroyWindow.
    EXPECT_TRUE(EndDialog(dialog, IDOK));
    EXPECT_TRUE(DialogResult(dialog, &result));
    EXPECT_EQ(result, IDOK);
    DestroyWindow(dialog);
    EXPECT_FALSE(EndDialog(dialog, IDOK));
}

}  // namespace
