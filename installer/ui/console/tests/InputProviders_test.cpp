/*
 * Feeds typed text to the console's input providers and checks the answers, the prompts and the
 * choice of provider. The User tests read from memory and write to memory, so a script that runs
 * out is the end of input and no test waits for a person. Answers and defaults are indexes from 0,
 * while the option numbers shown and typed start at 1; -1 means no default or no answer. The last
 * two tests cover the unattended provider and how an input mode leads to a User or to an automatic
 * run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installer/engine/tests/SilentUI.h"
#include "installer/engine/util/tests/TempFolder.h"
#include "installer/ui/console/Automated.h"
#include "installer/ui/console/GenericUI.h"
#include "installer/ui/console/User.h"

namespace {

// A User reading the given input and writing into a string.
class TypedUser {
public:
    explicit TypedUser(const std::string& typed) : input(typed)
    {
        in = fmemopen(input.data(), input.size() + 1, "r");
        // fmemopen of the whole buffer would read the terminator: stop before.
        std::fclose(in);
        in = fmemopen(input.data(), input.size(), "r");
        out = open_memstream(&outBuffer, &outSize);
        user = std::make_unique<User>(false, in, out);
    }
    ~TypedUser()
    {
        // The User holds both streams, so it goes first. The output buffer may be freed only after
        // its stream is closed, because closing still writes to it.
        user.reset();
        std::fclose(in);
        std::fclose(out);
        std::free(outBuffer);
    }
    std::string Output()
    {
        // open_memstream brings outBuffer and outSize up to date only on a flush or close.
        std::fflush(out);
        return std::string(outBuffer, outSize);
    }
    User& operator*() { return *user; }
    User* operator->() { return user.get(); }

private:
    std::string input;
    FILE* in;
    FILE* out;
    // The output stream keeps the addresses of these two members, so a TypedUser must stay where
    // it was built.
    char* outBuffer = nullptr;
    size_t outSize = 0;
    std::unique_ptr<User> user;
};

// A table of option texts.
struct Options {
    Options(std::vector<const char*> texts)
    {
        for (const char* text : texts)
            table.Append(InstallerUtils::CharString(text));
    }
    operator const InstallerUtils::Table<InstallerUtils::CharString>&() const { return table; }
    InstallerUtils::Table<InstallerUtils::CharString> table{16};
};

size_t Occurrences(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    // Steps one character past each hit, so overlapping hits count too: "aa" occurs twice in
    // "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(User, TwoWayAnswers)
{
    struct Case {
        const char* typed;
        const char* first;
        const char* second;
        int caseSensitive, prefix, defaultAnswer;
        int answer;
        size_t requests;  // "Please, answer with ..." lines
    };
    // Each word that matches nothing costs one request; a blank line costs none, whether it takes
    // the default or is asked again. In these cases a prefix counts only together with case
    // sensitivity: "O" is taken for OK, while "y" is refused for yes even where prefix is 1 and
    // case is ignored. "ok" fails against OK because of its case, and the O after it gives 0.
    const std::vector<Case> cases = {
        {"O\n", "OK", "Cancel", 1, 1, 0, 0, 0},       {"C\n", "OK", "Cancel", 1, 1, 0, 1, 0},
        {"ok\nO\n", "OK", "Cancel", 1, 1, 0, 0, 1},   {"YES\n", "yes", "no", 0, 0, 0, 0, 0},
        {"y\nno\n", "yes", "no", 0, 0, 0, 1, 1},      {"y\nYes\n", "no", "yes", 0, 1, -1, 1, 1},
        {"\n\nno\n", "yes", "no", 0, 0, -1, 1, 0},    {"\n", "no", "yes", 0, 1, 1, 1, 0},
        {"yes\n", "yes", "no", 2, 0, -1, -1, 1},  // no answer matches an unknown flag; then the input ends
    };
    for (const Case& c : cases) {
        TypedUser user(c.typed);
        EXPECT_EQ(user->AskTwoWay("Q", c.defaultAnswer, c.first, c.second, c.caseSensitive, c.prefix), c.answer)
            << c.typed;
        EXPECT_EQ(Occurrences(user.Output(), std::string("Please, answer with ") + c.first + " or " + c.second + ": "),
                  c.requests)
            << c.typed;
    }
    TypedUser user("\n");
    user->AskTwoWay("Uninstall?", 1, "no", "yes", 0, 1);
    EXPECT_EQ(user.Output(), "Uninstall? (no or [yes]): ");
}

TEST(User, NumberedAnswers)
{
    const Options options({"A", "B", "C"});
    const unsigned char all[] = {1, 1, 1}, second[] = {1, 0, 1};
    {
        // 0 and 4 lie outside 1 to 3 and x is no number, so each brings one complaint; then 2 is
        // taken as index 1.
        TypedUser user("0\n4\nx\n2\n");
        EXPECT_EQ(user->AskNumbered("Pick", -1, options, all), 1);
        EXPECT_EQ(Occurrences(user.Output(), "Please, answer with a number (1 to 3)\n"), 3u);
        EXPECT_EQ(user.Output().substr(0, 31), "Pick\n  1) A\n  2) B\n  3) C\nEnter");
    }
    {
        // Option 2 is refused as disabled; the blank line cannot take default index 1 for the same
        // reason, so 3 answers with index 2.
        TypedUser user("2\n\n3\n");
        // A default on a disabled option is not offered.
        EXPECT_EQ(user->AskNumbered("Pick", 1, options, second), 2);
        EXPECT_NE(user.Output().find("Choice 2 is disabled, choose something else!\n"), std::string::npos);
        EXPECT_EQ(user.Output().find("default is"), std::string::npos);
    }
    TypedUser user("\n");
    EXPECT_EQ(user->AskNumbered("Pick", 2, options, all), 2);
    EXPECT_NE(user.Output().find("Enter your choice [1-3, default is 3]: "), std::string::npos);
}

TEST(User, TextAnswers)
{
    char buffer[64];
    {
        TypedUser user("\n");
        // A current value wins over the default, both in the brackets and as the answer to a blank
        // line.
        ASSERT_TRUE(user->AskText("Folder", buffer, sizeof buffer, "C:\\Now", "C:\\Default"));
        EXPECT_STREQ(buffer, "C:\\Now");
        EXPECT_EQ(user.Output(), "Folder [C:\\Now]:");
    }
    {
        TypedUser user("D:\\Typed\n");
        ASSERT_TRUE(user->AskText("Folder", buffer, sizeof buffer, "", "C:\\Default"));
        EXPECT_STREQ(buffer, "D:\\Typed");
    }
    // Nothing to keep: a blank answer is asked again.
    TypedUser user("\n\nE:\\X\n");
    ASSERT_TRUE(user->AskText("Folder", buffer, sizeof buffer, "", ""));
    EXPECT_STREQ(buffer, "E:\\X");
    EXPECT_EQ(Occurrences(user.Output(), "Folder:"), 3u);
}

TEST(User, TheEndOfInputTakesDefaultsOrEndsOnce)
{
    const Options options({"A", "B", "C"});
    TypedUser user("");
    // Defaults 1 and 0 and the current value C:\Now answer these three without marking the input
    // as ended; only the questions below, with nothing to fall back on, do that.
    EXPECT_EQ(user->AskTwoWay("Q", 1, "no", "yes", 0, 1), 1);
    EXPECT_EQ(user->AskNumbered("Pick", 0, options, nullptr), 0);
    char buffer[32];
    EXPECT_TRUE(user->AskText("Folder", buffer, sizeof buffer, "C:\\Now", ""));
    EXPECT_FALSE(user->InputEnded());
    // Questions without a default end the dialogue, said once.
    EXPECT_EQ(user->AskTwoWay("Q", -1, "no", "yes", 0, 1), -1);
    EXPECT_EQ(user->AskNumbered("Pick", -1, options, nullptr), -1);
    EXPECT_FALSE(user->AskText("Folder", buffer, sizeof buffer, "", ""));
    EXPECT_TRUE(user->InputEnded());
    EXPECT_EQ(Occurrences(user.Output(), "The input ended"), 1u);
    user->ShowText("t");  // pauses return at once
    user->Prompt("p");
}

TEST(Automated, AnswersFromTheValues)
{
    Automated automated(nullptr, false);
    EXPECT_TRUE(automated.LoadAnswers());
    EXPECT_EQ(automated.AskTwoWay("Q", -1, "no", "yes", 0, 1), -1);
    // The default comes back unchecked: index 2 although the table has one option.
    EXPECT_EQ(automated.AskNumbered("Pick", 2, Options({"A"}), nullptr), 2);
    char buffer[8] = "xxxxxxx";
    // Cut to fit: 8 bytes hold the seven characters C:\Long and the terminator.
    EXPECT_TRUE(automated.AskText("Folder", buffer, sizeof buffer, "C:\\LongerThanTheBuffer", "D"));
    EXPECT_STREQ(buffer, "C:\\Long");
    testing::internal::CaptureStdout();
    automated.ReportResult(false);
    Automated("", true).ReportResult(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Automatic installation was successful!\nThe automatic uninstaller has encountered an ERROR!\n");
}

TEST(GenericUI, InputModes)
{
    TempFolder folder;
    struct Probe : SilentUI<GenericUI> {
        Probe() : SilentUI<GenericUI>(0, 0) {}
        ~Probe() override { delete provider; }
    };
    WriteBytes(folder.File("plain.xml"), "<Other><Value/></Other>");
    WriteBytes(folder.File("answers.xml"), "<DefValues><Value Name='A' DataType='value'>1</Value></DefValues>");
    struct Case {
        std::string mode;
        bool automatic;
        const char* printed;
    };
    const std::string missing = folder.File("AutoInstall");
    // Mode names are matched with their case, so AutoInstall is taken for a file name. answers.xml
    // is accepted with its DefValues root, while plain.xml, well formed but with another root, is
    // refused. Both failures still return 0 and fall back to a User.
    const std::vector<Case> cases = {
        {"autoInstall", true, ""},
        {"autoUninstall", true, ""},
        {"uninstall", false, ""},
        {"", false, ""},
        {folder.File("answers.xml"), true, ""},
        {"AutoInstall", false, "The file \"AutoInstall\" does not exist! Please specify existing file!\n"},
        {folder.File("plain.xml"), false, "is not a propper XML installation config file. The installation can not"},
    };
    for (const Case& c : cases) {
        Probe probe;
        unsigned char automatic = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(probe.SetInputMode(c.mode.c_str(), &automatic), 0) << c.mode;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(automatic != 0, c.automatic) << c.mode;
        EXPECT_NE(probe.Provider(), nullptr);
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        EXPECT_EQ(dynamic_cast<User*>(probe.Provider()) != nullptr, !c.automatic) << c.mode;
    }
}
