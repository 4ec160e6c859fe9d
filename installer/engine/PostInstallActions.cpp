// The actions after an installation (open the readme, start a program, copy
// a file) and before an uninstall, and the answers file of a text-mode run.
#include <strings.h>

#include <cstring>
#include <exception>
#include <string>

#include "foundation/StrCopyN.h"
#include "installer/engine/Installer.h"
#include "installer/engine/InstallerUI.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/PathText.h"
#include "platform/win/SystemRoot.h"

namespace {

bool Named(const char* name, const char* wanted) { return name != nullptr && strcasecmp(name, wanted) == 0; }
bool IsOne(const char* text) { return text != nullptr && std::strcmp(text, "1") == 0; }

}  // namespace

// Goes through each list element with the given name and runs its children in document order. The
// results of the single actions are not looked at, but an exception ends the whole walk and is
// left to the caller.
int Installer::RunActionList(InstallerUI* /*ui*/, const char* listName)
{
    for (int list = description.FindNext(listName, -1); list >= 0; list = description.FindNext(listName, list)) {
        PList<int> children(5);
        description.GetChildren(list, children);
        for (int i = 0; i < children.Count(); ++i) {
            const int child = children[i];
            const PXMLElement* element = description.At(child);
            const char* condition = description.GetAttribute(child, "Condition");
            if (condition != nullptr && EvaluateCondition(condition) != 1)
                continue;
            const bool open = Named(element->name, "OpenDocument");
            const bool run = Named(element->name, "RunProgram");
            const bool copy = Named(element->name, "CopyFile");
            // Elements of other kinds, and actions without a text to work on, are passed over.
            if ((!open && !run && !copy) || element->value == nullptr || element->value[0] == 0)
                continue;
            char text[1024];
            ExpandVariables(element->value, text, sizeof text);
            // Collapsing comes after expanding, because doubled separators can arise only then: a
            // variable holding /opt/ followed by /x gives /opt//x.
            CollapseSeparators(text);
            char arguments[4096] = {};
            if (const char* given = description.GetAttribute(child, "Arguments"))
                ExpandVariables(given, arguments, sizeof arguments);
            // Flags are bits: Wait and AsRoot together still wait.
            int flags = 0;
            if (IsOne(description.GetAttribute(child, "Wait")))
                flags |= kShellWait;
            if (IsOne(description.GetAttribute(child, "AsRoot")))
                flags |= kShellAsRoot;
            if (open) {
                // A document is opened without arguments, even if the element gives some.
                ShellRun(text, nullptr, flags | kShellOpenDocument, nullptr);
            } else if (run) {
                ShellRun(text, arguments, flags, nullptr);
            } else if (const char* dest = description.GetAttribute(child, "Dest")) {
                // A copy needs its Dest attribute; without one the element does nothing.
                char destination[kPathSize];
                ExpandVariables(dest, destination, sizeof destination);
                CollapseSeparators(destination);
                CopyFile(text, destination);
            }
        }
    }
    return 0;
}

// Runs the list at most once for this object. The result is 0 even after an exception, which is
// only logged, so a failing action does not stop the uninstall.
int Installer::RunPreUninstallActions(InstallerUI* ui)
{
    if (preUninstallActionsDone)
        return 0;
    // Set before the actions run, so that neither a failure nor a second call while they run
    // starts them again.
    preUninstallActionsDone = 1;
    try {
        RunActionList(ui, "PreUninstall");
    } catch (const std::exception& error) {
        LogLine(logConsole, "%s", error.what());
    }
    return 0;
}

// The machine's own folder (the simulated root, or the user's data folder)
// unless a folder was set: the program's folder may be read-only, shared by
// several runs or hold another installation's answers.
std::string Installer::AnswersFileFolder() const
{
    // The caller appends the file name directly, so a folder that was set has to end in a
    // separator; the fallback below adds its own.
    if (installerDir[0] != 0)
        return installerDir;
    return win::SystemRoot::Current().Folder() + "/";
}

// Runs the closing actions once and then, for some runs, writes the answers file config.xml. It
// returns 0 in each case; a file that cannot be written is only reported to the user.
int Installer::RunPostInstall(InstallerUI* ui)
{
    if (postInstallDone)
        return 0;
    postInstallDone = 1;
    try {
        RunActionList(ui, "PostInstall");
        // Comes after the actions and inside the same try block, so an exception from an action
        // skips it, while the answers file below is still handled.
        RewriteLogVariables();
    } catch (const std::exception& error) {
        LogLine(logConsole, "%s", error.what());
    }
    char given[kPathSize];
    GetConfigFilePath(given, sizeof given);
    // Only a text-mode run that was not itself given a configuration file writes one; with one
    // given, the answers already exist as a file.
    if (graphicalFlag || given[0] != 0)
        return 0;
    char file[kPathSize];
    StrCopyN(file, (AnswersFileFolder() + "config.xml").c_str(), sizeof file);
    // Nonzero means the file was not written, so the usage hints below must not be shown.
    if (WriteAnswersFile(file) != 0) {
        if (ui != nullptr)
            ui->AddDetailLine(nullptr, nullptr, "The installer could not create configuration file!", 0, 0);
        return 0;
    }
    if (ui != nullptr) {
        ui->AddDetailLine(nullptr, nullptr,
                          (std::string("Successfully created configuration file:\n\t\"") + file + "\"").c_str(), 0, 0);
        ui->AddDetailLine(nullptr, nullptr,
                          "You can use the file to automatically install the same product on different machine with "
                          "the same settings, by running the installer with the following arguments:",
                          0, 0);
        ui->AddDetailLine(nullptr, nullptr, (std::string(" -configFile=\"") + file + "\"").c_str(), 0, 0);
        ui->AddDetailLine(nullptr, nullptr,
                          "(and -ignoreErrors=1 for an installation that goes on past a file it cannot install)", 0,
                          0);
    }
    return 0;
}
