/*
 * Applies rule-driven edits to real text files and takes them back, comparing the bytes after each
 * step. A rule file gives a block of anchor lines and a block of lines to add; Apply inserts the
 * second behind each match of the first and hands back a record, and Undo passes a record of the
 * same form to remove the lines. The fixture keeps target and rules in one folder, so temporary
 * files show up beside them. The later tests break the rewrite with injected failures and with
 * child processes ended part way, and expect either the old or the new content, never a mixture.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "installer/engine/Installer.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/tests/RecordingUI.h"
#include "platform/win/FailureInjector.h"

namespace fs = std::filesystem;

namespace {

class FileModification : public EngineMachine {
protected:
    void SetUp() override
    {
        // The base set-up runs first because both paths are built from root.
        EngineMachine::SetUp();
        target = (root / "startup.ms").string();
        rules = (root / "rules.txt").string();
    }
    void TearDown() override
    {
        // Disarms a failure that a test left armed when an assertion ended it early, so that it
        // cannot strike in the next test.
        win::FailureInjector::Reset();
        EngineMachine::TearDown();
    }
    // Returns the record on success. The failure marker cannot be mistaken for one, since a record
    // begins with ADDAFTER and a tab.
    std::string Apply()
    {
        char record[4096] = {};
        if (engine.ApplyFileModification(target.c_str(), rules.c_str(), Installer::kModifyAddAfter, record, 1013,
                                         &ui) == 0)
            return "<failed>";
        return record;
    }
    // Builds the record by hand instead of keeping the one from Apply; the first test pins that
    // both are the same text.
    bool Undo() { return engine.UndoFileModification(("ADDAFTER\t" + target + "\t" + rules).c_str(), &ui) == 1; }
    // Nothing but the two files is left in the folder.
    void ExpectNoTemporaryFiles()
    {
        // Looks for .kvq in the names directly under root; subfolders are not entered.
        for (const auto& entry : fs::directory_iterator(root))
            EXPECT_EQ(entry.path().filename().string().find(".kvq"), std::string::npos) << entry.path();
    }

    Installer engine;
    RecordingUI ui;
    std::string target;
    std::string rules;
};

// Two anchor lines, two lines to add.
const std::string kRules = "2 anchors\r\n-- plugins\r\nloadPlugins()\r\n\r\n  2 lines\r\nkvq.load()\r\nkvq.init()\r\n";

}  // namespace

TEST_F(FileModification, EveryOccurrenceGetsTheLinesAndLosesThemAgain)
{
    // The counts in these rules are followed by words, the second one is indented and a blank line
    // parts the two blocks, so this test also covers that looser layout.
    WriteFile(rules, kRules);
    const std::string text = "a\r\n-- plugins\r\nloadPlugins()\r\nb\r\n-- plugins\r\nloadPlugins()\r\n";
    WriteFile(target, text);
    // Sets permission bits of its own, so that a rewrite which replaced the file without carrying
    // them over would show.
    chmod(target.c_str(), 0640);
    EXPECT_EQ(Apply(), "ADDAFTER\t" + target + "\t" + rules);
    EXPECT_EQ(FileBytes(target), "a\r\n-- plugins\r\nloadPlugins()\r\nkvq.load()\r\nkvq.init()\r\nb\r\n-- plugins\r\n"
                                 "loadPlugins()\r\nkvq.load()\r\nkvq.init()\r\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_TRUE(Undo());
    EXPECT_EQ(FileBytes(target), text);
    EXPECT_EQ(ui.Calls(0, {"AddDetailLine"}), (std::vector<std::string>{"AddDetailLine(Modifying " + target + ")",
                                                                       "AddDetailLine(Undoing modifications to " +
                                                                           target + ")"}));
    ExpectNoTemporaryFiles();
}

TEST_F(FileModification, PassesOverWhatDoesNotMatchAndKeepsWhatWasEdited)
{
    // The rules end their lines with LF while most targets use CR LF; the match must not depend on
    // the line end.
    WriteFile(rules, "1\nA\n1\nX\n");
    // The undone text can differ from the one before: "A\nb\n" comes back as "A\r\nb\r\n", because
    // undo removes the added lines but not the changed line ends.
    const struct {
        const char* what;
        std::string before;
        std::string applied;
        std::string undone;
    } cases[] = {
        {"no anchor: unchanged", "b\r\nc\r\n", "b\r\nc\r\n", "b\r\nc\r\n"},
        {"a last line gets its line end", "b\r\nA", "b\r\nA\r\nX\r\n", "b\r\nA\r\n"},
        {"line ends become CR LF", "A\nb\n", "A\r\nX\r\nb\r\n", "A\r\nb\r\n"},
        {"a line longer than any buffer stays whole", std::string(5000, 'l') + "\r\nA\r\n",
         std::string(5000, 'l') + "\r\nA\r\nX\r\n", std::string(5000, 'l') + "\r\nA\r\n"},
    };
    for (const auto& c : cases) {
        WriteFile(target, c.before);
        // A target without the anchor counts as success, not as a failure.
        EXPECT_NE(Apply(), "<failed>") << c.what;
        EXPECT_EQ(FileBytes(target), c.applied) << c.what;
        EXPECT_TRUE(Undo()) << c.what;
        EXPECT_EQ(FileBytes(target), c.undone) << c.what;
    }
    // Overlapping blocks: the search goes on behind a matched one.
    WriteFile(rules, "2\nA\nA\n1\nX\n");
    // The first two A lines match and X goes behind them. The search resumes at the third A, which
    // is followed by b and so makes no second match.
    WriteFile(target, "A\r\nA\r\nA\r\nb\r\n");
    Apply();
    EXPECT_EQ(FileBytes(target), "A\r\nA\r\nX\r\nA\r\nb\r\n");
    // An added line edited since stays, with its neighbours.
    WriteFile(rules, kRules);
    WriteFile(target, "-- plugins\r\nloadPlugins()\r\n");
    Apply();
    // Only the first added line is changed. The block no longer matches as a whole, so undo keeps
    // the untouched kvq.init() too and still reports success.
    WriteFile(target, "-- plugins\r\nloadPlugins()\r\nkvq.load(2)\r\nkvq.init()\r\n");
    EXPECT_TRUE(Undo());
    EXPECT_EQ(FileBytes(target), "-- plugins\r\nloadPlugins()\r\nkvq.load(2)\r\nkvq.init()\r\n");
}

TEST_F(FileModification, ABadRuleFileOrRecordTouchesNothing)
{
    const std::string text = "-- plugins\r\nloadPlugins()\r\n";
    WriteFile(target, text);
    // In order: a count that is no number, a negative one, zero, fewer anchors than announced, no
    // second block, too few lines to add, a second count that is no number, and a count beyond 32
    // bits.
    for (const std::string& bad : {std::string("x\nA\n1\nX\n"), std::string("-1\nA\n1\nX\n"), std::string("0\n1\nX\n"),
                                   std::string("3\nA\nB\n"), std::string("1\nA\n"), std::string("1\nA\n2\nX\n"),
                                   std::string("1\nA\nlines\nX\n"), std::string("99999999999\nA\n")}) {
        WriteFile(rules, bad);
        EXPECT_EQ(Apply(), "<failed>") << bad;
        EXPECT_EQ(FileBytes(target), text) << bad;
    }
    fs::remove(rules);
    EXPECT_EQ(Apply(), "<failed>");
    EXPECT_EQ(engine.Summary().Line(0), "FAILED : Modifying " + target);
    WriteFile(rules, kRules);
    // The paths are good here; the leading word alone makes undo refuse the record.
    EXPECT_EQ(engine.UndoFileModification(("REMOVE\t" + target + "\t" + rules).c_str(), &ui), 0);
    EXPECT_EQ(ui.calls.back(), "AddDetailLine(FAILED : Undoing modifications to " + target + ")");
    EXPECT_EQ(FileBytes(target), text);
    // A record the action log could not hold whole: refused.
    char record[64];
    EXPECT_EQ(engine.ApplyFileModification(target.c_str(), rules.c_str(), Installer::kModifyAddAfter, record,
                                           sizeof record, &ui),
              0);
    EXPECT_EQ(FileBytes(target), text);
    ExpectNoTemporaryFiles();
}

TEST_F(FileModification, AFailureInMidPassLeavesTheTargetWhole)
{
    WriteFile(rules, kRules);
    std::string text;
    // Every thousandth line is followed by an anchor block, 20 in all. The text comes to about 229
    // KB, so that the rewrite needs several writes and the third one fails with part of the output
    // already written.
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + (i % 1000 == 0 ? "\r\n-- plugins\r\nloadPlugins()\r\n" : "\r\n");
    WriteFile(target, text);
    for (win::InjectedFailure kind : {win::InjectedFailure::Write, win::InjectedFailure::Rename}) {
        win::FailureInjector::FailNth(kind, kind == win::InjectedFailure::Write ? 3 : 1);
        EXPECT_EQ(Apply(), "<failed>");
        // Disarmed before the checks, so that the next round counts its operations from a clean
        // start.
        win::FailureInjector::Reset();
        EXPECT_EQ(FileBytes(target), text);
        ExpectNoTemporaryFiles();
    }
    // The undo as well.
    ASSERT_NE(Apply(), "<failed>");
    const std::string modified = FileBytes(target);
    // The failed undo must leave the modified text intact, because the second undo below still has
    // to find every added block.
    win::FailureInjector::FailNth(win::InjectedFailure::Write, 3);
    EXPECT_FALSE(Undo());
    win::FailureInjector::Reset();
    EXPECT_EQ(FileBytes(target), modified);
    EXPECT_TRUE(Undo());
    EXPECT_EQ(FileBytes(target), text);
}

TEST_F(FileModification, ALinkedTargetIsRewrittenWhereItLives)
{
    WriteFile(rules, "1\nA\n1\nX\n");
    fs::create_directories(root / "real");
    WriteFile(root / "real" / "file.txt", "A\r\n");
    // The startup file is a link here. Renaming a new file over the link's own name would replace
    // the link and leave the real file unchanged.
    fs::create_symlink(root / "real" / "file.txt", target);
    Apply();
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(FileBytes(root / "real" / "file.txt"), "A\r\nX\r\n");
    EXPECT_TRUE(Undo());
    EXPECT_EQ(FileBytes(root / "real" / "file.txt"), "A\r\n");
}

// A run ended inside the rewrite, as a kill would end it, leaves the target
// whole and at most its temporary under the name beside it that the next
// rewrite takes away.
TEST_F(FileModification, ARewriteEndedAtAnyStepLeavesNothingTheNextOneKeeps)
{
    WriteFile(rules, kRules);
    const std::string text = "a\r\n-- plugins\r\nloadPlugins()\r\n";
    const std::string applied = "a\r\n-- plugins\r\nloadPlugins()\r\nkvq.load()\r\nkvq.init()\r\n";
    // Each round ends the child one operation later, until n exceeds the operations of a whole
    // Apply and the child finishes by itself.
    for (int n = 1;; ++n) {
        SCOPED_TRACE("ended at operation " + std::to_string(n));
        WriteFile(target, text);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Armed after the fork, so the count applies to the child and the parent's own Apply
            // and Undo run undisturbed.
            win::FailureInjector::ExitAtNth(n);
            // _exit keeps the child from returning into the test framework and running the
            // fixture's clean-up on the folder it shares with the parent. Status 1 stands for an
            // Apply that failed without being ended.
            _exit(Apply() == "<failed>" ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const bool killed = WEXITSTATUS(status) == win::FailureInjector::kKilledStatus;
        ASSERT_TRUE(killed || WEXITSTATUS(status) == 0);
        const std::string left = FileBytes(target);
        ASSERT_TRUE(left == text || left == applied) << left;
        for (const auto& entry : fs::directory_iterator(root)) {
            if (entry.path().filename().string().find(".kvq") != std::string::npos) {
                EXPECT_EQ(entry.path().filename(), ".startup.ms.kvq.TMP");
            }
        }
        // Apply runs again only if the old text is still there. On a finished target the anchor
        // would match once more and the lines would be added twice.
        if (left == text) {
            ASSERT_NE(Apply(), "<failed>");
        }
        ASSERT_TRUE(Undo());
        EXPECT_EQ(FileBytes(target), text);
        ExpectNoTemporaryFiles();
        // The expectations above do not leave the loop by themselves, so a failed one ends it here
        // instead of repeating in each later round.
        if (!killed || HasFailure())
            break;
        // Bounds the loop in case the child is ended at every n.
        ASSERT_LT(n, 100);
    }
}
