/*
 * Undoes the folder creation recorded for one path by walking from the full path towards the root,
 * with one removal attempt per recorded level. Each attempt on an existing folder is logged, shown
 * and, if it fails, added to the error summary. A failure does not stop the walk, but it makes the
 * final result 1.
 */
#include "installer/engine/CreatedFolderEntry.h"

#include <string>

#include "installer/engine/ErrorSummary.h"
#include "installer/engine/InstallerUI.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/PathRefusal.h"
#include "installer/engine/util/TreeRemoval.h"
#include "installer/engine/util/Utf8Files.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// One level: the folder itself, never a parent the log did not record.
int RemoveOne(const std::string& folder, PConsole* console, InstallerUI* ui, ErrorSummary* summary,
              const std::set<std::string>& kept)
{
    // A folder that is already gone counts as success and is not reported, though it still uses up
    // one level in the caller.
    if (folder.empty() || !FileExists(folder.c_str()))
        return 0;
    RemoveEmptyDirectories(folder.c_str(), 1);
    // Success is judged by looking for the folder again, not by what the removal call reports.
    const bool stayed = FileExists(folder.c_str());
    const bool keeps = stayed && kept.count(NormalPath(folder.c_str())) > 0;
    const bool failed = stayed && !keeps;
    LogLine(console, "Dir: %s (%s)", folder.c_str(), keeps ? "kept" : failed ? "failed" : "ok");
    std::string detail = std::string(keeps ? "Keep " : failed ? "FAILED to remove " : "Remove ") + HostPath(folder.c_str());
    if (detail.size() > 1559)
        detail.resize(1559);
    if (ui != nullptr) {
        ui->PumpEventsNow(0, 0, 0, 0);
        ui->AddDetailLine(nullptr, nullptr, detail.c_str(), 0, 0);
    }
    if (failed && summary != nullptr)
        summary->Add(detail.c_str());
    return failed ? 1 : 0;
}

}  // namespace

int CreatedFolderEntry::Remove(PConsole* console, InstallerUI* ui, ErrorSummary* summary,
                               const std::set<std::string>& kept) const
{
    const char* text = path.CStr();
    if (text == nullptr || text[0] == 0 || k < 1)
        return 0;
    std::string folder(text);
    int failed = 0;
    int levels = k;
    // With a trailing separator the loop does the innermost level as well. For k = 2, "a/b" loses
    // b here and a in the loop, while "a/b/" loses both in the loop.
    if (!IsSeparator(folder.back())) {
        failed |= RemoveOne(folder, console, ui, summary, kept);
        --levels;
    }
    for (size_t at = folder.size(); at > 0 && levels > 0;) {
        --at;
        if (!IsSeparator(folder[at]))
            continue;
        folder.resize(at);
        // A leading separator leaves no name before it, so the walk ends without trying the root.
        if (folder.empty())
            break;
        --levels;
        failed |= RemoveOne(folder, console, ui, summary, kept);
    }
    return failed;
}
