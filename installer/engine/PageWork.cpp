/*
 * Runs the work that belongs to a page at the moment it is entered, choosing it by the page's
 * name. GoToDialog and GoToSubDialog call RunPageWork, which records the outcome in lastWorkFailed
 * and tells them whether the page moves on by itself. Long steps are enclosed in a pair of
 * LongWork calls that set and clear the busy state. The check for running programs instead leaves
 * a condition on the page, which Next tests afterwards.
 */
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <vector>

#include "foundation/StrCopyN.h"
#include "installer/engine/Installer.h"
#include "installer/engine/InstallerUI.h"
#include "installer/engine/RunningAppsCondition.h"
#include "installer/engine/util/LogLine.h"

namespace {

// The one running-programs test of the process, shared by the pages.
std::shared_ptr<RunningAppsCondition>& RunningApps()
{
    static std::shared_ptr<RunningAppsCondition> condition;
    return condition;
}

bool IsNamed(const char* name, const char* wanted) { return strcasecmp(name, wanted) == 0; }

}  // namespace

// Called with 1 before the work and 0 after it. The page's items are shown at the start so that
// they are there while the work runs; the closing call only resets the busy state and the buttons.
void Installer::LongWork(int dialog, int subDialog, InstallerUI* ui, int busy)
{
    if (busy)
        ui->ShowPageItems(dialog, subDialog, 1);
    SetBusyState(busy ? kBusyPageWork : kBusyIdle);
    ui->RefreshButtons(dialog, subDialog);
}

int Installer::RunPageWork(int dialog, int subDialog, InstallerUI* ui, DialogDesc* page)
{
    if (ui == nullptr || page == nullptr)
        return 0;
    LogLine(logConsole, "Setting dialog \"%s\" (%d, %d)", page->Name, dialog, subDialog);
    const char* name = page->Name;
    // The flag alone is not enough: the uninstall branches need an action log too, and without one
    // the run is treated as an installation.
    const bool uninstallRun = (runFlags & kUninstallFlag) != 0 && actionLog != nullptr;
    bool showAtEnd = false;
    if (std::strcmp(name, "Uninstall") == 0) {
        LongWork(dialog, subDialog, ui, 1);
        try {
            // An older version goes only when the new one can be installed.
            lastWorkFailed = !uninstallRun && CheckDestinations(ui) != 0 ? 1 : UninstallPreviousVersions(ui);
        } catch (const std::exception& error) {
            // UninstallPreviousVersions throws when the product has no name. Catching it here
            // turns that into a failed page and still lets the closing LongWork call clear the
            // busy state.
            LogLine(logConsole, "%s", error.what());
            lastWorkFailed = 1;
        }
        LongWork(dialog, subDialog, ui, 0);
    } else if (std::strcmp(name, "CopyProgress") == 0) {
        LongWork(dialog, subDialog, ui, 1);
        lastWorkFailed = uninstallRun ? ReplayUninstall(ui, nullptr) : InstallFiles(ui);
        LongWork(dialog, subDialog, ui, 0);
    } else if (std::strcmp(name, "RevertInstallation") == 0) {
        LongWork(dialog, subDialog, ui, 1);
        lastWorkFailed = RevertInstallation(ui);
        LongWork(dialog, subDialog, ui, 0);
    } else if (std::strcmp(name, "RegisterApplication") == 0) {
        lastWorkFailed = !uninstallRun && RegisterApplication() == 1 ? 0 : 1;
        if (lastWorkFailed && !uninstallRun) {
            SetVariable(controlVariables[kInstallError], "1");
            summary->Add("FAILED to register the application");
        }
    } else if (std::strcmp(name, "UnregisterApplication") == 0) {
        if (uninstallRun) {
            char product[1024];
            // The two calls report success differently: GetProductName with 0,
            // UnregisterApplication with 1.
            lastWorkFailed = GetProductName(product, sizeof product) == 0 && UnregisterApplication(product) == 1 ? 0 : 1;
        }
    } else if (std::strcmp(name, "PreUninstall") == 0) {
        ui->ShowPageItems(dialog, subDialog, 1);
        PreUninstall(ui, nullptr);
        // Whatever PreUninstall met, the page counts as done, so its task is not shown as failed.
        lastWorkFailed = 0;
    } else if (std::strcmp(name, "PostInstall") == 0) {
        if (!uninstallRun)
            RunPostInstall(ui);
        lastWorkFailed = 0;
        showAtEnd = true;
    } else if (std::strcmp(name, "RunningApps") == 0) {
        RunningAppsCheck(dialog, subDialog, ui, page);
    } else if (std::strcmp(name, "Finish") == 0 || std::strcmp(name, "BadFinish") == 0) {
        ui->ShowPageItems(dialog, subDialog, 1);
        if (summary->Count() > 0) {
            char heading[512];
            std::snprintf(heading, sizeof heading, "%s errors summary:",
                          uninstallRun ? "Uninstallation" : "Installation");
            summary->Show(ui, heading);
        }
    } else {
        showAtEnd = true;
    }
    if (showAtEnd)
        ui->ShowPageItems(dialog, subDialog, 1);
    // PostInstall moves on even without the auto-next flag.
    return (page->Flags & kDialogAutoNext) || std::strcmp(name, "PostInstall") == 0 ? 1 : 0;
}

// Fills the shared condition from the page's child elements, tests it once and attaches it to the
// page. Since the object is shared, its program list is cleared first; otherwise programs from an
// earlier visit would still be tested.
void Installer::RunningAppsCheck(int dialog, int subDialog, InstallerUI* ui, DialogDesc* page)
{
    std::shared_ptr<RunningAppsCondition>& condition = RunningApps();
    if (!condition)
        condition = std::make_shared<RunningAppsCondition>();
    condition->ClearPrograms();
    PList<int> children(5);
    if (page->Element >= 0)
        description.GetChildren(page->Element, children);
    for (int i = 0; i < children.Count(); ++i) {
        const int child = children[i];
        const PXMLElement* element = description.At(child);
        if (element == nullptr || element->name == nullptr)
            continue;
        const char* condition_ = description.GetAttribute(child, "Condition");
        // Only a result of exactly 1 admits the element, which is stricter than the nonzero test
        // used for triggers.
        if (condition_ != nullptr && EvaluateCondition(condition_) != 1)
            continue;
        const char* text = element->value != nullptr ? element->value : "";
        if (IsNamed(element->name, "TerminateApp")) {
            const char* service = description.GetAttribute(child, "Service");
            // Terminating happens while the list is read, so it is over before the test below
            // looks for programs still running.
            TerminateProcessByName(text, service != nullptr && strcasecmp(service, "true") == 0 ? 1 : 0);
        } else if (IsNamed(element->name, "TestApp")) {
            condition->AddProgram(text);
        }
    }
    condition->SetReport(1);
    const int passed = condition->Test(this, ui);
    // Reporting is on for this one test only; Next tests the same object again later and would
    // otherwise repeat the report.
    condition->SetReport(0);
    if (!passed && !ui->IsGraphical())
        condition->Report(ui, "The installation can not continue, because the processes listed above are running.");
    if (!passed) {
        LogLine(logConsole, "Running applications found");
        ui->ShowPageItems(dialog, subDialog, 1);
        SetBusyState(kBusyConditionFails);
        ui->RefreshButtons(dialog, subDialog);
    }
    page->DialogCondition = condition;
}

// Uninstalls the registered legacy applications and then the product's own earlier installation.
// Returns 0 when there is nothing to do or all went well, and throws when the product name cannot
// be read.
int Installer::UninstallPreviousVersions(InstallerUI* ui)
{
    RecoverDeadRuns(ui);
    uninstallStepFlag = 1;
    char value[512] = {};
    const char* control = controlVariables[kShouldUninstall];
    if (control[0] == 0 || GetVariable(control, value, sizeof value) == -1)
        return 0;
    char* end = nullptr;
    // Text without a leading number counts as no: "yes" and "0" both uninstall nothing, while "1"
    // goes on.
    const long should = std::strtol(value, &end, 10);
    if (end == value || should == 0)
        return 0;
    std::vector<std::string> names;
    for (int e = description.FindPath("QuorvexInstallation/ProductDesc/LegacyApplication", -1); e >= 0;
         e = description.FindPath("QuorvexInstallation/ProductDesc/LegacyApplication", e)) {
        const PXMLElement* element = description.At(e);
        if (element != nullptr && element->name != nullptr && std::strcmp(element->name, "LegacyApplication") == 0 &&
            element->value != nullptr && element->value[0] != 0)
            names.emplace_back(std::string(element->value).substr(0, 511));
    }
    char product[512];
    if (GetProductName(product, sizeof product) != 0)
        throw std::runtime_error("ERROR: Could not obtain Application name");
    names.emplace_back(product);
    int result = 0;
    // Results are combined, so one failed uninstall does not keep the remaining names from being
    // tried, yet still makes the whole step fail.
    for (const std::string& name : names)
        if (IsApplicationRegistered(name.c_str()) == 1)
            result |= UninstallApplication(ui, name.c_str());
    if (result != 0)
        SetVariable(controlVariables[kUninstallError], "1");
    return result;
}
