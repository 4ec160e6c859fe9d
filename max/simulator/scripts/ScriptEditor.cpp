/*
 * Runs the modeless window in which a simulator's script is edited. CSimulator::OpenScriptEditor
 * makes the Editor if needed, opens the window and then loads the text from the script parameter,
 * so the control holds a working copy of that parameter. StoreScript carries the copy back, here
 * on WM_CLOSE and, through a notification registered at load time, before a scene file is saved.
 * Proc forwards the window's messages to its Editor. The map, control and status handles start out
 * null and are null again after Forget, so the methods test them before use.
 */
#include "max/simulator/scripts/ScriptEditor.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "foundation/Utf.h"
#include "max/framework/ModuleHandle.h"
#include "max/framework/SceneHelpers.h"
#include "max/resources/WindowIcon.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Notify.h"
#include "platform/maxsdk/sdk/ScriptEditControl.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

// The window system's activation message and its "deactivated" state.
constexpr UINT kMsgActivate = 0x0006;
constexpr WPARAM kInactive = 0;
constexpr int kFoldMargin = 2;
// One past the highest style number in the table (38): SetStyles loops from 0 to 38.
constexpr int kStyles = 39;
constexpr LONG_PTR kClipChildren = 0x02000000;

const wchar_t* const kReservedWords =
    L"about and animate as at by case catch collect continue coordsys do else exit fn for from function global if in "
    L"local macroscript mapped max not of off on or parameters persistent plugin rcmenu return rollout set struct "
    L"then throw to tool try undo utility when where while with";
const wchar_t* const kKindralisWords =
    L"a_inject a_setsystem a_setv a_setrgb a_sett a_setsm a_setfl a_getv a_getrgb a_gett a_getsm a_getfl a_startsim "
    L"a_stopsim a_wait onsimulationbegin onsimulationstep onsimulationend onnewframe this t dt";
const wchar_t* const kConstants =
    L"true false pi e red green blue white black orange yellow brown gray x_axis y_axis z_axis ok undefined "
    L"unsupplied dontcollect";

// The host script language's class names, system globals and core
// interfaces are its own vocabulary, which this build does not have: the
// plug-in carries the words it is known to need, one per line.
struct KeywordList {
    // Matched against the resourceId given to LoadKeywords. Configure puts 137 into keyword set 3,
    // 138 into set 10 and 139 into set 6.
    int id;
    const char* words;
};
constexpr KeywordList kKeywordLists[] = {
    {137, "Value\nAngleAxis\nArray\nVisualMSUtil\n"},
    {138, "activeGrid\nambientColor\nstackLimit\n"},
    {139, "ActionItemOverrideManager\nAnimLayerManager\nXMLMaterial\n"},
};

struct Style {
    int style;
    uint32_t red, green, blue;
    bool italic, bold, underline;
};
// A style without a row here, such as 7 or 36, is set to plain black by SetStyles.
constexpr Style kStyleTable[] = {
    {0, 128, 128, 128, false, false, false},  {1, 0, 127, 0, false, false, false},
    {2, 0, 127, 0, false, false, true},       {3, 0, 127, 127, false, false, false},
    {4, 127, 0, 127, false, false, false},    {5, 0, 127, 0, false, false, true},
    {6, 0, 0, 0, false, false, true},         {8, 0, 0, 0, false, true, false},
    {9, 128, 64, 128, false, false, false},   {10, 127, 0, 127, false, false, false},
    {11, 63, 127, 63, false, false, false},   {12, 0, 0, 127, false, true, false},
    {13, 0, 0, 0, false, true, false},        {14, 48, 96, 160, false, false, false},
    {15, 96, 48, 160, false, false, false},   {16, 96, 160, 48, false, false, false},
    {17, 0, 64, 176, false, false, false},    {18, 0, 176, 64, true, false, false},
    {19, 208, 176, 128, true, false, false},  {20, 128, 64, 32, true, false, false},
    {21, 48, 96, 160, true, false, false},    {22, 176, 0, 64, false, false, false},
    {23, 255, 0, 0, true, true, false},       {34, 0, 0, 255, false, true, false},
    {35, 255, 0, 0, false, true, false},      {37, 192, 192, 192, false, false, false},
    {38, 128, 128, 128, false, false, false},
};
struct Background {
    int style;
    uint32_t colour;
};
// Packed with red in the lowest byte, as the control expects: style 5 comes to 0xE0FFE0. SetStyles
// sends no background for a style that is not listed.
constexpr Background kBackgrounds[] = {{5, 224 | 255 << 8 | 224 << 16},
                                       {6, 224 | 192 << 8 | 224 << 16},
                                       {11, 224 | 240 << 8 | 255 << 16},
                                       {33, 192 | 192 << 8 | 192 << 16}};

// Fold markers: marker number and symbol.
constexpr int kMarkers[][2] = {{31, 14}, {30, 12}, {29, 9}, {28, 10}, {25, 13}, {26, 15}, {27, 11}};

const wchar_t* FontOf(int style)
{
    switch (style) {
    case 1:
    case 2: return L"Comic Sans MS";
    case 5:
    case 6:
    case 11: return L"Courier New";
    }
    return L"Verdana";
}

// Passes a string through a message parameter. Only the pointer travels, so the string must live
// until Send returns; a local is enough because SendMessageW waits for the answer.
LPARAM Text(const wchar_t* text)
{
    return reinterpret_cast<LPARAM>(text);
}

bool IsBrace(int c)
{
    return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
}

}  // namespace

// Destroys the window while the Editor still exists, because the window's Proc holds a reference
// to it. After Forget the map is null and nothing is destroyed twice.
Editor::~Editor()
{
    if (map)
        DestroyModelessParamMap2(map);
}

// Answers 0 when there is no control, so setup and styling calls need no check of their own. Where
// 0 could pass for a real answer, as the text length in StoreScript, the caller must test the
// control itself.
LRESULT Editor::Send(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
}

void Editor::Open()
{
    // A second opening only shows the existing window again; its styles, margins and keywords are
    // still in place.
    if (map) {
        ShowWindow(map->GetHWnd(), SW_SHOW);
        return;
    }
    Interface* core = GetCOREInterface();
    // Done before the dialog is made, since a dialog can only create child controls whose window
    // class is already registered.
    ScriptEditControl::Register();
    map = CreateModelessParamMap2(0, simulator.RendPB(), 0, GetModuleHandleOfPlugin(), kTemplate,
                                  core ? core->GetMAXHWnd() : nullptr, new Proc(*this));
    HWND window = map ? map->GetHWnd() : nullptr;
    if (!window)
        return;
    // With this style the window leaves its children's area out when it paints itself, so it does
    // not draw over the control.
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | kClipChildren);
    GiveWindowIcon(window, GetModuleHandleOfPlugin());
    control = GetDlgItem(window, kControlId);
    status = GetDlgItem(window, kStatusId);
    // Called explicitly because a WM_SIZE sent during creation finds map or control still null and
    // places nothing.
    Layout();
    Configure();
    ShowWindow(window, SW_SHOW);
}

void Editor::Forget()
{
    map = nullptr;
    control = status = nullptr;
}

// Sets the control up once per window. The lexer is chosen first, since the style bits, keywords
// and properties that follow are asked of it or handed to it.
void Editor::Configure()
{
    Send(SCI_SETLEXERLANGUAGE, 0, Text(L"MAXScript"));
    Send(SCI_SETSTYLEBITS, WPARAM(Send(SCI_GETSTYLEBITSNEEDED, 0, 0)), 0);
    Send(SCI_SETKEYWORDS, 0, Text(kReservedWords));
    Send(SCI_SETKEYWORDS, 11, Text(kKindralisWords));
    Send(SCI_SETKEYWORDS, 9, Text(kConstants));
    LoadKeywords(3, 137);
    LoadKeywords(10, 138);
    LoadKeywords(6, 139);
    SetStyles();
    // Turns every listed property on except fold.compact. The names are compared as text, because
    // equal literals need not share one address.
    for (const wchar_t* property : {L"fold", L"fold.compact", L"fold.comment", L"fold.preprocessor"})
        Send(SCI_SETPROPERTY, reinterpret_cast<WPARAM>(property),
             Text(std::wstring_view(property) == L"fold.compact" ? L"0" : L"1"));
    Send(SCI_SETFOLDFLAGS, 16, 0);
    // The margins copy type, width, mask and sensitivity from the host's own editor, one margin at
    // a time. A click is only reported for a sensitive margin, so folding by click in OnNotify
    // depends on the copied sensitivity of margin 2.
    HWND host = ScriptEditControl::HostEditor();
    for (WPARAM m = 0; m < 5; ++m) {
        Send(SCI_SETMARGINTYPEN, m, SendMessageW(host, SCI_GETMARGINTYPEN, m, 0));
        Send(SCI_SETMARGINWIDTHN, m, SendMessageW(host, SCI_GETMARGINWIDTHN, m, 0));
        Send(SCI_SETMARGINMASKN, m, SendMessageW(host, SCI_GETMARGINMASKN, m, 0));
        Send(SCI_SETMARGINSENSITIVEN, m, SendMessageW(host, SCI_GETMARGINSENSITIVEN, m, 0));
    }
    Send(SCI_SETMODEVENTMASK, 8, 0);
    for (const auto& marker : kMarkers)
        Send(SCI_MARKERDEFINE, WPARAM(marker[0]), marker[1]);
}

void Editor::SetStyles()
{
    for (int style = 0; style < kStyles; ++style) {
        // Starts from plain black and is replaced by the table's row if there is one, so each
        // style gets a full set of attributes and none is left over from before.
        Style look{style, 0, 0, 0, false, false, false};
        for (const Style& s : kStyleTable)
            if (s.style == style)
                look = s;
        Send(SCI_STYLESETFONT, WPARAM(style), Text(FontOf(style)));
        // Packed like the backgrounds, red lowest: style 17 with 0, 64, 176 becomes 0xB04000.
        Send(SCI_STYLESETFORE, WPARAM(style), LPARAM(look.red | look.green << 8 | look.blue << 16));
        Send(SCI_STYLESETITALIC, WPARAM(style), look.italic);
        Send(SCI_STYLESETBOLD, WPARAM(style), look.bold);
        Send(SCI_STYLESETUNDERLINE, WPARAM(style), look.underline);
        Send(SCI_STYLESETSIZE, WPARAM(style), 10);
        for (const Background& b : kBackgrounds)
            if (b.style == style)
                Send(SCI_STYLESETBACK, WPARAM(style), LPARAM(b.colour));
    }
}

void Editor::LoadKeywords(int set, int resourceId)
{
    for (const KeywordList& list : kKeywordLists) {
        if (list.id != resourceId)
            continue;
        std::string words = list.words;
        // The cast matters: std::tolower is undefined for a negative char.
        for (char& c : words)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // Kept in a named local so that the pointer sent on the next line stays valid during the
        // call.
        std::wstring wide = Utf8ToWide(words);
        Send(SCI_SETKEYWORDS, WPARAM(set), Text(wide.c_str()));
    }
}

void Editor::Layout()
{
    if (!map || !map->GetHWnd())
        return;
    RECT r{0, 0, 0, 0};
    GetClientRect(map->GetHWnd(), &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (control)
        MoveWindow(control, 10, 10, w - 20, h - 40, 1);
    if (status)
        MoveWindow(status, 10, h - 20, w - 20, 20, 1);
}

void Editor::SetText(const std::wstring& text)
{
    if (control)
        Send(SCI_SETTEXT, 0, Text(text.c_str()));
}

void Editor::SetTitle(const std::wstring& title)
{
    if (map && map->GetHWnd())
        SetWindowTextW(map->GetHWnd(), title.c_str());
}

void Editor::StoreScript()
{
    IParamBlock2* sim = simulator.SimPB();
    // Without the control test, Send would answer a length of 0 and an empty text would overwrite
    // the stored script.
    if (!control || !sim)
        return;
    LRESULT n = Send(SCI_GETLENGTH, 0, 0);
    // One more than the length, for the terminating null, which the size passed to SCI_GETTEXT
    // counts too.
    std::vector<wchar_t> text(size_t(n) + 1, L'\0');
    Send(SCI_GETTEXT, WPARAM(n + 1), reinterpret_cast<LPARAM>(text.data()));
    sim->SetValue(simpb::script, 0, std::wstring(text.data()));
}

// Runs for each notification the control sends, so the status line and brace marks follow the
// caret without a separate caret event.
void Editor::OnNotify(const SCNotification& note)
{
    if (note.margin == kFoldMargin)
        Send(SCI_TOGGLEFOLD, WPARAM(Send(SCI_LINEFROMPOSITION, WPARAM(note.position), 0)), 0);
    intptr_t caret = Send(SCI_GETCURRENTPOS, 0, 0);
    lastCaret = int(caret);
    wchar_t line[96];
    std::swprintf(line, 96, L"Line: %d\tColumn: %d\tPosition: %d",
                  int(Send(SCI_LINEFROMPOSITION, WPARAM(caret), 0)) + 1, int(Send(SCI_GETCOLUMN, WPARAM(caret), 0)) + 1,
                  int(caret));
    if (status)
        SetWindowTextW(status, line);
    MatchBraces(caret);
}

// The brace at the caret, else the one before it, is shown with its partner,
// or as unmatched.
void Editor::MatchBraces(intptr_t caret)
{
    // With the caret at 5, position 5 is tried and then 4, so a brace just typed is matched too.
    // At the start of the text, caret - 1 is -1 and is skipped.
    for (intptr_t at : {caret, caret - 1}) {
        if (at < 0 || !IsBrace(int(Send(SCI_GETCHARAT, WPARAM(at), 0))))
            continue;
        intptr_t partner = Send(SCI_BRACEMATCH, WPARAM(at), 0);
        if (partner >= 0)
            Send(SCI_BRACEHIGHLIGHT, WPARAM(at), partner);
        else
            Send(SCI_BRACEBADLIGHT, WPARAM(at), 0);
        return;
    }
    // Position -1 clears the marks left by an earlier call when no brace is near.
    Send(SCI_BRACEBADLIGHT, WPARAM(-1), 0);
}

// Answers 1 only for WM_CLOSE; the other messages are acted on and still left to default handling.
intptr_t Editor::Proc::DlgProc(TimeValue, IParamMap2*, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Interface* core = GetCOREInterface();
    switch (message) {
    case WM_CLOSE:
        // Hidden, not destroyed: the control keeps its text. Answered as
        // handled, or the window system would destroy the window.
        editor.StoreScript();
        ShowWindow(window, SW_HIDE);
        return 1;
    case kMsgActivate:
        // Typing in the editor must never trigger the host's shortcuts.
        if (core)
            LOWORD(wParam) == kInactive ? core->EnableAccelerators() : core->DisableAccelerators();
        break;
    case WM_SIZE: editor.Layout(); break;
    case WM_NOTIFY: {
        auto* note = reinterpret_cast<const SCNotification*>(lParam);
        if (note && note->nmhdr.hwndFrom == editor.Control())
            editor.OnNotify(*note);
        break;
    }
    }
    return 0;
}

namespace {

// Text typed into an open editor is saved with the scene even when the
// editor was never closed.
void StoreScriptsBeforeSave(void*, NotifyInfo*)
{
    Interface* core = GetCOREInterface();
    if (!core)
        return;
    Tab<INode*> nodes;
    NodeFilter simulators{CSimulator::kClassID.PartA(), CSimulator::kClassID.PartB()};
    CollectSceneNodes(*core, nodes, &simulators);
    // ScriptEditor() makes an Editor even for a simulator that never opened one. It has no
    // control, so its StoreScript returns without touching the parameter.
    for (int i = 0; i < nodes.Count(); ++i)
        if (CSimulator* simulator = CSimulator::OfNode(nodes[i]))
            simulator->ScriptEditor().StoreScript();
}

// Registers when the module's statics are constructed and unregisters when they are destroyed,
// with the same function, pointer and code, so the host keeps no callback into an unloaded module.
const struct SaveRegistration {
    SaveRegistration() { RegisterNotification(StoreScriptsBeforeSave, nullptr, NOTIFY_FILE_PRE_SAVE); }
    ~SaveRegistration() { UnRegisterNotification(StoreScriptsBeforeSave, nullptr, NOTIFY_FILE_PRE_SAVE); }
} saveRegistration;

}  // namespace

Editor& CSimulator::ScriptEditor()
{
    if (!scriptEditor)
        scriptEditor = std::make_unique<Editor>(*this);
    return *scriptEditor;
}

void CSimulator::OpenScriptEditor()
{
    Editor& editor = ScriptEditor();
    // Must come before SetText and SetTitle, which do nothing while the window does not exist.
    editor.Open();
    if (IParamBlock2* sim = SimPB())
        editor.SetText(sim->GetStr(simpb::script, 0));
    INode* node = GetNodeExtender().GetNode();
    editor.SetTitle(std::wstring(node ? node->GetName() : L"") + L" - Kindralis script");
}
