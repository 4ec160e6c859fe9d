#pragma once

#include "installer/engine/DialogModel.h"
#include "installer/engine/util/CharString.h"
#include "installer/engine/util/Table.h"

// Holds the user on a page while any of its programs runs.
class RunningAppsCondition : public DlgCondition {
public:
    // Fails for every running program (each reported when reporting is on);
    // passes without an engine or a front end.
    int Test(Installer* engine, InstallerUI* ui) override;

    void AddProgram(const char* programName) { programs.Append(InstallerUtils::CharString(programName)); }
    void ClearPrograms() { programs.SetCount(0, true); }
    int ProgramCount() const { return programs.Count(); }
    void SetReport(int report) { reportFlag = report; }

private:
    InstallerUtils::Table<InstallerUtils::CharString> programs{100};
    int reportFlag = 0;
};
