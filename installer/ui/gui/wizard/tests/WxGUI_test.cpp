/*
 * Runs the wizard's window against a real engine and checks what ends up in the controls, the
 * engine's variables and the current dialog. A test hands Open a description in XML, which the
 * engine reads before the frame is built from it. Input is then simulated with hand-made wxWidgets
 * events or direct calls, and the results are read from the frame's public lists. AnsweringGUI
 * replaces the message boxes, so nothing waits for a user. The fixture skips its tests without a
 * display and destroys the window after each one.
 */
#include "installer/ui/gui/wizard/WxGUI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "installer/engine/Installer.h"
#include "installer/ui/gui/tests/GuiTestApp.h"
#include "installer/ui/gui/wizard/DialogField.h"
#include "installer/ui/gui/wizard/GuiScale.h"
#include "installer/ui/gui/wizard/MainFrame.h"

namespace {

// Answers every message box itself and writes down what it was asked.
class AnsweringGUI : public WxGUI {
public:
    using WxGUI::WxGUI;
    // Caption and text are stored as one string, so a test can compare the whole message at once.
    // Set the answer before the call that asks, because it is returned immediately.
    int AskUser(const std::string& text, const std::string& caption, long style) override
    {
        asked.push_back(caption + ": " + text);
        styles.push_back(style);
        return answer;
    }
    std::vector<std::string> asked;
    std::vector<long> styles;
    int answer = wxYES;
};

// Open uses this theme unless a test passes another text. Its InactiveText is the grey that the
// task list test expects for a disabled row.
const char* const kTheme =
    "<ColourTheme><DialogBackground>0x3d4248</DialogBackground><ActiveText>0xc3cfd8</ActiveText>"
    "<InactiveText>0x808080</InactiveText><ButtonsBackground>0x595d60</ButtonsBackground>"
    "<ButtonsText>0xc3cfd8</ButtonsText></ColourTheme>";

// A wizard on a real engine whose description the test writes.
class Wizard : public ::testing::Test {
protected:
    // After a skip here GoogleTest leaves out the test body but still calls TearDown, which must
    // therefore cope with a frame that was never made.
    void SetUp() override
    {
        if (!GuiAvailable())
            GTEST_SKIP() << "no display to draw on";
    }
    void TearDown() override
    {
        // Destroy sends no close event, so the cancel question is not asked again here.
        if (gui.Frame() != nullptr)
            gui.Frame()->Destroy();
        if (wxTheApp != nullptr) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->Yield(true);  // destroyed windows go in idle time
        }
        GuiScale = 1.0;
    }
    // Opens the window on dialog 0 of the description's dialogs.
    MainFrame* Open(const std::string& dialogs, const std::string& extra = kTheme)
    {
        const std::string xml = "<QuorvexInstallation><ProductDesc><Fullname>Prod</Fullname><MajorVersion>1</MajorVersion>"
                                "<MinorVersion>0</MinorVersion></ProductDesc><Dialogs>" +
                                dialogs + "</Dialogs>" + extra + "</QuorvexInstallation>";
        // The ASSERT macros work only in functions that return void, so Open goes on after a
        // failed step and the tests check the returned frame themselves.
        EXPECT_EQ(engine.Description().Parse(xml.c_str()), 0) << xml;
        EXPECT_EQ(engine.ReadProductDescription(), 0);
        EXPECT_EQ(engine.ReadDialogs(0), 0);
        engine.ReadColourTheme();
        // The engine must be filled and its dialog chosen before CreateMainFrame, which builds the
        // current page straight away.
        engine.SetCurrentDialog(0);
        gui.SetEngine(&engine);
        return gui.CreateMainFrame();
    }
    std::string Variable(const char* name)
    {
        char value[1024];
        // A negative result becomes a marker text, so a variable that could not be read is not
        // mistaken for an empty one.
        return engine.GetVariable(name, value, sizeof value) < 0 ? "<none>" : value;
    }
    void Press(MainFrame* frame, int id)
    {
        // Calls the handler directly with just an id. No control has to exist for that id, which
        // lets a test send one that belongs to no button.
        wxCommandEvent click(wxEVT_BUTTON, id);
        frame->OnButton(click);
    }

    // Declared before the GUI, so it is destroyed after it: the GUI is given a pointer to this
    // engine.
    Installer engine;
    AnsweringGUI gui{0};
};

// Two pages in a row. A DialogShift of 1 leads from the first to the second, and on the second,
// which is the last, it finishes the wizard. The escaped ampersand reaches the label as a plain
// one and marks the letter for Alt.
const char* const kLicence =
    "<Licence w=\"750\" h=\"521\">"
    "<Text x=\"180\" y=\"10\" w=\"-20\" h=\"20\">Welcome</Text>"
    "<Button x=\"20\" y=\"50\" w=\"80\" h=\"30\" HAlign=\"left\" VAlign=\"bottom\" Action=\"Cancel\">I &amp;Disagree</Button>"
    "<Button x=\"100\" y=\"50\" w=\"80\" h=\"30\" HAlign=\"right\" VAlign=\"bottom\" DialogShift=\"1\" Default=\"1\">I &amp;Agree</Button>"
    "</Licence>"
    "<Second w=\"750\" h=\"521\"><Text x=\"10\" y=\"10\" w=\"100\" h=\"20\">Second page</Text>"
    "<Button x=\"100\" y=\"50\" w=\"80\" h=\"30\" HAlign=\"right\" VAlign=\"bottom\" DialogShift=\"1\" Default=\"1\">&amp;Next</Button>"
    "</Second>";

TEST_F(Wizard, TheWindowTitleSizeAndButtons)
{
    MainFrame* frame = Open(kLicence);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), "Prod - ver. 1.0");
    EXPECT_EQ(frame->GetClientSize(), wxSize(750, 521));
    ASSERT_EQ(frame->mainButtons.size(), 2u);
    const PageButton& agree = frame->mainButtons[1];
    // Ids follow the position in the list: the second button has 101, while page items start at
    // 300.
    EXPECT_EQ(agree.id, 101);
    EXPECT_EQ(agree.x, 650);
    EXPECT_EQ(agree.x + agree.w, 730);
    EXPECT_EQ(agree.y, 521 - 50);
    EXPECT_EQ(agree.control->GetPosition(), wxPoint(650, 471));
    ASSERT_EQ(frame->mainItems.size(), 1u);
    EXPECT_EQ(frame->mainItems[0].id, 300);
    EXPECT_EQ(frame->mainItems[0].w, 550);
    // Entering the page showed its items; hiding them hides the control.
    EXPECT_TRUE(frame->mainItems[0].control->IsShown());
    // The last argument chooses between showing and hiding; 0 hides.
    gui.ShowPageItems(0, -1, 0);
    EXPECT_FALSE(frame->mainItems[0].control->IsShown());
}

TEST_F(Wizard, TheMnemonicAndEnterPressButtons)
{
    MainFrame* frame = Open(kLicence);
    ASSERT_NE(frame, nullptr);
    frame->FocusDefault(true);
    EXPECT_EQ(frame->enterTarget, 101);
    // Alt+A is the menu command of the button's own id.
    wxCommandEvent alt(wxEVT_MENU, 101);
    // ProcessWindowEvent handles the event before it returns, so the page has already changed on
    // the next line.
    frame->ProcessWindowEvent(alt);
    EXPECT_EQ(engine.GetCurrentDialog(), 1);
    ASSERT_EQ(frame->mainButtons.size(), 1u);
    // The second page has its own Default button, so the Enter target is set again before Enter is
    // sent.
    frame->FocusDefault(true);
    // Enter is command 400: it presses the Enter target, the last page's Next.
    wxCommandEvent enter(wxEVT_MENU, kEnterCommandId);
    frame->ProcessWindowEvent(enter);
    EXPECT_TRUE(engine.IsFinished());
}

// With an empty theme the page is built from plain wxButtons. The toolkit handles their mnemonics
// itself, and the frame has no valid accelerator table.
TEST_F(Wizard, WithoutThemeTheButtonsAreTheToolkits)
{
    MainFrame* frame = Open(kLicence, "");
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(dynamic_cast<wxButton*>(frame->mainButtons[0].control), nullptr);
    EXPECT_FALSE(frame->GetAcceleratorTable()->IsOk());
}

TEST_F(Wizard, PumpingIsThrottled)
{
    ASSERT_NE(Open(kLicence), nullptr);
    // The pause comes before the first call only. The second call follows at once, and its result
    // must lie from 0 to 64, both included.
    wxMilliSleep(70);
    gui.PumpEvents();
    const int second = gui.PumpEvents();
    EXPECT_GE(second, 0);
    EXPECT_LE(second, 64);
}

TEST_F(Wizard, TheCancelQuestion)
{
    ASSERT_NE(Open(kLicence), nullptr);
    engine.SetBusyState(kBusyPageWork);
    gui.answer = wxYES;
    // While page work is running the answer does not count: even Yes gives 0, and the user is
    // merely informed.
    EXPECT_EQ(gui.Cancel(), 0);
    EXPECT_EQ(gui.asked.back(), "Cancel information: The installation is running and can not be aborted!");
    engine.SetBusyState(kBusyIdle);
    // When idle, the same call asks a real question, and Yes gives 1.
    EXPECT_EQ(gui.Cancel(), 1);
    EXPECT_EQ(gui.asked.back(), "Cancel confirmation: This will cancel the installation of\nProd\nAre you sure?");
    EXPECT_EQ(gui.styles.back(), wxYES_NO);
    gui.answer = wxNO;
    EXPECT_EQ(gui.Cancel(), 0);
}

TEST_F(Wizard, ClosingAsksAndKeepsTheWindowOnNo)
{
    MainFrame* frame = Open(kLicence);
    ASSERT_NE(frame, nullptr);
    engine.SetBusyState(kBusyPageWork);
    // Close returns false when the frame vetoes the close event. The prepared answer is still Yes
    // here, so it is the busy state that keeps the window open.
    EXPECT_FALSE(frame->Close());
    EXPECT_EQ(gui.asked.back(), "Cancel information: The installation is running and can not be aborted!");
    EXPECT_EQ(gui.Frame(), frame);
    engine.SetBusyState(kBusyIdle);
    gui.answer = wxNO;
    EXPECT_FALSE(frame->Close());
    EXPECT_EQ(gui.Frame(), frame);
}

TEST_F(Wizard, MessageTypes)
{
    ASSERT_NE(Open(kLicence), nullptr);
    // Type 0 offers OK and Cancel, type 2 Yes and No, and the agreeing button gives 1. Type 1
    // gives 1 whatever is answered. A type outside these, such as 7, is still shown with an OK
    // button but gives 0.
    struct Case {
        int type, answer, result;
        long style;
    } cases[] = {
        {0, wxOK, 1, wxOK | wxCANCEL}, {0, wxCANCEL, 0, wxOK | wxCANCEL}, {1, wxOK, 1, wxOK},
        {1, wxCANCEL, 1, wxOK},        {2, wxYES, 1, wxYES_NO},           {2, wxNO, 0, wxYES_NO},
        {7, wxOK, 0, wxOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        gui.answer = c.answer;
        EXPECT_EQ(gui.ShowMessage("Hello", c.type), c.result);
        EXPECT_EQ(gui.asked.back(), "Installation: Hello");
        EXPECT_EQ(gui.styles.back(), c.style);
    }
}

TEST_F(Wizard, NamedControlsAreFoundByTheFirstItemOfTheName)
{
    MainFrame* frame = Open(kLicence);
    ASSERT_NE(frame, nullptr);
    // The panel is the parent and owns these controls. They go with the frame in TearDown and must
    // not be deleted here.
    auto* first = new wxStaticText(frame->Panel(), wxID_ANY, "first");
    auto* second = new wxStaticText(frame->Panel(), wxID_ANY, "second");
    auto* sub = new wxStaticText(frame->Panel(), wxID_ANY, "sub");
    PageItem a, b, c;
    a.name = "Overall";
    b.name = "OVERALL";
    b.control = second;
    c.name = "overall";
    c.control = sub;
    // Replaces the page's own items, so the search sees just these entries. The names differ only
    // in case, which the search ignores.
    frame->mainItems = {a, b};
    frame->subItems = {c};
    // The first item has no control: the sub-page is next, not the second.
    EXPECT_EQ(frame->FindNamedControl("Overall"), sub);
    frame->mainItems[0].control = first;
    EXPECT_EQ(frame->FindNamedControl("Overall"), first);
    EXPECT_EQ(frame->FindNamedControl("Missing"), nullptr);
    gui.SetStatusText("x");  // no "Destination": nothing happens
}

TEST_F(Wizard, ATaskNamedTwiceUpdatesBothRows)
{
    MainFrame* frame = Open(
        "<Tasks w=\"750\" h=\"521\" Special=\"HasSubDialogs\">"
        "<TaskLB Name=\"TaskList\" x=\"10\" y=\"65\" w=\"205\" h=\"-80\" Details=\"size=18\"/>"
        "<TaskList><Copy CurrentLabel=\"Copying\"/><copy CurrentLabel=\"Copying again\"/>"
        "<Off EnableCondition=\"0\" CurrentLabel=\"Off\"/><Gone ShowCondition=\"0\" CurrentLabel=\"Gone\"/></TaskList>"
        "<SubDialogs><Copy/><copy/><Off/><Gone/></SubDialogs></Tasks>");
    ASSERT_NE(frame, nullptr);
    // Four tasks are described but three remain: a failed ShowCondition removes a task, while a
    // failed EnableCondition keeps it as an inactive row.
    ASSERT_EQ(frame->tasks.size(), 3u);
    EXPECT_EQ(frame->tasks[2].state, kTaskInactive);
    // No payload: no task icons at all, and no image list to draw them.
    EXPECT_TRUE(frame->stateIcons.empty());
    EXPECT_EQ(frame->MakeStateImageList(*wxBLACK, 18, 18), nullptr);
    auto* list = dynamic_cast<wxListCtrl*>(frame->FindNamedControl("TaskList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetItemCount(), 3);
    // The three channels are equal, so this check holds in either byte order and says nothing
    // about how the theme's colours are read.
    EXPECT_EQ(list->GetItemTextColour(2), wxColour(0x80, 0x80, 0x80));
    // The name is compared without case, so one call reaches both Copy and copy and changes their
    // state as well as their text.
    gui.UpdateTaskList("COPY", "Copied", kTaskDone);
    EXPECT_EQ(frame->tasks[0].state, kTaskDone);
    EXPECT_EQ(frame->tasks[1].state, kTaskDone);
    EXPECT_EQ(list->GetItemText(0), "Copied");
    EXPECT_EQ(list->GetItemText(1), "Copied");
    EXPECT_EQ(list->GetItemText(2), "Off");
    gui.UpdateTaskList("Nothing", "x", kTaskDone);
    EXPECT_EQ(list->GetItemText(2), "Off");
}

TEST_F(Wizard, RefreshWithoutFlagsDoesNotRepaint)
{
    MainFrame* frame = Open(kLicence);
    ASSERT_NE(frame, nullptr);
    // Paints left over from opening the window must be done before counting starts, or they would
    // be taken for the work of RefreshDialog.
    frame->Update();
    wxTheApp->Yield(true);
    int paints = 0;
    frame->Panel()->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++paints;
        e.Skip();
    });
    // Flags of 0 must not invalidate the panel. Update paints only areas already marked as
    // invalid, so the count stays at 0 until flag 1 marks them.
    gui.RefreshDialog(0, -1, 0);
    frame->Update();
    EXPECT_EQ(paints, 0);
    gui.RefreshDialog(0, -1, 1);
    frame->Update();
    EXPECT_GT(paints, 0);
}

TEST_F(Wizard, ARetainedNameTwiceMovesOnlyTheFirst)
{
    MainFrame* frame = Open(kLicence);
    ASSERT_NE(frame, nullptr);
    PageItem a, b, c;
    a.name = "List";
    a.id = 350;
    b.name = "Other";
    b.id = 351;
    c.name = "list";
    c.id = 352;
    frame->subItems = {a, b, c};
    gui.RetainControl("LIST");
    ASSERT_EQ(frame->retainedItems.size(), 1u);
    EXPECT_EQ(frame->retainedItems[0].id, 350);
    // The last item fills the gap instead of the others moving up: 350, 351, 352 becomes 352, 351.
    // Code that works on subItems must not rely on their order after a retain.
    ASSERT_EQ(frame->subItems.size(), 2u);
    EXPECT_EQ(frame->subItems[0].id, 352);
    EXPECT_EQ(frame->subItems[1].id, 351);
}

// None of the fields gives a y, so the page places them itself. The Enable list holds one
// condition per option, and an option beyond its end counts as enabled. Disableable lets an
// invalid field switch the button off.
const char* const kFieldsPage =
    "<Fields w=\"750\" h=\"521\">"
    "<Field Type=\"Directory\" x=\"230\" w=\"300\" Label=\"Folder:\">FOLDER</Field>"
    "<Field Type=\"CheckBox\" x=\"230\" Label=\"Tick\">TICK</Field>"
    "<Field Type=\"RadioButtons\" x=\"230\" Label=\"Pick\" Content=\"One;Two;Three\" Enable=\"0|1\">PICK</Field>"
    "<Button x=\"100\" y=\"50\" w=\"80\" h=\"30\" HAlign=\"right\" VAlign=\"bottom\" Disableable=\"1\" "
    "DialogShift=\"1\" Default=\"1\">&amp;Install Now</Button>"
    "</Fields>";

TEST_F(Wizard, FieldsShowAndStoreTheirVariables)
{
    // Mixed and doubled slashes and a trailing space, to show that the box displays the normal
    // form of the path and not the raw value.
    engine.SetVariable("FOLDER", "C:/Program Files//Kindralis ");
    engine.SetVariable("TICK", "");
    engine.SetVariable("PICK", "0");
    MainFrame* frame = Open(kFieldsPage);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->mainFields.size(), 3u);
    auto* folder = dynamic_cast<DirectoryField*>(frame->mainFields[0]);
    ASSERT_NE(folder, nullptr);
    // The directory field of 300 pixels: label, box and button.
    EXPECT_EQ(folder->Label()->GetPosition().x, 230);
    EXPECT_EQ(folder->Label()->GetSize().x, 100);
    EXPECT_EQ(folder->TextBox()->GetPosition().x, 338);
    EXPECT_EQ(folder->TextBox()->GetSize().x, 154);
    EXPECT_EQ(folder->BrowseButton()->GetPosition().x, 500);
    EXPECT_EQ(folder->BrowseButton()->GetSize().x, 30);
    EXPECT_EQ(folder->TextBox()->GetValue(), "C:\\Program Files\\Kindralis");
    EXPECT_EQ(folder->TextBox()->GetPosition().y, 65 + 4);

    auto* tick = dynamic_cast<CheckBoxField*>(frame->mainFields[1]);
    ASSERT_NE(tick, nullptr);
    EXPECT_FALSE(tick->Box()->GetValue());
    // TICK is empty. The box opens unticked, but reading the fields again ticks it, so the first
    // display and a reload differ for an empty variable.
    gui.ReloadFields(0, -1);
    EXPECT_TRUE(tick->Box()->GetValue());

    // The first option's condition fails: "0" moves to the second, stored.
    auto* pick = dynamic_cast<RadioButtonsField*>(frame->mainFields[2]);
    ASSERT_NE(pick, nullptr);
    EXPECT_FALSE(pick->OptionEnabled(0));
    EXPECT_TRUE(pick->OptionEnabled(1));
    EXPECT_TRUE(pick->OptionEnabled(2));
    EXPECT_EQ(pick->Selected(), 1);
    EXPECT_EQ(Variable("PICK"), "1");

    // Typing stores the normal form at every keystroke.
    folder->TextBox()->SetValue("D:/Work//Here ");
    EXPECT_EQ(Variable("FOLDER"), "D:\\Work\\Here");
    // An empty box makes the page invalid: busy 64, Install Now disabled.
    gui.RefreshDialog(0, -1, 0);
    EXPECT_TRUE(frame->mainButtons[0].control->IsEnabled());
    // Blanks alone count as empty. The button's state follows in the refresh with flag 2.
    folder->TextBox()->SetValue("   ");
    gui.RefreshDialog(0, -1, 2);
    EXPECT_EQ(engine.GetBusyState(), kBusyInvalidField);
    EXPECT_FALSE(frame->mainButtons[0].control->IsEnabled());
    Press(frame, 200 + 0);  // the label's id is no button: nothing happens
    EXPECT_EQ(engine.GetCurrentDialog(), 0);
}

TEST_F(Wizard, EnterInADirectoryBoxMovesTheFocus)
{
    // A filled directory keeps the page valid, so that Install Now can be pressed at the end.
    engine.SetVariable("FOLDER", "C:\\X");
    MainFrame* frame = Open(kFieldsPage);
    ASSERT_NE(frame, nullptr);
    auto* folder = dynamic_cast<DirectoryField*>(frame->mainFields[0]);
    ASSERT_NE(folder, nullptr);
    // The focus events are sent to the box by hand, so the test does not depend on the desktop
    // giving the window real focus.
    wxFocusEvent gained(wxEVT_SET_FOCUS, folder->TextBox()->GetId());
    gained.SetEventObject(folder->TextBox());
    folder->TextBox()->ProcessWindowEvent(gained);
    EXPECT_TRUE(frame->enterMovesFocus);
    // With a target set, it is the enterMovesFocus flag alone that stops Enter from pressing the
    // button.
    frame->enterTarget = frame->mainButtons[0].id;
    wxCommandEvent enter(wxEVT_MENU, kEnterCommandId);
    frame->ProcessWindowEvent(enter);
    EXPECT_EQ(engine.GetCurrentDialog(), 0);
    EXPECT_FALSE(engine.IsFinished());
    wxFocusEvent lost(wxEVT_KILL_FOCUS, folder->TextBox()->GetId());
    lost.SetEventObject(folder->TextBox());
    folder->TextBox()->ProcessWindowEvent(lost);
    EXPECT_FALSE(frame->enterMovesFocus);
    // Elsewhere Enter presses the Enter target.
    frame->ProcessWindowEvent(enter);
    EXPECT_TRUE(engine.IsFinished());
}

TEST_F(Wizard, ClickingACheckBoxStoresItsValue)
{
    engine.SetVariable("TICK", "0");
    MainFrame* frame = Open(kFieldsPage);
    ASSERT_NE(frame, nullptr);
    auto* tick = dynamic_cast<CheckBoxField*>(frame->mainFields[1]);
    tick->Box()->SetValue(true);
    // Setting the value of a wxCheckBox from code sends no event, so the click has to be sent
    // separately for the field to store it.
    wxCommandEvent click(wxEVT_CHECKBOX, tick->Box()->GetId());
    frame->ProcessWindowEvent(click);
    EXPECT_EQ(Variable("TICK"), "1");
}

TEST_F(Wizard, InstallParametersByKind)
{
    MainFrame* frame = Open(
        "<Params w=\"750\" h=\"521\">"
        "<Field Type=\"InstallParameter\" x=\"230\" Label=\"a\" Content=\"CheckBox\">A</Field>"
        "<Field Type=\"InstallParameter\" x=\"230\" Label=\"b\" Content=\"Info\" Description=\"Some info\">B</Field>"
        "<Field Type=\"InstallParameter\" x=\"230\" Label=\"c\" Content=\"Colour\">C</Field>"
        "<Field Type=\"InstallParameter\" x=\"230\" Label=\"d\" Content=\"RadioButtons\" Description=\"First;Second\">D</Field>"
        "</Params>");
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->mainFields.size(), 4u);
    auto field = [&](int i) { return dynamic_cast<InstallParameterField*>(frame->mainFields[i]); };
    // A check box shows Yes for 1 and No for 0 or an empty value. Info shows its description
    // whatever the value is. Radio buttons use the value as an index into the description, and -1
    // or an empty value falls back to the first entry. Colour is not a kind the field knows, so it
    // shows the error text.
    struct Case {
        int field;
        const char* value;
        const char* shown;
    } cases[] = {
        {0, "1", "Yes"}, {0, "0", "No"}, {0, "", "No"}, {1, "x", "Some info"},
        {2, "x", "Error reading parameter!"}, {3, "1", "Second"}, {3, "0", "First"}, {3, "-1", "First"}, {3, "", "First"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + c.value);
        field(c.field)->FormatValue(c.value);
        EXPECT_EQ(field(c.field)->FullText(), c.shown);
        EXPECT_EQ(field(c.field)->ValueText()->GetLabel(), c.shown);
    }
}

TEST_F(Wizard, ARadioFieldShowsTwentyOptionsOfTwentyOne)
{
    engine.SetVariable("MANY", "");
    std::string content;
    for (int i = 0; i < 21; ++i)
        content += "Option " + std::to_string(i) + ";";
    // Capturing starts before Open because the warning is written while the page is being built.
    testing::internal::CaptureStderr();
    MainFrame* frame = Open("<Radio w=\"750\" h=\"521\"><Field Type=\"RadioButtons\" x=\"25\" Label=\"Many\" Content=\"" +
                            content + "\">MANY</Field></Radio>");
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(frame, nullptr);
    auto* many = dynamic_cast<RadioButtonsField*>(frame->mainFields[0]);
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->OptionCount(), 20);
    EXPECT_NE(many->Option(19), nullptr);
    EXPECT_NE(said.find("WARNING: "), std::string::npos) << said;
    // The 21 options end with a semicolon, and the empty piece after it is not counted: 21 - 20 =
    // 1.
    EXPECT_NE(said.find("1 left out"), std::string::npos) << said;
    // An empty variable selects the first option, and that choice is stored at once.
    EXPECT_EQ(Variable("MANY"), "0");
}

TEST_F(Wizard, SubPagesAdoptRetainedItems)
{
    // The first sub-page names a list to retain, and the second describes a list of the same name
    // in other case and at another place. That match makes the second page take over the existing
    // control.
    MainFrame* frame = Open(
        "<Steps w=\"750\" h=\"521\" Special=\"HasSubDialogs\"><TaskList><One/><Two/></TaskList><SubDialogs>"
        "<One Retain=\"Destfilelist\"><List Name=\"Destfilelist\" x=\"225\" y=\"65\" w=\"-10\" h=\"-130\">Filelist</List>"
        "<Button x=\"100\" y=\"50\" w=\"80\" h=\"30\" HAlign=\"right\" VAlign=\"bottom\" DialogShift=\"1\">&amp;Next</Button></One>"
        "<Two><List Name=\"DESTFILELIST\" x=\"200\" y=\"100\" w=\"-10\" h=\"-130\">Filelist</List>"
        "<Button x=\"100\" y=\"50\" w=\"80\" h=\"30\" HAlign=\"right\" VAlign=\"bottom\" DialogShift=\"1\">&amp;Next</Button></Two>"
        "</SubDialogs></Steps>");
    ASSERT_NE(frame, nullptr);
    engine.GoToSubDialog(0, 0, &gui);
    ASSERT_EQ(frame->subItems.size(), 1u);
    // Kept to show below that the very same window is reused and not a new one with equal content.
    wxWindow* list = frame->subItems[0].control;
    gui.AddDetailLine(nullptr, nullptr, "copied a file", 0, 0);
    engine.Next(&gui, 1);
    EXPECT_EQ(engine.GetCurrentSubDialog(), 1);
    ASSERT_EQ(frame->subItems.size(), 1u);
    EXPECT_EQ(frame->subItems[0].control, list);
    EXPECT_EQ(list->GetPosition(), wxPoint(200, 100));
    auto* box = dynamic_cast<wxListBox*>(list);
    ASSERT_NE(box, nullptr);
    // The line added on the first sub-page is still there, and it is the only one: the adopted
    // list was neither cleared nor filled again.
    EXPECT_EQ(box->GetCount(), 1u);
    EXPECT_EQ(box->GetString(0), "copied a file");
}

}  // namespace
