// Values in other programs' INI files, through the engine's own INI reader
// and writer.
#include <string>
#include <vector>

#include "installer/engine/ChangeReport.h"
#include "installer/engine/Wini.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/IniFile.h"
#include "installer/engine/util/PathRefusal.h"
#include "installer/engine/util/Utf8Files.h"
#include "platform/win/SameFolder.h"

namespace {

// Sets single keys in INI files and takes them back. ApplyIniEntry checks the path, notes in a
// tab-separated record what the key held and then writes the new value. UndoIniEntry splits that
// record and either writes the old value back or removes the key. The record keeps the path as it
// was given, so both methods convert it with HostPath and put it to PathRefusal on their own.
constexpr size_t kMessageSize = 512;
constexpr int kValueSize = 4096;

// True when a key of the section already names the folder value names.
bool SectionHoldsFolder(const std::string& file, const char* section, const char* value)
{
    std::vector<char> names(65536);
    // With no key given, the names come back one after another, each ended by a zero: Dir and Path
    // fill 9 bytes, and the loop below reads them at 0 and 4.
    const int length = ReadIniValue(file.c_str(), section, nullptr, nullptr, names.data(), static_cast<int>(names.size()));
    const std::string wanted = HostPath(value);
    for (int at = 0; at < length;) {
        const std::string name = names.data() + at;
        // The extra 1 steps over the terminator, so even an empty name moves the loop forward.
        at += static_cast<int>(name.size()) + 1;
        char existing[kValueSize];
        // The buffer is compared only after a result of 1, which means the key was found and its
        // value copied.
        if (!name.empty() && FindIniKey(file.c_str(), section, name.c_str(), existing, sizeof existing) == 1 &&
            win::SameFolder(HostPath(existing), wanted))
            return true;
    }
    return false;
}

std::string Subject(const std::string& section, const std::string& key, const std::string& file)
{
    return "[" + section + "]/" + key + " in " + file;
}

}  // namespace

// A mode other than kIniAdd counts as done: it returns 1 and touches neither the file nor the
// record.
int Wini::ApplyIniEntry(const char* file, const char* section, const char* key, const char* value, int mode,
                        char* record, int recordSize, InstallerUI* ui, int isPath, const char* beforeKey)
{
    if (mode != kIniAdd)
        return 1;
    if (file == nullptr || section == nullptr || key == nullptr || value == nullptr)
        return 0;
    const std::string host = HostPath(file);
    // Asked before the file is read or written. An empty answer lets the path through; otherwise
    // the text is the reason shown in the report.
    if (const std::string why = PathRefusal(file); !why.empty()) {
        ReportChange(ui, Summary(), false, "FAILED to create " + Subject(section, key, file) + ": " + why,
                     kMessageSize);
        return 0;
    }
    // Some key of the section already names the folder, so "NONE" is recorded and a later undo
    // leaves that key in place.
    if (isPath && SectionHoldsFolder(host, section, value))
        return StoreRecord("NONE", record, recordSize) ? 1 : 0;
    if (ui != nullptr)
        ui->PumpEventsNow(0, 0, 0, 0);
    // Present is what the writer will replace, an empty value included, so
    // that the undo gives back that line and never deletes it.
    char previous[kValueSize];
    const bool present = FindIniKey(host.c_str(), section, key, previous, sizeof previous) == 1;
    // The value comes last because it may hold tabs. Changing Size from 8 to 9 records the 8; a
    // new key records its new value, which the undo reads but does not use.
    const std::string text = std::string(present ? "REPLACE\t" : "CREATE\t") + file + "\t" + section + "\t" + key +
                             "\t" + (present ? previous : value);
    // The record comes first, and if it cannot be stored whole the file is not touched: a change
    // without its record could not be taken back.
    bool ok = StoreRecord(text, record, recordSize);
    if (ok)
        ok = ::WriteIniValue(host.c_str(), section, key, value,
                           beforeKey != nullptr && beforeKey[0] != 0 ? beforeKey : nullptr) == 1;
    const char* prefix = present ? (ok ? "Replace " : "FAILED to replace ") : (ok ? "Create " : "FAILED to create ");
    ReportChange(ui, Summary(), ok, prefix + Subject(section, key, file), kMessageSize);
    return ok ? 1 : 0;
}

int Wini::UndoIniEntry(const char* record, InstallerUI* ui)
{
    if (record == nullptr)
        return 0;
    const char* cursor = record;
    const std::string kind = RecordField(&cursor);
    const std::string file = RecordField(&cursor);
    const std::string section = RecordField(&cursor);
    const std::string key = RecordField(&cursor);
    const std::string value = cursor;
    const std::string host = HostPath(file.c_str());
    // A "NONE" record has no file field, so a refusal of its empty path is not reported; it falls
    // through to the final return of 0.
    if (const std::string why = PathRefusal(file.c_str()); !why.empty() && kind.rfind("NONE", 0) != 0) {
        ReportChange(ui, Summary(), false, "FAILED to restore " + Subject(section, key, file) + ": " + why,
                     kMessageSize);
        return 0;
    }
    if (kind.rfind("REPLACE", 0) == 0) {
        // An empty old value is written back as an empty value. Only the null pointer passed in
        // the CREATE branch removes the key.
        const bool ok = !file.empty() && ::WriteIniValue(host.c_str(), section.c_str(), key.c_str(), value.c_str()) == 1;
        ReportChange(ui, Summary(), ok, (ok ? "Restore " : "FAILED to restore ") + Subject(section, key, file),
                     kMessageSize);
        return ok ? 1 : 0;
    }
    if (kind.rfind("CREATE", 0) == 0) {
        // A file that is not there holds no key; writing it would make one.
        const bool ok = !file.empty() && (!FileExists(host.c_str()) ||
                                          ::WriteIniValue(host.c_str(), section.c_str(), key.c_str(), nullptr) == 1);
        ReportChange(ui, Summary(), ok, (ok ? "Remove " : "FAILED to remove ") + Subject(section, key, file),
                     kMessageSize);
        return ok ? 1 : 0;
    }
    return 0;
}
