/*
 * Checks how a command line becomes an argument list and how that list starts a program. The first
 * tests compare split text with expected arguments, treating the program name apart from the rest,
 * and a value is put in place of %1 only after splitting. The fixture tests then run real scripts
 * in a temporary folder and read the files they write, which shows what each program received.
 */
#include "platform/win/CommandLine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/win/Processes.h"
#include "platform/win/tests/SimulatedMachine.h"

namespace win {
namespace {

using Argv = std::vector<std::string>;

// The published rows for parsing C command-line arguments.
TEST(CommandLine, PublishedRowsGiveThePublishedArgv)
{
    // Backslashes matter only before a quote, where each pair gives one. In row three, three of
    // them give one backslash and a literal quote; in row four, four give two and the quote opens
    // a quoted part. In the last row the doubled quote gives a literal one and the quoted part
    // goes on to the end.
    const struct {
        const char* input;
        Argv argv;
    } rows[] = {
        {R"("abc" d e)", {"abc", "d", "e"}},
        {R"(a\\b d"e f"g h)", {R"(a\\b)", "de fg", "h"}},
        {R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
        {R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
        {R"(a"b"" c d)", {R"(ab" c d)"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SplitArguments(row.input), row.argv) << row.input;
        Argv withProgram = row.argv;
        // The program name has rules of its own, so this checks that the arguments after it still
        // split the same way.
        withProgram.insert(withProgram.begin(), "prog");
        EXPECT_EQ(SplitCommandLine(std::string("prog ") + row.input), withProgram) << row.input;
    }
}

TEST(CommandLine, TheProgramKeepsItsBackslashesAndLosesItsQuotes)
{
    EXPECT_EQ(SplitCommandLine(R"("C:\Program Files\x\uninst.exe" -uninstall="C:\log.txt" -gui=0)"),
              (Argv{R"(C:\Program Files\x\uninst.exe)", R"(-uninstall=C:\log.txt)", "-gui=0"}));
    // In the program name a backslash does not escape a quote: both quotes vanish, the space
    // between them is kept and each backslash stays.
    EXPECT_EQ(SplitCommandLine(R"(C:\a\"b c\"\d.exe x)"), (Argv{R"(C:\a\b c\\d.exe)", "x"}));
    EXPECT_EQ(SplitCommandLine(" \t "), Argv{});
    // An empty pair of quotes still counts as an argument.
    EXPECT_EQ(SplitCommandLine("p \"\" x"), (Argv{"p", "", "x"}));
    EXPECT_EQ(SplitArguments("trailing\\"), Argv{"trailing\\"});
}

TEST(CommandLine, APlaceholderTakesTheWholeValue)
{
    Argv argv = SplitCommandLine(R"(xdg-open "%1")");
    // Filled in after splitting, so spaces and quotes in the value cannot break it into several
    // arguments.
    FillPlaceholder(&argv, "a b \"c\"");
    EXPECT_EQ(argv, (Argv{"xdg-open", "a b \"c\""}));
    argv = SplitCommandLine("browser --new");
    FillPlaceholder(&argv, "u v");
    // Without a placeholder the value becomes the last argument.
    EXPECT_EQ(argv, (Argv{"browser", "--new", "u v"}));
}

class CommandStartTest : public SimulatedMachine {};

// A recorder script writes each argument it gets on a line of its own.
TEST_F(CommandStartTest, AValueWithShellCharactersIsOneArgumentAndNoShellRuns)
{
    const std::string recorder = (root / "record.sh").string();
    const std::string record = (root / "args.txt").string();
    WriteFile(recorder, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out\"\n");
    chmod(recorder.c_str(), 0755);
    // The value holds spaces, quotes, a semicolon and $(...). Had a shell read it, one of the two
    // marker files would exist afterwards.
    const std::string url = "http://example.org/a b?x=\"1\";touch " + (root / "pwned").string() + ";$(touch " +
                            (root / "pwned2").string() + ")&y='2'";
    Argv argv = SplitCommandLine("\"" + recorder + "\" \"%1\"");
    FillPlaceholder(&argv, url);
    auto pid = StartProgram(argv, root.string());
    ASSERT_TRUE(pid);
    int status = -1;
    // The output is complete only once the script has ended, so the wait comes before reading it.
    ASSERT_EQ(WaitProgram(*pid, 10000, &status), WaitResult::Ended);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FileBytes(recorder + ".out"), url + "\n");
    EXPECT_FALSE(std::filesystem::exists(root / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(root / "pwned2"));
}

TEST_F(CommandStartTest, StartsInTheGivenFolderAndReportsWhatCannotStart)
{
    std::filesystem::create_directory(root / "work folder");
    // The quoted part reaches sh as one argument, and the relative here.txt lands in the folder
    // given as the second parameter.
    auto pid = StartCommand("/bin/sh -c \"pwd > here.txt\"", (root / "work folder").string());
    ASSERT_TRUE(pid);
    ASSERT_EQ(WaitProgram(*pid, -1), WaitResult::Ended);
    EXPECT_EQ(FileBytes(root / "work folder" / "here.txt"), (root / "work folder").string() + "\n");
    // Nothing starts for a missing path, for a name that is not found or for a blank line with no
    // program in it.
    EXPECT_FALSE(StartCommand((root / "absent.exe").string()));
    EXPECT_FALSE(StartCommand("no-such-program-kvq"));
    EXPECT_FALSE(StartCommand("   "));
}

}  // namespace
}  // namespace win
