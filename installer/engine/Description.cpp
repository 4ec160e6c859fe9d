/*
 * Turns the parsed installation description into what the engine works with: product texts,
 * uninstall paths, install types, file sets and file items. The text getters search the document
 * on each call, while ReadFileSets copies its part into fixed-size records.
 * LoadDescriptionFromActionLog starts from an action log instead: the log's first line names the
 * description file, which is parsed before the file sets and then the default values are read. A
 * separate check tells whether the product or a legacy application is already registered.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/StrCopyN.h"
#include "installer/engine/ActionLog.h"
#include "installer/engine/Installer.h"
#include "installer/engine/util/InstallerError.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/PBufStream.h"
#include "installer/engine/util/PathText.h"
#include "installer/engine/util/Utf8Files.h"

namespace {

// A missing element and an empty one both give null, so callers need a single test for "no text".
// The pointer is into the document and must not be freed.
const char* Text(const PXML& document, int element)
{
    if (element < 0)
        return nullptr;
    const char* value = document.At(element)->value;
    return value != nullptr && value[0] != 0 ? value : nullptr;
}

// The product elements sit under the root, or under a Desc wrapping them;
// the path lookup passes over a step that has no match.
int ProductElement(const PXML& document, const char* element)
{
    return document.FindPath((std::string("QuorvexInstallation/Desc/ProductDesc/") + element).c_str(), -1);
}

// A missing attribute reads as 0, and so does text that does not start with a number.
int ReadNumber(const char* text) { return text != nullptr ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0; }

}  // namespace

int Installer::ReadProductDescription() { return description.FindNext("ProductDesc", -1) >= 0 ? 0 : -1; }

// When the element has no text the result is -1 and dst holds an empty string, so a caller that
// ignores the result does not see old contents.
int Installer::ProductText(const char* element, char* dst, int size)
{
    if (dst == nullptr || size <= 0)
        return -1;
    dst[0] = 0;
    const char* text = Text(description, ProductElement(description, element));
    if (text == nullptr)
        return -1;
    std::memset(dst, 0, static_cast<size_t>(size));
    StrCopyN(dst, text, size);
    return 0;
}

int Installer::GetProductName(char* dst, int size) { return ProductText("Fullname", dst, size); }
int Installer::GetMajorVersion(char* dst, int size) { return ProductText("MajorVersion", dst, size); }
int Installer::GetWebsite(char* dst, int size) { return ProductText("Website", dst, size); }
int Installer::GetSupportEmail(char* dst, int size) { return ProductText("Supportemail", dst, size); }
int Installer::GetHelpURL(char* dst, int size) { return ProductText("InstallHelpURL", dst, size); }

int Installer::GetVersionText(char* dst, int size)
{
    if (dst == nullptr || size <= 0)
        return -1;
    std::memset(dst, 0, static_cast<size_t>(size));
    std::string version;
    for (const char* part : {"MajorVersion", "MinorVersion", "MinestVersion"}) {
        const char* text = Text(description, ProductElement(description, part));
        if (text == nullptr)
            return -1;
        if (!version.empty())
            version += '.';
        version += text;
        // Copied after each part, so a missing later part returns -1 but leaves what was joined so
        // far: "4" and "2" without a third part leave "4.2" in dst.
        StrCopyN(dst, version.c_str(), size);
    }
    return 0;
}

// Unlike product texts, these may hold variable references. They are expanded with the values at
// the time of the call, so the variables they name should be loaded first.
int Installer::UninstallPath(const char* element, char* dst, int size)
{
    if (dst == nullptr || size <= 0)
        return -1;
    dst[0] = 0;
    const int found =
        description.FindPath((std::string("QuorvexInstallation/Installation/Uninstall/") + element).c_str(), -1);
    const char* text = Text(description, found);
    if (text == nullptr)
        return -1;
    ExpandVariables(text, dst, size);
    return 0;
}

int Installer::GetInstallLogFile(char* dst, int size) { return UninstallPath("InstallLogFile", dst, size); }
int Installer::GetInstallBackupFile(char* dst, int size) { return UninstallPath("InstallBackupFile", dst, size); }
int Installer::GetUninstallCmd(char* dst, int size) { return UninstallPath("UninstallCmd", dst, size); }
int Installer::GetUninstallXmlFile(char* dst, int size) { return UninstallPath("UninstallXmlFile", dst, size); }

int Installer::GetFileDest(const char* alias, char* dst, int size)
{
    if (alias == nullptr || dst == nullptr || size <= 0)
        return -1;
    for (int set = description.FindNext("FileSet", -1); set >= 0; set = description.FindNext("FileSet", set)) {
        for (int item = set + 1; item < description.Count(); ++item) {
            // The elements form one flat list with parent indexes, so the scan also meets deeper
            // descendants and the contents of later sets; only direct children of this set count.
            if (description.At(item)->parent != set)
                continue;
            const char* itemAlias = description.GetAttribute(item, "Alias");
            if (itemAlias == nullptr || std::strcmp(itemAlias, alias) != 0)
                continue;
            const char* dest = description.GetAttribute(item, "Dest");
            const char* text = Text(description, item);
            if (dest != nullptr && text != nullptr) {
                char path[kPathSize];
                ExpandVariables(dest, path, sizeof path);
                const char* name = std::strrchr(text, '/');
                const char* back = std::strrchr(text, '\\');
                if (name == nullptr || (back != nullptr && back > name))
                    name = back;
                std::string full = std::string(path) + "/" + (name != nullptr ? name : text);
                NormalizeSeparators(full.data(), '\\');
                StrCopyN(dst, full.c_str(), size);
            }
            return -1;
        }
    }
    return -1;
}

// Appends to installTypes and fileSets without emptying them, so a second call would list
// everything twice. The payload directory must be set beforehand, because ReadFileItems looks up
// sizes in it.
int Installer::ReadFileSets()
{
    for (int e = description.FindNext("InstallType", -1); e >= 0; e = description.FindNext("InstallType", e)) {
        INSTALLTYPE type{};
        StrCopyN(type.Name, description.GetAttribute(e, "Name"), sizeof type.Name);
        const int desc = description.FindNextChild(e, "Desc", e);
        StrCopyN(type.Desc, Text(description, desc), sizeof type.Desc);
        type.Default = ReadNumber(description.GetAttribute(e, "Default"));
        type.EditFileSets = ReadNumber(description.GetAttribute(e, "EditFileSets"));
        installTypes.Append(type);
    }
    for (int e = description.FindNext("FileSet", -1); e >= 0; e = description.FindNext("FileSet", e)) {
        const char* name = description.GetAttribute(e, "Name");
        // A set without a name is dropped together with its files. The index stored in the items
        // therefore counts the records kept, not the elements in the document.
        if (name == nullptr)
            continue;
        FILESET set{};
        StrCopyN(set.Name, name, sizeof set.Name);
        StrCopyN(set.Desc, description.GetAttribute(e, "Desc"), sizeof set.Desc);
        StrCopyN(set.Condition, description.GetAttribute(e, "Condition"), sizeof set.Condition);
        fileSets.Append(set);
        ReadFileItems(e, fileSets.Count() - 1);
    }
    return 0;
}

void Installer::ReadFileItems(int fileSetElement, int fileSetIndex)
{
    // Runs backwards, so the items of a set are appended in reverse document order.
    for (int e = description.Count() - 1; e > fileSetElement; --e) {
        const PXMLElement& element = *description.At(e);
        const char* text = Text(description, e);
        if (element.parent != fileSetElement || std::strcmp(element.name, "FN") != 0 || text == nullptr)
            continue;
        FILENAMES item{};
        item.FileSet = fileSetIndex;
        StrCopyN(item.Dest, description.GetAttribute(e, "Dest"), sizeof item.Dest);
        if (const char* alias = description.GetAttribute(e, "Alias")) {
            StrCopyN(item.Key, alias, sizeof item.Key);
        } else {
            // Without an alias the key is the source path with its separators taken out:
            // "bin/tool.exe" gives "bintool.exe". Paths such as "a/bc" and "ab/c" give the same
            // key and need an alias to be told apart.
            std::string key;
            for (const char* p = text; *p != 0; ++p)
                if (*p != '/' && *p != '\\')
                    key += *p;
            StrCopyN(item.Key, key.c_str(), sizeof item.Key);
        }
        // The name is what follows the last separator of either kind, "tool.exe" for
        // "bin/tool.exe", or the whole text if there is none.
        const char* last = text;
        for (const char* p = text; *p != 0; ++p)
            if (*p == '/' || *p == '\\')
                last = p + 1;
        StrCopyN(item.Name, last, sizeof item.Name);
        // Searched from the end, so the last of several records with the same key supplies the
        // size. Without a match Size stays 0 from the zeroed record.
        for (int i = directory->Count() - 1; i >= 0; --i) {
            const RECORDHEADER& header = (*directory)[i].header;
            // The length is bounded because a key may fill its field without a terminator.
            // Comparing lengths first keeps "tool" from matching "tool.exe".
            if (strnlen(header.key, payload::kKeyBytes) == std::strlen(item.Key) &&
                std::memcmp(header.key, item.Key, std::strlen(item.Key)) == 0) {
                item.Size = static_cast<int32_t>(header.fullSize);
                break;
            }
        }
        // Presence alone turns a flag on, whatever the value: Executable="0" counts as set.
        // StripExeExt takes effect only together with Executable.
        auto has = [&](const char* attribute) { return description.GetAttribute(e, attribute) != nullptr; };
        item.ExpandVarsInFile = has("ExpandVarsInFile");
        item.Executable = has("Executable");
        item.OkIfMissing = has("OkIfMissing");
        item.StripExeExt = item.Executable && has("StripExeExt");
        item.BackupExisting = has("BackupExisting");
        StrCopyN(item.Condition, description.GetAttribute(e, "Condition"), sizeof item.Condition);
        fileItems.Append(item);
    }
}

// Returns 1 when an installation is registered, 0 when none is or when uninstalling, and -1 when
// an older one has already been removed or the product has no name.
int Installer::CheckPreviousInstallations(InstallerUI* /*ui*/, int uninstalling)
{
    if (olderInstallationRemoved)
        return -1;
    if (uninstalling)
        return 0;
    previousInstallation = 0;
    const char* legacyPath = "/QuorvexInstallation/ProductDesc/LegacyApplication";
    // Each legacy application is checked, and the results are combined with OR, so a later miss
    // does not undo an earlier hit.
    for (int e = description.FindPath(legacyPath, -1); e >= 0; e = description.FindPath(legacyPath, e))
        if (const char* name = Text(description, e))
            previousInstallation |= IsApplicationRegistered(name) ? 1 : 0;
    char product[512];
    // Without a product name the result is -1 even if a legacy application was found, and the
    // variable below stays unset.
    if (GetProductName(product, sizeof product) != 0)
        return -1;
    previousInstallation |= IsApplicationRegistered(product) ? 1 : 0;
    if (!previousInstallation)
        return 0;
    // The variable's name comes from the description, so ReadControlVariables has to run before
    // this.
    SetVariable(controlVariables[kPreviousInstallation], "1");
    return 1;
}

// Needs an open action log. Each failed step throws InstallerError, and what earlier steps have
// loaded stays in place.
void Installer::LoadDescriptionFromActionLog(PConsole* console)
{
    if (actionLog == nullptr)
        throw InstallerError("ERROR: Unable to open action file");
    LogLine(console, "Reading installation file name from action log");
    // The file name is on the first line, while the log's position may be anywhere by now.
    std::rewind(actionLog);
    char line[512];
    if (std::fgets(line, sizeof line, actionLog) == nullptr) {
        LogLine(console, "Could not obtain installation file from action log");
        throw InstallerError("ERROR: Unable to obtain installation file from action log");
    }
    // fgets keeps the line break, which would otherwise become part of the file name.
    TrimTrailingSpace(line);
    LogLine(console, "Reading installation file");
    long size = 0;
    char* text = nullptr;
    if (ReadWholeFile(line, &size, &text) != 0)
        throw InstallerError("ERROR: Unable to read installation file");
    LogLine(console, "Parsing installation file");
    PBufStream stream;
    stream.SetBuffer(text, size);
    const int parsed = description.Load(stream);
    // Freed before the result is tested, so the throw below does not leak it. Nothing in the
    // document may point into this text afterwards.
    delete[] text;
    if (parsed != 0)
        throw InstallerError("ERROR: Error parsing installation file");
    LogLine(console, "Getting product description");
    if (ReadProductDescription() != 0)
        throw InstallerError("ERROR: Unable to get product description");
    LogLine(console, "Getting file sets");
    ReadFileSets();
    LogLine(console, "Initializing default values");
    // The only failure ReadDefaultValues reports is a missing DefValues section, so a description
    // loaded this way must have one.
    if (ReadDefaultValues(description) != 0)
        throw InstallerError("ERROR: Unable to initialize default values");
}
