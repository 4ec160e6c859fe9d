// The host's main thread as a command panel's: edit, command and wait over a
// small object whose one rollout is a window with one button.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/maxsdk/sdk/SimulationHook.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

constexpr int kStartButton = 1035;
// Numbers from WM_USER up are free for a window class's own use, so this can't be mistaken for a
// system message.
constexpr UINT kRunEnded = WM_USER + 1;

const ParamBlockDesc2 panelBlock(0, L"Panel PB", nullptr, 0, nullptr, {{0, L"size", TYPE_FLOAT, PB2Value::Float(1)}});

// Atomic because the test shares its state with code that may ask from another thread. The tests
// set it, and PanelProc clears it when kRunEnded is handled.
std::atomic<bool> running{false};
bool Running() { return running.load(); }

struct Seen {
    UINT message;
    int control;
    // The thread that ran the procedure, which shows whether a posted message was handled by the
    // waiting thread or by the one that posted it.
    std::thread::id thread;
};

// What the rollout's procedure saw, and where.
class PanelProc : public ParamMap2UserDlgProc {
public:
    // Returns nonzero for WM_COMMAND alone, which makes RolloutProc stop there. kRunEnded is noted
    // too but still goes on to DefWindowProcW.
    intptr_t DlgProc(TimeValue, IParamMap2*, HWND, UINT message, WPARAM wParam, LPARAM) override
    {
        if (message == WM_COMMAND || message == kRunEnded)
            seen.push_back({message, LOWORD(wParam), std::this_thread::get_id()});
        // This is what lets a wait finish: the flag drops only once the message has been taken
        // from the queue and handled, not when it is posted.
        if (message == kRunEnded)
            running = false;
        return message == WM_COMMAND;
    }
    std::vector<Seen> seen;
};

class Panel;
// The panel whose rollout is open, or null. RolloutProc is a plain function and finds its object
// through this, so one panel at a time can be served.
Panel* shown = nullptr;

class Panel : public SimpleObject2 {
public:
    Panel() { MakeParamBlock(panelBlock); }
    Class_ID ClassID() override { return Class_ID(0x50414E, 1); }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    void BeginEditParams(Interface* ip, ULONG, Animatable*) override
    {
        ++begins;
        map = CreateCPParamMap2(0, pblock2, ip, nullptr, 0, L"Panel", 0, &proc, nullptr, ROLLUP_CAT_STANDARD);
        // The map may come without a window, and then the panel makes one of its own class, whose
        // messages RolloutProc passes to proc.
        if (!map->GetHWnd())
            map->hwnd = CreateWindowExW(0, L"PanelRollout", L"", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        CreateWindowExW(0, L"PanelRollout", L"Start", WS_CHILD, 0, 0, 10, 10, map->GetHWnd(),
                        reinterpret_cast<HMENU>(intptr_t(kStartButton)), nullptr, nullptr);
        // Set last, so the messages sent while the windows are being made go to DefWindowProcW and
        // not to proc.
        shown = this;
    }
    // The window goes first, as its handle comes from the map. Both pointers are then set to null,
    // which RolloutProc checks before it uses them.
    void EndEditParams(Interface*, ULONG, Animatable*) override
    {
        ++ends;
        DestroyWindow(map->GetHWnd());
        DestroyCPParamMap2(map);
        map = nullptr;
        shown = nullptr;
    }
    // The map holds a pointer to this, so it belongs to the panel and outlives the map. What it
    // has seen can still be read after the rollout is closed.
    PanelProc proc;
    IParamMap2* map = nullptr;
    int begins = 0, ends = 0;
};

LRESULT RolloutProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The button has the same window class, so the handle is compared: only the rollout's own
    // messages reach proc.
    if (shown && shown->map && hwnd == shown->map->GetHWnd())
        if (shown->proc.DlgProc(0, shown->map, hwnd, message, wParam, lParam))
            return 1;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class PanelDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(int) override { return static_cast<Animatable*>(new Panel); }
    const wchar_t* ClassName() override { return L"Panel"; }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x50414E, 1); }
    const wchar_t* Category() override { return L"Tests"; }
};
PanelDesc panelDesc;

class UiThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered once for the whole process, as a second registration of the same name would
        // fail.
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = RolloutProc;
            wc.lpszClassName = L"PanelRollout";
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        RegisterBuiltinClasses(core.GetClassDirectory());
        core.GetClassDirectory().AddClass(&panelDesc);
        // The host learns through this function whether a simulation runs. TearDown takes it back,
        // so that later tests in the process don't ask this file's flag.
        SetSimulationRunningQuery(Running);
        running = false;
    }
    void TearDown() override { SetSimulationRunningQuery(nullptr); }
    Panel* PanelOf(const char* name)
    {
        // Widens the name byte by byte, which is right for ASCII only. The node must exist; an
        // object of another class gives null.
        return dynamic_cast<Panel*>(core.GetINodeByName(std::wstring(name, name + strlen(name)))->GetObjectRef());
    }

    Interface core;
    std::ostringstream out;
    std::string error;
};

TEST_F(UiThreadTest, EditShowsOneObjectAtATime)
{
    ActionRunner runner(core, out);
    // The second edit of a changes nothing, so it begins once. Editing b ends a before or as b
    // opens, which leaves a single map open.
    ASSERT_TRUE(runner.Run("create Panel a\ncreate Panel b\nedit a\nedit a\nedit b\n", "panel.act", error)) << error;
    EXPECT_EQ(PanelOf("a")->begins, 1);
    EXPECT_EQ(PanelOf("a")->ends, 1);
    EXPECT_EQ(PanelOf("b")->begins, 1);
    EXPECT_EQ(PanelOf("b")->ends, 0);
    EXPECT_EQ(OpenParamMapCount(), 1);
}

TEST_F(UiThreadTest, CommandReachesTheRolloutThatHoldsTheControl)
{
    ActionRunner runner(core, out);
    ASSERT_TRUE(runner.Run("create Panel a\nedit a\ncommand a 1035\n", "panel.act", error)) << error;
    const std::vector<Seen>& seen = PanelOf("a")->proc.seen;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, UINT(WM_COMMAND));
    EXPECT_EQ(seen[0].control, kStartButton);
}

TEST_F(UiThreadTest, ACommandNoOpenRolloutHoldsIsAnError)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // In the third case a exists but the open rollout is b's, and the id is not looked up there.
    // The button's title is no substitute for its id, and 0 is refused as an id.
    for (Case c : {
             Case{"create Panel a\nedit a\ncommand a 999\n", "panel.act:3: no open rollout of a has the control 999"},
             Case{"create Panel a\ncommand a 1035\n", "panel.act:2: no open rollout of a has the control 1035"},
             Case{"create Panel a\ncreate Panel b\nedit b\ncommand a 1035\n",
                  "panel.act:4: no open rollout of a has the control 1035"},
             Case{"create Panel a\nedit a\ncommand a start\n", "panel.act:3: not a control id: start"},
             Case{"create Panel a\nedit a\ncommand a 0\n", "panel.act:3: not a control id: 0"},
             Case{"wait 1 2\n", "panel.act:1: usage: wait [SECONDS]"},
             Case{"wait -1\n", "panel.act:1: not a time in seconds: -1"},
         }) {
        {
            // The inner block ends the runner's life before ResetScene clears the scene it worked
            // on.
            ActionRunner runner(core, out);
            EXPECT_FALSE(runner.Run(c.text, "panel.act", error)) << c.text;
            EXPECT_EQ(error, c.error);
        }
        core.ResetScene();
    }
}

TEST_F(UiThreadTest, WaitHandlesWhatAnotherThreadPostsUntilTheRunEnds)
{
    ActionRunner runner(core, out);
    ASSERT_TRUE(runner.Run("create Panel a\nedit a\n", "panel.act", error)) << error;
    HWND rollout = PanelOf("a")->map->GetHWnd();
    // Set before the thread starts. Set later, it could overwrite the false that the handled
    // message leaves, and the wait would last to its limit.
    running = true;
    std::thread simulation([rollout] {
        // The pause gives the main thread time to be inside the wait when the message comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostMessageW(rollout, kRunEnded, 0, 0);
    });
    // The result is kept and checked only after the join: a failed ASSERT returns at once, and
    // destroying a thread that was not joined ends the process.
    const bool waited = runner.Run("wait 60\n", "panel.act", error);
    simulation.join();
    ASSERT_TRUE(waited) << error;
    const std::vector<Seen>& seen = PanelOf("a")->proc.seen;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, kRunEnded);
    // The message was posted by the other thread but handled on this one, inside the wait.
    EXPECT_EQ(seen[0].thread, std::this_thread::get_id());
}

TEST_F(UiThreadTest, AWaitThatOutlastsItsLimitIsAnError)
{
    // Nothing posts kRunEnded here, so the flag stays set and the limit of 0.05 s has to end the
    // wait.
    running = true;
    EXPECT_FALSE(ActionRunner(core, out).Run("wait 0.05\n", "panel.act", error));
    EXPECT_EQ(error, "panel.act:1: the simulation still runs after 0.05 s");
    running = false;
    // With no simulation running, a wait without a limit returns successfully.
    EXPECT_TRUE(ActionRunner(core, out).Run("wait\n", "panel.act", error)) << error;
}

}  // namespace
