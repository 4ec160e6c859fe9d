#pragma once

#include "installer/ui/console/InputProvider.h"

// Answers every question on its own, from the values the engine holds; an
// answers file is only checked here, its values reach the variables through
// the engine's default values.
class Automated : public InputProvider {
public:
    Automated(const char* answersFile, bool uninstall);

    // True without a file; with one, when it exists and is XML with a
    // DefValues element (else it says why on standard output).
    bool LoadAnswers() override;
    bool AskText(const char* prompt, char* buffer, int size, const char* currentValue,
                 const char* defaultValue) override;
    int AskTwoWay(const char*, int defaultAnswer, const char*, const char*, int, int) override { return defaultAnswer; }
    int AskNumbered(const char*, int defaultIndex, const InstallerUtils::Table<InstallerUtils::CharString>&,
                    const unsigned char*) override
    {
        return defaultIndex;
    }
    void ShowText(const char* text) override;
    void Prompt(const char*) override {}
    void ReportResult(bool failed) override;
    bool Unattended() const override { return true; }

private:
    char fileName[1560] = {};
    unsigned char uninstall;
};
