/*
 * Checks how the host's quiet mode routes a message: it reaches the log in both modes, but a box
 * only outside quiet mode. The log file, the quiet word and the queue of box answers are shared by
 * the whole process, so the fixture sets up the log and the boxes before each test and resets the
 * log and the quiet word after it.
 */
#include "max/framework/Messages.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/Log.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at once out of each other's log.
        path = std::filesystem::temp_directory_path() / ("messages_test_" + std::to_string(getpid()) + ".log");
        SetLogFilePath(path.string());
        MessageBoxes::Clear();
    }
    void TearDown() override
    {
        // Logging is turned away from the file before the file is removed.
        SetLogFilePath("");
        GetCOREInterface()->SetQuietMode(0);
        std::filesystem::remove(path);
    }
    std::string Log() const
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path path;
};

TEST_F(MessagesTest, QuietModeLogsShowsNothingAndCancels)
{
    GetCOREInterface()->SetQuietMode(1);
    EXPECT_TRUE(IsQuietMode());
    EXPECT_EQ(ShowMessage(nullptr, "No grid to simulate", MB_YESNO), IDCANCEL);
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
    EXPECT_EQ(Log(), "Message: No grid to simulate\n");
}

TEST_F(MessagesTest, OutsideQuietModeTheBoxIsOwnedByTheMainWindowWhenNoParentIsGiven)
{
    // Only the low byte of the host's quiet word counts.
    GetCOREInterface()->SetQuietMode(0x100);
    EXPECT_FALSE(IsQuietMode());
    // The answer has to be queued before the call, which takes it as the user's click.
    MessageBoxes::QueueAnswer(IDNO);
    EXPECT_EQ(ShowMessage(nullptr, "Overwrite the cache?", MB_YESNO), IDNO);
    std::vector<MessageBoxes::Shown> shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, GetCOREInterface()->GetMAXHWnd());
    EXPECT_EQ(shown[0].caption, "Kindralis");
    EXPECT_EQ(shown[0].type, MB_YESNO);
    EXPECT_EQ(Log(), "Message: Overwrite the cache?\n");
}

}  // namespace
