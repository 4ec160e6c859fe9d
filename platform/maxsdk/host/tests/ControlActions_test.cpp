// The user's hand in an action file: clicks that name their rollout, mouse
// and keyboard input on a control, and a window written as PNG.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/win/gui/Gdi.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

// kShared is the id that both rollouts of TwoPanels give their control, so the id alone can't say
// which rollout is meant. kPad is the id of the control that MakePad puts into the window Pad.
constexpr int kShared = 1035, kPad = 7;
constexpr UINT kNoMessage = 0;

const ParamBlockDesc2 twoBlock(0, L"Two PB", nullptr, 0, nullptr, {{0, L"size", TYPE_FLOAT, PB2Value::Float(1)}});

// What a window saw: the message, its parameters and the Ctrl key's state.
struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Read from GetKeyState when the message arrives, so a test can tell a Ctrl key that is really
    // down from one that is merely flagged in wParam.
    bool control;
    // Lets whole vectors of records be compared at once. A record matches only if its window, both
    // parameters and the Ctrl state agree as well as the message.
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen;
// The rollout windows made, by title; they outlive nothing but this record.
std::vector<std::pair<std::wstring, HWND>> rolloutsMade;

// Window procedure of the class RecordingWindow, shared by the rollouts, the window Pad and the
// controls in them. The records therefore carry the window, and SeenBy sorts them by it.
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The mouse messages from WM_MOUSEMOVE to WM_MOUSEWHEEL are one run of numbers that includes
    // the button and double-click messages. Creation, size and focus messages fall outside, so
    // making a window or focusing it leaves no record.
    const bool input = message == WM_COMMAND || (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) ||
                       message == WM_CHAR || message == WM_KEYDOWN || message == WM_KEYUP;
    // GetKeyState returns a signed short whose top bit means the key is down, so a held key reads
    // as negative.
    if (input)
        seen.push_back({hwnd, message, wParam, lParam, GetKeyState(VK_CONTROL) < 0});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND Child(HWND parent, const wchar_t* title, int id, int x, int y, int w, int h)
{
    // For a WS_CHILD window the menu parameter carries the control id, hence the cast from int to
    // HMENU. The position is relative to the parent's client area.
    return CreateWindowExW(0, L"RecordingWindow", title, WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(intptr_t(id)), nullptr, nullptr);
}

// Two rollouts, "Simulation" and "Grid", each with a control 1035.
class TwoPanels : public SimpleObject2 {
public:
    TwoPanels() { MakeParamBlock(twoBlock); }
    Class_ID ClassID() override { return Class_ID(0x54574F, 1); }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    // Opens the rollouts in the order Simulation, Grid, which is also their order in rolloutsMade
    // and in the error that lists them. EndEditParams undoes it.
    void BeginEditParams(Interface* ip, ULONG, Animatable*) override
    {
        for (const wchar_t* title : {L"Simulation", L"Grid"}) {
            // The map gets neither a dialog procedure nor a template. Its window is assigned by
            // hand in the next step, so that a command sent to the rollout lands in RecordingProc.
            IParamMap2* map =
                CreateCPParamMap2(0, pblock2, ip, nullptr, 0, title, 0, nullptr, nullptr, ROLLUP_CAT_STANDARD);
            map->hwnd =
                CreateWindowExW(0, L"RecordingWindow", title, 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
            Child(map->hwnd, L"", kShared, 0, 0, 10, 10);
            maps.push_back(map);
            rolloutsMade.emplace_back(title, map->hwnd);
        }
    }
    // The handle is read from the map, so the window has to go before the map does. Destroying the
    // rollout window takes its child control along. Clearing the list afterwards drops the dead
    // pointers, so a later edit starts with an empty one.
    void EndEditParams(Interface*, ULONG, Animatable*) override
    {
        for (IParamMap2* map : maps) {
            DestroyWindow(map->GetHWnd());
            DestroyCPParamMap2(map);
        }
        maps.clear();
    }
    std::vector<IParamMap2*> maps;
};

class TwoPanelsDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // A void pointer keeps no type, so the object is first converted to Animatable*, and whoever
    // receives it must cast back to that same base.
    void* Create(int) override { return static_cast<Animatable*>(new TwoPanels); }
    const wchar_t* ClassName() override { return L"TwoPanels"; }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    // The same pair of numbers that TwoPanels::ClassID returns; the two have to change together.
    Class_ID ClassID() override { return Class_ID(0x54574F, 1); }
    const wchar_t* Category() override { return L"Tests"; }
};
// AddClass gets this object's address in each SetUp, so it has static storage and outlives every
// fixture's core.
TwoPanelsDesc twoPanelsDesc;

class ControlActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A window class name can be registered only once in a process, while SetUp runs for each
        // test. The static makes the registration happen in the first SetUp and keeps its result
        // for the others.
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = RecordingProc;
            wc.lpszClassName = L"RecordingWindow";
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        RegisterBuiltinClasses(core.GetClassDirectory());
        core.GetClassDirectory().AddClass(&twoPanelsDesc);
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = std::filesystem::temp_directory_path() / ("control_actions_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        // The record is global and would otherwise still hold the messages of the test before.
        seen.clear();
    }
    void TearDown() override
    {
        // Stays null in a test that never calls MakePad. The control is a child of pad and is
        // destroyed with it.
        if (pad)
            DestroyWindow(pad);
        core.ResetScene();
        std::filesystem::remove_all(folder);
    }
    // A window "Pad" the main window owns, with a 40 x 30 control 7 at (5, 6).
    HWND MakePad()
    {
        pad = Child(core.GetMAXHWnd(), L"Pad", 0, 100, 100, 60, 50);
        // In Pad's own pixels the control covers x from 5 to 44 and y from 6 to 35, which is the
        // rectangle the picture test looks for.
        control = Child(pad, L"", kPad, 5, 6, 40, 30);
        return control;
    }
    // The action file lies in the folder; the error names it without it.
    bool Run(const std::string& text)
    {
        // Each call makes a new runner over the same core, so what one text creates stays in the
        // scene for the next until ResetScene.
        ActionRunner runner(core, out);
        const bool ran = runner.Run(text, (folder / "hand.act").string(), error);
        const std::string prefix = folder.string() + "/";
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix. A folder name further on in the message is left alone, which the
        // unwritable picture's error relies on.
        if (error.rfind(prefix, 0) == 0)
            error.erase(0, prefix.size());
        return ran;
    }
    // The messages the control saw, without the rest.
    std::vector<Seen> SeenBy(HWND window) const
    {
        std::vector<Seen> mine;
        for (const Seen& s : seen)
            if (s.window == window)
                mine.push_back(s);
        return mine;
    }

    Interface core;
    std::ostringstream out;
    std::string error;
    std::filesystem::path folder;
    HWND pad = nullptr, control = nullptr;
};

TEST_F(ControlActionsTest, ACommandGoesToTheNamedRolloutAndAnAmbiguousIdIsRefused)
{
    // Global like seen, so it is emptied first; the index 1 used below then surely means this
    // run's Grid.
    rolloutsMade.clear();
    ASSERT_TRUE(Run("create TwoPanels t\nedit t\ncommand t Grid 1035\n")) << error;
    ASSERT_EQ(rolloutsMade.size(), 2u);
    HWND grid = rolloutsMade[1].second;
    ASSERT_EQ(rolloutsMade[1].first, L"Grid");
    // The record takes messages of all windows of the class, so a count of one also shows that
    // neither Simulation nor the control itself got the command.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].window, grid);
    EXPECT_EQ(seen[0].message, UINT(WM_COMMAND));
    EXPECT_EQ(LOWORD(seen[0].wParam), kShared);
    // The cases below create a node t again, so this one is cleared away first.
    core.ResetScene();

    struct Case {
        const char* line;
        const char* error;
    };
    for (Case c : {
             Case{"command t 1035",
                  "hand.act:3: the control 1035 is in several open rollouts (\"Simulation\", "
                  "\"Grid\"): name one, as in command NODE ROLLOUT CONTROL"},
             Case{"command t Fuel 1035", "hand.act:3: no open rollout is titled Fuel in t"},
             Case{"command t Grid 999", "hand.act:3: the rollout Grid of t has no control 999"},
             Case{"command t Grid 0", "hand.act:3: not a control id: 0"},
             Case{"command t a b c", "hand.act:3: usage: command NODE [ROLLOUT] CONTROL"},
         }) {
        seen.clear();
        EXPECT_FALSE(Run(std::string("create TwoPanels t\nedit t\n") + c.line + "\n")) << c.line;
        EXPECT_EQ(error, c.error);
        // Checks the whole record and not one window's, as a refused command must not reach the
        // other rollout either.
        EXPECT_TRUE(seen.empty()) << c.line;
        core.ResetScene();
    }
}

LPARAM At(int x, int y)
{
    // MAKELPARAM keeps the low 16 bits of each number, x in the low word and y in the high one. An
    // x of -60 is stored as 0xFFC4, which reads as -60 again when taken as a signed 16-bit value.
    return MAKELPARAM(x, y);
}
WPARAM Wheel(int delta, WPARAM keys)
{
    // The turn goes into the high word and the keys into the low one. Narrowing to uint16_t first
    // stops a negative turn from filling the bits above: -120 becomes 0xFF88 and then 0xFF880000,
    // not a value with its upper half set.
    return keys | (WPARAM(uint16_t(int16_t(delta))) << 16);
}

// Each line's messages, in order, with the keys held.
TEST_F(ControlActionsTest, MouseAndKeyboardReachTheControlAsInputDoes)
{
    HWND c = MakePad();
    POINT screen{0, 0};
    ClientToScreen(c, &screen);
    // WM_MOUSEWHEEL carries screen coordinates, unlike the button and move messages, which use the
    // client area. The expected point is thus the control's origin on the screen plus (3, 4).
    const LPARAM wheelAt = MAKELPARAM(screen.x + 3, screen.y + 4);
    struct Case {
        const char* line;
        std::vector<Seen> expected;
    };
    // The drag in 2 moves goes from y 4 to 24 in steps of 10, so it passes 14; without a count
    // there is a single move to the end. An end outside the control, such as x -60, still goes to
    // the control. Two notches of the wheel are two messages of 120, not one of 240. On release
    // MK_LBUTTON is gone, while the held modifier stays.
    const std::vector<Case> cases = {
        {"press Pad 7 3 4", {{c, WM_LBUTTONDOWN, MK_LBUTTON, At(3, 4), false}, {c, WM_LBUTTONUP, 0, At(3, 4), false}}},
        {"press Pad 7 3 4 double ctrl",
         {{c, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, At(3, 4), true},
          {c, WM_LBUTTONUP, MK_CONTROL, At(3, 4), true},
          {c, WM_LBUTTONDBLCLK, MK_LBUTTON | MK_CONTROL, At(3, 4), true},
          {c, WM_LBUTTONUP, MK_CONTROL, At(3, 4), true}}},
        {"drag Pad 7 3 4 3 24 2",
         {{c, WM_LBUTTONDOWN, MK_LBUTTON, At(3, 4), false},
          {c, WM_MOUSEMOVE, MK_LBUTTON, At(3, 14), false},
          {c, WM_MOUSEMOVE, MK_LBUTTON, At(3, 24), false},
          {c, WM_LBUTTONUP, 0, At(3, 24), false}}},
        {"drag Pad 7 3 4 -60 4 shift",
         {{c, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, At(3, 4), false},
          {c, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, At(-60, 4), false},
          {c, WM_LBUTTONUP, MK_SHIFT, At(-60, 4), false}}},
        {"wheel Pad 7 3 4 -2 ctrl",
         {{c, WM_MOUSEWHEEL, Wheel(-120, MK_CONTROL), wheelAt, true},
          {c, WM_MOUSEWHEEL, Wheel(-120, MK_CONTROL), wheelAt, true}}},
        {"type Pad 7 \"x=1\"", {{c, WM_CHAR, 'x', 1, false}, {c, WM_CHAR, '=', 1, false}, {c, WM_CHAR, '1', 1, false}}},
        {"key Pad 7 enter",
         {{c, WM_KEYDOWN, VK_RETURN, 1, false}, {c, WM_CHAR, VK_RETURN, 1, false}, {c, WM_KEYUP, VK_RETURN, 0, false}}},
    };
    for (const Case& k : cases) {
        seen.clear();
        ASSERT_TRUE(Run(std::string(k.line) + "\n")) << error;
        // Only the control's messages are compared, because DefWindowProcW may hand a wheel
        // message on to the parent, which records it too.
        EXPECT_EQ(SeenBy(c), k.expected) << k.line;
        EXPECT_EQ(GetFocus(), c) << k.line;
        // A Ctrl key left down would show up as control = true in the lines that follow.
        EXPECT_GE(GetKeyState(VK_CONTROL), 0) << "let go after " << k.line;
    }
}

TEST_F(ControlActionsTest, BadInputIsRefusedWithItsReason)
{
    MakePad();
    struct Case {
        const char* line;
        const char* error;
    };
    // Pixels count from 0, so in a control 40 wide x 39 is the last one inside and 40 is already
    // refused. The modifier double is known to press but not to drag.
    for (Case c : {
             Case{"press Pad 7 40 4", "hand.act:1: the pixel 40 4 is outside the control's 40 x 30"},
             Case{"press Pad 7 -1 4", "hand.act:1: the pixel -1 4 is outside the control's 40 x 30"},
             Case{"press Nowhere 7 1 1", "hand.act:1: no open rollout or window is titled Nowhere"},
             Case{"press Pad 8 1 1", "hand.act:1: Pad has no control 8"},
             Case{"press Pad 7 1 1 triple", "hand.act:1: not a modifier here: triple"},
             Case{"drag Pad 7 1 1 2 2 0", "hand.act:1: not a count of moves: 0"},
             Case{"drag Pad 7 1 1 2 2 double", "hand.act:1: not a modifier here: double"},
             Case{"wheel Pad 7 1 1 x", "hand.act:1: not a count of notches: x"},
             Case{"key Pad 7 f1", "hand.act:1: not a key: f1"},
             Case{"type Pad 7", "hand.act:1: usage: type WINDOW CONTROL TEXT"},
             Case{"picture Pad", "hand.act:1: usage: picture WINDOW FILE.png"},
         }) {
        seen.clear();
        EXPECT_FALSE(Run(std::string(c.line) + "\n")) << c.line;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(SeenBy(control).empty()) << c.line;
    }
    // A second window with the same title. It has no control 7, yet the error is about the title,
    // so the search does not settle on the window that has the control.
    HWND twin = Child(core.GetMAXHWnd(), L"Pad", 0, 0, 0, 10, 10);
    EXPECT_FALSE(Run("press Pad 7 1 1\n"));
    EXPECT_EQ(error, "hand.act:1: several open rollouts or windows are titled Pad");
    // TearDown destroys only pad, so the twin is removed here.
    DestroyWindow(twin);
}

// Writes straight into the window's pixels, which the view offers as const words, and takes the
// rows to follow each other without a gap.
void Fill(HWND hwnd, COLORREF colour)
{
    HDC dc = GetDC(hwnd);
    const GdiPixels::View v = GdiPixels::OfWindow(hwnd);
    std::fill_n(const_cast<uint32_t*>(v.words), size_t(v.width) * size_t(v.height), colour);
    ReleaseDC(hwnd, dc);
}

// The picture is the window with its visible children over it, read back
// by libpng.
TEST_F(ControlActionsTest, APictureShowsTheWindowWithItsVisibleChildren)
{
    HWND c = MakePad();
    // As large as Pad itself and filled white below, so if the picture drew it, the blue channel
    // would no longer be 0.
    HWND hidden = Child(pad, L"", 9, 0, 0, 60, 50);
    ShowWindow(hidden, SW_HIDE);
    // A COLORREF has red in its lowest byte: 0x0000FF is red and 0x00FF00 is green.
    Fill(pad, 0x0000FF);
    Fill(c, 0x00FF00);
    Fill(hidden, 0xFFFFFF);
    // The name is relative, and the file is looked for in the action file's folder below, so this
    // also checks where such a name leads.
    ASSERT_TRUE(Run("picture Pad pad.png\n")) << error;
    png_image image{};
    // libpng's simplified reader wants the version set before the first call. The format is chosen
    // after the header is read, since that call fills it in, and PNG_IMAGE_SIZE needs both the
    // size and the format.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder / "pad.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ(image.width, 60u);
    ASSERT_EQ(image.height, 50u);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * 60 + size_t(x)) * 3];
            // The control's rectangle in Pad: 5 + 40 = 45 and 6 + 30 = 36 are the first column and
            // row beyond it.
            const bool inside = x >= 5 && x < 45 && y >= 6 && y < 36;
            ASSERT_EQ(p[0], inside ? 0 : 255) << x << ", " << y;
            ASSERT_EQ(p[1], inside ? 255 : 0) << x << ", " << y;
            ASSERT_EQ(p[2], 0) << x << ", " << y;
        }
    // The folders no/such are never made, so the file can't be opened for writing and the line has
    // to fail.
    EXPECT_FALSE(Run("picture Pad " + (folder / "no" / "such" / "pad.png").string() + "\n"));
    EXPECT_EQ(error, "hand.act:1: cannot write " + (folder / "no" / "such" / "pad.png").string());
}

}  // namespace
