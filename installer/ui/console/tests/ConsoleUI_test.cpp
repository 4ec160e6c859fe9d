/*
 * Shows small pages on the console front end and compares what it prints and asks with the exact
 * expected text. A test loads a payload and a dialog description into the fixture's engine, hands
 * a provider to a console and shows a page while standard output is captured. The scripted
 * provider gives preset answers and records each call as one string, so order and arguments are
 * checked together. Field values travel through engine variables, set before a page is shown and
 * read back after it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "installer/engine/Installer.h"
#include "installer/engine/util/tests/TempFolder.h"
#include "installer/ui/console/Automated.h"
#include "installer/ui/console/ConsoleUI.h"
#include "tools/installer_pack/PayloadWriter.h"

namespace {

// Writes down the questions and pauses; prints "<PAUSE>" where it would wait.
class ScriptedProvider : public InputProvider {
public:
    std::vector<std::string> calls;
    int twoWayAnswer = 0;
    int numberedAnswer = 0;

    bool LoadAnswers() override { return true; }
    bool AskText(const char* prompt, char* buffer, int size, const char* current, const char* fallback) override
    {
        calls.push_back(std::string("AskText(") + prompt + "," + current + "," + fallback + ")");
        // The current value is the answer, so a field keeps what it had apart from the front end's
        // own changes; snprintf cuts it to size - 1 bytes.
        std::snprintf(buffer, static_cast<size_t>(size), "%s", current);
        return true;
    }
    int AskTwoWay(const char* prompt, int d, const char* first, const char* second, int cs, int prefix) override
    {
        calls.push_back(std::string("AskTwoWay(") + prompt + "," + std::to_string(d) + "," + first + "," + second +
                        "," + std::to_string(cs) + "," + std::to_string(prefix) + ")");
        return twoWayAnswer;
    }
    int AskNumbered(const char* label, int d, const InstallerUtils::Table<InstallerUtils::CharString>& options,
                    const unsigned char* enabled) override
    {
        std::string call = std::string("AskNumbered(") + label + "," + std::to_string(d);
        for (int i = 0; i < options.Count(); ++i)
            call += std::string(",") + options.At(i)->CStr() + (enabled[i] ? "" : "(off)");
        calls.push_back(call + ")");
        return numberedAnswer;
    }
    void ShowText(const char* text) override { calls.push_back(std::string("ShowText(") + text + ")"); }
    void Prompt(const char*) override
    {
        // The mark lands in the captured output between the page's own lines, which lets a test
        // measure how much was printed before each wait.
        std::printf("<PAUSE>");
        calls.push_back("Prompt");
    }
    void ReportResult(bool failed) override { calls.push_back(failed ? "Report(failed)" : "Report(ok)"); }
};

// A console front end whose provider the test gives.
// The page memory is the process's: showing a page that does not exist
// makes the next page a new one.
class TestConsole : public ConsoleUI {
public:
    TestConsole(int quiet, InputProvider* given) : ConsoleUI(0, 0, quiet)
    {
        provider = given;
        ShowSubDialog(999, 999);
    }
};

std::string Licence(int lines)
{
    std::string rtf = "{\\rtf1 ";
    for (int i = 1; i <= lines; ++i)
        rtf += "Line " + std::to_string(i) + "\\par ";
    return rtf + "}";
}

class ConsolePages : public ::testing::Test {
protected:
    // The steps build on each other: the dialogs are read from the description parsed just before,
    // and dialog 0 becomes current after that. A failed ASSERT leaves only this helper; the test
    // that called it goes on.
    void Load(const std::string& dialogs, int licenceLines = 0)
    {
        const std::string path = folder.File("payload.bin");
        WriteBytes(path, Payload({{"Licence", "licence.rtf", Licence(licenceLines)}}, 0));
        ASSERT_EQ(engine.OpenPayload(path.c_str(), 0, 0), 0);
        ASSERT_EQ(engine.Description().Parse(("<X><ProductDesc/><Dialogs>" + dialogs + "</Dialogs></X>").c_str()), 0);
        ASSERT_EQ(engine.ReadDialogs(0), 0);
        engine.SetCurrentDialog(0);
    }
    // What the front end prints while the call runs.
    template <typename Call>
    std::string Printed(Call call)
    {
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    // Members are destroyed in reverse order, so the engine that opened the payload goes before
    // the folder that holds the file.
    TempFolder folder;
    Installer engine;
    // A test that gives this to no console has to delete it itself, and its calls may be read only
    // while that console lives.
    ScriptedProvider* provider = new ScriptedProvider;  // the console owns it
};

// The check box becomes a two-way question and the radio buttons a numbered one; the install
// parameter is not asked, and the directory only when ASKDIR is 1. Lists are matched by position:
// A gets x, B gets y, C has no description, and the single Enable condition belongs to A.
const char kFields[] =
    "<Page Special='Finish'><Text x='0' y='0'>Hello</Text>"
    "<Field Type='CheckBox' Label='Check'>CB</Field>"
    "<Field Type='RadioButtons' Label='Pick' Content='A;B;C' Description='x;y' Enable='[V]==1'>R</Field>"
    "<Field Type='InstallParameter' Label='Not asked' Content='Directory'>IP</Field>"
    "<Field Type='Directory' Label='Folder' Condition='[ASKDIR]==1'>DIR</Field></Page>";

}  // namespace

TEST_F(ConsolePages, ALicencePausesEveryPageAndAtTheEnd)
{
    // The 50 lines split into 22, 22 and 6: one pause before the text, two between the parts and
    // one at the end make the four expected below.
    Load("<Page><RichEditText x='0' y='0'>Licence</RichEditText></Page>", 50);
    TestConsole console(0, provider);
    console.SetEngine(&engine);
    const std::string out = Printed([&] { console.ShowSubDialog(0, -1); });
    // Standard output is no terminal here: 24 rows, 22 lines a page.
    std::vector<int> linesAtPause;
    int lines = 0;
    for (size_t at = 0; at < out.size(); ++at) {
        if (out[at] == '\n')
            ++lines;
        if (out.compare(at, 7, "<PAUSE>") == 0)
            linesAtPause.push_back(lines);
    }
    // The first pause comes before the document.
    ASSERT_EQ(linesAtPause.size(), 4u) << out;
    EXPECT_EQ(linesAtPause[0], 0);
    EXPECT_EQ(linesAtPause[1], 22);
    EXPECT_EQ(linesAtPause[2], 22 + 3 + 22);  // three line feeds after each pause
    EXPECT_LT(out.find("Line 50\n"), out.rfind("<PAUSE>"));
    EXPECT_GT(out.find("Line 45\n"), out.find("<PAUSE>", out.find("Line 44\n")));
}

// The licence page's two buttons, I Agree and I Disagree, become a question
// without a default; only its first answer agrees, its second cancels.
TEST_F(ConsolePages, ALicenceWithAgreeAndDisagreeIsAQuestion)
{
    Load(
        "<Page><RichEditText x='0' y='0'>Licence</RichEditText>"
        "<Button x='0' y='0' Action='Cancel'>I &amp;Disagree</Button>"
        "<Button x='0' y='0' DialogShift='1'>I &amp;Agree</Button></Page>");
    // Unattended, the option that started the run is the consent.
    {
        // A plain ConsoleUI, because SetInputMode has to choose the provider here. It therefore
        // needs the same ShowSubDialog(999, 999) that TestConsole makes in its constructor, so
        // that the page counts as a new one.
        ConsoleUI unattended(0, 0, 0);
        unsigned char automatic = 0;
        ASSERT_EQ(unattended.SetInputMode("autoInstall", &automatic), 0);
        unattended.SetEngine(&engine);
        Printed([&] {
            unattended.ShowSubDialog(999, 999);
            unattended.ShowSubDialog(0, -1);
        });
        EXPECT_EQ(engine.IsCancelled(), 0);
    }
    // Both rounds share one engine, so the agreeing answer goes first, while nothing has been
    // cancelled. The first console deletes the fixture's provider at the end of its round, hence a
    // new one for the second.
    for (int answer : {0, 1}) {
        ScriptedProvider* asked = answer == 0 ? provider : new ScriptedProvider;
        asked->twoWayAnswer = answer;
        TestConsole console(0, asked);
        console.SetEngine(&engine);
        const std::string out = Printed([&] { console.ShowSubDialog(0, -1); });
        EXPECT_EQ(asked->calls.back(), "AskTwoWay(Do you accept the licence terms above?,-1,yes,no,0,0)");
        EXPECT_EQ(engine.IsCancelled(), answer);
        EXPECT_EQ(out.find("The licence was not accepted") != std::string::npos, answer == 1) << out;
        // Shown again, the page does not ask again.
        const size_t calls = asked->calls.size();
        Printed([&] { console.ShowSubDialog(0, -1); });
        EXPECT_EQ(asked->calls.size(), calls);
    }
}

TEST_F(ConsolePages, AnEmptyDocumentStillEndsWithAPause)
{
    Load(
        "<Page><RichEditText x='0' y='0'>Licence</RichEditText><RichEditText x='0' y='0'>Missing</RichEditText></Page>",
        0);
    TestConsole console(0, provider);
    console.SetEngine(&engine);
    Printed([&] { console.ShowSubDialog(0, -1); });
    // Licence: a pause before and the closing one; Missing: only the first.
    EXPECT_EQ(provider->calls, (std::vector<std::string>{"Prompt", "Prompt", "Prompt"}));
}

TEST_F(ConsolePages, FieldsAskTheirQuestions)
{
    Load(kFields);
    // CB is 1, so index 1, "yes", is the default, and the scripted answer 0 is stored as "0". R is
    // 2, so C is the default, and the scripted answer 1 is stored as "1". V is not 1, which
    // switches A off, and ASKDIR 0 removes the directory question.
    engine.SetVariable("CB", "1");
    engine.SetVariable("V", "0");
    engine.SetVariable("R", "2");
    engine.SetVariable("ASKDIR", "0");
    provider->twoWayAnswer = 0;
    provider->numberedAnswer = 1;
    TestConsole console(0, provider);
    console.SetEngine(&engine);
    const std::string out = Printed([&] { console.ShowDialog(0); });
    EXPECT_EQ(out,
              "*******************************\n* Quorvex installer           *\n"
              "*******************************\nHello\n");
    EXPECT_EQ(provider->calls,
              (std::vector<std::string>{"AskTwoWay(Check,1,no,yes,0,1)", "AskNumbered(Pick,2,A x(off),B y,C)"}));
    char value[64];
    engine.GetVariable("CB", value, sizeof value);
    EXPECT_STREQ(value, "0");
    engine.GetVariable("R", value, sizeof value);
    EXPECT_STREQ(value, "1");
    // Shown again, the page prints nothing new but asks again.
    provider->calls.clear();
    engine.SetVariable("CB", "7");  // no default
    EXPECT_EQ(Printed([&] { console.ShowSubDialog(0, -1); }), "");
    EXPECT_EQ(provider->calls.front(), "AskTwoWay(Check,-1,no,yes,0,1)");
}

TEST_F(ConsolePages, ADirectoryKeepsItsValueAndIsNormalised)
{
    Load(kFields);
    engine.SetVariable("ASKDIR", "1");
    // The tidying shows in two steps. The doubled slash is already single when the question is
    // asked; the outer spaces, the space before the slash and the forward slashes are gone only
    // from the value stored after the answer.
    engine.SetVariable("DIR", "  C:/Program Files //X  ");
    TestConsole console(1, provider);
    console.SetEngine(&engine);
    EXPECT_EQ(Printed([&] { console.ShowDialog(0); }), "");  // quiet: no banner, no texts
    EXPECT_EQ(provider->calls.back(), "AskText(Folder,  C:/Program Files /X  ,)");
    char value[64];
    engine.GetVariable("DIR", value, sizeof value);
    EXPECT_STREQ(value, "C:\\Program Files\\X");
    EXPECT_EQ(console.ShowMessage("Sure?", 0), 1);  // quiet: accepted unasked
    EXPECT_EQ(provider->calls.size(), 3u);
}

TEST_F(ConsolePages, APageThatHoldsTheUserPrintsEvenWhenQuiet)
{
    // A condition that answers 0 makes the page hold the user. Its text is then printed in a quiet
    // run, but the banner still is not.
    struct Holding : DlgCondition {
        int Test(Installer*, InstallerUI*) override { return 0; }
    };
    Load(kFields);
    engine.SetVariable("ASKDIR", "0");
    engine.GetDialog(0, -1)->DialogCondition = std::make_shared<Holding>();
    TestConsole console(1, provider);
    console.SetEngine(&engine);
    EXPECT_EQ(Printed([&] { console.ShowDialog(0); }), "Hello\n");
}

TEST_F(ConsolePages, MessagesGoThroughTheProvider)
{
    Load(kFields);
    TestConsole console(0, provider);
    // Answer 1 picks Cancel or no, for which ShowMessage returns 0: its result runs opposite to
    // the provider's index. Kind 1 is only shown and returns 0; kind 5 returns 1 without reaching
    // the provider, so it leaves no entry.
    provider->twoWayAnswer = 1;
    Printed([&] {
        EXPECT_EQ(console.ShowMessage("Go?", 0), 0);
        EXPECT_EQ(console.ShowMessage("Note", 1), 0);
        EXPECT_EQ(console.ShowMessage("Yes?", 2), 0);
        EXPECT_EQ(console.ShowMessage("Odd", 5), 1);
    });
    EXPECT_EQ(provider->calls, (std::vector<std::string>{"AskTwoWay(Go?,0,OK,Cancel,1,1)", "ShowText(Note)",
                                                         "AskTwoWay(Yes?,0,yes,no,0,0)"}));
}

TEST_F(ConsolePages, StatusLinesWaitForTheProgressLine)
{
    Load(kFields);
    TestConsole console(0, provider);
    const std::string out = Printed([&] {
        console.SetStatusText("first\n");
        console.BeginLongWork();
        console.SetStatusText(std::string(400, 'x').c_str());
        console.EndLongWork();
        console.SetStatusText("after");
        console.End();
    });
    const std::string clear = "\r" + std::string(78, ' ') + "\r\n";
    // The first blanked line comes from the finished work, the second from End(), which then
    // prints "after": a status set once work has ended waits until then.
    EXPECT_EQ(out, "first\n" + clear + clear + "after\n");
}

// A work's verdict waits for the questions after it: it is printed when the
// next work begins, before a message, or when the dialogue ends.
TEST_F(ConsolePages, AWorksVerdictFollowsTheQuestionsAfterIt)
{
    Load(kFields);
    engine.SetVariable("ASKDIR", "0");
    TestConsole console(0, provider);
    console.SetEngine(&engine);
    const std::string clear = "\r" + std::string(78, ' ') + "\r\n";
    const std::string out = Printed([&] {
        console.BeginLongWork();
        console.EndLongWork();
        console.SetStatusText("The work was done.");
        console.ShowSubDialog(0, -1);
        std::printf("<ASKED>");
        console.BeginLongWork();
        console.EndLongWork();
        console.SetStatusText("The second work was done.");
        console.ShowMessage("Note", 1);
        // The message has already released the second verdict and no work has ended since, so this
        // status is printed at once.
        console.SetStatusText("A status of no work.");
        console.BeginLongWork();
        console.EndLongWork();
        console.SetStatusText("The last work was done.");
        console.End();
    });
    EXPECT_EQ(out, clear + "Hello\n<ASKED>The work was done.\n" + clear + "The second work was done.\n\n" +
                       "A status of no work.\n" + clear + clear + "The last work was done.\n");
    // A run that failed after the work has its own verdict.
    TestConsole failed(0, new ScriptedProvider);
    const std::string after = Printed([&] {
        failed.BeginLongWork();
        failed.EndLongWork();
        failed.SetStatusText("The work was done.");
        // The failed task makes End() drop the waiting verdict; the blanked lines of the work and
        // of End() remain, with no text.
        failed.UpdateTaskList("Register", "Registration", kTaskFailed);
        failed.End();
    });
    EXPECT_EQ(after, clear + clear);
}

TEST_F(ConsolePages, TheRunReportsFailedWork)
{
    struct Case {
        const char* dialogs;
        bool failed;
    };
    // The page marked Finish ends the first run with 0; without one, Run() goes past B and returns
    // something else.
    for (const Case& c : {Case{"<A/><B Special='Finish'/>", false}, Case{"<A/><B/>", true}}) {
        Installer fresh;
        ASSERT_EQ(fresh.Description().Parse(
                      (std::string("<X><ProductDesc/><Dialogs>") + c.dialogs + "</Dialogs></X>").c_str()),
                  0);
        ASSERT_EQ(fresh.ReadDialogs(0), 0);
        fresh.SetCurrentDialog(0);
        auto* automated = new Automated(nullptr, false);
        TestConsole console(1, automated);
        console.SetEngine(&fresh);
        const std::string out = Printed([&] {
            EXPECT_EQ(console.Run() != 0, c.failed) << c.dialogs;
            console.End();
        });
        // Walking past the last page is a failure, and said so.
        EXPECT_EQ(out, c.failed ? "The automatic installer has encountered an ERROR!\n"
                                : "Automatic installation was successful!\n")
            << c.dialogs;
    }
    // No console took over the fixture's provider in this test.
    delete provider;
}
