// Moving through the pages: entering and leaving dialogs and sub-dialogs,
// skipping pages whose condition is false, passing through pages that move
// on by themselves, the triggers, button actions, task states and colours.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/StrCopyN.h"
#include "installer/engine/Installer.h"
#include "installer/engine/InstallerUI.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/StringHelpers.h"

namespace {

bool HasSubDialogs(const DialogDesc* dialog)
{
    return dialog != nullptr && (dialog->Flags & kDialogHasSubDialogs);
}

}  // namespace

// Leaves the current page and enters a dialog without any sub-dialog; Next and Back follow up with
// GoToSubDialog where the dialog has some. Returns -1 for a null ui or an index out of range,
// otherwise RunPageWork's answer: 1 when the page moves on by itself, 0 when it stays.
int Installer::GoToDialog(int dialog, InstallerUI* ui)
{
    if (ui == nullptr || dialog < 0 || dialog >= dialogs.Count())
        return -1;
    if (const DialogDesc* leaving = Page(currentDialog, currentSubDialog))
        for (int i = 0; i < leaving->Retain.Count(); ++i)
            ui->RetainControl(leaving->Retain.At(i)->CStr());
    ui->StoreDialog(currentDialog);
    ui->ClearTaskMarks();
    ui->DestroyDialogControls();
    // The end triggers need the indices of the page being left, so they run before these change.
    // The start triggers run before the new page is reset and shown, so the values they set are
    // already in place by then.
    RunTriggers(kTriggerEnd, currentDialog, currentSubDialog);
    currentDialog = dialog;
    currentSubDialog = -1;
    RunTriggers(kTriggerStart, dialog, -1);
    ui->ResetDialog(dialog);
    ui->ShowDialog(dialog);
    return RunPageWork(dialog, -1, ui, dialogs.At(dialog));
}

// Works like GoToDialog but keeps the dialog's controls and task marks, since only the part inside
// the dialog changes. The task with the sub-dialog's index becomes the current one.
int Installer::GoToSubDialog(int dialog, int subDialog, InstallerUI* ui)
{
    DialogDesc* page = GetDialog(dialog, subDialog);
    if (ui == nullptr || subDialog < 0 || page == nullptr)
        return -1;
    if (const DialogDesc* leaving = Page(currentDialog, currentSubDialog))
        for (int i = 0; i < leaving->Retain.Count(); ++i)
            ui->RetainControl(leaving->Retain.At(i)->CStr());
    ui->StoreSubDialog(currentDialog, currentSubDialog);
    RunTriggers(kTriggerEnd, currentDialog, currentSubDialog);
    currentDialog = dialog;
    currentSubDialog = subDialog;
    RunTriggers(kTriggerStart, dialog, subDialog);
    SetTaskState(ui, dialog, subDialog, kTaskCurrent);
    ui->ResetSubDialog(dialog, subDialog);
    ui->ShowSubDialog(dialog, subDialog);
    return RunPageWork(dialog, subDialog, ui, page);
}

bool Installer::IsFinishPage() const
{
    const DialogDesc* dialog = Page(currentDialog, -1);
    if (dialog == nullptr)
        return false;
    if (dialog->Flags & kDialogFinish)
        return true;
    const DialogDesc* sub = HasSubDialogs(dialog) ? Page(currentDialog, currentSubDialog) : nullptr;
    return currentSubDialog >= 0 && sub != nullptr && (sub->Flags & kDialogFinish);
}

// Ends the run as a failed one; Next and Back call it when a step would leave the range of pages.
void Installer::BadShift(const char* direction)
{
    LogLine(logConsole, "ERROR: Bad dialog %s shifting. Current dialog: %d, current subdialog: %d", direction,
            currentDialog, currentSubDialog);
    lastWorkFailed = 1;
    finished = 1;
}

// 1 when the page at the indices has no dialog condition or passes it.
int Installer::PageConditionHolds(int dialog, int subDialog, InstallerUI* ui)
{
    const DialogDesc* page = Page(dialog, subDialog);
    return page == nullptr || !page->DialogCondition || page->DialogCondition->Test(this, ui) != 0 ? 1 : 0;
}

// Moves n pages forward, where skipped pages do not count. Returns -1 for a null ui or when the
// current page's own condition still holds the user, and 0 otherwise, also when the walk stops
// early or ends the run.
int Installer::Next(InstallerUI* ui, int n)
{
    if (ui == nullptr)
        return -1;
    if (IsFinishPage()) {
        finished = 1;
        return 0;
    }
    // A page holding the user is entered again (its work may replace the
    // condition) and tested once more.
    if (PageConditionHolds(currentDialog, -1, ui) == 0) {
        GoToDialog(currentDialog, ui);
        if (PageConditionHolds(currentDialog, -1, ui) == 0)
            return -1;
    }
    if (HasSubDialogs(Page(currentDialog, -1)) && currentSubDialog >= 0 &&
        PageConditionHolds(currentDialog, currentSubDialog, ui) == 0) {
        GoToSubDialog(currentDialog, currentSubDialog, ui);
        if (PageConditionHolds(currentDialog, currentSubDialog, ui) == 0)
            return -1;
    }
    // With n = 0 the call only tests the current page, including the second try above, and moves
    // nowhere.
    if (n <= 0)
        return 0;
    int d = currentDialog;
    int s = currentSubDialog;
    for (;;) {
        if (finished)
            return 0;
        const DialogDesc* dialog = Page(d, -1);
        if (dialog == nullptr || (HasSubDialogs(dialog) && s >= dialog->SubDialogs.Count())) {
            BadShift("next");
            return 0;
        }
        // This looks at the page last entered, not at d: a walk with steps left over that has
        // reached a finish page ends the run there.
        if (IsFinishPage()) {
            finished = 1;
            return 0;
        }
        if (HasSubDialogs(dialog) && s < dialog->SubDialogs.Count() - 1) {
            ++s;
            if (EvaluateCondition(dialog->SubDialogs.At(s)->Condition) == 0)
                continue;
            // The member indices still name the page being left, so its task gets the outcome of
            // the last page work before GoToSubDialog changes them.
            SetTaskState(ui, currentDialog, currentSubDialog, lastWorkFailed ? kTaskFailed : kTaskDone);
            // A page that moves on by itself returns 1 and so pays for its own step. With n = 1,
            // entering it gives 2, the decrement at the end of the round gives 1, and the walk
            // goes on to the following page.
            n += GoToSubDialog(d, s, ui);
        } else {
            ++d;
            s = 0;
            const DialogDesc* next = Page(d, -1);
            if (next == nullptr) {
                // Walking past the last dialog: the next round reports it.
                continue;
            }
            if (EvaluateCondition(next->Condition) == 0)
                continue;
            n += GoToDialog(d, ui);
            if (HasSubDialogs(next))
                n += GoToSubDialog(d, 0, ui);
        }
        const DialogDesc* entered = Page(d, -1);
        // The condition is read after the page was entered, because its work may just have set
        // one, as RunningAppsCheck does. A failing condition stops the walk here with the user on
        // the page; a passing one adds a step, so the page is passed through.
        if (entered != nullptr && entered->DialogCondition) {
            if (PageConditionHolds(d, -1, ui) == 0)
                return 0;
            ++n;
        }
        if (HasSubDialogs(entered)) {
            const DialogDesc* sub = Page(d, s);
            if (sub != nullptr && sub->DialogCondition) {
                if (PageConditionHolds(d, s, ui) == 0)
                    return 0;
                ++n;
            }
        }
        if (--n <= 0)
            return 0;
    }
}

// Moves n pages back. Pages in between are only counted: just the final one is entered, so no
// triggers or page work run for the others. The results of the entering calls are ignored, so a
// page that moves on by itself stays put when reached this way.
int Installer::Back(InstallerUI* ui, int n)
{
    if (ui == nullptr)
        return -1;
    if (n <= 0)
        return 0;
    int d = currentDialog;
    int s = currentSubDialog;
    if (d < 0) {
        BadShift("back");
        return 0;
    }
    for (;;) {
        const DialogDesc* dialog = Page(d, -1);
        if (HasSubDialogs(dialog)) {
            if (s < 0) {
                BadShift("back");
                return 0;
            }
            if (s > 0) {
                SetTaskState(ui, d, s, kTaskUnreached);
                --s;
                if (EvaluateCondition(dialog->SubDialogs.At(s)->Condition) == 0)
                    continue;
                if (--n == 0) {
                    GoToSubDialog(d, s, ui);
                    return 0;
                }
                continue;
            }
        }
        --d;
        if (d < 0) {
            BadShift("back");
            return 0;
        }
        dialog = Page(d, -1);
        s = dialog->SubDialogs.Count() - 1;
        if (EvaluateCondition(dialog->Condition) == 0)
            continue;
        // A dialog is entered from behind at its last sub-dialog. If that one's condition is
        // false, the next round tries the one before it: with three sub-dialogs, index 2 fails and
        // index 1 is tested.
        if (HasSubDialogs(dialog) && (s < 0 || EvaluateCondition(dialog->SubDialogs.At(s)->Condition) == 0))
            continue;
        if (--n == 0) {
            GoToDialog(d, ui);
            if (HasSubDialogs(dialog))
                GoToSubDialog(d, s, ui);
            return 0;
        }
    }
}

void Installer::ShiftDialog(InstallerUI* ui, int n)
{
    if (n > 0)
        Next(ui, n);
    else if (n < 0)
        Back(ui, -n);
}

// The user interface decides: only a nonzero answer from it sets the flag, and a zero answer
// leaves the flag as it was.
int Installer::Cancel(InstallerUI* ui)
{
    if (ui == nullptr)
        return -1;
    if (ui->Cancel() != 0)
        cancelled = 1;
    return 0;
}

// When is a set of bits, so one trigger can fire both on entering and on leaving. Each trigger is
// tested, expanded and assigned before the next is looked at, so a later one can build on a value
// set by an earlier one.
void Installer::RunTriggers(int mask, int dialog, int subDialog)
{
    const DialogDesc* page = Page(dialog, subDialog);
    if (page == nullptr)
        return;
    for (int i = 0; i < page->Triggers.Count(); ++i) {
        const TriggerDesc& trigger = *page->Triggers.At(i);
        if ((trigger.When & mask) == 0 || EvaluateCondition(trigger.Condition) == 0)
            continue;
        char expanded[VariableRecord::kTextSize];
        ExpandVariables(trigger.Value, expanded, sizeof expanded);
        AssignTriggerValue(trigger.Variable, expanded, trigger.Value);
    }
}

// A trigger's value is kept with its unexpanded text and no recalculation;
// the variable keeps its default value.
void Installer::AssignTriggerValue(const char* name, const char* expanded, const char* raw)
{
    char defaultValue[VariableRecord::kTextSize] = {};
    GetDefaultValue(name, defaultValue, sizeof defaultValue);
    // A variable that could not be defined has nothing to recalculate from.
    if (DefineVariable(name, expanded, raw, 0, defaultValue) != 0)
        return;
    RecalculateValues(FindVariable(name));
}

// The words cancel and help are matched as prefixes in any letter case. Other text is a list of
// assignments split at semicolons: [A]'1';[B]'2' makes two DoAction calls, in that order, and
// empty pieces are skipped.
void Installer::DoButtonAction(InstallerUI* ui, const char* action)
{
    if (action == nullptr)
        return;
    if (StartsWithNoCaseAscii(action, "cancel")) {
        Cancel(ui);
        return;
    }
    if (StartsWithNoCaseAscii(action, "help")) {
        OpenHelp(ui);
        return;
    }
    if (std::strchr(action, ';') == nullptr) {
        DoAction(action);
        return;
    }
    std::string pieces(action);
    size_t start = 0;
    // The last piece has no semicolon after it; its end is the text's size, so start becomes size
    // + 1 and the loop stops.
    while (start <= pieces.size()) {
        size_t end = pieces.find(';', start);
        if (end == std::string::npos)
            end = pieces.size();
        if (end > start)
            DoAction(pieces.substr(start, end - start).c_str());
        start = end + 1;
    }
}

namespace {

// The text between the first opening and the last closing character (from
// the start, or to the end, when one is missing); false when the closing
// one stands before the opening one.
bool TakeBetween(const char* text, char opening, char closing, char* out, size_t size)
{
    // For [DIR]'/opt/x' the brackets give DIR and the quotes give /opt/x. The closing character is
    // searched from behind, so a quote inside a quoted value is kept. Text that does not fit is
    // cut to size - 1 characters.
    const char* open = std::strchr(text, opening);
    const char* from = open != nullptr ? open + 1 : text;
    const char* close = std::strrchr(from, closing);
    // With equal characters a lone quote is the opening one, not a closing one in the wrong place,
    // so the text after it is taken to the end.
    if (close == nullptr && opening != closing && std::strchr(text, closing) != nullptr)
        return false;
    const char* to = close != nullptr ? close : from + std::strlen(from);
    const size_t length = std::min(static_cast<size_t>(to - from), size - 1);
    std::memcpy(out, from, length);
    out[length] = 0;
    return true;
}

}  // namespace

// Returns -2 for a null action or brackets in the wrong order, otherwise what SetVariable returns.
int Installer::DoAction(const char* action)
{
    if (action == nullptr)
        return -2;
    char name[VariableRecord::kTextSize];
    char value[VariableRecord::kTextSize];
    if (!TakeBetween(action, '[', ']', name, sizeof name) || !TakeBetween(action, '\'', '\'', value, sizeof value))
        return -2;
    return SetVariable(name, value);
}

// Returns 2 when the page has no condition, 1 when it holds, and 0 when it fails or there is no
// such page. In a dialog with sub-dialogs only the current sub-dialog's condition counts, not the
// dialog's own.
int Installer::TestDialogCondition(InstallerUI* ui)
{
    const DialogDesc* dialog = Page(currentDialog, -1);
    if (dialog == nullptr)
        return 0;
    const DialogDesc* page = dialog;
    if (HasSubDialogs(dialog)) {
        if (currentSubDialog < 0 || currentSubDialog >= dialog->SubDialogs.Count())
            return 0;
        page = dialog->SubDialogs.At(currentSubDialog);
    }
    if (!page->DialogCondition)
        return 2;
    return page->DialogCondition->Test(this, ui) != 0 ? 1 : 0;
}

int Installer::SetTaskState(InstallerUI* ui, int dialog, int task, int state)
{
    if (ui == nullptr || dialog < 0 || dialog >= dialogs.Count())
        return -1;
    DialogDesc& d = *dialogs.At(dialog);
    if (task < 0 || task >= d.Tasks.Count())
        return 0;
    TaskDesc& entry = *d.Tasks.At(task);
    // Inactive is only displayed, never stored, so UpdateTaskStates can bring back the real state
    // once the task's enable condition holds again.
    if (state != kTaskInactive)
        entry.State = state;
    const char* label = "";
    switch (state) {
    case kTaskCurrent: label = entry.CurrentLabel; break;
    case kTaskDone:
    case kTaskFailed: label = entry.FinishLabel[0] != 0 ? entry.FinishLabel : entry.CurrentLabel; break;
    case kTaskUnreached:
    case kTaskInactive: label = entry.UnreachedLabel[0] != 0 ? entry.UnreachedLabel : entry.CurrentLabel; break;
    default: break;
    }
    char text[512];
    StrCopyN(text, label, sizeof text);
    ui->UpdateTaskList(entry.Name, text, state);
    return 0;
}

// Shows the tasks from the current sub-dialog onwards as inactive or in their stored state,
// depending on their enable conditions. Earlier tasks and those without such a condition are left
// alone.
int Installer::UpdateTaskStates(InstallerUI* ui)
{
    if (currentDialog < 0 || currentDialog >= dialogs.Count())
        return 0;
    DialogDesc& d = *dialogs.At(currentDialog);
    for (int i = std::max(currentSubDialog, 0); i < d.Tasks.Count(); ++i) {
        const TaskDesc& entry = *d.Tasks.At(i);
        if (entry.EnableCondition[0] == 0)
            continue;
        SetTaskState(ui, currentDialog, i, EvaluateCondition(entry.EnableCondition) != 0 ? entry.State : kTaskInactive);
    }
    return 0;
}

void Installer::GetDialogColours(int dialog, int subDialog, int* background, int* foreground) const
{
    const DialogDesc* page = Page(dialog, subDialog < 0 ? -1 : subDialog);
    *background = page != nullptr ? page->Background : -1;
    *foreground = page != nullptr ? page->Foreground : -1;
}
