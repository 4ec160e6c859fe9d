/*
 * Collects the failure texts of a run and replays them, in the order they were added, as lines of
 * the details list.
 */
#include "installer/engine/ErrorSummary.h"

#include "installer/engine/InstallerUI.h"

void ErrorSummary::Add(const char* text)
{
    if (text == nullptr)
        return;
    std::string line(text);
    if (line.size() > kLineCapacity)
        line.resize(kLineCapacity);
    lines.push_back(std::move(line));
}

void ErrorSummary::Show(InstallerUI* ui, const char* heading) const
{
    if (ui == nullptr)
        return;
    if (heading != nullptr) {
        ui->PumpEventsNow(0, 0, 0, 0);
        ui->AddDetailLine(nullptr, nullptr, heading, 0, 0);
    }
    // The lines stay stored, so a second call shows them again.
    for (const std::string& line : lines) {
        ui->PumpEventsNow(0, 0, 0, 0);
        ui->AddDetailLine(nullptr, nullptr, line.c_str(), 0, 0);
    }
}
