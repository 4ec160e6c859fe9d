#pragma once

#include "installer/engine/util/CharString.h"
#include "installer/engine/util/Table.h"

// Where the console's answers come from: the person at the terminal (User)
// or nobody (Automated). The console front end never reads input itself.
class InputProvider {
public:
    virtual ~InputProvider() = default;

    // Prepares the provider; true when it can be used.
    virtual bool LoadAnswers() = 0;
    // A text answer in the buffer; true when it holds one.
    virtual bool AskText(const char* prompt, char* buffer, int size, const char* currentValue,
                         const char* defaultValue) = 0;
    // 0 for the first text, 1 for the second; default 0, 1 or -1 (none).
    // caseSensitive 0: the whole answer, ASCII case ignored; 1: exactly, or
    // with prefix 1 any leading part of the text.
    virtual int AskTwoWay(const char* prompt, int defaultAnswer, const char* first, const char* second,
                          int caseSensitive, int prefix) = 0;
    // An index into the options, from 0; default an index or -1; enabled
    // holds one byte per option.
    virtual int AskNumbered(const char* label, int defaultIndex,
                            const InstallerUtils::Table<InstallerUtils::CharString>& options,
                            const unsigned char* enabled) = 0;
    // Shows a text and, when interactive, waits for Enter.
    virtual void ShowText(const char* text) = 0;
    // A pause prompt; when interactive, waits for a line.
    virtual void Prompt(const char* text) = 0;
    // Called once when the front end ends.
    virtual void ReportResult(bool failed) = 0;

    // True when nobody is asked: an unattended run, whose option or answers
    // file is the user's consent given beforehand.
    virtual bool Unattended() const { return false; }

    // True once the input ended on a question that had no default: the
    // dialogue cannot go on and ends with an error.
    bool InputEnded() const { return inputEnded; }

protected:
    bool inputEnded = false;
};
