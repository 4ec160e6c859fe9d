/*
 * Exercises the message queue through one window whose procedure records what reaches it. The
 * fixture points the global seen at its record, creates the window on the test's thread, and the
 * tests then pump messages there while other threads may send. They check order, the thread a
 * message runs on, filtering, timers on the virtual clock, painting and what happens after the
 * window is destroyed. Nothing posted is recorded until the test pumps, so each expectation
 * follows a pump loop.
 */
#include "platform/win/gui/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/gui/VirtualClock.h"
#include "platform/win/gui/Window.h"

namespace {

constexpr UINT kWork = WM_USER + 1;
// The tests post WM_USER + 2 to + 5 as plain messages, so these two must stay clear of that range.
constexpr UINT kStop = WM_USER + 9;

// What the test window saw, kept on the window's own thread.
struct Seen {
    // Indexed by the sender number that kWork carries in wParam.
    std::vector<std::vector<int>> perSender;
    std::vector<UINT> order;
    int timers = 0;
    int paints = 0;
    std::thread::id ranOn;
};
// The window procedure cannot reach the fixture, so it finds the current record here.
Seen* seen = nullptr;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kWork:
        seen->perSender[wParam].push_back(int(lParam));
        seen->ranOn = std::this_thread::get_id();
        // Doubling gives the sender an answer it can tell from its argument: 21 comes back as 42.
        return lParam * 2;
    case WM_TIMER:
        ++seen->timers;
        return 0;
    case WM_PAINT:
        ++seen->paints;
        // Without this the window would stay invalid and be asked to paint again, so a pump loop
        // would not run dry.
        ValidateRect(hwnd, nullptr);
        return 0;
    case kStop:
        PostQuitMessage(0);
        return 0;
    default:
        // Messages of the system, such as those sent on creation, stay out of the order list.
        if (message >= WM_USER)
            seen->order.push_back(message);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

class MessageQueueTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The class outlives the single test, so it is registered once per process and not in
        // every SetUp.
        static bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = RecordingProc;
            wc.lpszClassName = L"QueueTestWindow";
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        record.perSender.assign(8, {});
        // Set before the window is created, because creation already calls RecordingProc.
        seen = &record;
        hwnd = CreateWindowExW(0, L"QueueTestWindow", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(hwnd);
        MSG msg;
        // Removes leftovers without dispatching them; the next test shares this thread and would
        // otherwise find them, a quit message included.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        seen = nullptr;
    }

    Seen record;
    HWND hwnd = nullptr;
};

TEST_F(MessageQueueTest, NotificationsFromEightThreadsArriveOnceAndInOrder)
{
    constexpr int kThreads = 8, kEach = 10000;
    std::atomic<int> finished{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                SendNotifyMessageW(hwnd, kWork, WPARAM(t), i);
            // Only the thread that finishes last posts the stop, so it cannot be posted before all
            // notifications have been sent.
            if (++finished == kThreads)
                PostMessageW(hwnd, kStop, 0, 0);
        });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    for (auto& s : senders)
        s.join();
    // The quit may end the loop above with notifications still waiting, so the rest is dispatched
    // before counting.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(record.perSender[t].size(), size_t(kEach)) << t;
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(record.perSender[t][i], i) << t;
    }
    EXPECT_EQ(record.ranOn, std::this_thread::get_id());
}

TEST_F(MessageQueueTest, SendFromAnotherThreadRunsOnTheWindowsThreadAndAnswers)
{
    LRESULT answer = 0;
    std::thread sender([&] {
        // Waits until the window's thread has handled the message, so the main thread has to be
        // pumping meanwhile.
        answer = SendMessageW(hwnd, kWork, 3, 21);
        PostMessageW(hwnd, kStop, 0, 0);
    });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    // Joining first makes the write to answer visible here.
    sender.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(record.ranOn, std::this_thread::get_id());
    // On the window's own thread it runs at once.
    EXPECT_EQ(SendMessageW(hwnd, kWork, 0, 5), 10);
}

TEST_F(MessageQueueTest, PeekFiltersAndKeepsWhatItDoesNotRemove)
{
    PostMessageW(hwnd, WM_USER + 2, 0, 0);
    PostMessageW(hwnd, WM_USER + 3, 0, 0);
    MSG msg;
    // The filter picks out WM_USER + 3 although WM_USER + 2 was posted earlier. PM_NOREMOVE leaves
    // it queued, so the next call finds it again.
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 3);
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    DispatchMessageW(&msg);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageW(&msg);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(record.order, (std::vector<UINT>{WM_USER + 3, WM_USER + 2}));
}

TEST_F(MessageQueueTest, TimersFireOnTheVirtualClockOnly)
{
    // The clock is shared, so it starts from zero here; 50 steps of 20 then give the tick count of
    // 1000.
    VirtualClock::Reset();
    SetTimer(hwnd, 0xFA34, 20, nullptr);
    MSG msg;
    auto pump = [&] {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    };
    pump();
    EXPECT_EQ(record.timers, 0);
    for (int i = 0; i < 50; ++i) {
        VirtualClock::Advance(20);
        pump();
    }
    EXPECT_EQ(record.timers, 50);
    EXPECT_EQ(GetTickCount(), 1000u);
    // A late pump gets one timer message, not the backlog.
    VirtualClock::Advance(200);
    // Ten periods of 20 have passed since the last pump, yet the count rises by one.
    pump();
    EXPECT_EQ(record.timers, 51);
    KillTimer(hwnd, 0xFA34);
    VirtualClock::Advance(100);
    pump();
    EXPECT_EQ(record.timers, 51);
}

TEST_F(MessageQueueTest, InvalidVisibleWindowGetsOnePaint)
{
    MSG msg;
    InvalidateRect(hwnd, nullptr, 0);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // not visible yet
    ShowWindow(hwnd, SW_SHOW);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    // The invalidation made while hidden is kept until the window shows, then leads to a single
    // paint.
    EXPECT_EQ(record.paints, 1);
}

TEST_F(MessageQueueTest, MessagesToADestroyedWindowAreDropped)
{
    PostMessageW(hwnd, WM_USER + 4, 0, 0);
    // TearDown destroys this handle a second time, which just answers false.
    DestroyWindow(hwnd);
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER + 5, 0, 0));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_TRUE(record.order.empty());
}

}  // namespace
