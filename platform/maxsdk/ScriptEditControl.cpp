/*
 * Implements a window class that answers a set of Scintilla messages from data kept per window,
 * without drawing any text. ControlProc creates the State on WM_CREATE, logs each message numbered
 * 2000 or more with a copy of its text argument, and hands it to Answer, which reads or changes
 * that State. Caret moves, typing and new text are reported to the parent through WM_NOTIFY.
 * Messages and BraceState read the log and the brace marks back by window handle, and HostEditor
 * builds one shared window with preset margins.
 */
#include "platform/maxsdk/sdk/ScriptEditControl.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

constexpr int kMargins = 5;

struct State {
    std::wstring text;
    intptr_t caret = 0;
    std::set<intptr_t> folded;
    // Margin's field argument is the first index, so the numbers 0 to 3 that Answer passes depend
    // on this order.
    intptr_t margins[4][kMargins] = {};  // type, width, mask, sensitive
    ScriptEditControl::Highlight highlight;
    std::vector<ScriptEditControl::Received> received;
};

// The host's user-interface thread alone drives its controls.
std::map<HWND, State>& States()
{
    static std::map<HWND, State> states;
    return states;
}

bool IsBrace(wchar_t c)
{
    return c && std::wstring_view(L"()[]{}").find(c) != std::wstring_view::npos;
}

// The partner of the brace at pos among braces of its own kind, or -1.
intptr_t BraceMatch(const std::wstring& text, intptr_t pos)
{
    if (pos < 0 || pos >= intptr_t(text.size()) || !IsBrace(text[size_t(pos)]))
        return -1;
    const std::wstring_view pairs = L"()[]{}";
    size_t at = pairs.find(text[size_t(pos)]);
    // Partners sit side by side, so flipping the lowest bit of the index finds the other: [ at 2
    // pairs with 3, and ] at 3 pairs with 2. An even index is an opening brace and searches
    // forward, an odd one searches backward.
    wchar_t self = pairs[at], partner = pairs[at ^ 1];
    int step = at % 2 == 0 ? 1 : -1, depth = 0;
    // The scan starts on the brace itself, which raises depth to 1. In "(a(b))" from 0, depth is 2
    // at position 2, 1 at position 4 and 0 at position 5, the answer.
    for (intptr_t i = pos; i >= 0 && i < intptr_t(text.size()); i += step) {
        if (text[size_t(i)] == self)
            ++depth;
        else if (text[size_t(i)] == partner && --depth == 0)
            return i;
    }
    return -1;
}

void TellParent(HWND hwnd, const State& s)
{
    SCNotification n{{hwnd, uintptr_t(GetDlgCtrlID(hwnd)), SCN_UPDATEUI}, s.caret, 0};
    // SendMessageW returns only once the parent has handled the notice, so n can live on the
    // stack. Callers change text and caret first, because the parent may query the control while
    // handling it.
    SendMessageW(GetParent(hwnd), WM_NOTIFY, WPARAM(GetDlgCtrlID(hwnd)), reinterpret_cast<LPARAM>(&n));
}

// Copies the text a message points to, since the log outlives the sender's buffer. A property is
// kept as key=value; a message not listed here gives an empty string.
std::wstring TextArgument(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto text = [](intptr_t p) { return p ? std::wstring(reinterpret_cast<const wchar_t*>(p)) : std::wstring(); };
    switch (message) {
    case SCI_SETTEXT:
    case SCI_SETKEYWORDS:
    case SCI_SETLEXERLANGUAGE:
    case SCI_STYLESETFONT: return text(lParam);
    case SCI_SETPROPERTY: return text(intptr_t(wParam)) + L"=" + text(lParam);
    }
    return {};
}

intptr_t Margin(State& s, int field, WPARAM margin, LPARAM value, bool set)
{
    // A margin outside the table reads as 0 and stores nothing.
    if (margin >= kMargins)
        return 0;
    if (set)
        s.margins[field][margin] = value;
    return s.margins[field][margin];
}

LRESULT Answer(HWND hwnd, State& s, UINT message, WPARAM wParam, LPARAM lParam)
{
    const intptr_t length = intptr_t(s.text.size());
    switch (message) {
    case SCI_GETLENGTH: return length;
    case SCI_GETCHARAT: return intptr_t(wParam) < length ? LRESULT(s.text[wParam]) : 0;
    case SCI_GETCURRENTPOS: return s.caret;
    case SCI_GOTOPOS:
        s.caret = std::clamp<intptr_t>(intptr_t(wParam), 0, length);
        TellParent(hwnd, s);
        return 0;
    case SCI_SETTEXT:
        s.text = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
        s.caret = 0;
        s.folded.clear();
        TellParent(hwnd, s);
        return 1;
    case SCI_GETTEXT: {
        auto* buffer = reinterpret_cast<wchar_t*>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        // wParam counts the terminator: with 4 and the text "hello", "hel" and a null are written
        // and 3 is returned.
        size_t n = std::min(size_t(wParam) - 1, s.text.size());
        std::copy_n(s.text.begin(), n, buffer);
        buffer[n] = 0;
        return LRESULT(n);
    }
    case SCI_LINEFROMPOSITION:
        // Counting the line ends before the position gives a line number that starts at 0.
        return std::count(s.text.begin(), s.text.begin() + std::clamp<intptr_t>(intptr_t(wParam), 0, length), L'\n');
    case SCI_GETCOLUMN: {
        intptr_t pos = std::clamp<intptr_t>(intptr_t(wParam), 0, length);
        // The search starts one before pos, so a line end at pos itself still belongs to the line
        // it closes. In "ab\ncd", position 4 finds the line end at 2 and gives column 1. Position
        // 0 has nothing before it and skips the search.
        size_t start = pos == 0 ? std::wstring::npos : s.text.rfind(L'\n', size_t(pos - 1));
        return pos - (start == std::wstring::npos ? 0 : intptr_t(start) + 1);
    }
    case SCI_TOGGLEFOLD:
        // erase answers how many entries it removed, so 0 means the line was expanded and must now
        // be folded.
        if (!s.folded.erase(intptr_t(wParam)))
            s.folded.insert(intptr_t(wParam));
        return 0;
    case SCI_GETFOLDEXPANDED: return s.folded.count(intptr_t(wParam)) ? 0 : 1;
    case SCI_BRACEMATCH: return BraceMatch(s.text, intptr_t(wParam));
    case SCI_BRACEHIGHLIGHT: s.highlight = {intptr_t(wParam), lParam, false}; return 0;
    case SCI_BRACEBADLIGHT: s.highlight = {intptr_t(wParam), -1, intptr_t(wParam) >= 0}; return 0;
    case SCI_GETSTYLEBITSNEEDED: return 5;
    case SCI_SETMARGINTYPEN:
    case SCI_GETMARGINTYPEN: return Margin(s, 0, wParam, lParam, message == SCI_SETMARGINTYPEN);
    case SCI_SETMARGINWIDTHN:
    case SCI_GETMARGINWIDTHN: return Margin(s, 1, wParam, lParam, message == SCI_SETMARGINWIDTHN);
    case SCI_SETMARGINMASKN:
    case SCI_GETMARGINMASKN: return Margin(s, 2, wParam, lParam, message == SCI_SETMARGINMASKN);
    case SCI_SETMARGINSENSITIVEN:
    case SCI_GETMARGINSENSITIVEN: return Margin(s, 3, wParam, lParam, message == SCI_SETMARGINSENSITIVEN);
    }
    return 0;
}

LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that arrive before WM_CREATE find no entry and get the default handling below.
    if (message == WM_CREATE)
        States()[hwnd];
    if (message == WM_DESTROY)
        States().erase(hwnd);
    auto found = States().find(hwnd);
    if (found == States().end())
        return DefWindowProcW(hwnd, message, wParam, lParam);
    State& s = found->second;
    if (message == WM_CHAR && (wParam >= 0x20 || wParam == L'\n')) {
        s.text.insert(size_t(s.caret), 1, wchar_t(wParam));
        ++s.caret;
        TellParent(hwnd, s);
        return 0;
    }
    if (message < 2000)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // Logged before it is answered, so messages that Answer does not know are in the log too.
    // Typing through WM_CHAR returns earlier and is not logged.
    s.received.push_back({message, wParam, lParam, TextArgument(message, wParam, lParam)});
    return Answer(hwnd, s, message, wParam, lParam);
}

}  // namespace

namespace ScriptEditControl {

void Register()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ControlProc;
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
    });
}

std::vector<Received> Messages(HWND control)
{
    auto found = States().find(control);
    return found == States().end() ? std::vector<Received>{} : found->second.received;
}

Highlight BraceState(HWND control)
{
    auto found = States().find(control);
    return found == States().end() ? Highlight{} : found->second.highlight;
}

// Line numbers, a symbol margin and the fold margin, as the host's editor
// shows them.
HWND HostEditor()
{
    static HWND editor = nullptr;
    // The window is made again if the earlier one has been destroyed.
    if (editor && IsWindow(editor))
        return editor;
    Register();
    editor = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    // One row per margin, in the column order of State::margins. Sending them as messages also
    // puts these twenty settings at the start of the window's log.
    const intptr_t settings[kMargins][4] = {
        {1, 40, 0, 0}, {0, 16, 0x01FFFFFF, 0}, {0, 16, intptr_t(0xFE000000), 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    for (WPARAM m = 0; m < WPARAM(kMargins); ++m) {
        SendMessageW(editor, SCI_SETMARGINTYPEN, m, settings[m][0]);
        SendMessageW(editor, SCI_SETMARGINWIDTHN, m, settings[m][1]);
        SendMessageW(editor, SCI_SETMARGINMASKN, m, settings[m][2]);
        SendMessageW(editor, SCI_SETMARGINSENSITIVEN, m, settings[m][3]);
    }
    return editor;
}

}  // namespace ScriptEditControl
