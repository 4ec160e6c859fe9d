// Lines added to an existing text file after every block of anchor lines,
// and taken out again on uninstall.
#include <strings.h>

#include <deque>
#include <string>

#include "installer/engine/ChangeReport.h"
#include "installer/engine/FileRewriter.h"
#include "installer/engine/Installer.h"
#include "installer/engine/ModificationRules.h"
#include "installer/engine/util/LogLine.h"

namespace {

constexpr size_t kMessageSize = 1560;

class Window {
public:
    Window(FileRewriter& file, const LineArray& anchors) : file(file), anchors(anchors) {}

    // Reads lines until the window holds as many as there are anchors:
    // false at the end of the text.
    bool Fill()
    {
        std::string line;
        while (lines.size() < anchors.lines.size()) {
            if (!file.ReadLine(&line))
                return false;
            lines.push_back(std::move(line));
        }
        return true;
    }
    bool Matches() const
    {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] != anchors.lines[i])
                return false;
        return lines.size() == anchors.lines.size();
    }
    void WriteAll()
    {
        for (const std::string& line : lines)
            file.WriteLine(line);
        lines.clear();
    }
    // Writes the first line and reads one more: false at the end.
    bool Shift()
    {
        file.WriteLine(lines.front());
        lines.pop_front();
        return Fill();
    }

private:
    FileRewriter& file;
    const LineArray& anchors;
    std::deque<std::string> lines;
};

// After each block of anchors, the lines to add. Lines written are never
// looked at again, so a block overlapping a matched one gets nothing.
void AddAfter(FileRewriter& file, const ModificationRules& rules)
{
    Window window(file, rules.Anchors());
    bool more = window.Fill();
    while (more) {
        if (window.Matches()) {
            window.WriteAll();
            for (const std::string& line : rules.Additions().lines)
                file.WriteLine(line);
            more = window.Fill();
        } else {
            more = window.Shift();
        }
    }
    window.WriteAll();
}

// After each block of anchors, the added lines go where they still stand as
// added; lines edited since stay.
void RemoveAfter(FileRewriter& file, const ModificationRules& rules)
{
    Window window(file, rules.Anchors());
    bool more = window.Fill();
    while (more) {
        if (!window.Matches()) {
            more = window.Shift();
            continue;
        }
        window.WriteAll();
        std::vector<std::string> following;
        std::string line;
        const size_t count = rules.Additions().lines.size();
        while (following.size() < count && file.ReadLine(&line))
            following.push_back(line);
        if (following.size() < count || following != rules.Additions().lines)
            for (const std::string& kept : following)
                file.WriteLine(kept);
        more = following.size() == count && window.Fill();
    }
    window.WriteAll();
}

}  // namespace

int Installer::ApplyFileModification(const char* target, const char* modificationFile, int command, char* record,
                                     int recordSize, InstallerUI* ui)
{
    if (command != kModifyAddAfter) {
        if (record != nullptr && recordSize > 0)
            record[0] = 0;
        return 1;
    }
    if (target == nullptr || modificationFile == nullptr)
        return 0;
    ModificationRules rules;
    FileRewriter file;
    std::string error;
    bool ok = StoreRecord(std::string("ADDAFTER\t") + target + "\t" + modificationFile, record, recordSize);
    if (!ok)
        error = "the record does not fit the action log";
    ok = ok && rules.Read(modificationFile, &error) && file.Open(target, &error);
    if (ok) {
        AddAfter(file, rules);
        ok = file.Commit(&error);
    }
    if (!ok)
        LogLine(LogConsole(), "ERROR: Modifying %s: %s", target, error.c_str());
    if (ui != nullptr)
        ui->PumpEventsNow(0, 0, 0, 0);
    ReportChange(ui, Summary(), ok, std::string(ok ? "" : "FAILED : ") + "Modifying " + target, kMessageSize);
    return ok ? 1 : 0;
}

int Installer::UndoFileModification(const char* record, InstallerUI* ui)
{
    if (record == nullptr)
        return 0;
    const char* cursor = record;
    const std::string command = RecordField(&cursor);
    const std::string target = RecordField(&cursor);
    const std::string modificationFile = cursor;
    ModificationRules rules;
    FileRewriter file;
    std::string error = "not a modification this engine makes";
    bool ok = strcasecmp(command.c_str(), "ADDAFTER") == 0 && rules.Read(modificationFile.c_str(), &error) &&
              file.Open(target.c_str(), &error);
    if (ok) {
        RemoveAfter(file, rules);
        ok = file.Commit(&error);
    }
    if (!ok)
        LogLine(LogConsole(), "ERROR: Undoing modifications to %s: %s", target.c_str(), error.c_str());
    if (ui != nullptr)
        ui->PumpEventsNow(0, 0, 0, 0);
    ReportChange(ui, Summary(), ok, std::string(ok ? "" : "FAILED : ") + "Undoing modifications to " + target,
                 kMessageSize);
    return ok ? 1 : 0;
}
