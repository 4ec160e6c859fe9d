/*
 * The tests load small lists of default values into an engine and check two results for each name:
 * the variable's value and the default recorded beside it. The entries draw on a simulated
 * machine, whose registry, running programs and logs of other installations are set up before
 * loading. Loading makes a first pass that records defaults and creates variables, then a main
 * pass that computes values. Only after that do variables marked for recalculation follow the ones
 * they refer to. The last tests write the variables to an answers file and load it into a second
 * engine.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer/engine/Installer.h"
#include "installer/engine/Wini.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/util/PXML.h"
#include "installer/engine/util/tests/Xmllint.h"
#include "platform/win/MachineSeed.h"
#include "platform/win/Processes.h"
#include "platform/win/RegistryStore.h"

namespace {

// The running programs are a list; a probe records a variable at each ask.
class ProbedMachine : public Wini {
public:
    ProbedMachine() : Wini(0, 0, 0) {}
    // Checkproc entries call this in the middle of loading, which makes it a window on the
    // variables at that moment. PROBE is noted before answering, and only running.exe counts as
    // running.
    int IsProcessRunning(const char* name) override
    {
        char value[1024] = "";
        GetVariable("PROBE", value, sizeof value);
        seen += std::string(value) + ";";
        return std::strcmp(name, "running.exe") == 0;
    }
    // The recorded values in order of the calls, each followed by a semicolon.
    std::string seen;
};

class DefaultValues : public EngineMachine {
protected:
    // Creates the key before its value. A failed ASSERT leaves only this helper, so the calling
    // test would still run on.
    void SetValue(const std::string& key, const std::string& name, const std::string& text)
    {
        win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
        ASSERT_EQ(store.CreateKey(win::RegistryRoot::LocalMachine, key), win::RegistryStatus::Ok);
        win::RegistryValue value;
        value.name = name;
        value.text = text;
        ASSERT_EQ(store.SetValue(win::RegistryRoot::LocalMachine, key, value), win::RegistryStatus::Ok);
    }
    // Wraps the entries in a description and reads them at once. Variables that stand for an
    // earlier installation must be set before this call.
    void Load(Installer& engine, const std::string& values)
    {
        LoadDescription(engine, "<QuorvexInstallation><DefValues>" + values + "</DefValues></QuorvexInstallation>");
        ASSERT_EQ(engine.ReadDefaultValues(engine.Description()), 0);
    }
    std::string Default(Installer& engine, const char* name)
    {
        char buffer[1024];
        // A negative result means no default is recorded, which keeps that case apart from an
        // empty default.
        return engine.GetDefaultValue(name, buffer, sizeof buffer) < 0 ? "<undefined>" : buffer;
    }
};

// Three entries for one variable: the first names a key the tests never create, the other two keys
// hold different values.
const char* kTwoRegistryEntries =
    "<Value Name='M' DataType='registry' UseOld='1' RegPlace='HKEY_LOCAL_MACHINE' RegKey='SOFTWARE\\None'>V</Value>"
    "<Value Name='M' DataType='registry' UseOld='1' RegPlace='HKEY_LOCAL_MACHINE' RegKey='SOFTWARE\\R1'>V</Value>"
    "<Value Name='M' DataType='registry' UseOld='1' RegPlace='HKEY_LOCAL_MACHINE' RegKey='SOFTWARE\\R2'>V</Value>";

}  // namespace

// UseOld keeps a variable that already has a value, but the default is recorded anew by each entry
// that finds something. So in a fresh engine R1 sets "first", R2 leaves it, and the default still
// ends as "second".
TEST_F(DefaultValues, RegistryEntriesWithUseOld)
{
    SetValue("SOFTWARE\\R1", "V", "first");
    SetValue("SOFTWARE\\R2", "V", "second");
    Installer fresh;
    Load(fresh, kTwoRegistryEntries);
    EXPECT_EQ(VariableValue(fresh, "M"), "first");
    EXPECT_EQ(Default(fresh, "M"), "second");
    Installer previous;
    // Set before loading, this is the old value, so neither registry entry replaces it.
    previous.SetVariable("M", "from before");
    Load(previous, kTwoRegistryEntries);
    EXPECT_EQ(VariableValue(previous, "M"), "from before");
    EXPECT_EQ(Default(previous, "M"), "second");
    // UseOld of 0 always replaces.
    Installer replaced;
    // The same old value gives way here. The entry also spells the type with a capital and the key
    // with a forward slash, and both are accepted.
    replaced.SetVariable("M", "from before");
    Load(replaced, "<Value Name='M' DataType='Registry' UseOld='0' RegPlace='HKEY_LOCAL_MACHINE' "
                   "RegKey='SOFTWARE/R2'>V</Value>");
    EXPECT_EQ(VariableValue(replaced, "M"), "second");
}

TEST_F(DefaultValues, RegistryDefaultsPreferredKeysAndDataTypes)
{
    SetValue("SOFTWARE\\R1", "V", "plain");
    SetValue("SOFTWARE\\Pref", "V", "preferred");
    Installer engine;
    // Each entry differs in one point: a missing key with a Default, a preferred key without and
    // with '*' in RegKey, another registry type, no RegPlace, an unknown type, no name, and a
    // false condition.
    Load(engine,
         "<Value Name='D' DataType='registry' UseOld='0' RegPlace='HKEY_LOCAL_MACHINE' RegKey='SOFTWARE\\None' "
         "Default='NOT_INSTALLED'>V</Value>"
         "<Value Name='P' DataType='registry' RegPlace='HKEY_LOCAL_MACHINE' RegKey='SOFTWARE\\R1' "
         "PreferredKey='SOFTWARE\\Pref'>V</Value>"
         "<Value Name='W' DataType='registry' RegPlace='HKEY_LOCAL_MACHINE' RegKey='SOFTWARE\\*' "
         "PreferredKey='SOFTWARE\\Pref'>V</Value>"
         "<Value Name='X' DataType='registry_x' RegPlace='HKEY_LOCAL_MACHINE' RegKey='SOFTWARE\\R1'>V</Value>"
         "<Value Name='N' DataType='registry' RegKey='SOFTWARE\\R1'>V</Value>"
         "<Value Name='U' DataType='unknown'>text</Value>"
         "<Value DataType='value'>nameless</Value>"
         "<Value Name='C' DataType='value' Condition='0'>never</Value>");
    EXPECT_EQ(VariableValue(engine, "D"), "NOT_INSTALLED");
    // The fallback text becomes both the value and the recorded default.
    EXPECT_EQ(Default(engine, "D"), "NOT_INSTALLED");
    EXPECT_EQ(VariableValue(engine, "P"), "plain");  // no '*': the preferred key is not used
    // The '*' in RegKey is what brings the preferred key into play.
    EXPECT_EQ(VariableValue(engine, "W"), "preferred");
    EXPECT_EQ(VariableValue(engine, "X"), "plain");
    EXPECT_EQ(VariableValue(engine, "N"), "<undefined>");  // no RegPlace, no Default
    // An unknown type leaves the variable defined but empty, unlike the undefined one above.
    EXPECT_EQ(VariableValue(engine, "U"), "");
    EXPECT_EQ(VariableValue(engine, "C"), "");
    // The first pass records the default without regard to the condition, which holds back only
    // the value.
    EXPECT_EQ(Default(engine, "C"), "never");
}

TEST_F(DefaultValues, ValuesWithReferencesAndRecalculation)
{
    Installer engine;
    // These three stand for values kept from an earlier installation. The first differs from the
    // computed folder by a trailing space, the second by its slashes, the third in earnest.
    engine.SetVariable("SAME", "C:\\Program Files\\Data ");
    engine.SetVariable("SLASH", "C:/Program Files/Data");
    engine.SetVariable("OTHER", "D:\\Elsewhere");
    Load(engine,
         "<Value Name='DATA' DataType='value'>$PROGRAMFILES\\Data</Value>"
         "<Value Name='PROGRAMFILES' DataType='value'>C:\\Program Files</Value>"
         "<Value Name='DATA2' DataType='value'>$PROGRAMFILES\\Data</Value>"
         "<Value Name='BAD' DataType='value'>$NOSUCH\\x</Value>"
         "<Value Name='LONE' DataType='value'>a$</Value>"
         "<Value Name='SAME' DataType='value' UseOld='1' Recalculate='1'>$PROGRAMFILES\\Data</Value>"
         "<Value Name='SLASH' DataType='value' UseOld='1' Recalculate='1'>$PROGRAMFILES\\Data</Value>"
         "<Value Name='OTHER' DataType='value' UseOld='1' Recalculate='1'>$PROGRAMFILES\\Data</Value>"
         "<Value Name='NEW' DataType='value' UseOld='1' Recalculate='yes'>$PROGRAMFILES\\Data</Value>"
         "<Value Name='OFF' DataType='value' Recalculate='0'>$PROGRAMFILES\\Data</Value>");
    // PROGRAMFILES exists, empty, before the main pass; DATA sees that.
    EXPECT_EQ(VariableValue(engine, "DATA"), "\\Data");
    // The same text as DATA, but listed after PROGRAMFILES, so the folder is known by then.
    // Entries are computed in the order they are written.
    EXPECT_EQ(VariableValue(engine, "DATA2"), "C:\\Program Files\\Data");
    EXPECT_EQ(VariableValue(engine, "BAD"), "");
    EXPECT_EQ(Default(engine, "BAD"), "$NOSUCH\\x");  // from the first pass only
    // A '$' with no name after it fails the whole expansion; the "a" before it is not kept.
    EXPECT_EQ(VariableValue(engine, "LONE"), "");
    // Gives the recalculate mark of a variable, or -1 if there is none by that name, so that 0
    // always means present but unmarked.
    auto flag = [&](const char* name) {
        for (int i = 0; i < engine.VariableCount(); ++i)
            if (std::strcmp(engine.VariableAt(i)->name, name) == 0)
                return static_cast<int>(engine.VariableAt(i)->recalculate);
        return -1;
    };
    // A kept value is marked only if it equals the computed one, and that comparison overlooks
    // trailing spaces and the kind of slash.
    EXPECT_EQ(flag("SAME"), 1);
    EXPECT_EQ(flag("SLASH"), 1);
    // A folder chosen elsewhere loses the mark, so later changes to PROGRAMFILES cannot overwrite
    // it.
    EXPECT_EQ(flag("OTHER"), 0);
    EXPECT_EQ(VariableValue(engine, "OTHER"), "D:\\Elsewhere");
    // There was no old value, so the computed one is taken and marked. The attribute need not be
    // 1: "yes" turns it on too.
    EXPECT_EQ(flag("NEW"), 1);
    EXPECT_EQ(flag("OFF"), 0);
    // The default is the computed folder even where the old value was kept.
    EXPECT_EQ(Default(engine, "OTHER"), "C:\\Program Files\\Data");
    // After loading, the followers move with the folder they name.
    engine.SetVariable("PROGRAMFILES", "E:\\PF");
    // Setting PROGRAMFILES was enough to move this. The value is computed afresh from the
    // reference, so the old trailing space is gone.
    EXPECT_EQ(VariableValue(engine, "SAME"), "E:\\PF\\Data");
    EXPECT_EQ(VariableValue(engine, "NEW"), "E:\\PF\\Data");
    EXPECT_EQ(VariableValue(engine, "OTHER"), "D:\\Elsewhere");
    // Without the mark the value stays as it was computed during loading.
    EXPECT_EQ(VariableValue(engine, "OFF"), "C:\\Program Files\\Data");
}

// ROOT becomes A, PROBE becomes A\p, then ROOT becomes B. The checkproc entry that comes next
// still sees A\p.
TEST_F(DefaultValues, NothingRecalculatesWhileLoading)
{
    ProbedMachine engine;
    Load(engine, "<Value Name='ROOT' DataType='value'>A</Value>"
                 "<Value Name='PROBE' DataType='value' Recalculate='1'>$ROOT\\p</Value>"
                 "<Value Name='ROOT' DataType='value'>B</Value>"
                 "<Value Name='RUN' DataType='checkproc'>other.exe</Value>");
    // A single value shows that the program was asked about once, in the main pass and not in the
    // first.
    EXPECT_EQ(engine.seen, "A\\p;");
    EXPECT_EQ(VariableValue(engine, "PROBE"), "B\\p");  // followed once loading ended
}

TEST_F(DefaultValues, CheckprocIgnoresUseOld)
{
    ProbedMachine engine;
    // Both old values are the opposite of the truth, so an entry that honoured UseOld would be
    // noticed.
    engine.SetVariable("R", "0");
    engine.SetVariable("S", "1");
    Load(engine, "<Value Name='R' DataType='checkproc' UseOld='1'>running.exe</Value>"
                 "<Value Name='S' DataType='CheckProc' UseOld='1'>stopped.exe</Value>");
    EXPECT_EQ(VariableValue(engine, "R"), "1");
    EXPECT_EQ(VariableValue(engine, "S"), "0");
    // The simulated machine's own process list: a program running inside it
    // counts, this test program, outside it, does not.
    const std::filesystem::path program = root / "inside.exe";
    // The copy lies under the machine's root, which is what makes the running program one of its
    // own.
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // Sleeps for 30 seconds, long enough to be found; it is ended below as soon as loading is
    // done.
    const auto pid = win::StartProgram({program.string(), "30"});
    ASSERT_TRUE(pid);
    // The new process may not show the copied program as its executable at once, so this asks up
    // to 500 times with a short wait between.
    for (int i = 0; i < 500 && win::ProcessExecutable(*pid) != program.string(); ++i)
        win::WaitProgram(*pid, 2);
    // The array is zeroed and one byte held back because readlink writes no terminator.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string name = std::strrchr(self, '/') + 1;
    // A plain Wini, so that the engine's real process check is used and not the probe.
    Wini machine(0, 0, 0);
    Load(machine, "<Value Name='INSIDE' DataType='checkproc'>inside.exe</Value>"
                  "<Value Name='SELF' DataType='checkproc'>" + name + "</Value>"
                  "<Value Name='NONE' DataType='checkproc'>no-such-program.exe</Value>");
    // The answers are already stored in variables, so the program can go before they are checked.
    win::EndProcess(*pid);
    win::WaitProgram(*pid, 10000);
    EXPECT_EQ(VariableValue(machine, "INSIDE"), "1");
    EXPECT_EQ(VariableValue(machine, "SELF"), "0");
    EXPECT_EQ(VariableValue(machine, "NONE"), "0");
}

// The other product is found through its uninstall command in the registry. The log path is taken
// from that command, and the variable is looked up in the log.
TEST_F(DefaultValues, InstallvarReadsAnotherInstallationsLog)
{
    const std::string log = (root / "other.log").string();
    WriteFile(log, "desc.xml\r\nbackup.bin\r\nNUMVARS\t2\r\nVAR\tROOT\tC:\\Other\r\nVAR\tEMPTY\t\r\nDIR\t1\tC:\\x\\\r\n");
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    const std::string key = std::string(win::uninstallKey) + "\\Other Product";
    ASSERT_EQ(store.CreateKey(win::RegistryRoot::LocalMachine, key), win::RegistryStatus::Ok);
    win::RegistryValue command;
    command.name = "UninstallString";
    // The path stands in quotes after -uninstall=, and GetActionLogPath must return it without
    // them.
    command.text = "\"C:\\u\\installer.exe\" -uninstall=\"" + log + "\" -uninstallApp=\"Other Product\"";
    ASSERT_EQ(store.SetValue(win::RegistryRoot::LocalMachine, key, command), win::RegistryStatus::Ok);
    Wini engine(0, 0, 0);
    char path[1560];
    ASSERT_EQ(engine.GetActionLogPath("Other Product", path, sizeof path), 1);
    EXPECT_EQ(std::string(path), log);
    EXPECT_EQ(engine.GetActionLogPath("Missing", path, sizeof path), 0);
    EXPECT_EQ(engine.IsApplicationRegistered("Other Product"), 1);
    EXPECT_EQ(engine.IsApplicationRegistered("Missing"), 0);
    EXPECT_EQ(engine.IsApplicationRegistered(nullptr), 0);  // no product name
    // The entry's text is the name of the variable in the other log, and AppName is the registry
    // name of the product.
    Load(engine, "<Value Name='OLDROOT' DataType='installvar' AppName='Other Product'>ROOT</Value>"
                 "<Value Name='OLDEMPTY' DataType='installvar' AppName='Other Product' UseOld='1'>EMPTY</Value>"
                 "<Value Name='OLDNONE' DataType='installvar' AppName='Other Product'>NONE</Value>"
                 "<Value Name='NOAPP' DataType='installvar' AppName='Missing'>ROOT</Value>");
    EXPECT_EQ(VariableValue(engine, "OLDROOT"), "C:\\Other");
    // Empty in the log, absent from the log and a product that is not registered all give an empty
    // value, so the variable alone cannot tell them apart.
    EXPECT_EQ(VariableValue(engine, "OLDEMPTY"), "");
    EXPECT_EQ(VariableValue(engine, "OLDNONE"), "");
    EXPECT_EQ(VariableValue(engine, "NOAPP"), "");
}

// A control element holds the name of the variable that plays its part. The first of two equal
// elements counts, and a missing or empty one gives an empty name.
TEST_F(DefaultValues, ControlVariablesAndMissingSections)
{
    Installer engine;
    LoadDescription(engine, "<QuorvexInstallation><InstallerControlVariables><ShouldUninstall>SU</ShouldUninstall>"
                            "<InstallError>IE</InstallError><InstallError>second</InstallError><ProgressDetails/>"
                            "</InstallerControlVariables></QuorvexInstallation>");
    EXPECT_EQ(engine.ReadControlVariables(), 0);
    EXPECT_STREQ(engine.ControlVariableName(Installer::kShouldUninstall), "SU");
    EXPECT_STREQ(engine.ControlVariableName(Installer::kInstallError), "IE");
    EXPECT_STREQ(engine.ControlVariableName(Installer::kPreviousInstallation), "");
    EXPECT_STREQ(engine.ControlVariableName(Installer::kProgressDetails), "");
    // The two readers treat a missing section differently: no DefValues is -1, no control
    // variables is 1.
    EXPECT_EQ(engine.ReadDefaultValues(engine.Description()), -1);
    Installer none;
    LoadDescription(none, "<QuorvexInstallation/>");
    EXPECT_EQ(none.ReadControlVariables(), 1);
}

// Control variables that describe the state of one run are left out of the answers file, while
// SHOULD is written although it is a control variable.
TEST_F(DefaultValues, AnswersFileRoundTrip)
{
    const std::string controls =
        "<InstallerControlVariables><PreviousInstallation>PREV</PreviousInstallation>"
        "<ShouldUninstall>SHOULD</ShouldUninstall><ProgressDetails>DETAILS</ProgressDetails>"
        "<InstallError>IERR</InstallError><UninstallError>UERR</UninstallError></InstallerControlVariables>";
    Installer writer;
    LoadDescription(writer, "<QuorvexInstallation>" + controls + "</QuorvexInstallation>");
    // The writer has to know the control names before it writes, or it could not leave those
    // variables out.
    writer.ReadControlVariables();
    const char* values[][2] = {{"KVQROOT", "C:\\Program Files\\K"}, {"PREV", "1"}, {"SHOULD", "1"},
                               {"DETAILS", "1"}, {"IERR", "0"}, {"UERR", "0"}, {"PRICE", "C:\\Cost$5\\$x"},
                               {"AMP", "a&b<c>\"d'"}, {"EMPTY", ""}, {"REF", "lit$KVQROOT"}};
    for (const auto& v : values)
        writer.SetVariable(v[0], v[1]);
    const std::string path = (root / "config.xml").string();
    ASSERT_EQ(writer.WriteAnswersFile(path.c_str()), 0);
    EXPECT_EQ(writer.WriteAnswersFile(nullptr), -1);
    // An outside parser confirms that the characters in AMP were escaped properly.
    EXPECT_EQ(Xmllint("--noout " + ShellQuote(path)).status, 0);
    PXML answers;
    ASSERT_EQ(answers.LoadFile(path.c_str()), 0);
    int entries = 0;
    // Starts from -1 and goes on from the last match; the comma counts an entry after each step.
    for (int e = answers.FindNext("Value", -1); e >= 0; e = answers.FindNext("Value", e), ++entries) {
        EXPECT_STREQ(answers.GetAttribute(e, "DataType"), "value");
        const std::string name = answers.GetAttribute(e, "Name");
        EXPECT_TRUE(name != "PREV" && name != "DETAILS" && name != "IERR" && name != "UERR") << name;
    }
    // Ten variables were set and four are held back, which leaves six.
    EXPECT_EQ(entries, 6);
    Installer reader;
    LoadDescription(reader, "<QuorvexInstallation>" + controls + "</QuorvexInstallation>");
    // With true, the source is an answers file: a '$' that names no variable stays as text, so the
    // value of PRICE comes back unchanged.
    ASSERT_EQ(reader.ReadDefaultValues(answers, true), 0);
    for (const char* name : {"KVQROOT", "SHOULD", "PRICE", "AMP", "EMPTY"})
        EXPECT_EQ(VariableValue(reader, name), VariableValue(writer, name)) << name;
    // A '$' before a variable's name still expands.
    EXPECT_EQ(VariableValue(reader, "REF"), "litC:\\Program Files\\K");
    for (const char* name : {"PREV", "DETAILS", "IERR", "UERR"})
        EXPECT_EQ(VariableValue(reader, name), "<undefined>") << name;
    // Read as a description, the '$' entry fails its expansion.
    Installer strict;
    ASSERT_EQ(strict.ReadDefaultValues(answers), 0);
    // The default mode is stricter: one unknown reference empties the whole value, though loading
    // as a whole still returns 0.
    EXPECT_EQ(VariableValue(strict, "PRICE"), "");
    PXML none;
    ASSERT_EQ(none.Parse("<Other/>"), 0);
    EXPECT_EQ(reader.ReadDefaultValues(none, true), -1);
}

// A large answers file, written and read back: every value by its name, the
// later of two equal names winning, a reference to an earlier value expanded.
TEST_F(DefaultValues, TwentyThousandAnswersRoundTrip)
{
    constexpr int kCount = 20000;
    Installer writer;
    for (int i = 0; i < kCount; ++i)
        writer.SetVariable(("V" + std::to_string(i)).c_str(), ("C:\\Folder\\" + std::to_string(i)).c_str());
    writer.SetVariable("V7", "replaced");
    // Stored as text and expanded only on reading back. V1, V19 and V199 exist as well, so the
    // longer name must win.
    writer.SetVariable("LAST", "$V19999\\end");
    const std::string path = (root / "config.xml").string();
    ASSERT_EQ(writer.WriteAnswersFile(path.c_str()), 0);
    // Replacing V7 adds nothing, so LAST alone brings the count to 20001.
    EXPECT_EQ(writer.VariableCount(), kCount + 1);
    PXML answers;
    ASSERT_EQ(answers.LoadFile(path.c_str()), 0);
    Installer reader;
    ASSERT_EQ(reader.ReadDefaultValues(answers, true), 0);
    EXPECT_EQ(reader.VariableCount(), kCount + 1);
    for (int i : {0, 1, 9999, kCount - 1})
        EXPECT_EQ(VariableValue(reader, ("V" + std::to_string(i)).c_str()), "C:\\Folder\\" + std::to_string(i));
    EXPECT_EQ(VariableValue(reader, "V7"), "replaced");
    EXPECT_EQ(VariableValue(reader, "LAST"), "C:\\Folder\\19999\\end");
    // One past the last index, to show that a name that was never written stays undefined.
    EXPECT_EQ(VariableValue(reader, "V20000"), "<undefined>");
}
