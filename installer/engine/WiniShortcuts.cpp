// Shortcuts: the Desktop Entries that stand for links on this machine.
#include <string>

#include "installer/engine/ChangeReport.h"
#include "installer/engine/Wini.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/Utf8Files.h"
#include "platform/win/ShortcutFile.h"

namespace {

// Creates shortcut files and removes them again. CreateShortcut fills a win::Shortcut according to
// its type, stores a "CREATE" record with the link path as it was given and then writes the file;
// RemoveShortcut gets the path back from that record. In CreateShortcut a single flag runs through
// the steps, so the first failure skips the later ones but the outcome is still reported.
constexpr size_t kMessageSize = 1560;

// prefix ends in its blank: "Create ", "FAILED to remove ".
std::string Message(const char* prefix, const char* link) { return std::string(prefix) + "shortcut " + HostPath(link); }

}  // namespace

int Wini::CreateShortcut(int type, const char* linkPath, const char* target, const char* description,
                         const char* arguments, const char* startFolder, char* record, int recordSize,
                         InstallerUI* ui)
{
    if (linkPath == nullptr || linkPath[0] == 0)
        return 0;
    win::Shortcut shortcut;
    shortcut.linkPath = HostPath(linkPath);
    shortcut.description = description != nullptr ? description : "";
    bool ok = true;
    switch (type) {
    case kShortcutFile:
        shortcut.kind = win::ShortcutKind::File;
        // A file target is a path and is converted for this machine; a URL target below is passed
        // on exactly as given.
        shortcut.target = HostPath(target);
        shortcut.arguments = arguments != nullptr ? arguments : "";
        shortcut.startFolder = startFolder != nullptr && startFolder[0] != 0 ? HostPath(startFolder) : "";
        break;
    case kShortcutUrl:
        shortcut.kind = win::ShortcutKind::Url;
        shortcut.target = target != nullptr ? target : "";
        break;
    case kShortcutUninstall: {
        shortcut.kind = win::ShortcutKind::Uninstall;
        char program[4096];
        char commandArguments[4096];
        // The program unquoted: the entry's Exec quotes each argument itself.
        ok = GetUninstallCommand(program, sizeof program, commandArguments, sizeof commandArguments,
                                 UninstallCommandForm::Shortcut);
        shortcut.target = program;
        shortcut.arguments = commandArguments;
        break;
    }
    default:
        ok = false;  // no symbolic links here
        break;
    }
    // The record is stored before the file is written, so no shortcut can exist that the uninstall
    // does not know of.
    ok = ok && StoreRecord(std::string("CREATE\t") + linkPath, record, recordSize);
    std::string error;
    ok = ok && win::WriteShortcutFile(shortcut, &error);
    // Only the writer fills in error. A failure before it, such as an unknown type or a record
    // that did not fit, shows only in the report below.
    if (!ok && !error.empty())
        LogLine(LogConsole(), "ERROR: %s", error.c_str());
    if (ui != nullptr)
        ui->PumpEventsNow(0, 0, 0, 0);
    ReportChange(ui, Summary(), ok, Message(ok ? "Create " : "FAILED to create ", linkPath), kMessageSize);
    return ok ? 1 : 0;
}

int Wini::RemoveShortcut(const char* record, InstallerUI* ui)
{
    // A record of another kind, or none at all, leaves nothing to remove and counts as done.
    if (record == nullptr || std::string(record).rfind("CREATE", 0) != 0)
        return 1;
    // 6 is the length of "CREATE"; the loop then steps over the tab, so the link path is all that
    // remains.
    const char* link = record + 6;
    while (*link == '\t')
        ++link;
    // One already gone is as the uninstall wants it.
    const bool ok = link[0] != 0 && (DeleteFileUtf8(link) == 0 || !FileExists(link));
    if (ui != nullptr)
        ui->PumpEventsNow(0, 0, 0, 0);
    ReportChange(ui, Summary(), ok, Message(ok ? "Remove " : "FAILED to remove ", link), kMessageSize);
    return ok ? 1 : 0;
}
