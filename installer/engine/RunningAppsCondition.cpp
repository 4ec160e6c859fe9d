/*
 * Tests a list of program names against the running processes and, with reporting on, sends the
 * name of each one found running to the front end as a detail line.
 */
#include "installer/engine/RunningAppsCondition.h"

#include "installer/engine/Installer.h"
#include "installer/engine/InstallerUI.h"

void DlgCondition::Report(InstallerUI* ui, const char* text)
{
    if (ui != nullptr && text != nullptr)
        ui->AddDetailLine(nullptr, nullptr, text, 0, 0);
}

int RunningAppsCondition::Test(Installer* engine, InstallerUI* ui)
{
    if (engine == nullptr || ui == nullptr)
        return 1;
    int passes = 1;
    for (int i = 0; i < programs.Count(); ++i) {
        const char* name = programs.At(i)->CStr();
        // The loop goes on after a match, so that one test reports all running programs.
        if (name == nullptr || engine->IsProcessRunning(name) == 0)
            continue;
        passes = 0;
        if (reportFlag)
            Report(ui, name);
    }
    return passes;
}
