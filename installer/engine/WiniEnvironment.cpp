// The system environment: the values of the Session Manager's Environment
// key in the machine's registry store.
#include <string>

#include "installer/engine/ChangeReport.h"
#include "installer/engine/EnvironmentValue.h"
#include "installer/engine/Wini.h"
#include "installer/engine/util/HostPath.h"
#include "platform/win/MachineSeed.h"
#include "platform/win/RegistryStore.h"
#include "platform/win/SameFolder.h"

namespace {

// Changes variables under the machine's environment key and takes the changes back. Each change
// leaves a tab-separated record: ApplyEnvironmentEntry reads the current value, builds the record
// for the mode, stores it and only then writes. UndoEnvironmentEntry takes the kind, the name and
// the text from that record and restores, deletes or strips the variable accordingly. Both go
// through ReadVariable and WriteVariable, so they agree on the key and on which values count as
// variables.
constexpr win::RegistryRoot kRoot = win::RegistryRoot::LocalMachine;
constexpr size_t kMessageSize = 512;

struct Variable {
    bool present = false;
    // Kept beside the text so that a rewrite can hand back the kind it found; it has meaning only
    // while present is true.
    win::RegistryType type = win::RegistryType::String;
    std::string text;
};

// Present when it is a string of either kind, whatever its length.
Variable ReadVariable(win::RegistryStore& store, const std::string& name)
{
    Variable variable;
    win::RegistryValue value;
    if (store.GetValue(kRoot, win::environmentKey, name, &value) == win::RegistryStatus::Ok &&
        (value.type == win::RegistryType::String || value.type == win::RegistryType::ExpandString)) {
        variable.present = true;
        variable.type = value.type;
        variable.text = value.text;
    }
    return variable;
}

bool WriteVariable(win::RegistryStore& store, const std::string& name, const std::string& text,
                   win::RegistryType type)
{
    win::RegistryValue value;
    value.name = name;
    value.type = type;
    value.text = text;
    return store.SetValue(kRoot, win::environmentKey, value) == win::RegistryStatus::Ok;
}

// True when one element of the list names the folder value names; nothing
// is written to find out.
bool ListHoldsFolder(const std::string& list, const std::string& value)
{
    std::string wanted = value;
    // A leading quote takes the last character away with it, so "C:\Tools" in quotes becomes
    // C:\Tools and a lone quote becomes empty.
    if (!wanted.empty() && wanted[0] == '"')
        wanted = wanted.size() >= 2 ? wanted.substr(1, wanted.size() - 2) : std::string();
    const std::string wantedHost = HostPath(wanted.c_str());
    size_t start = 0;
    // The bound includes list.size() so that the last element needs no semicolon after it. For
    // "A;B", of size 3, the elements start at 0 and 2, then start becomes 4 and the loop ends.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string element;
        // Quotes are dropped wherever they stand in the element, but a semicolon between quotes
        // still splits. Empty elements, as in "A;;B", are never compared.
        for (size_t i = start; i < end; ++i)
            if (list[i] != '"')
                element += list[i];
        if (!element.empty() && win::SameFolder(HostPath(element.c_str()), wantedHost))
            return true;
        start = end + 1;
    }
    return false;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Returns 1 when the change was recorded and written, or when there was nothing to do and "NONE"
// was recorded. Returns 0 for unusable arguments, a record that could not be stored or a failed
// write.
int Wini::ApplyEnvironmentEntry(const char* name, const char* value, int mode, char* record, int recordSize,
                                InstallerUI* ui, int isPath)
{
    if (ui != nullptr)
        ui->PumpEventsNow(0, 0, 0, 0);
    // An empty value is let through; only a null one is refused. Returning here leaves the record
    // buffer as it was and reports nothing.
    if (name == nullptr || name[0] == 0 || value == nullptr)
        return 0;
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    const Variable current = ReadVariable(store, name);
    std::string text;
    const char* success = "Add to ";
    const char* failure = "FAILED to add to";
    switch (mode) {
    case kEnvironmentReplace:
        // The old text goes into the record only when there was one, since undoing a creation
        // needs no more than the name.
        text = std::string(current.present ? "REPLACE\t" : "CREATE\t") + name +
               (current.present ? "\t" + current.text : std::string());
        success = current.present ? "Replace " : "Create ";
        failure = current.present ? "FAILED to replace" : "FAILED to create ";
        break;
    case kEnvironmentAppend:
    case kEnvironmentInsert:
        // The folder is already listed, so "NONE" is recorded. The undo matches no kind for it and
        // leaves alone an element this run did not add.
        if (current.present && isPath && ListHoldsFolder(current.text, value))
            return StoreRecord("NONE", record, recordSize) ? 1 : 0;
        // The record holds the text as it joins the list: inserting C:\Tools before an existing
        // value records "C:\Tools;", while an append records it without a separator.
        text = std::string("ADD\t") + name + "\t" + value +
               (mode == kEnvironmentInsert && current.present ? ";" : "");
        break;
    default:
        return StoreRecord("NONE", record, recordSize) ? 1 : 0;
    }
    // A change whose record the log cannot hold whole could not be undone.
    bool ok = StoreRecord(text, record, recordSize);
    if (ok) {
        // Stays the bare value for a replacement and for a variable that did not exist; only
        // append and insert on an existing one merge it with the old text.
        std::string written = value;
        if (current.present && mode == kEnvironmentAppend)
            written = AppendedEnvironmentValue(current.text, value);
        else if (current.present && mode == kEnvironmentInsert)
            written = InsertedEnvironmentValue(current.text, value);
        // An expandable value stays one, so its references still expand.
        ok = WriteVariable(store, name, written, current.present ? current.type : win::RegistryType::String);
    }
    ReportChange(ui, Summary(), ok, std::string(ok ? success : failure) + name, kMessageSize);
    return ok ? 1 : 0;
}

// Returns 1 when the change was undone or the record holds too little to act on, 0 when the store
// fails, the record is null or its kind is unknown, "NONE" included.
int Wini::UndoEnvironmentEntry(const char* record, InstallerUI* ui)
{
    if (record == nullptr)
        return 0;
    // Each RecordField call moves the cursor on, so the last field is simply the rest of the
    // record and may hold tabs itself.
    const char* cursor = record;
    const std::string kind = RecordField(&cursor);
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    if (StartsWith(kind, "REPLACE")) {
        std::string name = RecordField(&cursor);
        if (name.size() > 511)
            name.resize(511);
        const std::string previous = cursor;
        if (name.empty() || previous.empty())
            return 1;
        // The record keeps the text but not the type, so the type comes from the variable as it
        // stands now. One deleted in the meantime comes back as a plain string.
        const Variable current = ReadVariable(store, name);
        const bool ok =
            WriteVariable(store, name, previous, current.present ? current.type : win::RegistryType::String);
        ReportChange(ui, Summary(), ok, std::string(ok ? "Restore " : "FAILED to restore ") + name, kMessageSize);
        return ok ? 1 : 0;
    }
    if (StartsWith(kind, "CREATE")) {
        const std::string name = cursor;
        // A variable already gone is as the undo wants it.
        const win::RegistryStatus status = store.DeleteValue(kRoot, win::environmentKey, name);
        const bool ok = !name.empty() && (status == win::RegistryStatus::Ok || status == win::RegistryStatus::NotFound);
        ReportChange(ui, Summary(), ok, std::string(ok ? "Remove " : "FAILED to remove ") + name, kMessageSize);
        return ok ? 1 : 0;
    }
    if (StartsWith(kind, "ADD")) {
        const std::string name = RecordField(&cursor);
        const std::string added = cursor;
        if (name.empty() || added.empty())
            return 1;
        // Works on the value as it is now rather than on a saved copy, so elements that others
        // added since the install stay in the list.
        Variable current = ReadVariable(store, name);
        bool ok = current.present;
        // When nothing was removed from the text, nothing is written and the undo still counts as
        // done. A variable that is missing altogether counts as a failure.
        if (ok && RemoveAddedEnvironmentValue(&current.text, added))
            ok = WriteVariable(store, name, current.text, current.type);
        ReportChange(ui, Summary(), ok, std::string(ok ? "Erase from " : "FAILED to erase from ") + name,
                     kMessageSize);
        return ok ? 1 : 0;
    }
    return 0;
}
