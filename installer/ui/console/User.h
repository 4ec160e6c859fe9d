#pragma once

#include <cstdio>

#include "installer/ui/console/InputProvider.h"

// Asks the person at the console: prompts on the output stream, one answer
// a line on the input stream (standard output and input in the program).
// At the end of input a question takes its default when it has one; one
// without a default says once that the installation cannot go on, and
// InputEnded() tells the front end.
class User : public InputProvider {
public:
    explicit User(bool uninstall, FILE* in = stdin, FILE* out = stdout) : uninstall(uninstall), in(in), out(out) {}

    bool LoadAnswers() override { return true; }
    bool AskText(const char* prompt, char* buffer, int size, const char* currentValue,
                 const char* defaultValue) override;
    int AskTwoWay(const char* prompt, int defaultAnswer, const char* first, const char* second, int caseSensitive,
                  int prefix) override;
    int AskNumbered(const char* label, int defaultIndex, const InstallerUtils::Table<InstallerUtils::CharString>& options,
                    const unsigned char* enabled) override;
    void ShowText(const char* text) override;
    void Prompt(const char* text) override;
    void ReportResult(bool failed) override;

private:
    // One line of at most size - 1 bytes, its line feed removed; the rest of
    // a longer line stays for the next read. False at the end of input.
    bool ReadLine(char* buffer, int size);
    // The end of input on a question without a default.
    void InputEndedWithoutAnswer();

    unsigned char uninstall;
    int reported = 0;
    FILE* in;
    FILE* out;
};
