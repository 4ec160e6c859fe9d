/*
 * Applies lists of shortcuts from a description and checks three results together: the files on
 * disk, the log lines a later revert reads, and the detail lines shown to the user. The first test
 * also takes the shortcuts back with RemoveShortcut, using the records from the log; the second
 * covers entries that fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "installer/engine/Wini.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/tests/RecordingUI.h"
#include "installer/engine/util/HostPath.h"

namespace fs = std::filesystem;

namespace {

class SystemShortcuts : public EngineMachine {
protected:
    // Wraps the given Add elements in the smallest description the tests need. The Uninstall block
    // is there for entries of Type 'Uninstall', which name no Target of their own.
    std::string Description(const std::string& shortcuts)
    {
        const std::string u = (root / "u").string();
        return "<QuorvexInstallation><ProductDesc><Fullname>Tiny</Fullname></ProductDesc><Installation><Uninstall>"
               "<InstallLogFile>" + u + "\\install.log</InstallLogFile><UninstallCmd>" + u +
               "\\installer.exe</UninstallCmd></Uninstall><Shortcuts>" + shortcuts +
               "</Shortcuts></Installation></QuorvexInstallation>";
    }
    Wini engine{0, 0, 0};
    RecordingUI ui;
    MemoryConsole log;
};

}  // namespace

TEST_F(SystemShortcuts, FoldersMadeAreLoggedBeforeTheShortcutAndEntriesWithoutATargetAreSkipped)
{
    const std::string menu = (root / "menu").string();
    fs::create_directories(root / "docs");
    fs::create_directories(root / "menu");
    // The second entry has no Target and the third has its Type in the wrong letter case; both are
    // skipped, and the list still returns 0.
    LoadDescription(engine, Description(
        "<Add Type='File' Dest='" + menu + "\\A\\B' Target='" + root.string() + "/docs/readme.rtf'>Readme.desktop</Add>"
        "<Add Type='File' Dest='" + menu + "\\A\\B'>NoTarget.desktop</Add>"
        "<Add Type='file' Dest='" + menu + "' Target='x'>WrongCase.desktop</Add>"
        "<Add Type='Uninstall' Dest='" + menu + "\\A' Description='Remove Tiny'>Uninstall Tiny.desktop</Add>"));
    EXPECT_EQ(engine.ApplyShortcutsList(&log, &ui), 0);
    const std::string readme = menu + "\\A\\B\\Readme.desktop";
    const std::string uninstall = menu + "\\A\\Uninstall Tiny.desktop";
    // The 2 matches the folders that were missing, A and B, as menu was there already. The
    // uninstall shortcut goes into A, which exists by then, so it has no DIR line.
    EXPECT_EQ(log.lines, "DIR\t2\t" + menu + "\\A\\B\\\r\nSHORTCUT\tCREATE\t" + readme + "\r\nSHORTCUT\tCREATE\t" +
                             uninstall + "\r\n");
    EXPECT_EQ(ui.Calls(0, {"AddDetailLine"}),
              (std::vector<std::string>{"AddDetailLine(Create shortcut " + HostPath(readme.c_str()) + ")",
                                        "AddDetailLine(Create shortcut " + HostPath(uninstall.c_str()) + ")"}));
    EXPECT_EQ(fs::directory_iterator(root / "menu" / "A" / "B")->path().filename(), "Readme.desktop");
    const std::string entry = FileBytes(root / "menu" / "A" / "B" / "Readme.desktop");
    // The entry gave no Description, so the default text is used.
    EXPECT_NE(entry.find("Comment=Quorvex installer shortcut\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("URL=file://" + root.string() + "/docs/readme.rtf\n"), std::string::npos) << entry;
    EXPECT_NE(FileBytes(root / "menu" / "A" / "Uninstall Tiny.desktop").find("Comment=Remove Tiny\n"),
              std::string::npos);

    // Taken back: the files go, the records of anything else change nothing.
    EXPECT_EQ(engine.RemoveShortcut(("CREATE\t" + readme).c_str(), &ui), 1);
    EXPECT_EQ(engine.RemoveShortcut(("CREATE\t" + uninstall).c_str(), &ui), 1);
    EXPECT_EQ(engine.RemoveShortcut("OTHER\tx", &ui), 1);
    // Also shows that NoTarget.desktop was never made, since only Readme.desktop was removed from
    // this folder.
    EXPECT_TRUE(fs::is_empty(root / "menu" / "A" / "B"));
    // The "OTHER" record came last but added no detail line.
    EXPECT_EQ(ui.calls.back(), "AddDetailLine(Remove shortcut " + HostPath(uninstall.c_str()) + ")");
}

TEST_F(SystemShortcuts, WhatCannotBeMadeFailsTheEntryAndStopsTheList)
{
    const std::string menu = (root / "menu").string();
    LoadDescription(engine, Description("<Add Type='Symlink' Dest='" + menu + "\\S' Target='x'>Link</Add>"
                                        "<Add Type='URL' Dest='" + menu + "' Target='https://x.example/'>After.desktop</Add>"));
    // The URL entry after the failed one must not run, which the missing After.desktop confirms
    // below.
    EXPECT_EQ(engine.ApplyShortcutsList(&log, &ui), 1);
    // The folder's line stays, so that the revert removes the folder.
    EXPECT_EQ(log.lines, "DIR\t2\t" + menu + "\\S\\\r\n");
    // The summary shows the path with forward slashes, while the log keeps the backslashes of the
    // description.
    EXPECT_EQ(engine.Summary().Line(0), "FAILED to create shortcut " + menu + "/S/Link");
    EXPECT_FALSE(fs::exists(root / "menu" / "After.desktop"));
    // A folder that did not expand is no place to make folders in.
    Wini other(0, 0, 0);
    // An undefined name stays in the text with its brackets, so the entry has to fail before any
    // folder is made or logged.
    LoadDescription(other, Description("<Add Type='URL' Dest='[NOWHERE]\\x' Target='https://x.example/'>X.desktop</Add>"));
    MemoryConsole otherLog;
    EXPECT_EQ(other.ApplyShortcutsList(&otherLog, &ui), 1);
    EXPECT_EQ(otherLog.lines, "");
    // The path is relative, so a folder made by mistake would turn up in the working directory.
    EXPECT_FALSE(fs::exists("[NOWHERE]"));
}
