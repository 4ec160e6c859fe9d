/*
 * Runs the load steps of an installation on the product's real description and checks the dialogs,
 * tasks, default variables and colours that come out. Load carries out the steps in their order:
 * control variables are read before the search for previous installations, and default values come
 * last. The tests differ in what the machine holds before Load runs: no host program, a registered
 * host, or the product already registered. Expected paths are built from the machine's own
 * registry, so they follow wherever its root lies.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/engine/Wini.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/util/Utf8Files.h"
#include "platform/win/MachineSeed.h"
#include "platform/win/RegistryStore.h"

namespace {

// The load steps of an installation run, on the shipped description.
class ShippedDescription : public EngineMachine {
protected:
    // Returns void because it uses fatal assertions. These leave only Load, so a test goes on with
    // a partly loaded engine after one fails.
    void Load(Wini& engine, int graphical)
    {
        std::string xml;
        // A fatal failure inside the reader returns only from the reader; this wrapper makes Load
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(ReadShippedDescription(xml));
        engine.SetGraphical(graphical);
        LoadDescription(engine, xml);
        ASSERT_EQ(engine.ReadProductDescription(), 0);
        ASSERT_EQ(engine.ReadFileSets(), 0);
        ASSERT_EQ(engine.ReadDialogs(0), 0);
        ASSERT_EQ(engine.ReadControlVariables(), 0);
        if (graphical)
            engine.ReadColourTheme();
        engine.CheckPreviousInstallations(nullptr, 0);
        // The variable's name comes from the description, so the control variables have to be read
        // by now. The value is set ahead of the defaults and is still 1 after them, as the test
        // with a registered product shows.
        if (engine.HasPreviousInstallation())
            engine.SetVariable(engine.ControlVariableName(Installer::kShouldUninstall), "1");
        ASSERT_EQ(engine.ReadDefaultValues(engine.Description()), 0);
    }
    // Uses EXPECT because a fatal assertion cannot stand in a function that returns a value. On
    // failure the text is empty.
    std::string ProgramFiles()
    {
        win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
        win::RegistryValue value;
        EXPECT_EQ(store.GetValue(win::RegistryRoot::LocalMachine, win::currentVersionKey, "ProgramFilesDir", &value),
                  win::RegistryStatus::Ok);
        return value.text;
    }
};

}  // namespace

TEST_F(ShippedDescription, ProductAndDialogs)
{
    Wini engine(0, 0, 0);
    Load(engine, 0);
    char text[512];
    ASSERT_EQ(engine.GetVersionText(text, sizeof text), 0);
    EXPECT_STREQ(text, "2.20.00");
    ASSERT_EQ(engine.GetProductName(text, sizeof text), 0);
    EXPECT_STREQ(text, "Kindralis for 3ds Max 2015 for x64");
    ASSERT_EQ(engine.GetDialogCount(), 2);
    EXPECT_EQ(engine.GetDialogWidth(0), 750);
    ASSERT_EQ(engine.GetSubDialogCount(1), 12);
    ASSERT_EQ(engine.GetTaskCount(1), 12);
    // Every subdialog has its task at the same index under the same name; the counts asserted
    // above keep the pointers valid.
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(engine.GetDialog(1, i)->Name, engine.GetTask(1, i)->Name) << i;
    EXPECT_STREQ(engine.GetDialog(1, 9)->Name, "Finish");
    EXPECT_STREQ(engine.GetDialog(1, 11)->Name, "BadFinish");
    EXPECT_EQ(engine.GetDialog(1, 11)->Flags, kDialogFinish);
    EXPECT_EQ(engine.GetDialog(1, 10)->Flags, kDialogAutoNext | kDialogFinish);
    EXPECT_EQ(engine.GetFieldCount(1, 1), 4);
    EXPECT_EQ(engine.GetButton(1, 0, 1)->Flags, kButtonShift | kButtonAction);
    ASSERT_EQ(engine.GetStaticItemCount(1, 1), 2);
    EXPECT_STREQ(engine.GetStaticItem(1, 0, 1)->Content.CStr(),
                 "Warning! A previous installation was detected!\r\nProceeding with next step will uninstall "
                 "previous installation!");
    EXPECT_EQ(engine.DialogMentions("SHOULDUNINSTALL", 1, 1), 1 | 4);
    EXPECT_EQ(engine.FileSets().Count(), 7);
    char dest[1560] = "";
    engine.GetFileDest("AppIcon", dest, sizeof dest);
    std::string expected = ProgramFiles() + "\\Quorvex\\Kindralis\\3ds Max 2015 for x64\\uninstall\\icons\\icon.png";
    // The destination comes back with backslashes throughout, while the program files folder may
    // contain forward slashes from the test's root.
    for (char& c : expected)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(std::string(dest), expected);
    EXPECT_EQ(engine.HasColourTheme(), 0);  // a console run reads no theme
    Wini uninstall(0, 0, 0);
    // A second engine reads the same description with 1 instead of 0 and gets the uninstall
    // dialogs: five subdialogs where the installation has twelve.
    LoadDescription(uninstall, FileBytes(INSTALL_XML));
    ASSERT_EQ(uninstall.ReadDialogs(1), 0);
    EXPECT_EQ(uninstall.GetDialogCount(), 2);
    EXPECT_EQ(uninstall.GetSubDialogCount(1), 5);
}

TEST_F(ShippedDescription, DefaultValuesWithoutTheHost)
{
    Wini engine(0, 0, 0);
    Load(engine, 0);
    EXPECT_EQ(VariableValue(engine, "KVQROOT"), ProgramFiles() + "\\Quorvex\\Kindralis\\3ds Max 2015 for x64");
    EXPECT_EQ(VariableValue(engine, "CUSTOMIZE"), "1");
    EXPECT_EQ(VariableValue(engine, "STD_ROOT"), "NOT_INSTALLED");
    // Without the host's registration, the folder a host has under the
    // program files; the plug-ins folder follows it.
    EXPECT_EQ(VariableValue(engine, "MAXROOT"), ProgramFiles() + "\\Host");
    EXPECT_EQ(VariableValue(engine, "PLUGINS"), ProgramFiles() + "\\Host\\plugins");
    EXPECT_NE(VariableValue(engine, "SCENES"), "<undefined>");
    // The text has to end with Documents\Kindralis, which is 9 + 1 + 9 = 19 characters.
    EXPECT_EQ(VariableValue(engine, "SCENES").find("Documents\\Kindralis"), VariableValue(engine, "SCENES").size() - 19);
    EXPECT_EQ(VariableValue(engine, "PREVIOUSINSTALLATION"), "0");
    EXPECT_EQ(engine.HasPreviousInstallation(), 0);
    EXPECT_EQ(engine.EvaluateCondition("[INSTALL_TYPE]!=2"), 1);
    // Loading for a graphical run changes two things checked here: CUSTOMIZE starts as 0 instead
    // of 1, and the colour theme is read.
    Wini graphical(0, 1, 0);
    Load(graphical, 1);
    EXPECT_EQ(VariableValue(graphical, "CUSTOMIZE"), "0");
    EXPECT_EQ(graphical.HasColourTheme(), 1);
    EXPECT_EQ(graphical.GetThemeColour(kThemeDialogBackground), 0x0048423D);
    // The dialog takes its background from the theme.
    EXPECT_EQ(graphical.GetDialog(0, -1)->Background, 0x0048423D);
}

TEST_F(ShippedDescription, ThePluginsFolderFollowsTheHostsFolder)
{
    // Has to come before Load, which reads the host's folder while it works out the defaults.
    MakeMachine(true);
    Wini engine(0, 0, 0);
    Load(engine, 0);
    const std::string host = win::SimulatedHostFolder(root.string());
    EXPECT_EQ(VariableValue(engine, "MAXROOT"), host);
    EXPECT_EQ(VariableValue(engine, "PLUGINS"), host + "\\plugins");
    // PLUGINS still has its default, which refers to MAXROOT, so it follows the change. Once it is
    // given a value of its own below, later changes of MAXROOT no longer reach it.
    engine.SetVariable("MAXROOT", "/elsewhere/host");
    EXPECT_EQ(VariableValue(engine, "PLUGINS"), "/elsewhere/host\\plugins");
    engine.SetVariable("PLUGINS", "/mine");
    engine.SetVariable("MAXROOT", "/again");
    EXPECT_EQ(VariableValue(engine, "PLUGINS"), "/mine");
}

TEST_F(ShippedDescription, ARegisteredProductIsAPreviousInstallation)
{
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    // The key alone, without any values, is enough for the product to count as registered. Its
    // last part is the product's full name.
    ASSERT_EQ(store.CreateKey(win::RegistryRoot::LocalMachine,
                              std::string(win::uninstallKey) + "\\Kindralis for 3ds Max 2015 for x64"),
              win::RegistryStatus::Ok);
    Wini engine(0, 0, 0);
    Load(engine, 0);
    EXPECT_EQ(engine.HasPreviousInstallation(), 1);
    EXPECT_EQ(engine.CheckPreviousInstallations(nullptr, 0), 1);
    // A null name is answered for the product itself.
    EXPECT_EQ(engine.IsApplicationRegistered(nullptr), 1);
    EXPECT_EQ(VariableValue(engine, "PREVIOUSINSTALLATION"), "1");
    EXPECT_EQ(VariableValue(engine, "SHOULDUNINSTALL"), "1");
}
