/*
 * Tests that shortcuts are written as desktop entries, byte for byte and under the link path as
 * given, .lnk or .url ending included. Entries come out as Type=Link with a URL or as
 * Type=Application with an Exec line, and the latter needs two layers of escaping that the tests
 * take apart. Written entries are compared with the expected text and also passed to
 * desktop-file-validate, so an expectation that breaks the format would be noticed. The fixture's
 * machine supplies the start menu folder, which WriteShortcutFile does not create itself.
 */
#include "platform/win/ShortcutFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/win/tests/SimulatedMachine.h"

namespace win {
namespace {

class ShortcutFileTest : public SimulatedMachine {
protected:
    std::filesystem::path Menu() const { return root / "ProgramData" / "Start Menu" / "Programs"; }

    // desktop-file-validate wants the .desktop extension; the check copies it.
    static std::string Validate(const std::filesystem::path& link)
    {
        std::filesystem::path copy = link.string() + ".check.desktop";
        std::filesystem::copy_file(link, copy, std::filesystem::copy_options::overwrite_existing);
        // The quotes keep a path with spaces, such as "Read me.lnk.check.desktop", one shell word,
        // and 2>&1 brings error messages into the captured output.
        std::string command = std::string(KVQ_DESKTOP_FILE_VALIDATE) + " '" + copy.string() + "' 2>&1";
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        char line[512];
        while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr)
            output += line;
        int status = pipe != nullptr ? pclose(pipe) : -1;
        std::filesystem::remove(copy);
        // An empty result means valid. Output counts as a failure even with status 0, so mere
        // warnings are caught too.
        return status == 0 && output.empty() ? "" : "status " + std::to_string(status) + ": " + output;
    }
};

TEST_F(ShortcutFileTest, EveryKindWritesAValidEntryAtExactlyTheLinkPath)
{
    const std::string program = (root / "Program Files" / "Kindralis" / "kvq tool").string();
    // A null expected text marks entries that contain the root's path, which differs between runs;
    // they are compared after the loop.
    const struct {
        Shortcut shortcut;
        const char* expected;
    } rows[] = {
        {{ShortcutKind::File, (Menu() / "Read me.lnk").string(), "/opt/k/read me.txt", "The read-me", "", ""},
         "[Desktop Entry]\nType=Link\nName=Read me\nComment=The read-me\nURL=file:///opt/k/read%20me.txt\n"},
        {{ShortcutKind::Url, (Menu() / "Web site.url").string(), "https://example.org/k?a=1&b=2", "", "", ""},
         "[Desktop Entry]\nType=Link\nName=Web site\nURL=https://example.org/k?a=1&b=2\n"},
        {{ShortcutKind::File, (Menu() / "Tool.lnk").string(), program, "Runs it", "-scene \"a b.scene\" 50%",
          "/opt/k/work dir"},
         nullptr},
        {{ShortcutKind::Uninstall, (Menu() / "Uninstall.lnk").string(), program,
          "Quorvex installer shortcut", "-uninstall=\"/x/install log.txt\" -uninstallApp=\"Kindralis 2\"", ""},
         nullptr},
    };
    for (const auto& row : rows) {
        std::string error;
        ASSERT_TRUE(WriteShortcutFile(row.shortcut, &error)) << error;
        const std::string written = FileBytes(row.shortcut.linkPath);
        if (row.expected != nullptr) {
            EXPECT_EQ(written, row.expected);
        }
        EXPECT_EQ(Validate(row.shortcut.linkPath), "") << written;
    }
    // A percent sign introduces a field code in Exec, so the literal 50% has to be written as
    // 50%%.
    EXPECT_EQ(FileBytes(Menu() / "Tool.lnk"),
              "[Desktop Entry]\nType=Application\nName=Tool\nComment=Runs it\n"
              "Exec=\"" + program + "\" -scene \"a b.scene\" 50%%\nPath=/opt/k/work dir\n");
    // The arguments are split first and quoted anew as whole words: -uninstall="/x/install
    // log.txt" becomes "-uninstall=/x/install log.txt", with the quotes around the option name as
    // well.
    EXPECT_EQ(FileBytes(Menu() / "Uninstall.lnk"),
              "[Desktop Entry]\nType=Application\nName=Uninstall\nComment=Quorvex installer shortcut\n"
              "Exec=\"" + program + "\" \"-uninstall=/x/install log.txt\" \"-uninstallApp=Kindralis 2\"\n");
}

// Inside quotes ", `, $ and \ take a backslash; then the value's own escape
// doubles every backslash once more.
TEST_F(ShortcutFileTest, ExecQuotingFollowsTheDesktopEntryRules)
{
    EXPECT_EQ(QuoteExecArgument("plain-arg"), "plain-arg");
    // An empty argument needs its quotes, or it would vanish from the command line.
    EXPECT_EQ(QuoteExecArgument(""), "\"\"");
    EXPECT_EQ(QuoteExecArgument("a b"), "\"a b\"");
    // This is the first layer alone: the single backslash at the end becomes two here, and the
    // doubling for the file is done later, when the entry is written.
    EXPECT_EQ(QuoteExecArgument("say \"hi\" $HOME `x` \\"), "\"say \\\"hi\\\" \\$HOME \\`x\\` \\\\\"");
    EXPECT_EQ(QuoteExecArgument("it's;>|"), "\"it's;>|\"");

    // The arguments split into a "quoted" arg and back\slash. The one backslash of the second
    // becomes two inside quotes and four in the file; an inner quote becomes \" and then \\".
    Shortcut shortcut{ShortcutKind::File, (Menu() / "Quoted.lnk").string(), "/usr/bin/printf",
                      "", R"("a \"quoted\" arg" back\slash)", ""};
    std::string error;
    ASSERT_TRUE(WriteShortcutFile(shortcut, &error)) << error;
    EXPECT_EQ(FileBytes(shortcut.linkPath),
              "[Desktop Entry]\nType=Application\nName=Quoted\n"
              "Exec=/usr/bin/printf \"a \\\\\"quoted\\\\\" arg\" \"back\\\\\\\\slash\"\n");
    EXPECT_EQ(Validate(shortcut.linkPath), "");
}

TEST_F(ShortcutFileTest, SymlinksAndUnwritableLinksFail)
{
    std::string error;
    // This function does not make symlinks; it reports failure and leaves nothing at the link
    // path.
    Shortcut symlink{ShortcutKind::Symlink, (Menu() / "s.lnk").string(), "/bin/true", "", "", ""};
    EXPECT_FALSE(WriteShortcutFile(symlink, &error));
    EXPECT_FALSE(std::filesystem::exists(symlink.linkPath));

    Shortcut missingFolder{ShortcutKind::File, (root / "absent" / "x.lnk").string(), "/bin/true", "", "", ""};
    EXPECT_FALSE(WriteShortcutFile(missingFolder, &error));

    // A link planted at the link path is not followed.
    const std::filesystem::path outside = root / "outside.txt";
    WriteFile(outside, "keep");
    std::filesystem::create_symlink(outside, Menu() / "planted.lnk");
    Shortcut planted{ShortcutKind::File, (Menu() / "planted.lnk").string(), "/bin/true", "", "", ""};
    EXPECT_FALSE(WriteShortcutFile(planted, &error));
    EXPECT_EQ(FileBytes(outside), "keep");
}

}  // namespace
}  // namespace win
