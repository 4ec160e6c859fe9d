/*
 * Drives the engine through its pages in text mode. Run passes this object to GoToDialog and Next,
 * and a page shown through it prints its texts, then asks its fields, then, on the first page, may
 * ask for consent. Three pieces of state tie the methods together: progressLine holds back status
 * lines while work runs, verdict keeps the line that follows a work, and workFailed collects
 * failures for the whole run. End comes after Run, since it reports from the result Run stored.
 */
#include "installer/ui/console/ConsoleUI.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/StrCopyN.h"
#include "installer/engine/util/ProcessFacts.h"
#include "installer/engine/util/RtfReader.h"
#include "installer/engine/util/StringHelpers.h"
#include "installer/ui/console/ConsoleField.h"

namespace {

// The page last shown and how many of its static items were dealt with:
// one record for the process, so a page shown again prints only what
// follows.
int shownDialog = -1;
int shownSubDialog = -1;
int itemsDealtWith = 0;

void WindowSize(int* width, int* height)
{
    *width = 80;
    *height = 24;
    // The 80 by 24 set above is what remains if the call leaves the values untouched.
    GetConsoleWindowSize(width, height);
}

}  // namespace

ConsoleUI::~ConsoleUI()
{
    // The provider made by SetInputMode belongs to this object; the base class does not free it.
    delete provider;
}

// Called after each step of the engine, because a later step could replace its record of the last
// work. The flag is only ever raised, so one failure counts until the end.
void ConsoleUI::NoteWork()
{
    if (engine != nullptr && engine->LastWorkFailed())
        workFailed = 1;
}

// Each way out stores its value in runResult, which End reads. Ended input is tested before
// cancelling, so it gives -1 even when the engine is cancelled as well.
int ConsoleUI::Run()
{
    if (engine == nullptr)
        return runResult = -1;
    int result = engine->GoToDialog(engine->GetCurrentDialog(), this);
    // A positive result counts as success here; only a negative one keeps the loop from starting.
    result = result > 0 ? 0 : result;
    NoteWork();
    if (provider != nullptr && provider->InputEnded())
        return runResult = -1;
    if (engine->IsCancelled())
        return runResult = 0;
    while (!engine->IsFinished() && result == 0) {
        result = engine->Next(this, 1);
        NoteWork();
        if (provider != nullptr && provider->InputEnded()) {
            result = -1;
            break;
        }
        if (engine->IsCancelled())
            return runResult = result;
    }
    if (provider != nullptr && provider->InputEnded())
        result = -1;
    // A failed work turns only a clean 0 into 1; an error from the engine or the input keeps its
    // own value.
    if (result == 0 && workFailed)
        result = 1;
    return runResult = result;
}

int ConsoleUI::End()
{
    if (!quietFlag)
        ClearProgressLine();
    NoteWork();
    // A run that failed after a work has its own verdict.
    if (workFailed != 0 || runResult != 0)
        verdict.clear();
    PrintVerdict();
    if (provider != nullptr)
        provider->ReportResult(workFailed != 0 || runResult != 0);
    return 0;
}

// Blanks the line with 78 spaces, which fit an 80-column window without wrapping, then moves to a
// new one. It also resets progressLine, so a caller still within a work must set it again.
void ConsoleUI::ClearProgressLine()
{
    progressLine = 0;
    std::printf("\r%78s\r", "");
    std::fflush(stdout);
    std::printf("\n");
}

int ConsoleUI::ShowDialog(int dialog)
{
    if (dialog == 0 && !quietFlag) {
        std::printf("*******************************\n");
        std::printf(uninstallFlag ? "* Quorvex uninstaller         *\n" : "* Quorvex installer           *\n");
        std::printf("*******************************\n");
        std::fflush(stdout);
    }
    // The index -1 means the dialog's own page.
    return ShowSubDialog(dialog, -1);
}

// Prints the texts of a page, then asks its fields. The fields are asked on each call, even when
// the page was shown before, while the consent question needs a new page.
int ConsoleUI::ShowSubDialog(int dialog, int subDialog)
{
    const bool newPage = dialog != shownDialog || subDialog != shownSubDialog;
    if (newPage) {
        shownDialog = dialog;
        shownSubDialog = subDialog;
        itemsDealtWith = 0;
    }
    if (engine == nullptr)
        return 0;
    const DialogDesc* page = engine->GetDialog(dialog, subDialog);
    // A page with a DialogCondition shows its texts even in quiet mode.
    const bool forced = page != nullptr && page->DialogCondition != nullptr;
    // Remembered before the loop because ClearProgressLine resets the flag; each printed item sets
    // it again, so that status lines stay held back while the work goes on.
    const bool wasActive = progressLine != 0;
    const bool printing = !quietFlag || forced;
    const int count = engine->GetStaticItemCount(dialog, subDialog);
    for (int i = itemsDealtWith; i < count; ++i) {
        const StaticItemDesc* item = engine->GetStaticItem(dialog, i, subDialog);
        if (item == nullptr)
            continue;
        if (item->Kind == kItemText) {
            if (!printing)
                continue;
            if (item->Condition[0] != 0 && engine->EvaluateCondition(item->Condition) == 0)
                continue;
            if (wasActive)
                ClearProgressLine();
            std::printf("%s\n", item->Content.CStr() != nullptr ? item->Content.CStr() : "");
            std::fflush(stdout);
            if (wasActive)
                progressLine = 1;
            ++itemsDealtWith;
        } else if (item->Kind == kItemRichEditText) {
            if (!printing)
                continue;
            if (provider != nullptr)
                provider->Prompt("Press Enter to continue...");
            if (wasActive)
                ClearProgressLine();
            // The payload buffer is owned here and freed at the end of the branch. Without a
            // payload nothing is printed, but the item still counts as dealt with.
            std::unique_ptr<unsigned char[]> rtf(engine->GetPayloadFile(item->Content.CStr(), nullptr));
            if (rtf) {
                int width, height;
                WindowSize(&width, &height);
                RtfReader reader;
                if (const char* text = reader.Parse(reinterpret_cast<const char*>(rtf.get()), width - 2))
                    PrintPaged(text);
            }
            if (wasActive)
                progressLine = 1;
            ++itemsDealtWith;
        } else if (!quietFlag) {
            ++itemsDealtWith;
        }
    }
    RunFields(dialog, subDialog);
    if (newPage && dialog == 0 && subDialog == -1 && page != nullptr)
        if (const Confirmation* confirmation = ConfirmationOf(*page))
            Confirm(*confirmation);
    return 0;
}

// The first page, when it leaves only going on or cancelling (no Back), is
// a question on the console, with no default, so that neither Enter nor the
// end of the input answers it: the licence's I Agree and I Disagree, the
// uninstaller's Uninstall and Cancel. Null for any other page, and when
// nobody is asked.
const ConsoleUI::Confirmation* ConsoleUI::ConfirmationOf(const DialogDesc& page) const
{
    static const Confirmation kLicence = {"Do you accept the licence terms above?",
                                          "The licence was not accepted: nothing was installed."};
    static const Confirmation kUninstall = {"Uninstall now?", "Nothing was uninstalled."};
    // An unattended run must get no question here: its provider would return the default, -1,
    // which Confirm takes as a refusal.
    if (provider == nullptr || provider->Unattended())
        return nullptr;
    bool document = false;
    for (int i = 0; i < page.StaticItems.Count(); ++i)
        document = document || page.StaticItems.At(i)->Kind == kItemRichEditText;
    bool cancellable = false, backward = false;
    for (int i = 0; i < page.Buttons.Count(); ++i) {
        const ButtonDesc& button = *page.Buttons.At(i);
        cancellable = cancellable || StartsWithNoCaseAscii(button.Action, "cancel");
        backward = backward || button.Shift < 0;
    }
    if (!cancellable || backward)
        return nullptr;
    // An uninstall needs no document to be confirmed; an installation is asked only when the page
    // carries one.
    return uninstallFlag ? &kUninstall : document ? &kLicence : nullptr;
}

void ConsoleUI::Confirm(const Confirmation& confirmation)
{
    std::printf("\n");
    // The whole word is needed, in any case: "YES" passes, "y" is asked again. Without a default,
    // ended input gives -1 and lands in the refusal below.
    if (provider->AskTwoWay(confirmation.question, -1, "yes", "no", 0, 0) == 0)
        return;
    std::printf("%s\n", confirmation.refusal);
    std::fflush(stdout);
    // Ended input is not the user's No: the engine is not cancelled, and Run returns -1 instead of
    // a cancelled run's result.
    if (provider->InputEnded())
        return;
    // Set before the engine is told, because it is handed this object and Cancel() answers from
    // this flag.
    declined = true;
    engine->Cancel(this);
}

void ConsoleUI::PrintPaged(const char* text)
{
    int width, height;
    WindowSize(&width, &height);
    // Two rows are left for the prompt, so 24 rows give pages of 22 lines; the floor of 1 keeps
    // the remainder below from dividing by zero in a tiny window.
    int pageHeight = height - 2 < 1 ? 1 : height - 2;
    auto pause = [&] {
        if (provider != nullptr)
            provider->Prompt("\nPress ENTER for the next page...");
        std::printf("\n\n\n");
        std::fflush(stdout);
    };
    int lines = 0;
    for (const char* p = text; *p != 0; ++p) {
        std::putchar(*p);
        if (*p != '\n')
            continue;
        ++lines;
        if (lines % pageHeight == 0 && !quietFlag) {
            pause();
            // Measured again after each pause, so a window resized meanwhile sets the length of
            // the next page.
            WindowSize(&width, &height);
            pageHeight = height - 2 < 1 ? 1 : height - 2;
        }
    }
    // The closing pause comes in quiet mode too, unlike those between pages.
    pause();
    std::fflush(stdout);
}

int ConsoleUI::SetStatusText(const char* text)
{
    if (quietFlag)
        return 0;
    StrCopyN(statusText, text != nullptr ? text : "", sizeof statusText);
    const size_t length = std::strlen(statusText);
    // One trailing newline is dropped, since printing adds its own.
    if (length > 0 && statusText[length - 1] == '\n')
        statusText[length - 1] = 0;
    if (progressLine)
        return 0;
    // Only the first line after EndLongWork is withheld; later ones print at once, ahead of it.
    if (verdictExpected) {
        verdictExpected = false;
        verdict = statusText;
        return 0;
    }
    std::printf("%s\n", statusText);
    std::fflush(stdout);
    return 0;
}

// Clearing the text after printing makes a second call harmless, so each place that may need the
// verdict out can call this.
void ConsoleUI::PrintVerdict()
{
    if (verdict.empty())
        return;
    std::printf("%s\n", verdict.c_str());
    std::fflush(stdout);
    verdict.clear();
}

int ConsoleUI::AddDetailLine(const char* /*key*/, const char* /*name*/, const char* text, int /*index*/, int /*count*/)
{
    if (!quietFlag && text != nullptr) {
        std::printf("%s\n", text);
        std::fflush(stdout);
    }
    return 0;
}

// Returns 1 for OK or yes and 0 for Cancel or no; a plain notice, type 1, gives 0 once shown.
// Quiet mode asks nothing and returns 1 for every type. Type 0 accepts a leading part in exact
// case, so "C" means Cancel, while type 2 wants the whole word in any case.
int ConsoleUI::ShowMessage(const char* text, int type)
{
    if (quietFlag)
        return 1;
    PrintVerdict();
    std::printf("\n");
    if (provider == nullptr)
        return type == 1 ? 0 : 1;
    switch (type) {
    case 0: return provider->AskTwoWay(text, 0, "OK", "Cancel", 1, 1) <= 0 ? 1 : 0;
    case 1: provider->ShowText(text); return 0;
    case 2: return provider->AskTwoWay(text, 0, "yes", "no", 0, 0) == 0 ? 1 : 0;
    default: return 1;
    }
}

int ConsoleUI::BeginLongWork()
{
    PrintVerdict();
    // A work that starts before any status line came gives up the wait, so a line of the new work
    // is not taken for the old one's verdict.
    verdictExpected = false;
    progressLine = 1;
    return 0;
}

int ConsoleUI::EndLongWork()
{
    // This also resets progressLine, without which SetStatusText would return before it could keep
    // the verdict.
    if (!quietFlag)
        ClearProgressLine();
    verdictExpected = true;
    return 0;
}

int ConsoleUI::UpdateTaskList(const char* /*taskName*/, const char* /*label*/, int state)
{
    if (state == kTaskFailed)
        workFailed = 1;
    return 0;
}

int ConsoleUI::RunFields(int dialog, int subDialog)
{
    if (provider == nullptr || engine == nullptr)
        return -1;
    // The count is read anew on each pass, so a change made by an answer is taken into account.
    for (int i = 0; i < engine->GetFieldCount(dialog, subDialog); ++i) {
        const FieldDesc* field = engine->GetField(dialog, i, subDialog);
        if (field == nullptr)
            continue;
        std::unique_ptr<ConsoleInterface::ConsoleField> console;
        switch (field->Type) {
        case kFieldDirectory: console = std::make_unique<ConsoleInterface::DirectoryField>(); break;
        case kFieldCheckBox: console = std::make_unique<ConsoleInterface::CheckboxField>(); break;
        case kFieldRadioButtons: console = std::make_unique<ConsoleInterface::RadioField>(); break;
        default: continue;  // no console form
        }
        console->Run(*field, *provider, *engine);
    }
    return 0;
}
