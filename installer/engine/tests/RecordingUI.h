/*
 * Stands in for the front end and the debug log and keeps in memory what the engine sends to them,
 * so that a test can compare it with expected text. The overrides that record pass through Note,
 * which appends one line to calls and returns the prepared answer; Format writes the numeric
 * arguments. Calls then picks out the lines a test cares about, in the order they were made.
 * MemoryConsole does the same for log text, as one running string.
 */
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "installer/engine/InstallerUI.h"
#include "installer/engine/util/PConsole.h"

// A front end that writes down every call the engine makes, as
// "Name(arguments)", and answers as a quiet front end would.
class RecordingUI : public InstallerUI {
public:
    // Grows for the life of the object. A test that wants only later calls remembers the size and
    // passes it to Calls.
    std::vector<std::string> calls;
    // The results of Cancel and ShowMessage, to be set before the engine makes the call.
    int cancelAnswer = 0;
    int messageAnswer = 1;
    // What Run does: by default it shows the current dialog and walks on.
    int (*runBody)(RecordingUI&) = nullptr;
    // Not used or deleted by this class. A runBody, being a plain function without captures, can
    // reach the engine through it.
    class InstallExchangeInfo* engine = nullptr;

    // The body runs while Note's arguments are evaluated, so the calls it causes are listed before
    // Run() itself. Without a body the answer is 0.
    int Run() override { return Note("Run()", runBody != nullptr ? runBody(*this) : 0); }
    int End() override { return Note("End()"); }
    int ShowDialog(int d) override { return Note(Format("ShowDialog(%d)", d)); }
    int ShowSubDialog(int d, int s) override { return Note(Format("ShowSubDialog(%d,%d)", d, s)); }
    int RefreshButtons(int d, int s) override { return Note(Format("RefreshButtons(%d,%d)", d, s)); }
    int RefreshDialog(int d, int s, int f) override { return Note(Format("RefreshDialog(%d,%d,%d)", d, s, f)); }
    int ReloadFields(int d, int s) override { return Note(Format("ReloadFields(%d,%d)", d, s)); }
    int UpdateVisibility() override { return Note("UpdateVisibility()"); }
    int ShowPageItems(int d, int s, int show) override { return Note(Format("ShowPageItems(%d,%d,%d)", d, s, show)); }
    int ResetDialog(int d) override { return Note(Format("ResetDialog(%d)", d)); }
    int ResetSubDialog(int d, int s) override { return Note(Format("ResetSubDialog(%d,%d)", d, s)); }
    int StoreDialog(int d) override { return Note(Format("StoreDialog(%d)", d)); }
    int StoreSubDialog(int d, int s) override { return Note(Format("StoreSubDialog(%d,%d)", d, s)); }
    int ClearTaskMarks() override { return Note("ClearTaskMarks()"); }
    int DestroyDialogControls() override { return Note("DestroyDialogControls()"); }
    int RetainControl(const char* name) override { return Note("RetainControl(" + std::string(name) + ")"); }
    int Cancel() override { return Note("Cancel()", cancelAnswer); }
    int EnableButtons(int e) override { return Note(Format("EnableButtons(%d)", e)); }
    // Not recorded, so a test's expected list does not depend on how often the engine pumps
    // events.
    int PumpEvents() override { return 0; }
    int SetOverallProgress(int p) override { return Note(Format("SetOverallProgress(%d)", p)); }
    int SetCurrentProgress(int p) override { return Note(Format("SetCurrentProgress(%d)", p)); }
    int SetStatusText(const char* t) override { return Note("SetStatusText(" + std::string(t) + ")"); }
    int PumpEventsNow(int, int, int, int) override { return 0; }
    // Only the text is kept of the five arguments, and it must not be null.
    int AddDetailLine(const char*, const char*, const char* text, int, int) override
    {
        return Note("AddDetailLine(" + std::string(text) + ")");
    }
    int ShowMessage(const char* text, int type) override
    {
        return Note("ShowMessage(" + std::string(text) + Format(",%d)", type), messageAnswer);
    }
    int IsGraphical() override { return 0; }
    int IgnoreErrors() override { return 0; }
    int UpdateTaskList(const char* name, const char* label, int state) override
    {
        return Note("UpdateTaskList(" + std::string(name) + "," + label + Format(",%d)", state));
    }

    // The calls from index on whose names begin with one of the prefixes.
    std::vector<std::string> Calls(size_t from = 0, const std::vector<std::string>& only = {}) const
    {
        std::vector<std::string> out;
        for (size_t i = from; i < calls.size(); ++i) {
            bool keep = only.empty();
            // rfind from position 0 can match only at the very start, which makes this a prefix
            // test: ShowDialog keeps ShowDialog(1) but not ShowSubDialog(1,2).
            for (const std::string& prefix : only)
                keep = keep || calls[i].rfind(prefix, 0) == 0;
            if (keep)
                out.push_back(calls[i]);
        }
        return out;
    }

private:
    int Note(const std::string& call, int result = 0)
    {
        calls.push_back(call);
        return result;
    }
    // Takes up to three int conversions. Arguments the format does not use are ignored, so one
    // function serves calls with one, two or three numbers.
    static std::string Format(const char* format, int a, int b = 0, int c = 0)
    {
        // Ample for a method name and three numbers. Texts of unknown length are joined as strings
        // by the callers, as snprintf would cut them here.
        char text[128];
        std::snprintf(text, sizeof text, format, a, b, c);
        return text;
    }
};

// A debug log kept in memory, without line numbers and times.
class MemoryConsole : public PConsole {
public:
    MemoryConsole() { prefixFlags = 0; }
    // Appends exactly length characters, line ends included, so expected logs have to spell out
    // each \r\n.
    void WriteText(const char* text, int length) override { lines.append(text, static_cast<size_t>(length)); }
    std::string lines;
};
