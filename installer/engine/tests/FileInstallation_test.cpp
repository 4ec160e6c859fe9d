/*
 * Runs whole installations, reverts and uninstalls against a machine kept under the folder root,
 * and judges them largely by comparing snapshots of that tree. A test takes a description, shipped
 * or built in place; Load packs a payload to match and prepares an engine, then InstallFiles runs,
 * followed as the test needs by RegisterApplication, RevertInstallation or Uninstall. The engines
 * of one test share the machine and the log, so a later run meets what an earlier one left. The
 * sweeps repeat a run with a failure or an exit injected at operation 1, 2, 3 and so on until a
 * run gets through.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "installer/engine/BackupFile.h"
#include "installer/engine/Wini.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/util/ShellWords.h"
#include "installer/engine/tests/PayloadFixture.h"
#include "installer/engine/tests/RecordingUI.h"
#include "installer/engine/util/Utf8Files.h"
#include "platform/win/FailureInjector.h"
#include "platform/win/MachineSeed.h"
#include "platform/win/RegistryStore.h"

namespace fs = std::filesystem;

namespace {

// Compares two snapshots in both directions, since one direction alone would miss either additions
// or losses. The checks are EXPECTs, so a failing test lists the differing paths together instead
// of stopping at the first.
void ExpectSameTree(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after)
{
    for (const auto& [path, entry] : after)
        EXPECT_TRUE(before.count(path)) << "left behind: " << path;
    // count comes before at, so a path that is gone becomes a failed expectation; at alone would
    // throw std::out_of_range.
    for (const auto& [path, entry] : before)
        EXPECT_TRUE(after.count(path) && after.at(path) == entry) << "changed: " << path;
}

// Gets the digest from the md5sum program, so the engine's own MD5 is checked against an
// independent one. The empty string returned on failure matches no 32-digit digest, so the
// caller's comparison fails. The path is put between single quotes for the shell and must not
// contain one itself.
std::string Md5Sum(const fs::path& file)
{
    const std::string command = "md5sum '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    char line[256] = {};
    // An unreadable file ends here too: md5sum then reports on stderr and nothing arrives on the
    // pipe.
    if (pipe == nullptr || std::fgets(line, sizeof line, pipe) == nullptr) {
        if (pipe)
            pclose(pipe);
        return "";
    }
    pclose(pipe);
    // The output line is the digest, a separator and the file name; the first 32 characters are
    // the digest.
    return std::string(line).substr(0, 32);
}

// Turns the 16 bytes into 32 lower-case digits, the form md5sum prints, so the two can be compared
// as strings.
std::string Hex(const unsigned char* md5)
{
    // Room for 32 digits and a terminator. Each snprintf writes two digits and a zero, and the
    // next one overwrites that zero: byte 0 fills text[0] and text[1], byte 15 fills text[30] and
    // text[31] and leaves the zero in text[32].
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", md5[i]);
    return text;
}

// Turns the engine's separators into the host's, so "/m/app\bin" becomes "/m/app/bin". Nothing
// else is changed; a drive letter would stay.
std::string HostOf(const std::string& enginePath)
{
    std::string host = enginePath;
    for (char& c : host)
        if (c == '\\')
            c = '/';
    return host;
}

// Joins the machine and the payload builder into one fixture. A test fills contents if it needs
// particular bytes, calls Load or LoadShipped on a new engine, then sets variables of its own, and
// only then installs. A variable set before Load could be overwritten by the defaults read there.
class FileInstallation : public EngineMachine, public PayloadFixture {
protected:
    void SetUp() override { MakeMachine(true); }
    void TearDown() override
    {
        // The injector's state belongs to the process, not to the fixture. It is cleared before
        // the base class takes the machine down, so a failure still armed can hit neither that
        // work nor the next test.
        win::FailureInjector::Reset();
        EngineMachine::TearDown();
    }

    // The shipped description, with a payload of the test's own under its
    // keys; the description itself is one of them.
    void LoadShipped(Wini& engine, int run = 0)
    {
        // A fatal failure in a called function returns from that function alone; this macro makes
        // LoadShipped return as well instead of loading an empty description.
        ASSERT_NO_FATAL_FAILURE(ReadShippedDescription(xml));
        Load(engine, xml, run);
    }
    // Works in two passes, as the payload must exist before the engine can open it, but its keys
    // are known only from the description. A throwaway engine reads the file sets to learn the
    // keys, the payload is packed from them, and the engine under test then opens it and reads the
    // same description. The run number goes into both the contents and the payload's file name, so
    // two runs in one test install different bytes.
    void Load(Wini& engine, const std::string& description, int run = 0)
    {
        Wini keys(0, 0, 0);
        LoadDescription(keys, description);
        ASSERT_EQ(keys.ReadFileSets(), 0);
        std::vector<PackRecord> records;
        for (int i = 0; i < keys.FileItems().Count(); ++i) {
            const FILENAMES& item = keys.FileItems()[i];
            std::string content = "payload " + std::to_string(run) + " of " + item.Key + "\n";
            // Looked up by key, not by file name: an item with an Alias is found under the alias.
            if (contents.count(item.Key))
                content = contents[item.Key];
            // A marker rather than a content: the key is left out of the payload, which is how an
            // item with OkIfMissing gets nothing to install.
            if (content == "<missing>")
                continue;
            // Comes after the lookup in contents, so install.xml holds the description in use
            // whatever a test put there. The uninstall loads its description again later and
            // depends on the installed one being the same.
            if (std::string(item.Key) == "install.xml")
                content = description;
            // Several items may name the same key. The payload gets one record per key, made from
            // the first item that uses it.
            bool known = false;
            for (const PackRecord& r : records)
                known = known || r.key == item.Key;
            if (!known)
                records.push_back({item.Key, item.Name, content});
        }
        // From here on the engine under test is used. The payload is opened first, then the
        // description is loaded and read in the order product, file sets, dialogs, control
        // variables.
        ASSERT_EQ(Open(engine, Payload(records, 0), ("payload" + std::to_string(run) + ".bin").c_str()), 0);
        LoadDescription(engine, description);
        ASSERT_EQ(engine.ReadProductDescription(), 0);
        ASSERT_EQ(engine.ReadFileSets(), 0);
        engine.ReadDialogs(0);
        engine.ReadControlVariables();
        // Has to follow ReadControlVariables, because ControlVariableName gives the variable this
        // description uses for the answer. Setting it to 1 stands in for the user agreeing to
        // remove the earlier installation, so tests with a second run need no dialog.
        engine.CheckPreviousInstallations(nullptr, 0);
        if (engine.HasPreviousInstallation())
            engine.SetVariable(engine.ControlVariableName(Installer::kShouldUninstall), "1");
        engine.ReadDefaultValues(engine.Description());
        // The console is shared by the engines of a test, so log.lines in a failure message may
        // also hold lines of earlier runs.
        engine.SetLogConsole(&log);
    }
    std::string Variable(Wini& engine, const char* name) { return VariableValue(engine, name); }

    // Uninstalls as the registered uninstaller would, in this process.
    int Uninstall(const std::string& logPath)
    {
        // Starts with a new engine that knows nothing but the path of the log: the description
        // comes from what the installation left on disk, not from the engine that installed. This
        // shows that the files in the uninstall folder are enough to undo the run.
        Wini remover(0, 0, 0);
        remover.SetLogConsole(&log);
        EXPECT_EQ(remover.OpenPayload(logPath.c_str(), 0, Installer::kUninstallFlag), 0);
        remover.LoadDescriptionFromActionLog(&log);
        // The result is kept and returned at the end, so the registration is removed and the
        // resources are released even when the replay reports -1.
        const int result = remover.ReplayUninstall(&ui, nullptr);
        char product[512];
        // The product name, taken from the description loaded above, is also the name of the
        // registration to remove.
        remover.GetProductName(product, sizeof product);
        remover.UnregisterApplication(product);
        remover.ReleaseRunResources();
        return result;
    }

    // Filled by LoadShipped; tests with a description of their own leave it empty.
    std::string xml;
    // Payload contents by key, read while Load packs the payload. Entries must be set before Load;
    // a key without an entry gets the text "payload <run> of <key>".
    std::map<std::string, std::string> contents;
    RecordingUI ui;
    MemoryConsole log;
};

}  // namespace

// Checks the whole chain from payload to disk: the digest that comes with the payload's record
// must equal the one md5sum finds for the installed file. The target's path is worked out here
// from the item's Dest and Name, so a file put in the wrong folder fails too.
TEST_F(FileInstallation, InstallsEveryFileWithItsRecordsDigest)
{
    Wini engine(0, 0, 0);
    LoadShipped(engine);
    const std::string kvqroot = HostOf(Variable(engine, "KVQROOT"));
    ASSERT_EQ(engine.InstallFiles(&ui), 0) << log.lines;
    int checked = 0;
    for (int i = 0; i < engine.FileItems().Count(); ++i) {
        const FILENAMES& item = engine.FileItems()[i];
        // An item without a destination has no target to look at.
        if (item.Dest[0] == 0)
            continue;
        char folder[1560];
        engine.ExpandVariables(item.Dest, folder, sizeof folder);
        const fs::path target = fs::path(HostOf(folder)) / item.Name;
        // The engine writes its own log and backup at these two places, so their bytes cannot
        // match the payload's records.
        if (std::string(item.Name) == "install.log" || std::string(item.Name) == "backup.bin")
            continue;
        int64_t size = 0;
        unsigned char* data = nullptr;
        unsigned char md5[16];
        // The data is allocated for the caller, who frees it with delete[]. Only the digest is
        // used here.
        ASSERT_EQ(engine.ReadPayloadFile(item.Key, &size, &data, md5), 0);
        delete[] data;
        EXPECT_EQ(Md5Sum(target), Hex(md5)) << target;
        // rfind starting at position 0 can match nowhere but at the start, which makes this a test
        // for the prefix root.
        EXPECT_TRUE(target.string().rfind(root.string(), 0) == 0) << target;
        ++checked;
    }
    // Keeps the loop from passing because it skipped nearly everything.
    EXPECT_GT(checked, 10);
    // The real log and backup are in the uninstall folder.
    const std::string installed = FileBytes(kvqroot + "/uninstall/install.log");
    EXPECT_NE(installed.find("NUMVARS\t"), std::string::npos);
    EXPECT_NE(installed.find("FILE\tCREATE\t"), std::string::npos);
    EXPECT_TRUE(IsBackupFile((kvqroot + "/uninstall/backup.bin").c_str()));
    // perms::all is 0777, so the mask compares the read, write and execute bits and drops set-uid,
    // set-gid and sticky. The uninstaller needs the execute bits because the registered command
    // runs it.
    EXPECT_EQ(fs::status(kvqroot + "/uninstall/installer.exe").permissions() & fs::perms::all,
              fs::perms(0755));
    // The first item in a new folder three levels deep records them.
    EXPECT_NE(installed.find("DIR\t"), std::string::npos);
}

// Two files go to the same folder a/b/c, of which no level exists yet. The folder must be recorded
// once, with the number of new levels, so that the uninstall knows how far up it may remove
// folders.
TEST_F(FileInstallation, ThreeNewLevelsAreRecordedOnceAndTheRegistrationPointsAtTheLog)
{
    const std::string deep = (root / "a" / "b" / "c").string();
    const std::string description =
        "<QuorvexInstallation><ProductDesc><Fullname>Tiny</Fullname><MajorVersion>1</MajorVersion>"
        "<MinorVersion>2</MinorVersion><MinestVersion>3</MinestVersion></ProductDesc><Installation><Uninstall>"
        "<InstallLogFile>" + root.string() + "/u/install.log</InstallLogFile>"
        "<InstallBackupFile>" + root.string() + "/u/backup.bin</InstallBackupFile>"
        "<UninstallCmd>" + root.string() + "/u/installer.exe</UninstallCmd>"
        "<UninstallXmlFile>" + root.string() + "/u/install.xml</UninstallXmlFile></Uninstall>"
        "<FileSet Name='S'><FN Dest='" + root.string() + "/u'>x/install.log</FN>"
        "<FN Dest='" + deep + "'>one.txt</FN><FN Dest='" + deep + "'>two.txt</FN></FileSet>"
        "</Installation></QuorvexInstallation>";
    Wini engine(0, 0, 0);
    Load(engine, description);
    ASSERT_EQ(engine.InstallFiles(&ui), 0) << log.lines;
    const std::string installed = FileBytes(root / "u" / "install.log");
    // The record holds the count of levels made, here a, b and c, then the deepest folder with a
    // closing backslash and CRLF.
    EXPECT_NE(installed.find("DIR\t3\t" + deep + "\\\r\n"), std::string::npos) << installed;
    // Looks for the next mention of the folder after its DIR record. "DIR\t3\t" is 6 characters,
    // so adding 8 and the folder's length steps past the folder, the backslash and the CR. That
    // mention must be the one in the first FILE record, 12 characters after its start, the length
    // of "FILE\tCREATE\t"; a second DIR record between them would be found first.
    EXPECT_EQ(installed.find(deep, installed.find("DIR\t3\t" + deep) + 8 + deep.size()),
              installed.find("FILE\tCREATE\t" + deep) + 12);
    // Success is 1 here, while InstallFiles reports success with 0.
    ASSERT_EQ(engine.RegisterApplication(), 1);
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    win::RegistryValue value;
    const std::string key = std::string(win::uninstallKey) + "\\Tiny";
    ASSERT_EQ(store.GetValue(win::RegistryRoot::LocalMachine, key, "UninstallString", &value), win::RegistryStatus::Ok);
    // A shell command: every word in single quotes.
    EXPECT_EQ(value.text, "'" + root.string() + "/u/installer.exe' -uninstall='" + root.string() +
                              "/u/install.log' -uninstallApp='Tiny'");
    // No web site: no HelpLink, the rest is there.
    EXPECT_EQ(store.GetValue(win::RegistryRoot::LocalMachine, key, "HelpLink", &value), win::RegistryStatus::NotFound);
    for (const char* name : {"DisplayIcon", "DisplayName", "DisplayVersion", "Publisher"})
        EXPECT_EQ(store.GetValue(win::RegistryRoot::LocalMachine, key, name, &value), win::RegistryStatus::Ok) << name;
    char path[1560];
    // Checks the way back, from the product name to the log, that a later run needs to find this
    // installation.
    ASSERT_EQ(engine.GetActionLogPath("Tiny", path, sizeof path), 1);
    EXPECT_EQ(std::string(path), root.string() + "/u/install.log");
}

TEST_F(FileInstallation, UninstallLeavesTheMachineAsItWas)
{
    // Taken before the engine is loaded, so anything that loading leaves in the tree counts as
    // left behind as well.
    const auto before = Snapshot(root);
    Wini engine(0, 0, 0);
    LoadShipped(engine);
    const std::string kvqroot = HostOf(Variable(engine, "KVQROOT"));
    ASSERT_EQ(engine.InstallFiles(&ui), 0) << log.lines;
    ASSERT_EQ(engine.RegisterApplication(), 1);
    // Makes sure the run changed the machine; otherwise the comparison after the uninstall would
    // prove nothing.
    EXPECT_NE(Snapshot(root), before);
    EXPECT_EQ(Uninstall(kvqroot + "/uninstall/install.log"), 0) << log.lines;
    const auto after = Snapshot(root);
    for (const auto& [path, entry] : after)
        EXPECT_TRUE(before.count(path)) << "left behind: " << path;
    for (const auto& [path, entry] : before)
        EXPECT_TRUE(after.count(path) && after.at(path) == entry) << "changed: " << path;
}

// For each kind of failure the run is repeated with the 1st, 2nd, 3rd and so on operation of that
// kind failing, until a run succeeds because it has fewer than n such operations. Each failed run
// is reverted, so the next n starts from the same tree; that is why one snapshot serves the whole
// test.
TEST_F(FileInstallation, AFailureAtEveryStepIsRevertedToTheFormerBytes)
{
    const auto before = Snapshot(root);
    for (win::InjectedFailure kind :
         {win::InjectedFailure::Create, win::InjectedFailure::Write, win::InjectedFailure::Rename}) {
        // Has no end condition, as the number of operations is not known beforehand. It ends with
        // the first success or with the assertion on n at the bottom.
        for (int n = 1;; ++n) {
            Wini engine(0, 0, 0);
            LoadShipped(engine);
            engine.SetVariable("REVERT_INSTALL", "1");
            // The count of calls printed below is meant to be that of this run alone.
            ui.calls.clear();
            // Armed after loading, so n counts operations of InstallFiles and not those spent on
            // packing and opening the payload.
            win::FailureInjector::FailNth(kind, n);
            const int result = engine.InstallFiles(&ui);
            const bool fired = !win::FailureInjector::IsArmed(kind) || result != 0;
            // Must come before the revert or the uninstall; a failure still armed could otherwise
            // strike there and be mistaken for a fault in undoing.
            win::FailureInjector::Reset();
            if (result == 0) {
                // Past the last operation of this kind: the run succeeds.
                const std::string kvqroot = HostOf(Variable(engine, "KVQROOT"));
                // The successful run is undone as well, so the next kind of failure starts from
                // the same tree.
                EXPECT_EQ(Uninstall(kvqroot + "/uninstall/install.log"), 0);
                EXPECT_TRUE(Snapshot(root) == before);
                (void)fired;
                break;
            }
            EXPECT_EQ(Variable(engine, "INSTALL_ERROR"), "1") << "kind " << static_cast<int>(kind) << " n " << n << " calls " << ui.calls.size();
            EXPECT_EQ(engine.RevertInstallation(&ui), 0) << static_cast<int>(kind) << " " << n << log.lines;
            const auto after = Snapshot(root);
            for (const auto& [path, entry] : after)
                EXPECT_TRUE(before.count(path)) << "left behind: " << path << " kind " << static_cast<int>(kind) << " n " << n;
            for (const auto& [path, entry] : before)
                EXPECT_TRUE(after.count(path) && after.at(path) == entry) << "changed: " << path << " " << n;
            // Stops a sweep that would go on for ever if the run failed for a reason other than
            // the injected one.
            ASSERT_LT(n, 200);
        }
    }
}

// Four items fail for four reasons: an unknown variable, an empty one, a relative folder, and a
// folder name of 1100 letters, far over the 255 bytes that Linux file systems commonly allow for
// one name.
TEST_F(FileInstallation, UnusableDestinationsWriteNothing)
{
    const auto before = Snapshot(root);
    const std::string description =
        "<QuorvexInstallation><ProductDesc><Fullname>Tiny</Fullname></ProductDesc>" + std::string(
        "<InstallerControlVariables><InstallError>IERR</InstallError></InstallerControlVariables>"
        "<Installation><Uninstall><InstallLogFile>") + root.string() + "/tmp/u.log</InstallLogFile>"
        "<InstallBackupFile>" + root.string() + "/tmp/u.bin</InstallBackupFile></Uninstall>"
        "<FileSet Name='S'><FN Dest='[NOSUCH]'>unknown.txt</FN><FN Dest='[EMPTY]'>empty.txt</FN>"
        "<FN Dest='relative/x'>relative.txt</FN><FN Dest='" + root.string() + "/" + std::string(1100, 'l') +
        "'>long.txt</FN></FileSet></Installation></QuorvexInstallation>";
    Wini engine(0, 0, 0);
    Load(engine, description);
    // Set but empty, which is a different case from NOSUCH, which is not set at all.
    engine.SetVariable("EMPTY", "");
    EXPECT_EQ(engine.InstallFiles(&ui), -1);
    EXPECT_EQ(Variable(engine, "IERR"), "1");
    // One line for each item, so a failed item does not keep the following ones from being tried.
    EXPECT_EQ(engine.Summary().Count(), 4);
    std::vector<std::string> lines;
    for (int i = 0; i < engine.Summary().Count(); ++i)
        lines.push_back(engine.Summary().Line(i));
    // The two lines show how the cases differ: an unknown variable stays in its brackets, while an
    // empty one expands to nothing and leaves "/empty.txt".
    EXPECT_NE(std::find(lines.begin(), lines.end(), "FAILED to Create [NOSUCH]/unknown.txt"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "FAILED to Create /empty.txt"), lines.end());
    EXPECT_TRUE(Snapshot(root) == before);
    // A relative path would end up in the working directory of the test, which the snapshot of
    // root does not cover.
    EXPECT_FALSE(fs::exists("relative"));
}

// Folder values that would put files outside the machine stop the run
// before anything is written, naming the variable.
TEST_F(FileInstallation, FolderValuesOutsideTheMachineAreRefusedByName)
{
    // A sibling whose path begins with the same characters as root: with root at /t/m it is
    // /t/m_outside. A plain comparison of string prefixes would take it for a folder inside the
    // machine.
    const fs::path outside = root.parent_path() / (root.filename().string() + "_outside");
    const struct {
        const char* name;
        std::string value;
        std::string message;
    } kCases[] = {
        {"KVQROOT", "", "KVQROOT is empty"},
        {"KVQROOT", "  ", "KVQROOT is empty"},
        {"KVQROOT", "/", "KVQROOT: / is the root folder"},
        {"KVQROOT", "relative/k", "KVQROOT: relative/k is not an absolute path"},
        {"KVQROOT", "/..", "KVQROOT: /.. climbs out of the root with .."},
        {"KVQROOT", root.string() + "/../" + outside.filename().string(),
         "KVQROOT: " + root.string() + "/../" + outside.filename().string() + " lies outside the machine " +
             root.string()},
        {"SCENES", "", "SCENES is empty"},
        {"PLUGINS", "/plugins", "PLUGINS: /plugins lies outside the machine " + root.string()},
    };
    // One snapshot serves all the cases, because a refused run must leave the tree as it found it.
    const auto before = Snapshot(root);
    for (const auto& c : kCases) {
        Wini engine(0, 0, 0);
        LoadShipped(engine);
        engine.SetVariable(c.name, c.value.c_str());
        EXPECT_EQ(engine.InstallFiles(&ui), -1) << c.name << "=" << c.value;
        // Fatal, because Line(0) below needs a line to read.
        ASSERT_GE(engine.Summary().Count(), 1) << c.value;
        EXPECT_EQ(engine.Summary().Line(0), c.message);
        // The variable's name is asked of the engine, as the description chooses what it is
        // called.
        EXPECT_EQ(Variable(engine, engine.ControlVariableName(Installer::kInstallError)), "1");
        ExpectSameTree(before, Snapshot(root));
        EXPECT_FALSE(fs::exists(outside)) << c.value;
        // Where files would land if an empty or root value were used anyway: an empty KVQROOT
        // turns its uninstall folder into /uninstall. These lie outside root, so the snapshot
        // cannot show them, and they must not exist on the computer that runs the test.
        for (const char* top : {"/docs", "/uninstall", "/plugins", "/samples", "relative"})
            EXPECT_FALSE(fs::exists(top)) << c.value << ": " << top;
    }
}

// The host program's folder is the machine's, not the installation's: one
// that does not exist, or is no folder, stops the run before anything is
// copied. Without the host's registration it is the folder a host would have
// under the program files, and the plug-ins folder follows it.
TEST_F(FileInstallation, TheHostsFolderIsCheckedBeforeTheCopy)
{
    // An ordinary file to serve as the folder that is no folder. It is written before the snapshot
    // and so belongs to the expected tree.
    WriteFile(root / "file", "a file\n");
    const struct {
        std::string value;
        std::string message;
    } kCases[] = {
        {root.string() + "/nonexistent/folder", "MAXROOT: " + root.string() + "/nonexistent/folder does not exist"},
        {root.string() + "/file", "MAXROOT: " + root.string() + "/file is not a folder"},
    };
    const auto before = Snapshot(root);
    for (const auto& c : kCases) {
        Wini engine(0, 0, 0);
        LoadShipped(engine);
        engine.SetVariable("MAXROOT", c.value.c_str());
        EXPECT_EQ(engine.InstallFiles(&ui), -1) << c.value;
        ASSERT_GE(engine.Summary().Count(), 1) << c.value;
        EXPECT_EQ(engine.Summary().Line(0), c.message);
        ExpectSameTree(before, Snapshot(root));
    }
    // Builds the machine again without the host's registration. The tree differs from the one
    // above, so it needs a snapshot of its own.
    MakeMachine(false);
    const auto bare = Snapshot(root);
    Wini engine(0, 0, 0);
    LoadShipped(engine);
    const std::string host = root.string() + "/Program Files/Host";
    EXPECT_EQ(HostOf(Variable(engine, "MAXROOT")), host);
    EXPECT_EQ(HostOf(Variable(engine, "PLUGINS")), host + "/plugins");
    EXPECT_EQ(engine.InstallFiles(&ui), -1);
    ASSERT_GE(engine.Summary().Count(), 1);
    EXPECT_EQ(engine.Summary().Line(0), "MAXROOT: " + host + " does not exist");
    ExpectSameTree(bare, Snapshot(root));
    // Changing MAXROOT after loading moves PLUGINS too, so PLUGINS is derived from the current
    // value and not fixed when the defaults are read.
    engine.SetVariable("MAXROOT", (root.string() + "/Elsewhere").c_str());
    EXPECT_EQ(HostOf(Variable(engine, "PLUGINS")), root.string() + "/Elsewhere/plugins");
}

// A log changed after the installation deletes nothing outside the machine,
// and a wildcard acts only in a folder the installation made.
TEST_F(FileInstallation, TheUninstallDeletesOnlyInsideWhatTheInstallationMade)
{
    // Stands beside root and not in it, so the snapshots do not cover it and the test has to
    // delete it itself at the end.
    const fs::path outside = root.parent_path() / (root.filename().string() + "_victim.txt");
    WriteFile(outside, "the user's\n");
    fs::create_directories(root / "kept");
    WriteFile(root / "kept" / "mine.txt", "the user's\n");
    // The two wildcards differ in who made the folder. *.txt applies to kept, which was there
    // before and holds a matching file; *.tmp applies to u, which the installation creates.
    const std::string description =
        "<QuorvexInstallation><ProductDesc><Fullname>Tiny</Fullname></ProductDesc>" + std::string(
        "<Installation><Uninstall><InstallLogFile>") + root.string() + "/u/u.log</InstallLogFile>"
        "<InstallBackupFile>" + root.string() + "/u/u.bin</InstallBackupFile>"
        "<UninstallXmlFile>" + root.string() + "/u/install.xml</UninstallXmlFile></Uninstall>"
        "<FileSet Name='S'><FN Dest='" + root.string() + "/u'>x/u.log</FN><FN Dest='" + root.string() +
        "/u'>install.xml</FN><FN Dest='" + root.string() + "/u'>x/u.bin</FN><FN Dest='" + root.string() +
        "/u'>a.txt</FN></FileSet></Installation><UninstallWildcards><File Dest='" + root.string() +
        "/kept'>*.txt</File><File Dest='" + root.string() + "/u'>*.tmp</File></UninstallWildcards><DefValues><Value Name='X' DataType='value'>1</Value></DefValues>"
        "</QuorvexInstallation>";
    Wini engine(0, 0, 0);
    Load(engine, description);
    ASSERT_EQ(engine.InstallFiles(&ui), 0) << log.lines;
    // No FILE record mentions this file, so the wildcard alone can remove it. If it stayed, the
    // folder u could not go either.
    WriteFile(root / "u" / "left.tmp", "made while it ran\n");
    {
        // The inner block closes the stream, so the added record is on disk before the uninstall
        // reads the log.
        std::ofstream append(root / "u" / "u.log", std::ios::app);
        append << "FILE\tCREATE\t" << outside.string() << "\n";
    }
    // The added record makes the result -1 but does not stop the replay: the checks below find the
    // outside file untouched and the folder u gone.
    EXPECT_EQ(Uninstall((root / "u" / "u.log").string()), -1);
    EXPECT_EQ(FileBytes(outside), "the user's\n");
    EXPECT_EQ(FileBytes(root / "kept" / "mine.txt"), "the user's\n");
    EXPECT_FALSE(fs::exists(root / "u")) << log.lines;
    fs::remove(outside);
}

TEST_F(FileInstallation, AFolderInTheTargetsPlaceFailsTheItem)
{
    const std::string description =
        "<QuorvexInstallation><ProductDesc><Fullname>Tiny</Fullname></ProductDesc>" + std::string(
        "<InstallerControlVariables><InstallError>IERR</InstallError></InstallerControlVariables>"
        "<Installation><Uninstall><InstallLogFile>") + root.string() + "/u/u.log</InstallLogFile>"
        "<InstallBackupFile>" + root.string() + "/u/u.bin</InstallBackupFile></Uninstall>"
        "<FileSet Name='S'><FN Dest='" + root.string() + "/u'>x/u.log</FN><FN Dest='" + root.string() +
        "/d'>t.txt</FN></FileSet></Installation></QuorvexInstallation>";
    // A folder bearing the very name of the file to be installed.
    fs::create_directories(root / "d" / "t.txt");
    Wini engine(0, 0, 0);
    Load(engine, description);
    EXPECT_EQ(engine.InstallFiles(&ui), -1);
    EXPECT_EQ(Variable(engine, "IERR"), "1");
    // The reason at the end is the system's own text for EISDIR.
    const std::string line = "FAILED to Create " + root.string() + "/d/t.txt: Is a directory";
    ASSERT_EQ(engine.Summary().Count(), 1);
    EXPECT_EQ(engine.Summary().Line(0), line);
    // The same line must reach the user interface, not just the summary.
    const auto details = ui.Calls(0, {"AddDetailLine"});
    EXPECT_NE(std::find(details.begin(), details.end(), "AddDetailLine(" + line + ")"), details.end());
    // Ignoring errors: still -1, but no InstallError and no summary shown.
    struct Ignoring : RecordingUI {
        // Answers yes when the engine asks whether to go on despite errors.
        int IgnoreErrors() override { return 1; }
    } lenient;
    Wini second(0, 0, 0);
    // Run 1 gives the second engine a payload file of its own, apart from the one the first engine
    // opened.
    Load(second, description, 1);
    EXPECT_EQ(second.InstallFiles(&lenient), -1);
    EXPECT_NE(Variable(second, "IERR"), "1");
    const auto shown = lenient.Calls(0, {"AddDetailLine(Encountered"});
    EXPECT_TRUE(shown.empty());
}

// Covers the item options together: a small and a big file with variables to expand, each
// replacing an original that is to be backed up, a file with BackupExisting but nothing there to
// back up, and an optional item that the payload lacks.
TEST_F(FileInstallation, BackedUpOriginalsComeBackAndExpandedFilesAreSummedAsWritten)
{
    fs::create_directories(root / "app");
    WriteFile(root / "app" / "settings.ini", "original settings\n");
    WriteFile(root / "app" / "big.txt", "original big\n");
    contents["settings.ini"] = "name=[PRODUCT_NAME_X]\n";
    contents["absent"] = "<missing>";
    // 9000 letters and the 16 characters of the variable make 9016 bytes. The test expects this
    // file to be installed unexpanded, while the 22 bytes of settings.ini are expanded.
    contents["big.txt"] = std::string(9000, 'b') + "[PRODUCT_NAME_X]";
    const std::string description =
        "<QuorvexInstallation><ProductDesc><Fullname>Tiny</Fullname></ProductDesc>" + std::string(
        "<Installation><Uninstall><InstallLogFile>") + root.string() + "/u/u.log</InstallLogFile>"
        "<InstallBackupFile>" + root.string() + "/u/u.bin</InstallBackupFile>"
        "<UninstallXmlFile>" + root.string() + "/u/install.xml</UninstallXmlFile></Uninstall>"
        "<FileSet Name='S'><FN Dest='" + root.string() + "/u'>x/u.log</FN>"
        "<FN Dest='" + root.string() + "/u'>install.xml</FN><FN Dest='" + root.string() + "/u'>x/u.bin</FN>"
        "<FN Dest='" + root.string() + "/app' ExpandVarsInFile='1' BackupExisting='1'>settings.ini</FN>"
        "<FN Dest='" + root.string() + "/app' ExpandVarsInFile='1' BackupExisting='1'>big.txt</FN>"
        "<FN Dest='" + root.string() + "/app' BackupExisting='1'>fresh.txt</FN>"
        "<FN Dest='" + root.string() + "/app' OkIfMissing='1' Alias='absent'>absent.txt</FN>"
        "</FileSet></Installation><DefValues><Value Name='PRODUCT_NAME_X' DataType='value'>Tiny</Value>"
        "</DefValues></QuorvexInstallation>";
    const auto before = Snapshot(root);
    Wini engine(0, 0, 0);
    Load(engine, description);
    engine.SetVariable("PRODUCT_NAME_X", "Tiny");
    ASSERT_EQ(engine.InstallFiles(&ui), 0) << log.lines;
    EXPECT_EQ(FileBytes(root / "app" / "settings.ini"), "name=Tiny\n");
    EXPECT_EQ(FileBytes(root / "app" / "big.txt"), contents["big.txt"]);
    const std::string installed = FileBytes(root / "u" / "u.log");
    // Recorded as OVER although no earlier file existed. The path mixes separators: the folder as
    // the description has it, then a backslash before the name.
    EXPECT_NE(installed.find("FILE\tOVER\t" + root.string() + "/app\\fresh.txt"), std::string::npos);
    // A missing optional item leaves no record, so the uninstall has nothing to look for.
    EXPECT_EQ(installed.find("absent"), std::string::npos);
    EXPECT_EQ(Uninstall((root / "u" / "u.log").string()), 0) << log.lines;
    ExpectSameTree(before, Snapshot(root));
    EXPECT_EQ(FileBytes(root / "app" / "settings.ini"), "original settings\n");
}

namespace {

// The names in the machine's temporary folder.
std::set<std::string> TemporaryNames(const fs::path& root)
{
    // Gathers names and not contents, relative to tmp. A missing tmp gives the empty set; without
    // the check the iterator would throw.
    std::set<std::string> names;
    if (fs::exists(root / "tmp"))
        for (const auto& entry : fs::recursive_directory_iterator(root / "tmp"))
            names.insert(fs::relative(entry.path(), root / "tmp").string());
    return names;
}

}  // namespace

// A run ended at any file operation, as by kill -9, is taken back by the
// next one: its files, folders, temporaries, log, backup and registration.
// After that run and an uninstall the machine is as it was.
TEST_F(FileInstallation, ARunKilledAtAnyStepIsTakenBackByTheNextOne)
{
    fs::create_directories(root / "app");
    // The item for old.txt has no BackupExisting, yet the user's version must be back after the
    // uninstall, as the final comparison with the first snapshot demands.
    WriteFile(root / "app" / "old.txt", "the user's\n");
    contents["old.txt"] = "the installation's\n";
    const std::string description =
        "<QuorvexInstallation><ProductDesc><Fullname>Tiny</Fullname><MajorVersion>1</MajorVersion>"
        "<MinorVersion>2</MinorVersion><MinestVersion>3</MinestVersion></ProductDesc>"
        "<InstallerControlVariables><ShouldUninstall>SHOULD</ShouldUninstall></InstallerControlVariables>"
        "<Installation><Uninstall>"
        "<InstallLogFile>" + root.string() + "/u/install.log</InstallLogFile>"
        "<InstallBackupFile>" + root.string() + "/u/backup.bin</InstallBackupFile>"
        "<UninstallCmd>" + root.string() + "/u/installer.exe</UninstallCmd>"
        "<UninstallXmlFile>" + root.string() + "/u/install.xml</UninstallXmlFile></Uninstall>"
        "<FileSet Name='S'><FN Dest='" + root.string() + "/u'>x/install.log</FN>"
        "<FN Dest='" + root.string() + "/u'>x/backup.bin</FN><FN Dest='" + root.string() + "/u'>install.xml</FN>"
        "<FN Dest='" + root.string() + "/a/b'>one.txt</FN><FN Dest='" + root.string() + "/app'>old.txt</FN>"
        "</FileSet></Installation><DefValues><Value Name='X' DataType='value'>1</Value></DefValues>"
        "</QuorvexInstallation>";
    const auto before = Snapshot(root);
    // Kept apart from the tree's snapshot, so that leftovers in tmp are checked by name.
    const auto temporaries = TemporaryNames(root);
    // Each n goes through a full cycle: a child that ends at operation n, a complete run over its
    // remains, then an uninstall. The cycle ends on the first tree again, ready for the next n.
    for (int n = 1;; ++n) {
        SCOPED_TRACE("ended at operation " + std::to_string(n));
        // The injected exit ends a whole process, so it has to happen in a child. The parent then
        // works on the machine exactly as the child left it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Wini engine(0, 0, 0);
            Load(engine, description);
            // Armed after Load, so operation 1 is the first one of the installation itself. The
            // count runs on through RegisterApplication, so an exit in the middle of registering
            // is covered too.
            win::FailureInjector::ExitAtNth(n);
            const bool installed = engine.InstallFiles(nullptr) == 0 && engine.RegisterApplication() == 1;
            engine.ReleaseRunResources();
            // _exit skips destructors, exit handlers and the flushing of buffers copied from the
            // parent, so the child neither takes down the shared machine nor prints the parent's
            // output a second time.
            _exit(installed ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const bool killed = WEXITSTATUS(status) == win::FailureInjector::kKilledStatus;
        // Two ends are accepted: the injected exit or a complete installation. Status 1, an
        // installation that failed by itself, stops the test.
        ASSERT_TRUE(killed || WEXITSTATUS(status) == 0) << n;
        {
            // Load finds what the child left and, if that counts as a previous installation, sets
            // SHOULD to 1. The block destroys the engine before the uninstall opens the same
            // files.
            Wini engine(0, 0, 0);
            Load(engine, description);
            ASSERT_EQ(engine.InstallFiles(&ui), 0) << n << log.lines;
            ASSERT_EQ(engine.RegisterApplication(), 1) << n;
            engine.ReleaseRunResources();
        }
        EXPECT_EQ(FileBytes(root / "app" / "old.txt"), "the installation's\n") << n;
        ASSERT_EQ(Uninstall((root / "u" / "install.log").string()), 0) << n << log.lines;
        ExpectSameTree(before, Snapshot(root));
        EXPECT_EQ(TemporaryNames(root), temporaries) << n;
        EXPECT_FALSE(win::RegistryStore::OfCurrentRoot().KeyExists(win::RegistryRoot::LocalMachine,
                                                                    std::string(win::uninstallKey) + "\\Tiny") ==
                     win::RegistryStatus::Ok)
            << n;
        // A child that was not ended had fewer than n operations, so the sweep is complete. After
        // a failed check the machine may no longer match the first snapshot, and further rounds
        // would only repeat the error.
        if (!killed || HasFailure())
            break;
        ASSERT_LT(n, 300);
    }
}

namespace {

// Where the shipped description puts the item of that key, as a host path.
fs::path TargetOf(Wini& engine, const std::string& key)
{
    // Takes the first item with the key. The folder is expanded with the engine's current
    // variables, so the answer holds for an engine that has been loaded and whose folders do not
    // change afterwards.
    for (int i = 0; i < engine.FileItems().Count(); ++i) {
        const FILENAMES& item = engine.FileItems()[i];
        if (key != item.Key)
            continue;
        char folder[1560];
        engine.ExpandVariables(item.Dest, folder, sizeof folder);
        return fs::path(HostOf(folder)) / item.Name;
    }
    // An empty path says that no item has the key.
    return {};
}

}  // namespace

// A user's own file where a file goes, there before the installation or
// edited after it, is what the machine holds after the uninstall.
TEST_F(FileInstallation, AUsersFileAtADestinationComesBackByteForByte)
{
    // \xff\xfe is not valid UTF-8, and CRLF stands beside a bare LF, so a conversion of encoding
    // or line ends on the way to the backup and back would show.
    const std::string mine = "the user's own scene\n\xff\xfe bytes\r\n";
    // The user's file appears either before the first run or between the two. In both cases the
    // second run has to remove the first installation without losing the file.
    for (const bool beforeFirst : {true, false}) {
        const auto before = Snapshot(root);
        fs::path scene;
        std::string kvqroot;
        for (int run = 0; run < 2; ++run) {
            Wini engine(0, 0, 0);
            LoadShipped(engine, run);
            scene = TargetOf(engine, "samplesfire.scene");
            kvqroot = HostOf(Variable(engine, "KVQROOT"));
            ASSERT_FALSE(scene.empty());
            // Can be written only now, since the target is known once the engine is loaded. The
            // snapshot above was taken earlier and does not contain it.
            if (beforeFirst && run == 0) {
                fs::create_directories(scene.parent_path());
                WriteFile(scene, mine);
            }
            ASSERT_EQ(engine.InstallFiles(&ui), 0) << log.lines;
            ASSERT_EQ(engine.RegisterApplication(), 1);
            EXPECT_EQ(FileBytes(scene), "payload " + std::to_string(run) + " of samplesfire.scene\n");
            // Edited after the first installation, before the second.
            if (!beforeFirst && run == 0)
                WriteFile(scene, mine);
        }
        EXPECT_EQ(Uninstall(kvqroot + "/uninstall/install.log"), 0) << log.lines;
        EXPECT_EQ(FileBytes(scene), mine) << beforeFirst;
        auto after = Snapshot(root);
        // Walks up from the file, as in a/b/f, a/b, a, and drops each path that the first snapshot
        // lacks. The user's file stays and needs its folders, so these may differ from the first
        // tree.
        for (fs::path kept = fs::relative(scene, root); !kept.empty(); kept = kept.parent_path())
            if (!before.count(kept.string()))
                after.erase(kept.string());
        ExpectSameTree(before, after);
        // Removes the file but not its folders; the next round takes a new snapshot, which
        // includes them.
        fs::remove(scene);
    }
}

// A link or a FIFO where a file goes is neither replaced nor written
// through: the item fails with the reason, the link's target unchanged.
TEST_F(FileInstallation, ALinkOrFifoAtADestinationIsRefused)
{
    // The file a link points to. Writing through the link would change it, so its bytes are
    // checked after the run and again after the revert.
    const fs::path victim = root / "victim.txt";
    for (const bool link : {true, false}) {
        WriteFile(victim, "not the installation's\n");
        Wini engine(0, 0, 0);
        LoadShipped(engine);
        const fs::path scene = TargetOf(engine, "samplesfire.scene");
        fs::create_directories(scene.parent_path());
        if (link)
            fs::create_symlink(victim, scene);
        else
            ASSERT_EQ(mkfifo(scene.c_str(), 0600), 0);
        EXPECT_EQ(engine.InstallFiles(&ui), -1);
        EXPECT_EQ(Variable(engine, "INSTALL_ERROR"), "1");
        std::vector<std::string> lines;
        for (int i = 0; i < engine.Summary().Count(); ++i)
            lines.push_back(engine.Summary().Line(i));
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [](const std::string& line) {
                                   // Matches the beginning and the end part of the line and leaves
                                   // the folder between them open.
                                   return line.rfind("FAILED to Create ", 0) == 0 &&
                                          line.find("fire.scene: not a regular file") != std::string::npos;
                               }),
                  lines.end());
        EXPECT_EQ(lines.size(), 1u) << lines[0];
        struct stat st;
        // lstat looks at the entry itself; stat would follow the link and report the regular file
        // behind it.
        ASSERT_EQ(lstat(scene.c_str(), &st), 0);
        EXPECT_TRUE(link ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode));
        EXPECT_EQ(FileBytes(victim), "not the installation's\n");
        // The revert must leave the refused entry alone too, since the run did not create it.
        EXPECT_EQ(engine.RevertInstallation(&ui), 0) << log.lines;
        ASSERT_EQ(lstat(scene.c_str(), &st), 0);
        EXPECT_EQ(FileBytes(victim), "not the installation's\n");
        // Deletes the link and not its target, and frees the place for the FIFO of the next round.
        fs::remove(scene);
    }
}

namespace {

// The arguments of a Desktop Entry's Exec value: the string escapes first,
// then the quoting of the Exec key.
std::vector<std::string> ExecArguments(const std::string& entry)
{
    // The leading newline makes sure that Exec= starts a line. "\nExec=" is 6 characters: with at
    // = 3 and the next newline at 11, the value is 11 - 3 - 6 = 2 characters long.
    const size_t at = entry.find("\nExec=");
    if (at == std::string::npos)
        return {};
    const std::string raw = entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
    std::string value;
    // First pass, the escapes of string values: \s, \n, \t and \r become the character they name,
    // and another escaped character stands for itself. Four backslashes in the file are two after
    // this pass and, inside quotes, one after the next.
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            value += raw[i];
        }
    }
    std::vector<std::string> arguments;
    std::string current;
    // any remembers that a quote was seen, so a quoted empty string still counts as an argument,
    // while several spaces in a row produce none.
    bool quoted = false, any = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Inside quotes a backslash takes the next character as it is, so an escaped quote does
        // not end the argument. Outside quotes it is an ordinary character.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            current += value[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !current.empty())
                arguments.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    // The last argument has no space after it to close it.
    if (any || !current.empty())
        arguments.push_back(current);
    // The Exec key writes a percent sign as two. The search goes on after the one that is kept, so
    // it is not paired again: "%%%%" becomes "%%".
    for (std::string& argument : arguments)
        for (size_t at = argument.find("%%"); at != std::string::npos; at = argument.find("%%", at + 1))
            argument.erase(at, 1);
    return arguments;
}

}  // namespace

TEST_F(FileInstallation, TheShippedShortcutsAreValidEntriesAndGoWithTheUninstall)
{
    Wini engine(0, 0, 0);
    LoadShipped(engine);
    const std::string kvqroot = HostOf(Variable(engine, "KVQROOT"));
    const std::string menu = HostOf(Variable(engine, "STARTMENUPROG")) + "/Quorvex/Kindralis for 3ds Max 2015 for x64";
    ASSERT_EQ(engine.InstallFiles(&ui), 0) << log.lines;
    ASSERT_EQ(engine.RegisterApplication(), 1);
    const std::string links[] = {menu + "/Documentation/Readme for Kindralis for 3ds Max 2015 for x64.desktop",
                                 menu + "/Documentation/Changelog for Kindralis for 3ds Max 2015 for x64.desktop",
                                 menu + "/Documentation/Kindralis online help index.desktop",
                                 menu + "/Uninstall Kindralis for 3ds Max 2015 for x64.desktop",
                                 kvqroot + "/uninstall/Uninstall.desktop"};
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    win::RegistryValue registered;
    char product[512];
    ASSERT_EQ(engine.GetProductName(product, sizeof product), 0);
    ASSERT_EQ(store.GetValue(win::RegistryRoot::LocalMachine, std::string(win::uninstallKey) + "\\" + product,
                             "UninstallString", &registered),
              win::RegistryStatus::Ok);
    // The registered shell command and the shortcut run the same words.
    const std::vector<std::string> command = SplitShellWords(registered.text);
    // Makes the comparison below mean something; two empty lists would be equal as well.
    ASSERT_FALSE(command.empty());
    for (const std::string& link : links) {
        ASSERT_TRUE(fs::is_regular_file(link)) << link;
        // The validator's path comes from the build. Its stderr is joined to the output so that
        // the failure message shows the complaint; the verdict itself is the exit status from
        // pclose.
        const std::string validate = std::string("'") + KVQ_DESKTOP_FILE_VALIDATE + "' '" + link + "' 2>&1";
        FILE* pipe = popen(validate.c_str(), "r");
        char out[512] = {};
        const size_t n = std::fread(out, 1, sizeof out - 1, pipe);
        EXPECT_EQ(pclose(pipe), 0) << link << ": " << std::string(out, n);
        const std::string entry = FileBytes(link);
        // Picks the two uninstall shortcuts. The search is case-sensitive, so the lower-case
        // folder uninstall does not match by itself.
        if (link.find("Uninstall") != std::string::npos) {
            EXPECT_EQ(ExecArguments(entry), command) << entry;
        }
    }
    EXPECT_NE(FileBytes(links[0]).find("URL=file://"), std::string::npos);
    EXPECT_NE(FileBytes(links[2]).find("URL=https://www.quorvex.example/kindralis/help/index.html\n"),
              std::string::npos);
    EXPECT_EQ(Uninstall(kvqroot + "/uninstall/install.log"), 0) << log.lines;
    for (const std::string& link : links)
        EXPECT_FALSE(fs::exists(link)) << link;
    // The folders made for the shortcuts have to go too, not just the entries.
    EXPECT_FALSE(fs::exists(menu));
}

namespace {

// A product that changes the machine in every way the lists offer.
std::string EveryChangeDescription(const fs::path& root)
{
    const std::string r = root.string();
    // Relies on what EveryChange sets up. The INI entries cover a new key, a key with an empty
    // value and one with a value; the environment entries cover a list that exists, KVQ_LIST, and
    // a variable that does not, KVQ_HOME. The program run before the uninstall creates a file in
    // tmp, with a space in its name, as proof that it ran with its argument in one piece.
    return "<QuorvexInstallation><ProductDesc><Fullname>Tiny</Fullname><MajorVersion>1</MajorVersion>"
           "<MinorVersion>0</MinorVersion><MinestVersion>0</MinestVersion></ProductDesc>"
           "<InstallerControlVariables><InstallError>IERR</InstallError></InstallerControlVariables>"
           "<Installation><Uninstall><InstallLogFile>" + r + "/u/u.log</InstallLogFile>"
           "<InstallBackupFile>" + r + "/u/u.bin</InstallBackupFile><UninstallCmd>" + r + "/u/installer.exe</UninstallCmd>"
           "<UninstallXmlFile>" + r + "/u/install.xml</UninstallXmlFile></Uninstall>"
           "<FileSet Name='S'><FN Dest='" + r + "/u'>x/u.log</FN><FN Dest='" + r + "/u'>install.xml</FN>"
           "<FN Dest='" + r + "/u'>x/u.bin</FN><FN Dest='" + r + "/app/bin'>kvq.rules</FN></FileSet>"
           "<Environment><Append VarName='PATH' IsPath=''>" + r + "/app/bin</Append>"
           "<Insert VarName='KVQ_LIST'>" + r + "/app</Insert><Replace VarName='KVQ_HOME'>" + r + "/app</Replace>"
           "</Environment>"
           "<IniFiles><Add FileName='" + r + "/host/host.ini' Section='Plugins' Key='kvq'>" + r + "/app/bin</Add>"
           "<Add FileName='" + r + "/host/host.ini' Section='Plugins' Key='empty'>now set</Add>"
           "<Add FileName='" + r + "/host/host.ini' Section='Paths' Key='root'>" + r + "/app</Add></IniFiles>"
           "<ModifyFiles><File Path='" + r + "/host/startup.ms' Command='AddAfter'>" + r + "/app/bin/kvq.rules</File>"
           "</ModifyFiles>"
           "<Shortcuts><Add Type='File' Dest='" + r + "/menu/Tiny/Docs' Target='" + r + "/app/bin/kvq.rules'>Rules.desktop</Add>"
           "<Add Type='URL' Dest='" + r + "/menu/Tiny' Target='https://tiny.example/'>Help.desktop</Add>"
           "<Add Type='Uninstall' Dest='" + r + "/menu/Tiny'>Uninstall Tiny.desktop</Add></Shortcuts>"
           "<PreUninstall><RunProgram Wait='1' Arguments='\"" + r + "/tmp/pre-uninstall ran\"'>/usr/bin/touch</RunProgram>"
           "</PreUninstall></Installation><DefValues><Value Name='TINY' DataType='value'>1</Value></DefValues>"
           "</QuorvexInstallation>";
}

}  // namespace

// Gives the machine an INI file, a startup script and an environment variable of its own, so that
// undoing a change means restoring a former value and not just deleting a new one.
class EveryChange : public FileInstallation {
protected:
    void SetUp() override
    {
        // Comes first, as it makes the machine that the files and the registry value below go
        // into.
        FileInstallation::SetUp();
        fs::create_directories(root / "host");
        WriteFile(root / "host" / "host.ini", "[Plugins]\r\nmax=C:\\max\r\nempty=\r\n\r\n[Paths]\r\nroot=C:\\\r\n");
        WriteFile(root / "host" / "startup.ms", "-- plugins\r\nloadPlugins()\r\nrest()\r\n");
        // Names the line "-- plugins" and the text to put after it. The rules use LF while the
        // script uses CRLF; the inserted line is expected to end like the script's own.
        contents["kvq.rules"] = "1\n-- plugins\n1\nkvq.load()\n";
        win::RegistryValue value;
        value.name = "KVQ_LIST";
        value.text = "A;B";
        win::RegistryStore::OfCurrentRoot().SetValue(win::RegistryRoot::LocalMachine, win::environmentKey, value);
    }
};

TEST_F(EveryChange, InstallAndUninstallLeaveTheMachineByteForByte)
{
    const auto before = Snapshot(root);
    Wini engine(0, 0, 0);
    Load(engine, EveryChangeDescription(root));
    ASSERT_EQ(engine.InstallFiles(&ui), 0) << log.lines;
    ASSERT_EQ(engine.RegisterApplication(), 1);
    EXPECT_EQ(FileBytes(root / "host" / "startup.ms"), "-- plugins\r\nkvq.load()\r\nloadPlugins()\r\nrest()\r\n");
    // The existing key keeps its place and gets the value, and the new key goes to the end of its
    // section, before the blank line.
    EXPECT_NE(FileBytes(root / "host" / "host.ini").find("empty=now set\r\nkvq=" + root.string() + "/app/bin\r\n"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(root / "menu" / "Tiny" / "Docs" / "Rules.desktop"));
    const std::string installed = FileBytes(root / "u" / "u.log");
    // The CRLF in front ties each tag to the start of a record. The three new levels are menu,
    // Tiny and Docs, made for a shortcut.
    for (const char* tag : {"\r\nENV\tADD\tPATH\t", "\r\nENV\tADD\tKVQ_LIST\t", "\r\nENV\tCREATE\tKVQ_HOME\r\n",
                            "\r\nINI\tCREATE\t", "\r\nINI\tREPLACE\t", "\r\nMODIFYFILE\tADDAFTER\t",
                            "\r\nDIR\t3\t", "\r\nSHORTCUT\tCREATE\t"})
        EXPECT_NE(installed.find(tag), std::string::npos) << tag << "\n" << installed;
    EXPECT_EQ(Uninstall((root / "u" / "u.log").string()), 0) << log.lines;
    // The file remains in tmp and yet the comparison below must pass, so the snapshot does not
    // take in tmp.
    EXPECT_TRUE(fs::exists(root / "tmp" / "pre-uninstall ran"));
    ExpectSameTree(before, Snapshot(root));
}

// The same sweep as for files alone, here over the registry, INI, script and shortcut changes too,
// with HiveCommit as an added kind of failure.
TEST_F(EveryChange, AFailureAtEveryChangeIsRevertedToTheFormerMachine)
{
    const auto before = Snapshot(root);
    // Counts the failed runs over all kinds. The check at the end uses it to prove that the sweeps
    // reached the changes and did not succeed at n = 1.
    int failures = 0;
    for (win::InjectedFailure kind :
         {win::InjectedFailure::HiveCommit, win::InjectedFailure::Rename, win::InjectedFailure::Create}) {
        for (int n = 1; n < 100; ++n) {
            Wini engine(0, 0, 0);
            Load(engine, EveryChangeDescription(root));
            win::FailureInjector::FailNth(kind, n);
            const int result = engine.InstallFiles(&ui);
            win::FailureInjector::Reset();
            if (result == 0) {
                // Takes the successful run back, so the next kind begins on the first tree.
                EXPECT_EQ(Uninstall((root / "u" / "u.log").string()), 0);
                ExpectSameTree(before, Snapshot(root));
                break;
            }
            ++failures;
            // The finish page the description chooses then is BadFinish.
            EXPECT_EQ(Variable(engine, "IERR"), "1") << static_cast<int>(kind) << " " << n;
            engine.RevertInstallation(&ui);
            const auto after = Snapshot(root);
            for (const auto& [path, entry] : after)
                EXPECT_TRUE(before.count(path)) << "left behind: " << path << " kind " << static_cast<int>(kind) << " n " << n;
            for (const auto& [path, entry] : before)
                EXPECT_TRUE(after.count(path) && after.at(path) == entry)
                    << "changed: " << path << " kind " << static_cast<int>(kind) << " n " << n;
        }
    }
    // Every environment change commits the hive, every INI change and the
    // modification rename a file, every shortcut creates one.
    EXPECT_GE(failures, 3 + 3 + 1 + 3);
}
