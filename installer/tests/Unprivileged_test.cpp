#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/tests/Shell.h"
#include "installer/engine/util/ShellWords.h"

namespace {

namespace fs = std::filesystem;

// The user without rights: nobody when the tests run as the superuser (the
// machine root then becomes nobody's), else the user running them. Folders
// the user may not write are read-only ones, which bind an owner too.
constexpr uid_t kNobody = 65534;

std::string AsNobody()
{
    return "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) + " --clear-groups ";
}

// The setup program reads itself to check its checksum, so the user must be
// able to read it; a checkout inside a folder only its owner may enter (a
// home folder) keeps it out of reach, and then a copy in a folder of its own
// stands in for it.
class ReachableSetupProgram {
public:
    ReachableSetupProgram()
    {
        if (geteuid() != 0 || Shell(AsNobody() + "test -r " + ShellQuoted(path)).status == 0)
            return;
        folder = fs::temp_directory_path() / ("kindralis-setup." + std::to_string(getpid()));
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
        const fs::path copy = folder / fs::path(path).filename();
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        path = copy.string();
    }
    ~ReachableSetupProgram()
    {
        std::error_code ignored;
        if (!folder.empty())
            fs::remove_all(folder, ignored);
    }
    ReachableSetupProgram(const ReachableSetupProgram&) = delete;
    ReachableSetupProgram& operator=(const ReachableSetupProgram&) = delete;

    std::string path = SETUP_PROGRAM;

private:
    fs::path folder;
};

const std::string& SetupProgram()
{
    static const ReachableSetupProgram program;
    return program.path;
}

class Unprivileged : public EngineMachine {
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "running as the superuser without setpriv: no user without rights to run as";
        MakeMachine(true);
        if (geteuid() == 0)
            GiveToNobody(root);
    }
    void TearDown() override
    {
        if (!root.empty() && fs::exists(root))
            Shell("chmod -R u+w " + ShellQuoted(root.string()));
        EngineMachine::TearDown();
    }

    static void GiveToNobody(const fs::path& folder)
    {
        ASSERT_EQ(Shell("chown -R " + std::to_string(kNobody) + ":" + std::to_string(kNobody) + " " +
                        ShellQuoted(folder.string()))
                      .status,
                  0);
    }
    static void ReadOnly(const fs::path& folder) { ASSERT_EQ(chmod(folder.c_str(), 0555), 0) << folder; }
    // The setup program (or another) run as the user, in the machine, its
    // input closed.
    ShellResult Setup(const std::string& arguments, const std::string& program = SetupProgram())
    {
        const std::string user = geteuid() == 0 ? AsNobody() : "";
        return Shell("env HOME=" + ShellQuoted(root.string()) + " KVQ_SYSTEM_ROOT=" + ShellQuoted(root.string()) +
                     " KVQ_OPENER=true " + user + ShellQuoted(program) + " " + arguments + " </dev/null 2>&1");
    }
    // The installation's own uninstaller, as the user, unattended; it works
    // on a copy of the action log, as the launcher hands it one.
    ShellResult Uninstall()
    {
        const fs::path folder = root / "Program Files" / "Quorvex" / "Kindralis" / "3ds Max 2015 for x64" / "uninstall";
        const fs::path copy = root / "tmp" / "copy.log";
        fs::copy_file(folder / "install.log", copy, fs::copy_options::overwrite_existing);
        if (geteuid() == 0)
            GiveToNobody(copy);
        return Setup("-auto -gui=0 -uninstallFile=" + ShellQuoted(copy.string()), (folder / "installer.exe").string());
    }
    fs::path Host() const { return root / "Program Files" / "Host"; }
};

}  // namespace

// On a machine it owns, the user installs and uninstalls, and the machine is
// as it was.
TEST_F(Unprivileged, InstallsAndUninstallsOnAMachineItOwns)
{
    const auto before = Snapshot(root);
    ShellResult run = Setup("-auto");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fs::exists(Host() / "plugins" / "libkindral2.so"));
    fs::remove(root / "config.xml");  // the answers left for the next machine
    run = Uninstall();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Snapshot(root) == before) << run.out;
}

// Folders the user may not write: each refusal says which file and why,
// exits with the failure code, and leaves the machine byte for byte, modes
// included.
TEST_F(Unprivileged, AFolderWithoutRightsStopsTheRunAndLosesNothing)
{
    fs::create_directories(Host() / "plugins");
    WriteFile(Host() / "plugins" / "libkindral2.so", "the user's earlier plug-in\n");
    if (geteuid() == 0)
        GiveToNobody(Host());
    const struct {
        fs::path folder;
        std::string said;
    } kCases[] = {
        {Host() / "plugins", (Host() / "plugins" / "libkindral2.so").string()},
        {Host(), (Host() / "libopenvdbio_kvq.so").string()},
    };
    for (const auto& c : kCases) {
        ReadOnly(c.folder);
        const auto before = Snapshot(root);
        const ShellResult run = Setup("-auto");
        EXPECT_EQ(run.status, 255) << c.folder << "\n" << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << c.folder << "\n" << run.out;
        EXPECT_NE(run.out.find("Permission denied"), std::string::npos) << c.folder << "\n" << run.out;
        EXPECT_EQ(run.out.find("Automatic installation was successful!"), std::string::npos) << run.out;
        EXPECT_TRUE(Snapshot(root) == before) << c.folder << "\n" << run.out;
        EXPECT_EQ(FileBytes(Host() / "plugins" / "libkindral2.so"), "the user's earlier plug-in\n");
        ASSERT_EQ(chmod(c.folder.c_str(), 0755), 0);
    }
}

// A registry the user may not write: the files are in place but cannot be
// registered; the run says why and fails, and the installation's own
// uninstaller takes it back to the machine as it was, the user's file
// restored.
TEST_F(Unprivileged, ARegistryWithoutRightsFailsTheRunAndTheUninstallerRestores)
{
    fs::create_directories(Host() / "plugins");
    WriteFile(Host() / "plugins" / "libkindral2.so", "the user's earlier plug-in\n");
    if (geteuid() == 0)
        GiveToNobody(Host());
    const auto before = Snapshot(root);
    ReadOnly(root / "registry");
    ShellResult run = Setup("-auto");
    EXPECT_EQ(run.status, 255) << run.out;
    const std::string reason = "Could not register Kindralis for 3ds Max 2015 for x64: ";
    const size_t at = run.out.find(reason);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
    EXPECT_NE(line.find((root / "registry").string()), std::string::npos) << line;
    EXPECT_NE(line.find("Permission denied"), std::string::npos) << line;
    for (const char* wrong : {"The installation was successful.", "Automatic installation was successful!"})
        EXPECT_EQ(run.out.find(wrong), std::string::npos) << wrong << "\n" << run.out;
    ASSERT_EQ(chmod((root / "registry").c_str(), 0755), 0);
    fs::remove(root / "config.xml");
    run = Uninstall();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Snapshot(root) == before) << run.out;
    EXPECT_EQ(FileBytes(Host() / "plugins" / "libkindral2.so"), "the user's earlier plug-in\n");
}

// Without the right to write the program files, every road stops before it
// changes anything.
TEST_F(Unprivileged, WithoutTheProgramFilesNothingIsChanged)
{
    ReadOnly(root / "Program Files");
    const auto before = Snapshot(root);
    const ShellResult run = Setup("-auto");
    EXPECT_EQ(run.status, 255) << run.out;
    EXPECT_EQ(run.out, "This program requires administrative privileges.\n");
    EXPECT_TRUE(Snapshot(root) == before);
}
