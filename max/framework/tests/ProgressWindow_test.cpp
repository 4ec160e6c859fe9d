/*
 * Checks the single progress window shared through GetProgressWnd: where it sits, how a run shows
 * it and locks the main window, and how quiet mode removes it. The fixture's TearDown deletes the
 * window and switches quiet mode off, because both are process-wide and would carry into the next
 * test. The live window count then shows that nothing leaked.
 */
#include "max/framework/ProgressWindow.h"

#include <gtest/gtest.h>

#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/VirtualClock.h"
#include "platform/win/gui/Window.h"
#include "ui/framework/WindowFramework.h"

namespace {

class ProgressWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        DeleteProgressWnd();
        GetCOREInterface()->SetQuietMode(0);
        EXPECT_EQ(WindowFramework::LiveCount(), 0);
    }
};

TEST_F(ProgressWindowTest, OneHiddenWindowOwnedByTheHostsMainWindow)
{
    HWND main = GetCOREInterface()->GetMAXHWnd();
    ASSERT_TRUE(IsWindow(main));
    KindralProgressWnd* progress = GetProgressWnd();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(GetProgressWnd(), progress);
    HWND self = progress->Handle();
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(GetParent(self), main);
    EXPECT_FALSE(IsWindowVisible(self));

    // Centred on the main window's client area.
    RECT area, box;
    GetClientRect(main, &area);
    GetWindowRect(self, &box);
    EXPECT_EQ((box.left + box.right) / 2, (area.left + area.right) / 2);
    EXPECT_EQ((box.top + box.bottom) / 2, (area.top + area.bottom) / 2);

    // A run disables the main window until it ends.
    progress->SetAbort(0);
    progress->SetText("Exporting Particles");
    progress->SetTotal(10);
    progress->Begin();
    EXPECT_TRUE(IsWindowVisible(self));
    EXPECT_FALSE(IsWindowEnabled(main));
    progress->End();
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_FALSE(IsWindowVisible(self));
}

TEST_F(ProgressWindowTest, QuietModeOpensNoWindowAndTheNextOneIsNew)
{
    ASSERT_NE(GetProgressWnd(), nullptr);
    GetCOREInterface()->SetQuietMode(1);
    // Asking in quiet mode also destroys the window opened before; the count drops to 0 without a
    // DeleteProgressWnd call.
    EXPECT_EQ(GetProgressWnd(), nullptr);
    EXPECT_EQ(WindowFramework::LiveCount(), 0);
    GetCOREInterface()->SetQuietMode(0);
    KindralProgressWnd* again = GetProgressWnd();
    ASSERT_NE(again, nullptr);
    // A new object may reuse the deleted one's address, so comparing pointers would prove nothing;
    // a working handle does.
    EXPECT_NE(again->Handle(), nullptr);
    DeleteProgressWnd();
    EXPECT_EQ(WindowFramework::LiveCount(), 0);
    DeleteProgressWnd();  // none left: nothing happens
}

}  // namespace
