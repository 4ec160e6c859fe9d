// The text-mode dialogue in a real terminal: tmux runs the setup program in
// an 80 x 24 pane, types with send-keys and reads the pane back.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/tests/Shell.h"
#include "tools/installer_pack/PayloadWriter.h"

namespace {

std::string Licence(int lines)
{
    std::string rtf = "{\\rtf1 ";
    for (int i = 1; i <= lines; ++i)
        rtf += "Line " + std::to_string(i) + "\\par ";
    return rtf + "}";
}

const char kDescription[] =
    "<QuorvexInstallation><ProductDesc><Fullname>T</Fullname></ProductDesc>"
    "<DefValues><Value Name='DIR' DataType='value' UseOld='0'>C:\\Kept</Value>"
    "<Value Name='V' DataType='value' UseOld='0'>0</Value></DefValues>"
    "<Dialogs><A><Text x='0' y='0'>Page one</Text><RichEditText x='0' y='0'>Licence</RichEditText></A>"
    "<B><Field Type='Directory' Label='Folder'>DIR</Field><Field Type='CheckBox' Label='Check'>CB</Field>"
    "<Field Type='RadioButtons' Label='Pick' Content='A;B;C' Enable='[V]==1'>R</Field>"
    "<Field Type='Directory' Label='Empty'>EMPTY</Field></B>"
    "<C Special='Finish'><Text x='0' y='0'>Done</Text></C></Dialogs></QuorvexInstallation>";

size_t Occurrences(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// One tmux server of the test's own, on its own socket.
class Terminal : public EngineMachine {
protected:
    void SetUp() override
    {
        if (Shell("command -v tmux >/dev/null 2>&1 && echo yes").out != "yes\n")
            GTEST_SKIP() << "tmux is not installed";
        EngineMachine::SetUp();
        socket = "kvq_console_" + std::to_string(getpid());
        bin = (root / "test.bin").string();
        WriteFile(bin, Payload({{"install.xml", "install.xml", kDescription},
                                {"Licence", "licence.rtf", Licence(50)}},
                               0));
    }
    void TearDown() override
    {
        if (!socket.empty())
            Tmux("kill-server");
        EngineMachine::TearDown();
    }
    ShellResult Tmux(const std::string& arguments) { return Shell("tmux -L " + socket + " " + arguments + " 2>&1"); }
    // Starts the program; the pane stays, with its exit status, when it ends.
    void Start(const std::string& arguments)
    {
        const std::string command = "env KVQ_SYSTEM_ROOT='" + root.string() + "' '" + SETUP_PROGRAM + "' " +
                                    arguments + "; echo EXIT=\\$?; read x";
        ASSERT_EQ(Tmux("new-session -d -s t -x 80 -y 24 \"" + command + "\"").status, 0);
    }
    void Keys(const std::string& keys) { Tmux("send-keys -t t " + keys); }
    std::string Pane() { return Tmux("capture-pane -p -J -t t -S -").out; }
    std::string Visible() { return Tmux("capture-pane -p -t t").out; }
    // The pane once it shows the text count times; fails after 10 s.
    std::string WaitFor(const std::string& text, size_t count = 1)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string pane;
        while (std::chrono::steady_clock::now() < deadline) {
            pane = Pane();
            if (Occurrences(pane, text) >= count)
                return pane;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "no " << count << " x \"" << text << "\" in:\n" << pane;
        return pane;
    }

    std::string socket;
    std::string bin;
};

const char kNextPage[] = "Press ENTER for the next page...";

}  // namespace

TEST_F(Terminal, TheDialogue)
{
    Start("-gui=0 -bin='" + bin + "'");
    std::string pane = WaitFor("Press Enter to continue...");
    EXPECT_NE(pane.find("*******************************\n* Quorvex installer           *\n"
                        "*******************************\nPage one\n"),
              std::string::npos)
        << pane;
    Keys("Enter");
    // A 50-line licence in a 24-row terminal: pauses after 22 and 44 lines
    // and once at the end.
    pane = WaitFor(kNextPage);
    EXPECT_NE(pane.find("Line 22\n"), std::string::npos);
    EXPECT_EQ(pane.find("Line 23"), std::string::npos);
    Keys("Enter");
    pane = WaitFor(kNextPage, 2);
    EXPECT_NE(pane.find("Line 44\n"), std::string::npos);
    EXPECT_EQ(pane.find("Line 45"), std::string::npos);
    Keys("Enter");
    pane = WaitFor(kNextPage, 3);
    EXPECT_NE(pane.find("Line 50\n"), std::string::npos);
    Keys("Enter");
    // The folder shows its value in brackets as the file system writes
    // paths; a blank answer keeps it.
    WaitFor("Folder [C:/Kept]:");
    Keys("Enter");
    WaitFor("Check (no or yes): ");
    Keys("y Enter");
    WaitFor("Please, answer with no or yes: ");
    Keys("YES Enter");
    WaitFor("Enter your choice [1-3]: ");
    Keys("x Enter");
    WaitFor("Please, answer with a number (1 to 3)");
    Keys("1 Enter");
    WaitFor("Choice 1 is disabled, choose something else!");
    Keys("2 Enter");
    // Nothing to keep: a blank folder is asked again.
    WaitFor("Empty:");
    Keys("Enter");
    WaitFor("Empty:", 2);
    Keys("/tmp/x Enter");
    pane = WaitFor("EXIT=");
    EXPECT_NE(pane.find("Done\n"), std::string::npos);
    EXPECT_NE(pane.find("EXIT=0"), std::string::npos) << pane;
}

TEST_F(Terminal, ClosingTheInputEndsTheRunOnce)
{
    Start("-gui=0 -bin='" + bin + "'");
    WaitFor("Press Enter to continue...");
    Keys("C-d");
    // Every pause and the folder with its value pass; the check box has no
    // default and ends the run.
    const std::string pane = WaitFor("EXIT=");
    EXPECT_EQ(Occurrences(pane, "The input ended before the question was answered."), 1u) << pane;
    EXPECT_NE(pane.find("EXIT=255"), std::string::npos) << pane;
    EXPECT_EQ(pane.find("Pick"), std::string::npos);
}
