// The host's dialog service runs a plug-in's dialog from its template,
// with a queued user or none.
#include "platform/maxsdk/sdk/TabDialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win/gui/Controls.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

// The test reads the id 7 back through LastDialogId, and Proc looks the list up by its id, 30.
const DialogTemplate kDialog{7, L"Test", 100, 50,
                             {{L"BUTTON", IDOK, L"OK"}, {L"BUTTON", IDCANCEL, L"Cancel"}, {L"LISTBOX", 30, L""}}};

// Ends with the button's id; records the messages it saw.
struct Proc : ITabDialogProc {
    INT_PTR dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) override
    {
        messages.push_back(message);
        // The template's controls must already exist when this message arrives.
        if (message == WM_INITDIALOG)
            hadList = GetDlgItem(dialog, 30) != nullptr;
        if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
            EndDialog(dialog, LOWORD(wParam));
        // 42 is neither IDOK nor IDCANCEL, so a result of 42 can only come from here.
        if (message == WM_CLOSE && endOnClose)
            EndDialog(dialog, 42);
        return 0;
    }
    std::vector<UINT> messages;
    bool hadList = false;
    bool endOnClose = true;
};

TEST(TabDialogTest, TheQueuedUserAnswersAndWithoutOneTheDialogIsClosed)
{
    Proc ok;
    // Queued beforehand, because DoModalDialog returns only once the dialog has ended. The answer
    // serves one dialog; the next call has no user and gets WM_CLOSE.
    HeadlessInput::AnswerNextDialog([](HWND dialog) { SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0); });
    EXPECT_EQ(GetTabDialogManager()->DoModalDialog(kDialog, nullptr, &ok), IDOK);
    EXPECT_TRUE(ok.hadList);
    EXPECT_EQ(HeadlessInput::LastDialogId(), 7);
    ASSERT_FALSE(ok.messages.empty());

    Proc closed;
    EXPECT_EQ(GetTabDialogManager()->DoModalDialog(kDialog, nullptr, &closed), 42);
    Proc stubborn;
    // A procedure that ignores WM_CLOSE cannot hang the caller: the dialog ends with IDCANCEL, as
    // it does with no procedure at all.
    stubborn.endOnClose = false;
    EXPECT_EQ(GetTabDialogManager()->DoModalDialog(kDialog, nullptr, &stubborn), IDCANCEL);
    EXPECT_EQ(GetTabDialogManager()->DoModalDialog(kDialog, nullptr, nullptr), IDCANCEL);
}

TEST(TabDialogTest, EndDialogRefusesWindowsThatAreNoDialog)
{
    // The BUTTON class has to be registered before a window of it can be created.
    RegisterStandardControls();
    HWND button = CreateWindowExW(0, L"BUTTON", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // A valid window handle is not enough; a lone button is refused just like null.
    EXPECT_FALSE(EndDialog(button, IDOK));
    EXPECT_FALSE(EndDialog(nullptr, IDOK));
    DestroyWindow(button);
}

}  // namespace
