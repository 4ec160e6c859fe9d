// The simulation-script editor: how it configures the host's control, what
// it stores, its status line, its brace matching and the host's shortcuts.
#include "max/simulator/scripts/ScriptEditor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "max/framework/ModuleHandle.h"
#include "max/resources/RolloutLayouts.h"
#include "max/resources/WindowIcon.h"
#include "max/simulator/run/SimulationRun.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/ScriptEditControl.h"
#include "platform/win/gui/Icons.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Resources.h"
#include "platform/win/gui/Window.h"

namespace {

// Fixture with a simulator whose script editor is already open. The tests drive the control with
// window messages, as a user's input would, and read results from the parameter block, the status
// line or the control's own record of messages.
class ScriptEditorTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        // Layouts and icon are registered before the editor opens, since its window is built from
        // them.
        RegisterRolloutLayouts(GetModuleHandleOfPlugin());
        RegisterWindowIcon(GetModuleHandleOfPlugin());
        simulator = NewSimulator(L"Fire");
        // The script is stored before the editor opens, so the control starts out with these 18
        // characters. Later positions and expected texts count on that.
        simulator->SimPB()->SetValue(simpb::script, 0, std::wstring(L"fn onNewFrame = ()"));
        simulator->OpenScriptEditor();
        editor = &simulator->ScriptEditor();
        ASSERT_NE(editor->Control(), nullptr);
    }
    // Sends the characters one at a time to the control. They go in at the caret, which moves on
    // with them, so a second call continues where the first stopped.
    void Type(const std::wstring& text)
    {
        for (wchar_t c : text)
            SendMessageW(editor->Control(), WM_CHAR, WPARAM(c), 0);
    }
    void Caret(intptr_t at) { SendMessageW(editor->Control(), SCI_GOTOPOS, WPARAM(at), 0); }
    std::wstring StatusLine()
    {
        wchar_t text[128] = L"";
        GetWindowTextW(editor->Status(), text, 128);
        return text;
    }
    CSimulator* simulator = nullptr;
    Editor* editor = nullptr;
};

using Messages = std::vector<ScriptEditControl::Received>;

// Picks the messages of one kind in the order they were received. The result points into the list
// passed in, so that list must outlive it and stay unchanged.
std::vector<const ScriptEditControl::Received*> Of(const Messages& all, UINT message)
{
    std::vector<const ScriptEditControl::Received*> out;
    for (const auto& m : all)
        if (m.message == message)
            out.push_back(&m);
    return out;
}

TEST_F(ScriptEditorTest, ConfiguresTheControlAsTheHostsEditor)
{
    HWND window = editor->Map()->GetHWnd();
    const LRESULT icon = LRESULT(LoadIconA(GetModuleHandleOfPlugin(), MAKEINTRESOURCEA(kWindowIconId)));
    ASSERT_NE(icon, 0);
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_BIG, 0), icon);
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), icon);
    Messages all = ScriptEditControl::Messages(editor->Control());
    // The size is asserted first because the next checks index the list directly.
    ASSERT_GE(all.size(), 3u);
    // Order matters here: the lexer is chosen before the control is asked how many style bits it
    // needs, and the answer is then set.
    EXPECT_EQ(all[0].message, SCI_SETLEXERLANGUAGE);
    EXPECT_EQ(all[0].text, L"MAXScript");
    EXPECT_EQ(all[1].message, SCI_GETSTYLEBITSNEEDED);
    EXPECT_EQ(all[2].message, SCI_SETSTYLEBITS);
    EXPECT_EQ(all[2].wParam, 5u);
    auto keywords = Of(all, SCI_SETKEYWORDS);
    ASSERT_EQ(keywords.size(), 6u);
    // The keyword sets are compared in the order they are sent, which isn't the order of their
    // numbers. Index 1 below is therefore set 11.
    const WPARAM sets[] = {0, 11, 9, 3, 10, 6};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(keywords[i]->wParam, sets[i]) << i;
    EXPECT_EQ(keywords[0]->text.substr(0, 20), L"about and animate as");
    EXPECT_NE(keywords[1]->text.find(L"a_inject"), std::wstring::npos);
    EXPECT_EQ(keywords[2]->text.substr(0, 10), L"true false");
    EXPECT_EQ(keywords[3]->text, L"value\nangleaxis\narray\nvisualmsutil\n");
    auto fonts = Of(all, SCI_STYLESETFONT);
    ASSERT_EQ(fonts.size(), 39u);
    EXPECT_EQ(fonts[1]->text, L"Comic Sans MS");
    EXPECT_EQ(fonts[5]->text, L"Courier New");
    EXPECT_EQ(fonts[7]->text, L"Verdana");
    auto fores = Of(all, SCI_STYLESETFORE);
    // Colours are packed with red in the lowest byte, so 255 is pure red and 127 << 16 is a
    // half-bright blue.
    EXPECT_EQ(fores[23]->lParam, LPARAM(255));
    EXPECT_EQ(fores[12]->lParam, LPARAM(127 << 16));
    EXPECT_EQ(Of(all, SCI_STYLESETBACK).size(), 4u);
    auto properties = Of(all, SCI_SETPROPERTY);
    ASSERT_EQ(properties.size(), 4u);
    EXPECT_EQ(properties[0]->text, L"fold=1");
    EXPECT_EQ(properties[1]->text, L"fold.compact=0");
    EXPECT_EQ(properties[3]->text, L"fold.preprocessor=1");
    ASSERT_EQ(Of(all, SCI_SETFOLDFLAGS).size(), 1u);
    EXPECT_EQ(Of(all, SCI_SETFOLDFLAGS)[0]->wParam, 16u);
    // The margins are compared with the host's own editor instead of fixed numbers, so the test
    // follows whatever the host uses.
    HWND host = ScriptEditControl::HostEditor();
    for (WPARAM m = 0; m < 5; ++m) {
        EXPECT_EQ(SendMessageW(editor->Control(), SCI_GETMARGINWIDTHN, m, 0),
                  SendMessageW(host, SCI_GETMARGINWIDTHN, m, 0));
        EXPECT_EQ(SendMessageW(editor->Control(), SCI_GETMARGINMASKN, m, 0),
                  SendMessageW(host, SCI_GETMARGINMASKN, m, 0));
    }
    EXPECT_EQ(Of(all, SCI_SETMODEVENTMASK)[0]->wParam, 8u);
    auto markers = Of(all, SCI_MARKERDEFINE);
    ASSERT_EQ(markers.size(), 7u);
    // Each pair is a marker number and the symbol drawn for it, in the order the editor defines
    // them.
    const int expected[7][2] = {{31, 14}, {30, 12}, {29, 9}, {28, 10}, {25, 13}, {26, 15}, {27, 11}};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(int(markers[i]->wParam), expected[i][0]);
        EXPECT_EQ(int(markers[i]->lParam), expected[i][1]);
    }
}

TEST_F(ScriptEditorTest, ClosingStoresTheTextAndEditShowsItAgain)
{
    // Position 18 is the end of the stored script, so the three typed characters are appended and
    // the length becomes 21.
    Caret(18);
    Type(L" 42");
    HWND window = editor->Map()->GetHWnd();
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(simulator->SimPB()->GetStr(simpb::script, 0), L"fn onNewFrame = () 42");
    simulator->OpenScriptEditor();
    EXPECT_TRUE(IsWindowVisible(window));
    // Closing hides the window and opening shows the same one again. A new handle here would mean
    // that the editor had been rebuilt.
    EXPECT_EQ(editor->Map()->GetHWnd(), window);
    EXPECT_EQ(SendMessageW(editor->Control(), SCI_GETLENGTH, 0, 0), 21);
}

TEST_F(ScriptEditorTest, TextTypedIntoAnOpenEditorIsInTheSavedScene)
{
    Caret(0);
    Type(L"-- kept\n");
    std::string path = (folder / "typed.hscene").string();
    // The editor stays open, so it is the save itself that must fetch the text from the control.
    // The block is checked first, then the file through a reload.
    ASSERT_TRUE(core().SaveToFile(path));
    EXPECT_EQ(simulator->SimPB()->GetStr(simpb::script, 0), L"-- kept\nfn onNewFrame = ()");
    core().ResetScene();
    ASSERT_TRUE(core().LoadFromFile(path));
    // The reset discarded the old simulator, so the loaded one is looked up by its node's name
    // instead of through the fixture's pointer.
    CSimulator* loaded = CSimulator::OfNode(core().GetINodeByName(L"Fire"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->SimPB()->GetStr(simpb::script, 0), L"-- kept\nfn onNewFrame = ()");
}

TEST_F(ScriptEditorTest, TheStatusLineCountsLinesAndColumnsFromOne)
{
    simulator->ScriptEditor().SetText(L"a\nbcd\nef");
    Caret(4);
    EXPECT_EQ(StatusLine(), L"Line: 2\tColumn: 3\tPosition: 4");
    Caret(0);
    EXPECT_EQ(StatusLine(), L"Line: 1\tColumn: 1\tPosition: 0");
}

// Each kind of brace on a stack of its own: a brace's partner is the one
// that closes (or opens) it among braces of its kind.
std::vector<intptr_t> ReferencePartners(const std::wstring& text)
{
    // A partner of -1 means unmatched. It stays for a closer that finds an empty stack and for
    // openers still on the stack at the end.
    std::vector<intptr_t> partner(text.size(), -1);
    const std::wstring open = L"([{", close = L")]}";
    // One pass for each kind keeps the kinds from affecting one another: in "([)]" position 0
    // pairs with 2 and position 1 with 3, though they overlap.
    for (size_t kind = 0; kind < 3; ++kind) {
        std::vector<size_t> stack;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == open[kind])
                stack.push_back(i);
            else if (text[i] == close[kind] && !stack.empty()) {
                partner[i] = intptr_t(stack.back());
                partner[stack.back()] = intptr_t(i);
                stack.pop_back();
            }
        }
    }
    return partner;
}

TEST_F(ScriptEditorTest, BraceMatchingAgreesWithAStackMatcher)
{
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(71);
    const std::wstring alphabet = L"()[]{}x";
    for (int round = 0; round < 1000; ++round) {
        std::wstring text(size_t(1 + random() % 24), L'x');
        for (wchar_t& c : text)
            c = alphabet[random() % alphabet.size()];
        editor->SetText(text);
        std::vector<intptr_t> partner = ReferencePartners(text);
        // The caret may also stand behind the last character, hence the + 1. There only the
        // character before it can be a brace.
        intptr_t at = intptr_t(random() % (text.size() + 1));
        Caret(at);
        ScriptEditControl::Highlight h = ScriptEditControl::BraceState(editor->Control());
        // The brace at the caret is preferred to the one before it. In "()x" caret 1 picks the
        // closer at 1, and caret 2 sees the x and falls back to that same closer.
        intptr_t brace = at < intptr_t(text.size()) && text[size_t(at)] != L'x' ? at
                         : at > 0 && text[size_t(at - 1)] != L'x'               ? at - 1
                                                                                : -1;
        if (brace < 0) {
            EXPECT_FALSE(h.bad);
            EXPECT_EQ(h.first, -1) << text << " at " << at;
        } else if (partner[size_t(brace)] < 0) {
            EXPECT_TRUE(h.bad) << text << " at " << at;
            EXPECT_EQ(h.first, brace);
        } else {
            EXPECT_FALSE(h.bad) << text << " at " << at;
            EXPECT_EQ(h.first, brace);
            EXPECT_EQ(h.second, partner[size_t(brace)]) << text << " at " << at;
        }
    }
}

TEST_F(ScriptEditorTest, AcceleratorsAreOffWhileTheEditorIsActive)
{
    HWND window = editor->Map()->GetHWnd();
    ASSERT_TRUE(core().GetAcceleratorsState());
    SendMessageW(window, 0x0006, 1, 0);
    EXPECT_FALSE(core().GetAcceleratorsState());
    // Typing must not switch the accelerators back on while the window is active, or the host
    // would take the keys as shortcuts.
    Type(L"x");
    EXPECT_FALSE(core().GetAcceleratorsState());
    SendMessageW(window, 0x0006, 0, 0);
    EXPECT_TRUE(core().GetAcceleratorsState());
}

// The text in an open editor is the script: a run's start and the reference
// message 13 store it, the start also when it then refuses to run.
TEST_F(ScriptEditorTest, AStartAndReferenceMessage13StoreTheText)
{
    Caret(0);
    Type(L"-- begun\n");
    // The flag is shared by the simulators, so its value is kept and put back right after the
    // call.
    bool& running = *SimulationRunningFlag();
    const bool wasRunning = running;
    running = true;  // another simulator runs: the start is refused
    simulator->GetNodeExtender().OnSimulationBegin(nullptr, nullptr, 0);
    running = wasRunning;
    EXPECT_EQ(simulator->SimPB()->GetStr(simpb::script, 0), L"-- begun\nfn onNewFrame = ()");

    // The caret still stands behind "-- begun", so this line lands between it and the function.
    Type(L"-- noted\n");
    // This message must leave the block as it was, though the control already holds newer text.
    // The call after it, with 13, then stores that same text.
    simulator->NotifyRefChanged(Interval(0, 0), nullptr, 0x50);
    EXPECT_EQ(simulator->SimPB()->GetStr(simpb::script, 0), L"-- begun\nfn onNewFrame = ()") << "a change alone";
    simulator->NotifyRefChanged(Interval(0, 0), nullptr, 13);
    EXPECT_EQ(simulator->SimPB()->GetStr(simpb::script, 0), L"-- begun\n-- noted\nfn onNewFrame = ()");
}

}  // namespace
