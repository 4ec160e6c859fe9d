/*
 * Walks through the shipped installation dialogue without doing any installation work.
 * NavigationEngine replaces the work of a page by a log line and a call to show its items, so what
 * remains is the choice of pages, the triggers, the button actions and the task list. The fixture
 * loads the description and enters dialog 0; tests then press buttons or jump to a page, and read
 * the position, the variables and the calls recorded by the front end. A position is a dialog and
 * a sub-dialog, with -1 while the dialog itself is shown.
 */
#include <gtest/gtest.h>

#include "installer/engine/util/LogLine.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "installer/engine/Wini.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/tests/RecordingUI.h"
#include "installer/engine/util/Utf8Files.h"

namespace {

// Page indices of the shipped installation dialog's sub-dialogs.
enum ShippedPage { kLicense = 0, kCurrentParameters, kSettings, kRunningApps, kUninstall, kCopyProgress,
                   kInstallationError, kRevert, kRegister, kFinish, kPostInstall, kBadFinish };

// The navigation alone: every page only shows its items, no page work runs.
class NavigationEngine : public Wini {
public:
    NavigationEngine() : Wini(0, 0, 0) {}
    // The result tells the navigation whether to move on by itself: 1 for a page flagged to do so
    // and for PostInstall, 0 for a page that waits for a button.
    int RunPageWork(int dialog, int subDialog, InstallerUI* ui, DialogDesc* page) override
    {
        if (ui == nullptr || page == nullptr)
            return 0;
        LogLine(LogConsole(), "Setting dialog \"%s\" (%d, %d)", page->Name, dialog, subDialog);
        ui->ShowPageItems(dialog, subDialog, 1);
        // The condition covers both tests joined by the "or", since that binds tighter than the
        // question mark.
        return (page->Flags & kDialogAutoNext) || std::strcmp(page->Name, "PostInstall") == 0 ? 1 : 0;
    }
};

class Navigation : public EngineMachine {
protected:
    // Leaves the engine on dialog 0 with all sections of the description read. The asserts stop a
    // test whose set-up has already failed.
    void SetUp() override
    {
        EngineMachine::SetUp();
        std::string xml;
        ASSERT_NO_FATAL_FAILURE(ReadShippedDescription(xml));
        // Set before the description is loaded and the defaults are read, because the default of
        // CUSTOMIZE depends on it.
        engine.SetGraphical(graphical);
        LoadDescription(engine, xml);
        ASSERT_EQ(engine.ReadProductDescription(), 0);
        ASSERT_EQ(engine.ReadDialogs(0), 0);
        ASSERT_EQ(engine.ReadControlVariables(), 0);
        ASSERT_EQ(engine.ReadDefaultValues(engine.Description()), 0);
        // Attached after the readers, so the log holds what the navigation writes.
        engine.SetLogConsole(&log);
        engine.SetCurrentDialog(0);
        ASSERT_EQ(engine.GoToDialog(0, &ui), 0);
    }
    // Presses the first button of the current page whose text holds label.
    void Press(const char* label)
    {
        // Position taken once, before the action or the shift can change it.
        const int d = engine.GetCurrentDialog(), s = engine.GetCurrentSubDialog();
        for (int i = 0; i < engine.GetButtonCount(d, s); ++i) {
            const ButtonDesc* button = engine.GetButton(d, i, s);
            // The search is for a part of the text and respects case.
            if (std::string(button->Text).find(label) == std::string::npos)
                continue;
            // The action comes before the shift because it may set a variable that decides where
            // the shift stops. Customize sets CUSTOMIZE to 1, and only then is the settings page
            // shown.
            if (button->Action[0] != 0)
                engine.DoButtonAction(&ui, button->Action);
            if (button->Shift != 0)
                engine.ShiftDialog(&ui, button->Shift);
            return;
        }
        // Ends Press but not the calling test, which goes on to its own checks.
        FAIL() << "no button " << label << " on page " << d << "," << s;
    }
    std::pair<int, int> Where() const { return {engine.GetCurrentDialog(), engine.GetCurrentSubDialog()}; }

    // The wizard's defaults unless a test says otherwise: CUSTOMIZE is 0.
    int graphical = 1;
    NavigationEngine engine;
    RecordingUI ui;
    MemoryConsole log;
};

// The text mode's defaults: CUSTOMIZE is 1, the settings are always asked.
class TextModeNavigation : public Navigation {
protected:
    // The constructor runs before SetUp, so the value is in place when the description is loaded.
    TextModeNavigation() { graphical = 0; }
};

// A failing or passing test a page can carry.
struct FixedCondition : DlgCondition {
    // The result can be changed after the condition has been attached to a page, as the test that
    // holds the user back does.
    explicit FixedCondition(int passes) : passes(passes) {}
    int Test(Installer*, InstallerUI*) override { return passes; }
    int passes;
};

}  // namespace

TEST_F(Navigation, AgreeingPassesTheLicenceAndStopsOnTheParameters)
{
    EXPECT_EQ(Where(), std::make_pair(0, -1));
    // Marks the end of the calls made by the set-up, so that only those caused by the press are
    // compared.
    const size_t mark = ui.calls.size();
    // One press shows three things: dialog 1, its licence page, which is passed without a further
    // press, and the parameters page, which waits.
    Press("Agree");
    EXPECT_EQ(Where(), std::make_pair(1, int(kCurrentParameters)));
    EXPECT_FALSE(engine.IsFinished());
    EXPECT_EQ(ui.Calls(mark, {"ShowDialog", "ShowSubDialog"}),
              (std::vector<std::string>{"ShowDialog(1)", "ShowSubDialog(1,0)", "ShowSubDialog(1,1)"}));
    // The licence task is done, the parameters task current.
    EXPECT_EQ(engine.GetTask(1, kLicense)->State, kTaskDone);
    EXPECT_EQ(engine.GetTask(1, kCurrentParameters)->State, kTaskCurrent);
}

TEST_F(Navigation, EnteringStepsComeInOrder)
{
    size_t mark = ui.calls.size();
    // The page being left is stored before its controls are destroyed, and the new one is reset
    // before it is shown. In the task list calls 1 means current and 2 done, so the licence gets
    // both within this one step.
    engine.Next(&ui, 1);
    // The dialog is entered, then its first sub-dialog.
    EXPECT_EQ(ui.Calls(mark, {"Store", "Clear", "Destroy", "Reset", "Show", "Retain", "UpdateTaskList"}),
              (std::vector<std::string>{
                  "StoreDialog(0)", "ClearTaskMarks()", "DestroyDialogControls()", "ResetDialog(1)", "ShowDialog(1)",
                  "ShowPageItems(1,-1,1)", "StoreSubDialog(1,-1)", "UpdateTaskList(License,License Terms,1)",
                  "ResetSubDialog(1,0)", "ShowSubDialog(1,0)", "ShowPageItems(1,0,1)",
                  "UpdateTaskList(License,License Terms,2)", "StoreSubDialog(1,0)",
                  "UpdateTaskList(CurrentInstallParameters,Current installation parameters,1)",
                  "ResetSubDialog(1,1)", "ShowSubDialog(1,1)", "ShowPageItems(1,1,1)"}));
    EXPECT_NE(log.lines.find("Setting dialog \"License\" (1, 0)"), std::string::npos);
    // Retain names of the page being left go first.
    for (int s : {kRunningApps, kUninstall})
        engine.GoToSubDialog(1, s, &ui);
    mark = ui.calls.size();
    engine.GoToSubDialog(1, kCopyProgress, &ui);
    EXPECT_EQ(ui.Calls(mark).front(), "RetainControl(Destfilelist)");
}

TEST_F(Navigation, SettingsAreSkippedUnlessCustomised)
{
    Press("Agree");
    // CUSTOMIZE is 0 in the wizard, so the step goes from index 1 over the settings at 2 to the
    // running applications at 3.
    Press("Install Now");
    EXPECT_EQ(Where(), std::make_pair(1, int(kRunningApps)));
}

TEST_F(Navigation, CustomizeShowsTheSettings)
{
    Press("Agree");
    // The label leaves out the first letter, so the match does not depend on its case.
    Press("ustomize");
    EXPECT_EQ(VariableValue(engine, "CUSTOMIZE"), "1");
    EXPECT_EQ(Where(), std::make_pair(1, int(kSettings)));
    // Back resets the variable and returns; the licence is passed over again.
    Press("Back");
    EXPECT_EQ(VariableValue(engine, "CUSTOMIZE"), "0");
    EXPECT_EQ(Where(), std::make_pair(1, int(kCurrentParameters)));
}

TEST_F(TextModeNavigation, TheSettingsAreAskedInTextMode)
{
    Press("Agree");
    // The same two presses as in the wizard's test above; only the default of CUSTOMIZE differs,
    // and it is 1 here.
    Press("Install Now");
    EXPECT_EQ(Where(), std::make_pair(1, int(kSettings)));
}

TEST_F(Navigation, BackOnTheFirstPageEndsTheRun)
{
    // Returns 0 although there is no page to go back to. The failure shows in the log, in
    // IsFinished and in LastWorkFailed, so the return value alone is not enough for a caller.
    EXPECT_EQ(engine.Back(&ui, 1), 0);
    EXPECT_NE(log.lines.find("ERROR: Bad dialog back shifting. Current dialog: 0, current subdialog: -1\r\n"),
              std::string::npos);
    EXPECT_TRUE(engine.IsFinished());
    EXPECT_TRUE(engine.LastWorkFailed());
}

TEST_F(Navigation, BackFromTheFirstSubDialogGoesToThePreviousDialog)
{
    engine.GoToDialog(1, &ui);
    // Going back from index 0 leads to the previous dialog, not to the page of dialog 1 itself.
    engine.GoToSubDialog(1, kLicense, &ui);
    EXPECT_EQ(engine.Back(&ui, 1), 0);
    EXPECT_EQ(Where(), std::make_pair(0, -1));
    EXPECT_FALSE(engine.IsFinished());
}

TEST_F(Navigation, PostInstallEndsTheSequenceInTheSameNext)
{
    engine.GoToDialog(1, &ui);
    // A jump enters the named page directly, without visiting the ones in between.
    engine.GoToSubDialog(1, kFinish, &ui);
    // The install Finish page has no Finish flag: its button moves on.
    EXPECT_FALSE(engine.IsFinished());
    // The press moves to PostInstall, whose page work returns 1. The same call therefore tries to
    // go on, and the run ends with the position still on PostInstall.
    Press("Finish");
    EXPECT_EQ(Where(), std::make_pair(1, int(kPostInstall)));
    EXPECT_TRUE(engine.IsFinished());
    EXPECT_FALSE(engine.LastWorkFailed());
}

TEST_F(Navigation, TheBadFinishPageEndsAtTheNextNext)
{
    engine.GoToDialog(1, &ui);
    engine.GoToSubDialog(1, kBadFinish, &ui);
    // Arriving on the page does not finish the run, as the user still has to read it. The next
    // step does, and the position stays where it is.
    EXPECT_FALSE(engine.IsFinished());
    EXPECT_EQ(engine.Next(&ui, 1), 0);
    EXPECT_TRUE(engine.IsFinished());
    EXPECT_EQ(Where(), std::make_pair(1, int(kBadFinish)));
}

TEST_F(Navigation, TriggersSetTheirVariables)
{
    // Starts from 1 so that the trigger's 0 can be told from the value before.
    engine.SetVariable("SHOWDETAILS", "1");
    engine.GoToDialog(1, &ui);
    engine.GoToSubDialog(1, kFinish, &ui);  // Set trigger: SHOWDETAILS 0
    EXPECT_EQ(VariableValue(engine, "SHOWDETAILS"), "0");
    // An undefined name in brackets stays as it is written.
    DialogDesc* page = engine.GetDialog(1, kFinish);
    // Edits the trigger of the loaded page in place. The new text needs 19 bytes with its
    // terminator.
    page->Triggers.At(0)->Value[0] = 0;
    std::strcpy(page->Triggers.At(0)->Value, "[NOT_A_VARIABLE]/x");
    // Runs the start triggers of the page again without leaving or entering it.
    engine.RunTriggers(kTriggerStart, 1, kFinish);
    EXPECT_EQ(VariableValue(engine, "SHOWDETAILS"), "[NOT_A_VARIABLE]/x");
    // End triggers run on the page being left: CopyProgress shows the
    // details after an installation error.
    engine.SetVariable("INSTALL_ERROR", "1");
    engine.GoToSubDialog(1, kCopyProgress, &ui);
    engine.GoToSubDialog(1, kInstallationError, &ui);
    EXPECT_EQ(VariableValue(engine, "SHOWDETAILS"), "1");
}

TEST_F(Navigation, ButtonActions)
{
    // An action can hold several assignments parted by two semicolons, each a name in brackets and
    // a value in single quotes.
    engine.DoButtonAction(&ui, "[A]='1';;[B]='two words'");
    EXPECT_EQ(VariableValue(engine, "A"), "1");
    EXPECT_EQ(VariableValue(engine, "B"), "two words");
    // The front end is asked first; with the answer 0 the run is not cancelled.
    ui.cancelAnswer = 0;
    engine.DoButtonAction(&ui, "cancel");
    EXPECT_EQ(ui.calls.back(), "Cancel()");
    EXPECT_FALSE(engine.IsCancelled());
    ui.cancelAnswer = 1;
    engine.DoButtonAction(&ui, "CancelInstall");
    EXPECT_TRUE(engine.IsCancelled());
    struct Case {
        const char* action;
        int result;
    };
    // Reversed brackets and a null action are refused with -2. The last case lacks both the equals
    // sign and the closing quote and is still accepted. The order matters, since the check after
    // the loop reads the value set by that case.
    for (const Case& c : std::vector<Case>{{"[C]='3'", 0}, {"]C['3'", -2}, {nullptr, -2}, {"[C]'4", 0}})
        EXPECT_EQ(engine.DoAction(c.action), c.result) << (c.action ? c.action : "null");
    EXPECT_EQ(VariableValue(engine, "C"), "4");  // one quote: the value runs to the end
    // Without a front end neither direction moves, and the result is -1 instead of the 0 that a
    // bad shift gives.
    EXPECT_EQ(engine.Next(nullptr, 1), -1);
    EXPECT_EQ(engine.Back(nullptr, 1), -1);
    EXPECT_EQ(engine.GoToDialog(5, &ui), -1);
    // -1 is a valid position to be in but not one that GoToSubDialog can be sent to.
    EXPECT_EQ(engine.GoToSubDialog(1, -1, &ui), -1);
}

TEST_F(Navigation, TaskStates)
{
    engine.GoToDialog(1, &ui);
    // The state also picks the label sent to the front end: the finished wording for done, the
    // plain one for inactive.
    ASSERT_EQ(engine.SetTaskState(&ui, 1, kUninstall, kTaskDone), 0);
    EXPECT_EQ(ui.calls.back(), "UpdateTaskList(Uninstall,Uninstalled old installation,2)");
    engine.SetTaskState(&ui, 1, kUninstall, kTaskInactive);
    EXPECT_EQ(ui.calls.back(), "UpdateTaskList(Uninstall,Uninstall old installation,4)");
    EXPECT_EQ(engine.GetTask(1, kUninstall)->State, kTaskDone);  // 4 is never stored
    engine.SetTaskState(&ui, 1, kFinish, kTaskFailed);            // no FinishLabel: CurrentLabel
    EXPECT_EQ(ui.calls.back(), "UpdateTaskList(Finish,Finished,3)");
    // A sub-dialog index without a task is passed over with 0, while an unknown dialog is an
    // error.
    EXPECT_EQ(engine.SetTaskState(&ui, 1, 99, kTaskDone), 0);
    EXPECT_EQ(engine.SetTaskState(&ui, 7, 0, kTaskDone), -1);
    // Entries with an EnableCondition follow it.
    engine.SetVariable("SHOULDUNINSTALL", "0");
    const size_t mark = ui.calls.size();
    // Just the two entries that depend on the variable are sent; the others cause no call.
    engine.UpdateTaskStates(&ui);
    EXPECT_EQ(ui.Calls(mark), (std::vector<std::string>{
                                  "UpdateTaskList(Uninstall,Uninstall old installation,4)",
                                  "UpdateTaskList(RegisterApplication,Application registration,4)"}));
}

TEST_F(Navigation, DialogConditionsHoldTheUser)
{
    // 2 is the answer on this opening page, where no condition has been attached; a page with a
    // condition gives 0 or 1.
    EXPECT_EQ(engine.TestDialogCondition(&ui), 2);
    Press("Agree");
    auto holding = std::make_shared<FixedCondition>(0);
    // The page and the test share the object, so changing passes below changes what the page sees.
    engine.GetDialog(1, kRunningApps)->DialogCondition = holding;
    Press("Install Now");
    EXPECT_EQ(Where(), std::make_pair(1, int(kRunningApps)));
    EXPECT_EQ(engine.TestDialogCondition(&ui), 0);
    // Still failing after the page is entered again: -1, same page.
    EXPECT_EQ(engine.Next(&ui, 1), -1);
    EXPECT_EQ(Where(), std::make_pair(1, int(kRunningApps)));
    // Once it passes, a page with a passing condition is passed through.
    holding->passes = 1;
    EXPECT_EQ(engine.TestDialogCondition(&ui), 1);
    // One call leads from index 3 to the finish page at 9, because none of the pages between them
    // holds the user.
    EXPECT_EQ(engine.Next(&ui, 1), 0);
    // Uninstall, the error pages and the registration (SHOULDUNINSTALL 0 on a
    // fresh machine) are skipped.
    EXPECT_EQ(Where(), std::make_pair(1, int(kFinish)));
    // A dialog that does not exist gives 0, the same as a failing condition.
    engine.SetCurrentDialog(7);
    EXPECT_EQ(engine.TestDialogCondition(&ui), 0);
}

TEST_F(Navigation, Colours)
{
    // Zero at the start shows that the -1 is really written. It stands for no colour, here for an
    // unknown dialog, an unknown sub-dialog and an unset theme entry.
    int background = 0, foreground = 0;
    engine.GetDialogColours(9, -1, &background, &foreground);
    EXPECT_EQ(background, -1);
    EXPECT_EQ(foreground, -1);
    engine.GetDialogColours(1, 40, &background, &foreground);
    EXPECT_EQ(background, -1);
    EXPECT_EQ(engine.GetThemeColour(kThemeStaticElements), -1);
}

// Walking past the last dialog, with no Finish page, is the bad shift.
TEST(NavigationEdges, PastTheLastDialog)
{
    Installer engine;
    // The second dialog's condition is 0, so a step from the first finds no page to stop on.
    LoadDescription(engine, "<X><ProductDesc/><Dialogs><One/><Two Condition=\"0\"/></Dialogs></X>");
    ASSERT_EQ(engine.ReadDialogs(0), 0);
    RecordingUI ui;
    MemoryConsole log;
    engine.SetLogConsole(&log);
    engine.SetCurrentDialog(0);
    engine.GoToDialog(0, &ui);
    // As with going back too far, the return value is 0 and the error is told by the log and the
    // two flags.
    EXPECT_EQ(engine.Next(&ui, 1), 0);
    EXPECT_NE(log.lines.find("ERROR: Bad dialog next shifting. Current dialog: 0, current subdialog: -1"),
              std::string::npos)
        << log.lines;
    EXPECT_TRUE(engine.IsFinished());
    EXPECT_TRUE(engine.LastWorkFailed());
}
