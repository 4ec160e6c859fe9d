// A parameter map builds its rollout's dialog from the module's template and
// keeps the controls and the block's values together.
#include "platform/maxsdk/sdk/ParamMap2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/DialogLayout.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

ParamDef Ranged(ParamID id, const wchar_t* name, ParamType2 type, PB2Value value, float lo, float hi)
{
    ParamDef def{id, name, type, value, lo, hi};
    def.declaresRange = true;
    return def;
}

const ParamBlockDesc2 desc(0, L"Test PB", nullptr, 0, nullptr,
                           {Ranged(1, L"cellsz", TYPE_WORLD, PB2Value::Float(1.0f), 0.5f, 8.0f),
                            Ranged(2, L"xc", TYPE_INT, PB2Value::Int(10), 1.0f, 100.0f),
                            {3, L"adaptive", TYPE_BOOL, PB2Value::Int(0)},
                            {4, L"mode", TYPE_INT, PB2Value::Int(1)}});

constexpr DialogControl kItems[] = {
    {1016, kSpinnerClass, L"", 0, L"cellsz"}, {1018, kSpinnerClass, L"", 0, L"xc"},
    {1100, L"BUTTON", L"Adaptive", BS_AUTOCHECKBOX, L"adaptive"}, {1101, L"COMBOBOX", L"", 0, L"mode"},
    {1102, L"BUTTON", L"Go"}, {1103, L"STATIC", L"", 0, L"no such parameter"},
};
constexpr DialogLayout kTemplates[] = {{107, L"Grid", kItems}};
int moduleTag;
HINSTANCE Module() { return &moduleTag; }

class Recorder : public ParamMap2UserDlgProc {
public:
    intptr_t DlgProc(TimeValue, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM) override
    {
        EXPECT_EQ(map->GetHWnd(), window);
        if (message == WM_INITDIALOG) {
            // The controls show the values before the procedure runs.
            wchar_t text[16];
            GetDlgItemTextW(window, 1018, text, 16);
            initialText = text;
            for (const wchar_t* item : {L"a", L"b", L"c"})
                SendDlgItemMessageW(window, 1101, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
            map->Invalidate();
        }
        if (message == WM_INITDIALOG || message == WM_COMMAND || message == WM_USER + 1)
            messages.push_back(message == WM_COMMAND ? LOWORD(wParam) : message);
        return 0;
    }
    void DeleteThis() override { ++deletions; }
    std::wstring initialText;
    std::vector<UINT> messages;
    int deletions = 0;
};

void Type(HWND spinner, const wchar_t* text)
{
    SetWindowTextW(spinner, text);
    SendMessageW(spinner, WM_KEYDOWN, VK_RETURN, 0);
}

TEST(ParamMap2Test, ControlsShowAndStoreTheirParametersAndSpinnersClamp)
{
    RegisterDialogLayouts(Module(), kTemplates);
    IParamBlock2 block(desc, nullptr);
    Recorder proc;
    const int open = OpenParamMapCount();
    IParamMap2* map = CreateCPParamMap2(107, &block, GetCOREInterface(), Module(), 107, L"Grid", APPENDROLL_CLOSED,
                                        &proc, nullptr, ROLLUP_CAT_STANDARD);
    ASSERT_NE(map->GetHWnd(), nullptr);
    EXPECT_TRUE(map->IsRolledUp());
    EXPECT_EQ(proc.initialText, L"10");
    EXPECT_EQ(SendDlgItemMessageW(map->GetHWnd(), 1101, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(OpenParamMaps().back(), map);

    struct Case {
        int control;
        const wchar_t* typed;
        float stored;
        const wchar_t* shown;
    };
    for (const Case& c : {Case{1016, L"2.5", 2.5f, L"2.5"}, Case{1016, L"100", 8.0f, L"8"},
                          Case{1016, L"0", 0.5f, L"0.5"}, Case{1016, L"fire", 0.5f, L"0.5"},
                          Case{1018, L"12.6", 13.0f, L"13"}, Case{1018, L"-5", 1.0f, L"1"}}) {
        HWND spinner = GetDlgItem(map->GetHWnd(), c.control);
        Type(spinner, c.typed);
        const float stored = c.control == 1016 ? block.GetFloat(1, 0) : float(block.GetInt(2, 0));
        EXPECT_EQ(stored, c.stored) << c.typed;
        wchar_t text[16];
        GetWindowTextW(spinner, text, 16);
        EXPECT_STREQ(text, c.shown);
    }

    SendDlgItemMessageW(map->GetHWnd(), 1100, BM_CLICK, 0, 0);
    EXPECT_EQ(block.GetInt(3, 0), 1);
    ChooseComboItem(GetDlgItem(map->GetHWnd(), 1101), 2);
    EXPECT_EQ(block.GetInt(4, 0), 2);
    // A value set elsewhere shows after a redraw.
    block.SetValue(3, 0, 0);
    map->Invalidate();
    EXPECT_EQ(SendDlgItemMessageW(map->GetHWnd(), 1100, BM_GETCHECK, 0, 0), 0);

    map->Enable(3, 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(map->GetHWnd(), 1100)));
    EXPECT_EQ(map->ControlOf(99), nullptr);
    SendDlgItemMessageW(map->GetHWnd(), 1102, BM_CLICK, 0, 0);
    SendMessageW(map->GetHWnd(), WM_USER + 1, 0, 0);
    EXPECT_EQ(proc.messages, (std::vector<UINT>{WM_INITDIALOG, 1100, 1101, 1102, WM_USER + 1}));

    HWND window = map->GetHWnd();
    DestroyCPParamMap2(map);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(proc.deletions, 1);
    EXPECT_EQ(OpenParamMapCount(), open);
}

TEST(ParamMap2Test, WithoutATemplateTheMapIsARecordWithoutAWindow)
{
    IParamBlock2 block(desc, nullptr);
    IParamMap2* map = CreateCPParamMap2(0, &block, GetCOREInterface(), Module(), 999, nullptr, 0, nullptr, nullptr,
                                        ROLLUP_CAT_STANDARD);
    EXPECT_EQ(map->GetHWnd(), nullptr);
    EXPECT_FALSE(map->IsRolledUp());
    map->Invalidate();
    EXPECT_EQ(map->invalidations, 1);
    DestroyCPParamMap2(map);
}

class Closer : public ParamMap2UserDlgProc {
public:
    intptr_t DlgProc(TimeValue, IParamMap2*, HWND window, UINT message, WPARAM wParam, LPARAM) override
    {
        if (message == WM_INITDIALOG)
            PostMessageW(window, WM_COMMAND, 1102, 0);
        else if (message == WM_COMMAND && LOWORD(wParam) == 1102)
            EndDialog(window, IDOK);
        return 0;
    }
};

TEST(ParamMap2Test, AModalDialogEndsWithItsResultOrAsCancelled)
{
    RegisterDialogLayouts(Module(), kTemplates);
    IParamBlock2 block(desc, nullptr);
    Closer closer;
    Recorder idle;
    const int open = OpenParamMapCount();
    EXPECT_EQ(CreateModalParamMap2(0, &block, 0, Module(), 107, nullptr, &closer), IDOK);
    EXPECT_EQ(CreateModalParamMap2(0, &block, 0, Module(), 107, nullptr, &idle), IDCANCEL);
    EXPECT_EQ(idle.deletions, 1);
    EXPECT_EQ(OpenParamMapCount(), open);
}

}  // namespace
