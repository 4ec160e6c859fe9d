// A parameter map builds its rollout's dialog from the module's template and
// keeps the controls and the block's values together.
#include "platform/maxsdk/sdk/ParamMap2.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/PickMode.h"
#include "platform/win/WideText.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/DialogLayout.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

// Sets declaresRange along with the two bounds; the spinners bound to these parameters clamp to
// them, cellsz to 0.5..8 and xc to 1..100.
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

// The last field names the parameter a control is bound to. The Go button names none and the
// static text names one that the block lacks, so the map is also built over controls without a
// parameter.
constexpr DialogControl kItems[] = {
    {1016, kSpinnerClass, L"", 0, L"cellsz"}, {1018, kSpinnerClass, L"", 0, L"xc"},
    {1100, L"BUTTON", L"Adaptive", BS_AUTOCHECKBOX, L"adaptive"}, {1101, L"COMBOBOX", L"", 0, L"mode"},
    {1102, L"BUTTON", L"Go"}, {1103, L"STATIC", L"", 0, L"no such parameter"},
};
constexpr DialogLayout kTemplates[] = {{107, L"Grid", kItems}};
// Only its address is used, as a module handle that equals no other.
int moduleTag;
HINSTANCE Module() { return &moduleTag; }

class Recorder : public ParamMap2UserDlgProc {
public:
    intptr_t DlgProc(TimeValue, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM) override
    {
        // The map already knows its window during WM_INITDIALOG, before the create call has
        // returned.
        EXPECT_EQ(map->GetHWnd(), window);
        if (message == WM_INITDIALOG) {
            // The controls show the values before the procedure runs.
            wchar_t text[16];
            GetDlgItemTextW(window, 1018, text, 16);
            initialText = text;
            // The template gives the combo box no entries, so its value of 1 can select nothing
            // until these are added and Invalidate shows the values again.
            for (const wchar_t* item : {L"a", L"b", L"c"})
                SendDlgItemMessageW(window, 1101, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
            map->Invalidate();
        }
        // Commands are recorded by the id of their control and the other two by their message
        // number, so one list holds the order of both.
        if (message == WM_INITDIALOG || message == WM_COMMAND || message == WM_USER + 1)
            messages.push_back(message == WM_COMMAND ? LOWORD(wParam) : message);
        return 0;
    }
    // Recorders live on the stack, so this counts the call and frees nothing.
    void DeleteThis() override { ++deletions; }
    std::wstring initialText;
    std::vector<UINT> messages;
    int deletions = 0;
};

// Puts the text in and presses Return, which makes the spinner read it, clamp it and store it.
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
    // Other maps may be open already, so the end of the test compares with this count.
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
    // Above or below the range the nearest bound is stored and shown. Text that is no number
    // leaves 0.5, the value already there, and the integer spinner rounds 12.6 to 13. The cases
    // run in this order on one block.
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

    // The auto checkbox turns itself over and reports a command, which stores 1.
    SendDlgItemMessageW(map->GetHWnd(), 1100, BM_CLICK, 0, 0);
    EXPECT_EQ(block.GetInt(3, 0), 1);
    ChooseComboItem(GetDlgItem(map->GetHWnd(), 1101), 2);
    EXPECT_EQ(block.GetInt(4, 0), 2);
    // A value set elsewhere shows after a redraw.
    block.SetValue(3, 0, 0);
    map->Invalidate();
    EXPECT_EQ(SendDlgItemMessageW(map->GetHWnd(), 1100, BM_GETCHECK, 0, 0), 0);

    // Takes the parameter's id, 3, and reaches the control bound to it, 1100.
    map->Enable(3, 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(map->GetHWnd(), 1100)));
    EXPECT_EQ(map->ControlOf(99), nullptr);
    SendDlgItemMessageW(map->GetHWnd(), 1102, BM_CLICK, 0, 0);
    SendMessageW(map->GetHWnd(), WM_USER + 1, 0, 0);
    // The spinner edits leave no entry: their values reach the block without a WM_COMMAND reaching
    // the procedure.
    EXPECT_EQ(proc.messages, (std::vector<UINT>{WM_INITDIALOG, 1100, 1101, 1102, WM_USER + 1}));

    // Kept because the map must not be asked after it is destroyed.
    HWND window = map->GetHWnd();
    DestroyCPParamMap2(map);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(proc.deletions, 1);
    EXPECT_EQ(OpenParamMapCount(), open);
}

TEST(ParamMap2Test, WithoutATemplateTheMapIsARecordWithoutAWindow)
{
    IParamBlock2 block(desc, nullptr);
    // No template 999 is registered, so there is no dialog; the map still exists, counts its
    // invalidations and has to be destroyed.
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
        // Posted, not sent, so the dialog is ended from its message loop after the initialisation
        // has finished.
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
    // The recorder never calls EndDialog, and the modal call still returns, with IDCANCEL.
    EXPECT_EQ(CreateModalParamMap2(0, &block, 0, Module(), 107, nullptr, &idle), IDCANCEL);
    EXPECT_EQ(idle.deletions, 1);
    EXPECT_EQ(OpenParamMapCount(), open);
}

// A node pick that takes lights whose names do not start with 'x'.
class NotCrossed : public PBValidator {
public:
    // Null is accepted first, which lets the pick be cleared and keeps GetName from being called
    // on no node.
    bool Validate(PB2Value& value, ReferenceMaker*, ParamID, int) override
    {
        return !value.n || value.n->GetName()[0] != L'x';
    }
} notCrossed;

ParamDef LightPick()
{
    ParamDef def{7, L"light", TYPE_INODE, PB2Value()};
    // Nodes whose object has another super class are refused whatever the validator says.
    def.acceptsSuperClass = LIGHT_CLASS_ID;
    def.validator = &notCrossed;
    return def;
}

const ParamBlockDesc2 pickDesc(0, L"Pick PB", nullptr, 0, nullptr, {LightPick()});
constexpr DialogControl kPickItems[] = {{1205, L"BUTTON", L"None", 0, L"light"}};
constexpr DialogLayout kPickTemplates[] = {{9, L"Preview", kPickItems}};

// An object that is nothing but a super class, which is what the pick filter looks at.
class Shape : public Object {
public:
    explicit Shape(SClass_ID superClass) : superClass_(superClass) {}
    SClass_ID SuperClassID() override { return superClass_; }

private:
    SClass_ID superClass_;
};

class PickButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterDialogLayouts(Module(), kPickTemplates);
        map = CreateCPParamMap2(9, &block, GetCOREInterface(), Module(), 9, L"Preview", 0, nullptr, nullptr,
                                ROLLUP_CAT_STANDARD);
        button = GetDlgItem(map->GetHWnd(), 1205);
    }
    // The map goes before the scene, whose nodes its block may still name. A test may already have
    // destroyed the map and left null here.
    void TearDown() override
    {
        DestroyCPParamMap2(map);
        GetCOREInterface()->ResetScene();
    }
    INode* Node(SClass_ID superClass, const wchar_t* name)
    {
        return GetCOREInterface()->CreateObjectNode(new Shape(superClass), name);
    }
    std::wstring Text() const
    {
        wchar_t text[64] = L"";
        GetWindowTextW(button, text, 64);
        return text;
    }
    bool Checked() const { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

    IParamBlock2 block{pickDesc, nullptr};
    IParamMap2* map = nullptr;
    HWND button = nullptr;
};

// Only a node of the parameter's super class that its validator accepts is
// taken; a refused one leaves the value and the mode waiting.
TEST_F(PickButtonTest, PressedItWaitsForANodeItsFilterAcceptsAndShowsItsName)
{
    EXPECT_EQ(Text(), L"None");
    SendMessageW(button, BM_CLICK, 0, 0);
    ASSERT_NE(GetCurPickMode(), nullptr);
    EXPECT_TRUE(Checked());
    struct Case {
        SClass_ID superClass;
        const wchar_t* name;
        bool taken;
    };
    // The first two fail on super class and xLight on its name; each leaves the mode waiting, so
    // the next node is offered without another click.
    for (const Case& c : {Case{GEOMOBJECT_CLASS_ID, L"Box", false}, Case{HELPER_CLASS_ID, L"Helper", false},
                          Case{LIGHT_CLASS_ID, L"xLight", false}, Case{LIGHT_CLASS_ID, L"Omni", true}}) {
        INode* node = Node(c.superClass, c.name);
        EXPECT_EQ(PickNode(node), c.taken) << win::WideToUtf8(c.name);
        EXPECT_EQ(block.GetINode(7), c.taken ? node : nullptr) << win::WideToUtf8(c.name);
        EXPECT_EQ(GetCurPickMode() == nullptr, c.taken) << win::WideToUtf8(c.name);
    }
    EXPECT_EQ(Text(), L"Omni");
    EXPECT_FALSE(Checked());
    EXPECT_FALSE(PickNode(Node(LIGHT_CLASS_ID, L"Spot"))) << "no mode waits";
    EXPECT_EQ(Text(), L"Omni");
}

// Escape, another mode, or the rollout closing end the wait; the value
// stays as it was.
TEST_F(PickButtonTest, EndedWithoutAPickItKeepsTheValue)
{
    INode* omni = Node(LIGHT_CLASS_ID, L"Omni");
    block.SetValue(7, 0, omni);
    map->Invalidate();
    EXPECT_EQ(Text(), L"Omni");
    class Other : public PickModeCallback {
    public:
        // With this mode current, the pick below is refused by its filter, so false comes back in
        // every round.
        bool Filter(INode*) override { return false; }
        bool Pick(INode*) override { return true; }
    } other;
    // Round 0 clears the mode, 1 replaces it and 2 destroys the map, which must come last because
    // the button goes with it.
    for (int ending = 0; ending < 3; ++ending) {
        SendMessageW(button, BM_CLICK, 0, 0);
        ASSERT_TRUE(Checked());
        // The exchange in the last branch leaves map null, so TearDown does not destroy it a
        // second time.
        if (ending == 0)
            ClearPickMode();
        else if (ending == 1)
            SetPickMode(&other);
        else
            DestroyCPParamMap2(std::exchange(map, nullptr));
        if (ending < 2)
            EXPECT_FALSE(Checked()) << ending;
        EXPECT_EQ(GetCurPickMode() == &other, ending == 1) << ending;
        EXPECT_FALSE(PickNode(Node(LIGHT_CLASS_ID, L"Spot"))) << ending;
        EXPECT_EQ(block.GetINode(7), omni) << ending;
        // Round 1 leaves the mode pointing at the local other, and it must not keep doing so after
        // the test returns.
        ClearPickMode();
    }
}

}  // namespace
