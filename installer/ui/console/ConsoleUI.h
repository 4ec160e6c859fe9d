#pragma once

#include <string>

#include "installer/ui/console/GenericUI.h"

// The text-mode front end: walks the pages with the engine's Next, prints
// their texts and licence documents, asks their fields through the input
// provider, and prints status and detail lines. Quiet mode keeps only the
// field questions and the texts of pages that hold the user.
class ConsoleUI : public GenericUI {
public:
    ConsoleUI(int uninstall, int ignoreErrors, int quiet) : GenericUI(uninstall, ignoreErrors), quietFlag(quiet) {}
    ~ConsoleUI() override;
    ConsoleUI(const ConsoleUI&) = delete;
    ConsoleUI& operator=(const ConsoleUI&) = delete;

    // 0, or nonzero when a page's work failed on the way, the engine's Next
    // failed or the input ended on a question without a default.
    int Run() override;
    // Reports failure when a page's work failed or Run's result was nonzero.
    int End() override;
    int ShowDialog(int dialog) override;
    int ShowSubDialog(int dialog, int subDialog) override;
    int RefreshButtons(int, int) override { return 0; }
    int RefreshDialog(int, int, int) override { return 0; }
    int ReloadFields(int, int) override { return 0; }
    int UpdateVisibility() override { return 0; }
    int ShowPageItems(int, int, int) override { return 0; }
    int ResetDialog(int) override { return 0; }
    int ResetSubDialog(int, int) override { return 0; }
    int StoreDialog(int) override { return 0; }
    int StoreSubDialog(int, int) override { return 0; }
    int ClearTaskMarks() override { return 0; }
    int DestroyDialogControls() override { return 0; }
    int RetainControl(const char*) override { return 0; }
    // Only the user's own No to an agreement cancels: the console offers
    // no Cancel button.
    int Cancel() override { return declined ? 1 : 0; }
    int EnableButtons(int) override { return 0; }
    int PumpEvents() override { return 0; }
    int SetOverallProgress(int) override { return 0; }
    int SetCurrentProgress(int) override
    {
        progressLine = 1;
        return 0;
    }
    int SetStatusText(const char* text) override;
    int PumpEventsNow(int, int, int, int) override { return 0; }
    int AddDetailLine(const char* key, const char* name, const char* text, int index, int count) override;
    int ShowMessage(const char* text, int type) override;
    int BeginLongWork() override;
    // The status line that follows a long work is its verdict: it waits for
    // the questions of the pages after it, and is printed when the next work
    // begins, before a message, or when the dialogue ends.
    int EndLongWork() override;
    int IsGraphical() override { return 0; }
    // A failed task is a page whose work failed: the run notes it.
    int UpdateTaskList(const char* taskName, const char* label, int state) override;

    // The fields of a page (-1: the dialog's own page); -1 without provider
    // or engine.
    virtual int RunFields(int dialog, int subDialog);
    virtual int RunMainPageFields(int dialog) { return RunFields(dialog, -1); }

private:
    void ClearProgressLine();
    void PrintVerdict();
    void PrintPaged(const char* text);
    void NoteWork();
    struct Confirmation {
        const char* question;
        const char* refusal;
    };
    const Confirmation* ConfirmationOf(const DialogDesc& page) const;
    void Confirm(const Confirmation& confirmation);

    unsigned char progressLine = 0;
    int quietFlag;
    char statusText[304] = {};
    bool verdictExpected = false;
    std::string verdict;
    int workFailed = 0;
    int runResult = 0;
    bool declined = false;
};
