/*
 * Gives the installation variables their starting values from a DefValues section, the
 * description's or an answers file's, and writes the current values back out as an answers file.
 * Loading makes two passes over the same elements: the first creates variables, the second checks
 * conditions and fetches each value from the registry, an application's action log, the entry's
 * own text or a check for a running process. The second pass runs in document order, so an entry
 * sees the loaded values of those above it but only provisional ones of those below.
 */
#include <strings.h>

#include <cstring>
#include <string>

#include "foundation/StrCopyN.h"
#include "installer/engine/ActionLog.h"
#include "installer/engine/Installer.h"
#include "installer/engine/RegistryAccess.h"
#include "installer/engine/util/PathText.h"
#include "installer/engine/util/StringHelpers.h"

namespace {

constexpr int kTextSize = VariableRecord::kTextSize;
constexpr int kRegistryValueSize = 8192;

// An attribute is off when its text starts with '0', so "0" and "07" are both off. Null gives
// false, which is why callers test for a missing attribute separately.
bool BeginsWithZero(const char* text) { return text != nullptr && text[0] == '0'; }

// The attribute begins with the word, ignoring ASCII case: "registry_x"
// counts as "registry".
bool IsDataType(const char* attribute, const char* word)
{
    return strncasecmp(attribute, word, std::strlen(word)) == 0;
}

bool IsNameCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Works on copies because NormalizePath rewrites its argument in place.
bool SamePath(const char* a, const char* b)
{
    char left[kTextSize];
    char right[kTextSize];
    StrCopyN(left, a, sizeof left);
    StrCopyN(right, b, sizeof right);
    NormalizePath(left);
    NormalizePath(right);
    return std::strcmp(left, right) == 0;
}

}  // namespace

int Installer::ReadControlVariables()
{
    // The order has to match the ControlVariable enumerators, since WriteAnswersFile uses those to
    // index controlVariables.
    static const char* const names[kControlVariableCount] = {"PreviousInstallation", "ShouldUninstall",
                                                             "CustomizeSettings",    "ProgressDetails",
                                                             "InstallError",         "UninstallError"};
    const int section = description.FindNext("InstallerControlVariables", -1);
    if (section < 0)
        return 1;
    for (int i = 0; i < kControlVariableCount; ++i) {
        const int child = description.FindNextChild(section, names[i], section);
        // A missing child clears its name, whereas a missing section has returned above and left
        // all the names as they were.
        StrCopyN(controlVariables[i], child >= 0 ? description.At(child)->value : "", sizeof controlVariables[i]);
    }
    return 0;
}

int Installer::ReadDefaultValues(PXML& document, bool answersFile)
{
    const int section = document.FindNext("DefValues", -1);
    if (section < 0)
        return -1;
    loadingFlag = 1;
    PList<int> elements(16);
    document.Walk(section, nullptr, &elements);
    // Every entry that always sets its variable makes it first, empty, so
    // that conditions and references may name entries further down.
    for (int i = 0; i < elements.Count(); ++i) {
        const int e = elements[i];
        if (!EqualNoCaseAscii(document.At(e)->name, "Value"))
            continue;
        const char* useOld = document.GetAttribute(e, "UseOld");
        // Entries that may keep an old value are left out of this pass, because ApplyDefaultValue
        // must still be able to tell whether the variable existed before.
        if (useOld != nullptr && !BeginsWithZero(useOld))
            continue;
        const char* name = document.GetAttribute(e, "Name");
        const char* type = document.GetAttribute(e, "DataType");
        const char* value = document.At(e)->value;
        // The text of a registry entry says what to read and is not a value itself, so the Default
        // attribute is used here. Without one, this pass creates nothing for the entry.
        if (type != nullptr && EqualNoCaseAscii(type, "registry"))
            value = document.GetAttribute(e, "Default");
        else if (type != nullptr && EqualNoCaseAscii(type, "checkproc"))
            value = "0";
        if (name != nullptr && value != nullptr)
            DefineVariable(name, "", "", 0, value);
    }
    for (int i = 0; i < elements.Count(); ++i) {
        const int e = elements[i];
        if (EqualNoCaseAscii(document.At(e)->name, "Value"))
            ApplyDefaultValue(document, e, answersFile);
    }
    // Cleared only after both passes, and before the closing recalculation.
    loadingFlag = 0;
    RecalculateValues(-1);
    return 0;
}

void Installer::ApplyDefaultValue(PXML& document, int e, bool answersFile)
{
    const char* name = document.GetAttribute(e, "Name");
    const char* type = document.GetAttribute(e, "DataType");
    // Only a result of 0 skips the entry. The condition sees the variables as the entries above
    // this one have left them.
    if (name == nullptr || type == nullptr || EvaluateCondition(document.GetAttribute(e, "Condition")) == 0)
        return;
    const char* text = document.At(e)->value != nullptr ? document.At(e)->value : "";
    const char* useOld = document.GetAttribute(e, "UseOld");
    char current[kTextSize];
    const bool exists = GetVariable(name, current, sizeof current) >= 0;
    if (!exists)
        current[0] = 0;
    // An existing value survives only when UseOld is present and not off. If X holds "a" and
    // UseOld is "1", taking "b" makes "b" the default of X while X stays "a".
    const bool replace = !exists || useOld == nullptr || BeginsWithZero(useOld);
    auto take = [&](const char* value) {
        SetVariableDefault(name, value);
        if (replace)
            SetVariable(name, value);
    };

    if (IsDataType(type, "registry")) {
        const char* place = document.GetAttribute(e, "RegPlace");
        const char* key = document.GetAttribute(e, "RegKey");
        if (place == nullptr || key == nullptr)
            return;
        std::string keyPath = key;
        std::string value(kRegistryValueSize, '\0');
        // A key with '*' is a pattern to search, where PreferredKey can play a part; any other key
        // is read directly. Both calls get the local copy of the key, not the document's own text.
        const int result = keyPath.find('*') != std::string::npos
                               ? FindRegistryString(place, keyPath.data(), text, value.data(), kRegistryValueSize,
                                                    document.GetAttribute(e, "PreferredKey"), '*')
                               : ReadRegistryString(place, keyPath.data(), text, value.data(), kRegistryValueSize, 0);
        if (result == 0) {
            take(value.c_str());
            return;
        }
        // A fallback may name the folders read before it, as a value does.
        const char* fallback = document.GetAttribute(e, "Default");
        char expanded[kTextSize];
        // The fallback applies only while the variable is missing or empty, which includes one
        // just created by the first pass. An old value that is not empty keeps its default too. If
        // the references cannot be expanded, the fallback is taken as written.
        if (fallback != nullptr && (GetVariable(name, current, sizeof current) < 0 || current[0] == 0))
            take(ExpandDollarRefs(fallback, expanded, sizeof expanded) ? expanded : fallback);
    } else if (IsDataType(type, "installvar")) {
        const char* application = document.GetAttribute(e, "AppName");
        char logPath[kPathSize];
        char value[kTextSize];
        // The entry's text names the variable to look for in that application's log. If the name,
        // the log or the variable is missing, nothing changes.
        if (application != nullptr && text[0] != 0 && GetActionLogPath(application, logPath, sizeof logPath) &&
            FindLogVariable(logPath, text, value, sizeof value))
            take(value);
    } else if (IsDataType(type, "value")) {
        char expanded[kTextSize];
        if (!ExpandDollarRefs(text, expanded, sizeof expanded)) {
            // In a description, a reference that cannot be expanded drops the entry, and the
            // variable stays as it was before this call.
            if (!answersFile)
                return;
            // An answers file holds values as they were: a '$' before no
            // variable's name is kept as written.
            std::string lenient;
            // With no variable named 5, "cost $5" comes out unchanged. A '$' followed by no name
            // character gives an empty reference and is kept, so "$$" also stays as it is.
            for (const char* p = text; *p != 0;) {
                if (*p != '$') {
                    lenient += *p++;
                    continue;
                }
                const char* start = ++p;
                while (IsNameCharacter(*p))
                    ++p;
                const std::string reference(start, p);
                char value[kTextSize];
                if (!reference.empty() && GetVariable(reference.c_str(), value, sizeof value) != -1)
                    lenient += value;
                else
                    lenient += "$" + reference;
            }
            // A result that would not fit together with its terminator gives way to the unexpanded
            // text.
            StrCopyN(expanded, static_cast<int>(lenient.size()) < kTextSize ? lenient.c_str() : text,
                     sizeof expanded);
        }
        int recalculate = 0;
        const char* recalculateText = document.GetAttribute(e, "Recalculate");
        // A kept old value is marked for recalculation only while it still equals the expanded
        // default as a path. With the default "D/bin", an old "D/bin" gives 1 and a user's own
        // "E/tools" gives 0.
        if (recalculateText != nullptr && !BeginsWithZero(recalculateText))
            recalculate = replace ? 1 : SamePath(expanded, current) ? 1 : 0;
        // Null stands in for the value when the old one is kept. The unexpanded text goes along
        // with its expansion, so the references in it are not lost.
        DefineVariable(name, replace ? expanded : nullptr, text, recalculate, expanded);
    } else if (IsDataType(type, "checkproc")) {
        SetVariable(name, IsProcessRunning(text) ? "1" : "0");
    }
}

// Looks only at the description, never at an answers file, and ignores conditions: an entry whose
// condition is false still counts.
bool Installer::IsReadFromTheRegistry(const char* name)
{
    const int section = description.FindNext("DefValues", -1);
    if (section < 0)
        return false;
    PList<int> elements(16);
    description.Walk(section, nullptr, &elements);
    for (int i = 0; i < elements.Count(); ++i) {
        const int e = elements[i];
        const char* entry = description.GetAttribute(e, "Name");
        const char* type = description.GetAttribute(e, "DataType");
        if (EqualNoCaseAscii(description.At(e)->name, "Value") && entry != nullptr && type != nullptr &&
            EqualNoCaseAscii(entry, name) && IsDataType(type, "registry"))
            return true;
    }
    return false;
}

int Installer::WriteAnswersFile(const char* path)
{
    if (path == nullptr)
        return -1;
    PXML answers;
    const int root = answers.SetPath(-1, "DefValues", nullptr, false);
    if (root < 0)
        return 1;
    // Matched by the names the description gives them. The other two control variables, for
    // ShouldUninstall and CustomizeSettings, are written like ordinary ones.
    const ControlVariable excluded[] = {kPreviousInstallation, kProgressDetails, kInstallError, kUninstallError};
    for (int i = 0; i < variables.Count(); ++i) {
        const VariableRecord& record = *variables.At(i);
        bool skip = false;
        for (ControlVariable which : excluded)
            skip = skip || std::strncmp(record.name, controlVariables[which], kTextSize) == 0;
        if (skip)
            continue;
        const int element = answers.SetPath(root, "Value", record.value, true);
        answers.SetAttribute(element, "Name", record.name);
        // Whatever its origin, each variable is saved as a plain value without UseOld, so loading
        // the file replaces what the variable held and does not read the registry for it again.
        answers.SetAttribute(element, "DataType", "value");
    }
    return answers.SaveFile(path);
}
