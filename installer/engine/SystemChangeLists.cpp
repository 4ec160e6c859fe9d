// The four system change lists of the description: environment variables,
// INI values, file modifications and shortcuts, each change applied through
// the engine's platform operations and written to the action log.
#include <strings.h>

#include <cstring>
#include <string>

#include "foundation/StrCopyN.h"
#include "installer/engine/Installer.h"
#include "installer/engine/InstallerUI.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/PathText.h"
#include "installer/engine/util/TreeRemoval.h"
#include "installer/engine/util/Utf8Files.h"

namespace {

// Larger than the room handed to the Apply calls: RecordRoom, not this size, limits what a record
// may hold.
constexpr int kRecordBuffer = 4096;
constexpr int kTextSize = 512;
constexpr int kShortcutTextSize = 1560;
// What one action-log line holds; a longer one would be cut.
constexpr size_t kLogLineLimit = 1023;

// The record room a line of that tag leaves.
int RecordRoom(const char* tag) { return static_cast<int>(kLogLineLimit - std::strlen(tag) - 1) + 1; }

// Ignores case, and a null name matches nothing, so elements without a name are passed over.
bool Named(const char* name, const char* wanted) { return name != nullptr && strcasecmp(name, wanted) == 0; }

// The children of every occurrence of the list element, in document order.
template <class Visit>
void ForEachOccurrence(const PXML& document, const char* list, Visit visit)
{
    // -1 starts the search at the beginning; after that the element just visited is the point to
    // go on from.
    for (int element = document.FindNext(list, -1); element >= 0; element = document.FindNext(list, element))
        visit(element);
}

}  // namespace

// Writes the change's line and makes sure it reached the log; a change the
// log does not hold is taken back at once, since no uninstall could.
static bool LogChange(PConsole* log, const char* tag, const char* record)
{
    LogLine(log, "%s%c%s", tag, '\t', record);
    // Without a log the change counts as recorded. Otherwise the flush shows a failed write now,
    // while the caller still has the record needed to undo the change.
    return log == nullptr || log->Flush();
}

// Returns 0 when the changes went through or there were none, 1 when one failed. Changes made
// before the failure stay in place with their log lines; only the one that could not be logged is
// undone here.
int Installer::ApplyEnvironmentList(PConsole* log, InstallerUI* ui)
{
    int result = 0;
    int applied = 0;
    ForEachOccurrence(description, "Environment", [&](int list) {
        PList<int> children(5);
        description.GetChildren(list, children);
        for (int i = 0; i < children.Count(); ++i) {
            const int child = children[i];
            const PXMLElement* element = description.At(child);
            // 0 stands for an element that is none of the three operations; it is skipped below
            // without an error.
            int mode = 0;
            if (Named(element->name, "Replace"))
                mode = kEnvironmentReplace;
            else if (Named(element->name, "Append"))
                mode = kEnvironmentAppend;
            else if (Named(element->name, "Insert"))
                mode = kEnvironmentInsert;
            const char* name = description.GetAttribute(child, "VarName");
            const char* condition = description.GetAttribute(child, "Condition");
            if (mode == 0 || name == nullptr || element->value == nullptr || element->value[0] == 0)
                continue;
            // Only a result of exactly 1 lets the change through; other results skip the entry
            // without failing the list.
            if (condition != nullptr && EvaluateCondition(condition) != 1)
                continue;
            char value[kTextSize];
            ExpandVariables(element->value, value, sizeof value);
            // Collapsed after the expansion, so that separators brought in by a variable's value
            // are covered too.
            CollapseSeparators(value);
            // The attribute's presence decides, not its text: IsPath="0" still gives 1.
            const int isPath = description.GetAttribute(child, "IsPath") != nullptr ? 1 : 0;
            char record[kRecordBuffer] = {};
            // RecordRoom("ENV") is 1023 - 3 - 1 + 1 = 1020 bytes, terminator included. Tag, tab
            // and 1019 characters then make 1023, just what one log line holds.
            bool ok = ApplyEnvironmentEntry(name, value, mode, record, RecordRoom("ENV"), ui, isPath) != 0;
            if (ok && !LogChange(log, "ENV", record)) {
                UndoEnvironmentEntry(record, nullptr);
                ok = false;
            }
            if (!ok) {
                result = 1;
                // Leaves this list's children only. A further Environment element is still
                // visited, but the result stays 1 and the broadcast is left out.
                break;
            }
            ++applied;
        }
    });
    // Announced once after the lists rather than per entry, and only if something was changed and
    // nothing failed.
    if (result == 0 && applied > 0)
        BroadcastEnvironmentChange();
    return result;
}

// Like the environment list, but an entry may excuse its own failure through IgnoreErrors, in
// which case the entries after it are still applied.
int Installer::ApplyIniFilesList(PConsole* log, InstallerUI* ui)
{
    int result = 0;
    ForEachOccurrence(description, "IniFiles", [&](int list) {
        PList<int> children(5);
        description.GetChildren(list, children);
        for (int i = 0; i < children.Count(); ++i) {
            const int child = children[i];
            const PXMLElement* element = description.At(child);
            const char* file = description.GetAttribute(child, "FileName");
            const char* section = description.GetAttribute(child, "Section");
            const char* key = description.GetAttribute(child, "Key");
            const char* before = description.GetAttribute(child, "BeforeKey");
            const char* condition = description.GetAttribute(child, "Condition");
            // An entry without one of these is skipped without an error. BeforeKey is optional,
            // and an empty element value is accepted as long as it is not null.
            if (!Named(element->name, "Add") || file == nullptr || section == nullptr || key == nullptr ||
                element->value == nullptr)
                continue;
            if (condition != nullptr && EvaluateCondition(condition) != 1)
                continue;
            char fileText[kTextSize], sectionText[kTextSize], keyText[kTextSize], beforeText[kTextSize] = {},
                valueText[kTextSize];
            ExpandVariables(file, fileText, sizeof fileText);
            CollapseSeparators(fileText);
            ExpandVariables(section, sectionText, sizeof sectionText);
            ExpandVariables(key, keyText, sizeof keyText);
            // The buffer starts out empty, so an entry without BeforeKey passes empty text on.
            if (before != nullptr)
                ExpandVariables(before, beforeText, sizeof beforeText);
            ExpandVariables(element->value, valueText, sizeof valueText);
            CollapseSeparators(valueText);
            const int isPath = description.GetAttribute(child, "IsPath") != nullptr ? 1 : 0;
            const bool ignoreErrors = description.GetAttribute(child, "IgnoreErrors") != nullptr;
            char record[kRecordBuffer] = {};
            bool ok = ApplyIniEntry(fileText, sectionText, keyText, valueText, kIniAdd, record, RecordRoom("INI"), ui,
                                    isPath, beforeText) != 0;
            // An excused failure still leaves the line of the change asked for.
            if (!ok && ignoreErrors && record[0] != 0)
                ok = true;
            // An empty record means there is no line to write, so a success without one passes
            // without touching the log.
            if (ok && record[0] != 0 && !LogChange(log, "INI", record)) {
                UndoIniEntry(record, nullptr);
                // The change has been taken back either way; IgnoreErrors decides whether that
                // ends the list or the entry is passed over.
                ok = ignoreErrors;
            }
            if (!ok) {
                result = 1;
                break;
            }
        }
    });
    return result;
}

// Here the condition belongs to the whole list, not to its entries, and AddAfter is the one
// command carried out; entries with another are skipped.
int Installer::ApplyModifyFilesList(PConsole* log, InstallerUI* ui)
{
    int result = 0;
    ForEachOccurrence(description, "ModifyFiles", [&](int list) {
        const char* listCondition = description.GetAttribute(list, "Condition");
        // Returns from the visitor only, so the next ModifyFiles element is still looked at.
        if (listCondition != nullptr && EvaluateCondition(listCondition) != 1)
            return;
        PList<int> children(5);
        description.GetChildren(list, children);
        for (int i = 0; i < children.Count(); ++i) {
            const int child = children[i];
            const PXMLElement* element = description.At(child);
            const char* path = description.GetAttribute(child, "Path");
            const char* command = description.GetAttribute(child, "Command");
            if (!Named(element->name, "File") || path == nullptr || command == nullptr || element->value == nullptr ||
                !Named(command, "AddAfter"))
                continue;
            char target[kTextSize], rules[kTextSize];
            ExpandVariables(path, target, sizeof target);
            CollapseSeparators(target);
            // The element's text carries the rules and is expanded as a whole, so variables may
            // stand anywhere in it.
            ExpandVariables(element->value, rules, sizeof rules);
            CollapseSeparators(rules);
            char record[kRecordBuffer] = {};
            bool ok = ApplyFileModification(target, rules, kModifyAddAfter, record, RecordRoom("MODIFYFILE"), ui) != 0;
            if (ok && !LogChange(log, "MODIFYFILE", record)) {
                // The record that was meant for the log also drives the undo, so it must be used
                // before the next entry replaces it.
                UndoFileModification(record, nullptr);
                ok = false;
            }
            if (!ok) {
                result = 1;
                break;
            }
        }
    });
    return result;
}

// Takes each entry through fixed steps: check its attributes, expand the texts, make and log the
// folder, then create and log the shortcut. The folder gets its own DIR line ahead of the SHORTCUT
// line.
int Installer::ApplyShortcutsList(PConsole* log, InstallerUI* ui)
{
    int result = 0;
    ForEachOccurrence(description, "Shortcuts", [&](int list) {
        PList<int> children(5);
        description.GetChildren(list, children);
        for (int i = 0; i < children.Count(); ++i) {
            const int child = children[i];
            const PXMLElement* element = description.At(child);
            const char* typeText = description.GetAttribute(child, "Type");
            const char* dest = description.GetAttribute(child, "Dest");
            const char* target = description.GetAttribute(child, "Target");
            const char* condition = description.GetAttribute(child, "Condition");
            if (!Named(element->name, "Add") || typeText == nullptr || dest == nullptr || element->value == nullptr)
                continue;
            // Unlike element names, the type is compared with case: "symlink" leaves 0 and the
            // entry is skipped.
            int type = 0;
            if (std::strcmp(typeText, "Symlink") == 0)
                type = kShortcutSymlink;
            else if (std::strcmp(typeText, "File") == 0)
                type = kShortcutFile;
            else if (std::strcmp(typeText, "URL") == 0)
                type = kShortcutUrl;
            else if (std::strcmp(typeText, "Uninstall") == 0)
                type = kShortcutUninstall;
            // An Uninstall shortcut may come without a Target; its target text is then passed on
            // empty.
            if (type == 0 || (type != kShortcutUninstall && target == nullptr))
                continue;
            if (condition != nullptr && EvaluateCondition(condition) != 1)
                continue;
            char folder[kShortcutTextSize];
            ExpandVariables(dest, folder, sizeof folder);
            // The folder has to end in a separator because the link's path is the folder and the
            // element's text put together with nothing between. Collapsing afterwards deals with a
            // Dest that already ended in one.
            const std::string joined = std::string(folder) + "\\";
            StrCopyN(folder, joined.c_str(), sizeof folder);
            CollapseSeparators(folder);
            char targetText[kShortcutTextSize] = {}, arguments[kShortcutTextSize] = {}, start[kShortcutTextSize] = {};
            if (target != nullptr) {
                ExpandVariables(target, targetText, sizeof targetText);
                // A URL's "//" is part of its address and not a doubled path separator, so it is
                // kept as expanded.
                if (type != kShortcutUrl)
                    CollapseSeparators(targetText);
            }
            if (const char* text = description.GetAttribute(child, "Arguments"))
                ExpandVariables(text, arguments, sizeof arguments);
            if (const char* text = description.GetAttribute(child, "StartPath")) {
                ExpandVariables(text, start, sizeof start);
                CollapseSeparators(start);
            }
            const char* about = description.GetAttribute(child, "Description");
            // The element's text is the shortcut's own name and is used as written, without
            // expanding variables.
            const std::string link = std::string(folder) + element->value;
            // A folder that did not expand, or a line the log would cut,
            // would make what no uninstall finds again.
            const bool fits = link.size() < kShortcutTextSize &&
                              std::strlen(folder) + 16 < kLogLineLimit && link.size() + 16 < kLogLineLimit;
            // Receives how many directories had to be made. The count tells the clean-up how many
            // to remove, so that folders which existed before are left alone.
            int made = 0;
            // Both tests come before the first change to the disk, so a refused entry leaves no
            // folder behind. The 16 spare bytes cover the DIR tag, its two tabs and a count of up
            // to ten digits, 3 + 2 + 10 = 15.
            bool ok = fits && IsInstallableFolder(folder);
            if (ok && CreatePathDirectories(folder, &made) != 0) {
                // Creation can fail halfway down the path; the directories made up to then are
                // removed again.
                if (made > 0)
                    RemoveEmptyDirectories(folder, made);
                ok = false;
            }
            if (ok && made > 0) {
                LogLine(log, "%s%c%d%c%s", "DIR", '\t', made, '\t', folder);
                // Folders whose line did not reach the log are removed at once, and the entry ends
                // in the failure branch below. Once the line is written, a later failure of the
                // shortcut leaves the folders to the log.
                if (log != nullptr && !log->Flush()) {
                    RemoveEmptyDirectories(folder, made);
                    ok = false;
                }
            }
            if (!ok) {
                const std::string message = "FAILED to create shortcut " + HostPath(link.c_str());
                if (ui != nullptr) {
                    // The detail line is cut to 1559 characters, while the summary gets the
                    // message whole. Without a front end neither is written and only the result
                    // tells of the failure.
                    ui->AddDetailLine(nullptr, nullptr, message.substr(0, kShortcutTextSize - 1).c_str(), 0, 0);
                    summary->Add(message.c_str());
                }
                result = 1;
                break;
            }
            char record[kRecordBuffer] = {};
            ok = CreateShortcut(type, link.c_str(), targetText, about != nullptr ? about : "Quorvex installer shortcut",
                                arguments, start, record, RecordRoom("SHORTCUT"), ui) != 0;
            if (ok && !LogChange(log, "SHORTCUT", record)) {
                // Takes back the shortcut only; its folder already has a DIR line of its own.
                RemoveShortcut(record, nullptr);
                ok = false;
            }
            if (!ok) {
                result = 1;
                break;
            }
        }
    });
    return result;
}
