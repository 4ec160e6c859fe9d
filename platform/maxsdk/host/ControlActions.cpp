/*
 * Plays mouse and keyboard input on the controls of open windows, and writes pictures of windows
 * to files. RunControlAction picks a handler by the first word; the input handlers check their
 * words, find the window by title and the control by id, give it the focus and put messages
 * through the queue one at a time. A failed check throws a Refusal, which RunControlAction turns
 * into false with a reason. RolloutOf stands apart from this and reports through its own error
 * string.
 */
#include "platform/maxsdk/host/ControlActions.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamMap2.h"
#include "platform/win/WideText.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"
#include "platform/win/gui/WindowPicture.h"

namespace {

// A type of its own, so that the catch in RunControlAction takes refusals and lets other
// exceptions through.
struct Refusal {
    std::string reason;
};

[[noreturn]] void Refuse(const std::string& reason)
{
    throw Refusal{reason};
}

constexpr int kMaxPixel = 100000, kMaxMoves = 10000, kMaxNotches = 1000;
// The wheel travel Windows counts as one notch.
constexpr int kWheelDelta = 120;

// The whole word has to be a number within the inclusive bounds. "12px" is refused because parsing
// stops before the end, "+5" because from_chars takes no plus sign, and a number too large for an
// int through the error code.
int Integer(const std::string& word, const char* what, int lo, int hi)
{
    int value = 0;
    auto [end, failed] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (failed != std::errc() || end != word.data() + word.size() || value < lo || value > hi)
        Refuse(std::string("not ") + what + ": " + word);
    return value;
}

// Digits alone, without a sign, so that Drag can tell a count from a modifier.
bool IsInteger(const std::string& word)
{
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string TitleOf(HWND hwnd)
{
    const int n = GetWindowTextLengthW(hwnd);
    // The length leaves out the terminating null that GetWindowTextW writes, hence one character
    // more here and the cut back to n afterwards.
    std::wstring text(size_t(n) + 1, L'\0');
    GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(size_t(n));
    return win::WideToUtf8(text);
}

// Passed through the LPARAM of the enumeration; found points to the caller's set, which already
// holds the matching rollouts.
struct TitleSearch {
    std::string title;
    std::set<HWND>* found;
};

BOOL CollectTitled(HWND hwnd, LPARAM lParam)
{
    auto& search = *reinterpret_cast<TitleSearch*>(lParam);
    if (TitleOf(hwnd) == search.title)
        search.found->insert(hwnd);
    // Going on after a match lets WindowTitled notice a title that is used twice.
    return 1;
}

// The one open rollout or owned window of that title.
HWND WindowTitled(Interface& core, const std::string& title)
{
    // A set, so that a rollout also met among the main window's children counts once and is not
    // taken for two windows.
    std::set<HWND> found;
    for (IParamMap2* map : OpenParamMaps())
        if (map->GetHWnd() && win::WideToUtf8(map->title) == title)
            found.insert(map->GetHWnd());
    TitleSearch search{title, &found};
    EnumChildWindows(core.GetMAXHWnd(), CollectTitled, reinterpret_cast<LPARAM>(&search));
    if (found.empty())
        Refuse("no open rollout or window is titled " + title);
    if (found.size() > 1)
        Refuse("several open rollouts or windows are titled " + title);
    return *found.begin();
}

HWND ControlOf(Interface& core, const std::string& window, const std::string& control)
{
    HWND parent = WindowTitled(core, window);
    const int id = Integer(control, "a control id", 0, 0xFFFF);
    // Id 0 stands for the window itself and never reaches GetDlgItem.
    if (id == 0)
        return parent;
    HWND hwnd = GetDlgItem(parent, id);
    if (!hwnd)
        Refuse(window + " has no control " + control);
    return hwnd;
}

// The modifier keys held through an action, and their mouse-key bits.
class HeldKeys {
public:
    // Takes the words from index from onwards as modifiers. Ctrl and shift are pressed at once;
    // another allowed word, such as "double", is only remembered for Has.
    HeldKeys(const std::vector<std::string>& words, size_t from, const std::set<std::string>& allowed)
    {
        for (size_t i = from; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (!allowed.count(w))
                Refuse("not a modifier here: " + w);
            if (w == "ctrl" || w == "shift")
                Hold(w == "ctrl" ? VK_CONTROL : VK_SHIFT, w == "ctrl" ? MK_CONTROL : MK_SHIFT);
            else
                named_.insert(w);
        }
    }
    // Lets go of the keys Hold pressed when the action's scope ends, after its last message has
    // been handled. A copy would release them a second time, so copying is deleted.
    ~HeldKeys()
    {
        for (int vk : held_)
            HeadlessInput::SetKeyDown(vk, false);
    }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;
    WPARAM Bits() const { return bits_; }
    bool Has(const std::string& word) const { return named_.count(word) != 0; }

private:
    void Hold(int vk, WPARAM bit)
    {
        // A repeated "ctrl ctrl" is pressed, and later released, only once.
        if (bits_ & bit)
            return;
        HeadlessInput::SetKeyDown(vk, true);
        held_.push_back(vk);
        bits_ |= bit;
    }
    std::vector<int> held_;
    std::set<std::string> named_;
    WPARAM bits_ = 0;
};

// One input message through the queue, handled before the next.
void Input(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Pumping after each post means that whatever one message causes, such as a change of capture,
    // has happened before the next is posted.
    PostMessageW(control, message, wParam, lParam);
    PumpMessages();
}

// Moves the cursor first, so that a handler asking for its position finds the same point. A wheel
// message carries screen coordinates and the others client ones: for a control at 100 50 on the
// screen, pixel 10 5 goes out as 110 55 for the wheel and as 10 5 for a button.
void Mouse(HWND control, UINT message, WPARAM keys, POINT at)
{
    POINT screen = at;
    ClientToScreen(control, &screen);
    SetCursorPos(screen.x, screen.y);
    Input(control, message, keys, message == WM_MOUSEWHEEL ? MAKELPARAM(screen.x, screen.y) : MAKELPARAM(at.x, at.y));
}

// Negative pixels pass here because a drag may end outside the control; NeedInside checks the
// starting point.
POINT PixelAt(const std::vector<std::string>& words, size_t at)
{
    return {Integer(words[at], "a pixel", -kMaxPixel, kMaxPixel),
            Integer(words[at + 1], "a pixel", -kMaxPixel, kMaxPixel)};
}

void NeedInside(HWND control, POINT p)
{
    RECT client{0, 0, 0, 0};
    GetClientRect(control, &client);
    // The right and bottom edges are exclusive: in a control of 80 x 20, the last pixel is 79 19.
    if (p.x < 0 || p.y < 0 || p.x >= client.right || p.y >= client.bottom)
        Refuse("the pixel " + std::to_string(p.x) + " " + std::to_string(p.y) + " is outside the control's " +
               std::to_string(client.right) + " x " + std::to_string(client.bottom));
}

// The focus is set last, so a missing control or a pixel outside leaves it where it was. The
// callers must have checked that words 1 and 2 exist.
HWND PressedControl(Interface& core, const std::vector<std::string>& words, POINT p)
{
    HWND control = ControlOf(core, words[1], words[2]);
    NeedInside(control, p);
    SetFocus(control);
    return control;
}

void Press(Interface& core, const std::vector<std::string>& words)
{
    if (words.size() < 5)
        Refuse("usage: press WINDOW CONTROL X Y [double] [ctrl] [shift]");
    const POINT p = PixelAt(words, 3);
    HWND control = PressedControl(core, words, p);
    const HeldKeys keys(words, 5, {"double", "ctrl", "shift"});
    Mouse(control, WM_LBUTTONDOWN, keys.Bits() | MK_LBUTTON, p);
    // The button bit is missing on release because the message describes the state after it.
    Mouse(control, WM_LBUTTONUP, keys.Bits(), p);
    // Follows the Windows order for a double click: down, up, double click in place of the second
    // down, up.
    if (keys.Has("double")) {
        Mouse(control, WM_LBUTTONDBLCLK, keys.Bits() | MK_LBUTTON, p);
        Mouse(control, WM_LBUTTONUP, keys.Bits(), p);
    }
}

void Drag(Interface& core, const std::vector<std::string>& words)
{
    if (words.size() < 7)
        Refuse("usage: drag WINDOW CONTROL X Y TO_X TO_Y [MOVES] [ctrl] [shift]");
    const POINT from = PixelAt(words, 3), to = PixelAt(words, 5);
    // The word after the end point is a count only if it is all digits; otherwise the modifiers
    // start there, and a word like "-3" is refused as a modifier.
    const bool counted = words.size() > 7 && IsInteger(words[7]);
    const int moves = counted ? Integer(words[7], "a count of moves", 1, kMaxMoves) : 1;
    HWND control = PressedControl(core, words, from);
    const HeldKeys keys(words, counted ? 8 : 7, {"ctrl", "shift"});
    Mouse(control, WM_LBUTTONDOWN, keys.Bits() | MK_LBUTTON, from);
    for (int k = 1; k <= moves; ++k) {
        // Each point is computed from the start, so rounding does not add up and the last move
        // lands exactly on the end: from 0 to 10 in 3 moves gives 3, 6 and 10. At the limits the
        // product reaches 2,000,000,000, close to the top of an int, hence the wider type.
        const POINT at{from.x + int((long long)(to.x - from.x) * k / moves),
                       from.y + int((long long)(to.y - from.y) * k / moves)};
        Mouse(control, WM_MOUSEMOVE, keys.Bits() | MK_LBUTTON, at);
    }
    Mouse(control, WM_LBUTTONUP, keys.Bits(), to);
}

void Wheel(Interface& core, const std::vector<std::string>& words)
{
    if (words.size() < 6)
        Refuse("usage: wheel WINDOW CONTROL X Y NOTCHES [ctrl] [shift]");
    const POINT p = PixelAt(words, 3);
    const int notches = Integer(words[5], "a count of notches", -kMaxNotches, kMaxNotches);
    HWND control = PressedControl(core, words, p);
    const HeldKeys keys(words, 6, {"ctrl", "shift"});
    const int step = notches < 0 ? -kWheelDelta : kWheelDelta;
    // One message a notch, with the step in the high word and the keys in the low one. The step
    // goes through 16 bits, so -120 becomes 0xFF88 and its sign does not spill into higher bits.
    // Zero notches only set the focus.
    for (int k = 0; k < std::abs(notches); ++k)
        Mouse(control, WM_MOUSEWHEEL, keys.Bits() | (WPARAM(uint16_t(int16_t(step))) << 16), p);
}

void Type(Interface& core, const std::vector<std::string>& words)
{
    if (words.size() != 4)
        Refuse("usage: type WINDOW CONTROL TEXT");
    HWND control = ControlOf(core, words[1], words[2]);
    SetFocus(control);
    // Only WM_CHAR is posted, without key presses or releases; the final 1 is the repeat count. An
    // empty text changes just the focus.
    for (wchar_t c : win::Utf8ToWide(words[3]))
        Input(control, WM_CHAR, WPARAM(c), 1);
}

void Key(Interface& core, const std::vector<std::string>& words)
{
    static const std::pair<const char*, int> kKeys[] = {
        {"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"tab", VK_TAB}, {"backspace", VK_BACK}, {"delete", VK_DELETE}};
    if (words.size() < 4)
        Refuse("usage: key WINDOW CONTROL enter|escape|tab|backspace|delete [ctrl] [shift]");
    const auto* key =
        std::find_if(std::begin(kKeys), std::end(kKeys), [&](const auto& k) { return words[3] == k.first; });
    if (key == std::end(kKeys))
        Refuse("not a key: " + words[3]);
    HWND control = ControlOf(core, words[1], words[2]);
    SetFocus(control);
    const HeldKeys keys(words, 4, {"ctrl", "shift"});
    // Through the focus, as the keyboard's own presses come.
    HeadlessInput::PressKey(key->second);
    PumpMessages();
    // The release goes to the named control even when the press, tab for instance, has moved the
    // focus elsewhere.
    Input(control, WM_KEYUP, WPARAM(key->second), 0);
}

void Picture(Interface& core, const std::vector<std::string>& words,
             const std::function<std::string(const std::string&)>& beside)
{
    if (words.size() != 3)
        Refuse("usage: picture WINDOW FILE.png");
    const GdiPixels::Picture picture = GdiPixels::Composed(WindowTitled(core, words[1]));
    if (picture.words.empty())
        Refuse(words[1] + " shows no pixels");
    // Only the file path is resolved through beside; the window is looked up by its title as it
    // stands.
    const std::string path = beside(words[2]);
    if (!GdiPixels::WritePng(picture.AsView(), path))
        Refuse("cannot write " + path);
}

}  // namespace

bool IsControlAction(const std::string& action)
{
    // Has to list the same words as the chain in RunControlAction, whose last branch treats any
    // other word as picture.
    static const std::set<std::string> kActions = {"press", "drag", "wheel", "type", "key", "picture"};
    return kActions.count(action) != 0;
}

// The words must hold at least the action's name. Input already handled before a refusal is not
// undone, and error is written only on failure.
bool RunControlAction(Interface& core, const std::vector<std::string>& words,
                      const std::function<std::string(const std::string&)>& beside, std::string& error)
{
    try {
        const std::string& action = words.at(0);
        if (action == "press")
            Press(core, words);
        else if (action == "drag")
            Drag(core, words);
        else if (action == "wheel")
            Wheel(core, words);
        else if (action == "type")
            Type(core, words);
        else if (action == "key")
            Key(core, words);
        else
            Picture(core, words, beside);
    } catch (const Refusal& refusal) {
        error = refusal.reason;
        return false;
    }
    return true;
}

// Narrower than WindowTitled: only rollouts whose block belongs to the object count, so two
// objects may show rollouts of the same title.
HWND RolloutOf(const Object* object, const std::string& title, std::string& error)
{
    HWND found = nullptr;
    for (IParamMap2* map : OpenParamMaps()) {
        // Maps without a window or a block are passed over first, since the owner is read through
        // the block.
        if (!map->GetHWnd() || !map->block || map->block->GetOwner() != object || win::WideToUtf8(map->title) != title)
            continue;
        if (found) {
            error = "several open rollouts are titled " + title;
            return nullptr;
        }
        found = map->GetHWnd();
    }
    if (!found)
        error = "no open rollout is titled " + title;
    return found;
}
