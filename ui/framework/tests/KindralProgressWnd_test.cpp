/*
 * Checks the progress window against a virtual clock, so that elapsed and estimated times come out
 * exact. A run is SetTotal, Begin, then SetProgress and Update as the work goes on, and End; Begin
 * shows the window and disables the host, and End or a cancel reverses both. Update refreshes the
 * texts and also handles waiting messages, which is why tests post a message and then call it. The
 * last test covers the panel colours.
 */
#include "ui/framework/KindralProgressWnd.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Gdi.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/VirtualClock.h"
#include "platform/win/gui/Window.h"
#include "ui/framework/WindowFramework.h"

namespace {

std::wstring TextOf(HWND h)
{
    // Stays empty if the window has no text; longer text is cut at 255 characters.
    wchar_t text[256] = L"";
    GetWindowTextW(h, text, 256);
    return text;
}

class ProgressTest : public testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc{};
        wc.lpszClassName = L"HostMainWindow";
        RegisterClassW(&wc);
        host = CreateWindowExW(0, L"HostMainWindow", L"", WS_VISIBLE, 0, 0, 1000, 800, nullptr, nullptr, nullptr,
                               nullptr);
        VirtualClock::Reset();
        // Runs start at 5000 ms rather than 0, so elapsed time must be counted from Begin.
        VirtualClock::Advance(5000);
        progress = new KindralProgressWnd(host);
        ASSERT_NE(progress->Handle(), nullptr);
    }
    void TearDown() override
    {
        // Deleted while the host still exists; the count then shows that no window stayed bound.
        delete progress;
        DestroyWindow(host);
        EXPECT_EQ(WindowFramework::LiveCount(), 0);
    }

    HWND host = nullptr;
    KindralProgressWnd* progress = nullptr;
};

TEST_F(ProgressTest, TimesAreHoursMinutesAndTenthsOfSeconds)
{
    EXPECT_EQ(KindralProgressWnd::FormatTime(3725.5), "01:02:05.5");
    EXPECT_EQ(KindralProgressWnd::FormatTime(0.0), "00:00:00.0");
    EXPECT_EQ(KindralProgressWnd::FormatTime(59.94), "00:00:59.9");
}

TEST_F(ProgressTest, ALongRunShowsElapsedAndEstimateAndMovesTheBar)
{
    progress->SetAbort(0);
    progress->SetText("Exporting particles");
    progress->SetTotal(4);
    progress->Begin();
    EXPECT_TRUE(IsWindowVisible(progress->Handle()));
    EXPECT_FALSE(IsWindowEnabled(host));
    EXPECT_EQ(TextOf(progress->TextLine()), L"Exporting particles");
    VirtualClock::Advance(3725500);
    progress->SetProgress(2);
    progress->Update();
    // The estimate is for the whole run, not the rest: 3725.5 s * 4 / 2 = 7451 s, which is
    // 02:04:11.0.
    EXPECT_EQ(TextOf(progress->TimeLine()), L"[01:02:05.5] [02:04:11.0 est]");
    // Half of 65535, rounded down.
    EXPECT_EQ(SendMessageW(progress->Bar(), PBM_GETPOS, 0, 0), 32767);
    progress->End();
    EXPECT_TRUE(IsWindowEnabled(host));
    EXPECT_FALSE(IsWindowVisible(progress->Handle()));
}

TEST_F(ProgressTest, ProgressZeroEstimatesNothingAndTextsChangeAtMostEveryTenthOfASecond)
{
    progress->SetTotal(10);
    progress->Begin();
    VirtualClock::Advance(500);
    progress->Update();
    EXPECT_EQ(TextOf(progress->TimeLine()), L"[00:00:00.5] [00:00:00.0 est]");
    progress->SetProgress(5);
    VirtualClock::Advance(100);  // not more than 100 ms since the last refresh
    progress->Update();
    EXPECT_EQ(TextOf(progress->TimeLine()), L"[00:00:00.5] [00:00:00.0 est]");
    // Now 101 ms have passed since the last refresh. Elapsed is 0.601 s and the estimate 0.601 *
    // 10 / 5 = 1.202 s, both shown to the tenth.
    VirtualClock::Advance(1);
    progress->Update();
    EXPECT_EQ(TextOf(progress->TimeLine()), L"[00:00:00.6] [00:00:01.2 est]");
}

TEST_F(ProgressTest, TotalZeroChangesNoTextButStillPumps)
{
    progress->SetTotal(0);
    progress->Begin();
    PostMessageW(host, WM_USER + 7, 0, 0);
    // Well past the 100 ms refresh limit, so it is the total of 0 that keeps the text empty.
    VirtualClock::Advance(1000);
    progress->Update();
    EXPECT_EQ(TextOf(progress->TimeLine()), L"");
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER + 7, WM_USER + 7, PM_NOREMOVE));
}

TEST_F(ProgressTest, CloseAndAltF4AreDroppedAndCancelStopsTheRun)
{
    progress->SetTotal(100);
    progress->Begin();
    // Both messages are posted, not sent, so that they pass through the message loop in Update;
    // 0x73 is the key code of F4.
    PostMessageW(progress->Handle(), WM_CLOSE, 0, 0);
    PostMessageW(progress->Handle(), WM_SYSKEYDOWN, 0x73, 0);
    progress->Update();
    ASSERT_TRUE(IsWindow(progress->Handle()));
    EXPECT_EQ(progress->GetAbort(), 0);

    PostMessageW(progress->CancelButton(), WM_LBUTTONUP, 0, 0);
    progress->Update();
    EXPECT_NE(progress->GetAbort(), 0);
    EXPECT_FALSE(IsWindowVisible(progress->Handle()));
    EXPECT_TRUE(IsWindowEnabled(host));

    // Cancelled: Update does nothing, not even pump, until the next Begin.
    std::wstring before = TextOf(progress->TimeLine());
    // A new value and a full second would change the text if Update still worked; the message left
    // in the queue shows that it did not pump.
    progress->SetProgress(50);
    VirtualClock::Advance(1000);
    PostMessageW(host, WM_USER + 8, 0, 0);
    progress->Update();
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 8, WM_USER + 8, PM_REMOVE));
    EXPECT_EQ(TextOf(progress->TimeLine()), before);
    progress->Begin();
    EXPECT_EQ(progress->GetAbort(), 0);
    EXPECT_TRUE(IsWindowVisible(progress->Handle()));
    progress->End();
}

TEST_F(ProgressTest, ItIsAProgressCallback)
{
    GlimraUtils::ProgressCallback& cb = *progress;
    cb.SetTotal(3);
    cb.SetProgress(1);
    EXPECT_EQ(progress->GetTotal(), 3);
    EXPECT_EQ(progress->GetProgress(), 1);
    // A null text is allowed and empties the line.
    cb.SetText(nullptr);
    EXPECT_EQ(TextOf(progress->TextLine()), L"");
    cb.Info("ignored %d", 1);
}

}  // namespace

namespace {

// The headless host has a colour manager: the window takes its panel
// colours, and static lines asking for theirs get the host's text and
// background colours and the window's brush.
TEST_F(ProgressTest, StaticLinesTakeTheHostsPanelColours)
{
    // Hides the fixture's window member of the same name.
    IColorManager* host = GetColorManager();
    ASSERT_NE(host, nullptr);
    HBRUSH brush = progress->Background();
    LOGBRUSH logical{};
    ASSERT_EQ(GetObjectW(static_cast<HGDIOBJ>(brush), sizeof logical, &logical), int(sizeof logical));
    EXPECT_EQ(logical.lbColor, host->GetColor(0));

    // A device context of the test's own, so the colours the handler sets can be read back from
    // it.
    HDC dc = CreateCompatibleDC(nullptr);
    LRESULT answer = SendMessageW(progress->Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                  reinterpret_cast<LPARAM>(progress->TimeLine()));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(answer), brush);
    EXPECT_EQ(GetTextColor(dc), host->GetColor(1));
    EXPECT_EQ(GetBkColor(dc), host->GetColor(0));
    DeleteDC(dc);
}

}  // namespace
