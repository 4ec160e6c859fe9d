// Every program of the product answers --help, -h and --version, refuses an
// option it does not know, and names a file it cannot open, each on the
// stream, with the exit code and the first line a user relies on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/ProductVersion.h"

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string FileText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

class ProgramOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("program_options_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "home");
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs in the scratch folder with an empty HOME, stdin closed.
    ProgramRun Start(const std::string& program, const std::string& arguments) const
    {
        const fs::path out = folder / "stdout", err = folder / "stderr";
        const std::string command = "cd '" + folder.string() + "' && HOME='" + (folder / "home").string() +
                                    "' XDG_DOCUMENTS_DIR= " + program + " " + arguments + " </dev/null >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileText(out), FileText(err)};
    }

    fs::path folder;
};

struct Program {
    const char* name;
    const char* path;
    const char* usageHead;      // the first line of the usage
    const char* missingFile;    // arguments naming a file that is not there
    const char* missingReason;  // the first line of the error it gives
    int refusedExit = 2;        // the exit code of a refused command line
    int missingExit = 1;
    // The setup program is a console program: its message goes to stdout,
    // the reason naming the file to stderr.
    bool errorsOnStderr = true;
};

const Program kPrograms[] = {
    {"kindral_sim", KINDRAL_SIM_PATH, "usage: kindral_sim [--scene FILE] [--out DIR] [--frames N] [--threads N]",
     "--scene nope.scene", "kindral_sim: nope.scene: cannot open the scene file: No such file or directory"},
    {"glimra_standalone", GLIMRA_STANDALONE_PATH, "usage: glimra_standalone --list LIB", "--render nope.scene",
     "glimra_standalone: nope.scene: cannot open the scene file: No such file or directory"},
    {"headless_host", HEADLESS_HOST_PATH, "usage: headless_host [--plugin LIB]... [--documents DIR] [--quiet] SCENE",
     "nope.hscene", "headless_host: nope.hscene: cannot open the action file: No such file or directory"},
    {"ylk_info", YLK_INFO_PATH, "usage: ylk_info FILE...", "nope.ylk",
     "ylk_info: nope.ylk: cannot load the frame: no such file"},
    {"installer_pack", INSTALLER_PACK_PATH,
     "usage: installer_pack --manifest FILE [--stripes N | --records] [--program EXE]", "--manifest nope --out x",
     "installer_pack: cannot read the manifest nope"},
    {"mksysroot", MKSYSROOT_PATH, "usage: mksysroot [--with-host] DIR", "home/.profile/machine",
     "mksysroot: cannot make "},
    {"kindralis-setup", SETUP_PROGRAM_PATH,
     "usage: kindralis-setup [-gui=0] [-auto | -configFile=FILE] [-OPTION=VALUE]...", "-gui=0 -bin=nope.bin",
     "The installer failed to initialize with the supplied binary file!", 255, 255, false},
};

}  // namespace

TEST_F(ProgramOptions, HelpAndVersionGoToStdoutAndSucceed)
{
    for (const Program& p : kPrograms) {
        for (const char* help : {"--help", "-h"}) {
            const ProgramRun run = Start(p.path, help);
            EXPECT_EQ(run.exitCode, 0) << p.name << " " << help;
            EXPECT_EQ(FirstLine(run.out), p.usageHead) << p.name << " " << help;
            EXPECT_EQ(run.err, "") << p.name << " " << help;
        }
        const ProgramRun version = Start(p.path, "--version");
        EXPECT_EQ(version.exitCode, 0) << p.name;
        EXPECT_EQ(version.out, std::string(p.name) + " (Kindralis) " + kProductVersion + "\n");
        EXPECT_EQ(version.err, "") << p.name;
    }
    EXPECT_TRUE(fs::is_empty(folder / "home"));
}

// The usage names every option the program takes.
TEST_F(ProgramOptions, HelpNamesEveryOption)
{
    const std::pair<const char*, std::vector<const char*>> options[] = {
        {KINDRAL_SIM_PATH, {"--scene", "--out", "--frames", "--threads", "--params", "--version"}},
        {GLIMRA_STANDALONE_PATH, {"--list", "--render", "--lib", "--out", "--threads", "--frame ", "--frames"}},
        {HEADLESS_HOST_PATH, {"--plugin", "--documents", "--quiet"}},
        {YLK_INFO_PATH, {"--prt"}},
        {INSTALLER_PACK_PATH, {"--manifest", "--stripes", "--records", "--program", "--out", "--payload"}},
        {MKSYSROOT_PATH, {"--with-host"}},
        {SETUP_PROGRAM_PATH,
         {"-gui=0", "-auto", "-configFile=", "-quiet=", "-ignoreErrors=", "-backup=", "-bin=", "-prefix=", "-debug=",
          "-uninstall=", "-uninstallApp=", "-uninstallFile=", "-help", "--version"}},
    };
    for (const auto& [path, names] : options) {
        const std::string usage = Start(path, "--help").out;
        for (const char* name : names)
            EXPECT_NE(usage.find(std::string("  ") + name), std::string::npos) << path << " " << name;
    }
}

TEST_F(ProgramOptions, AnUnknownOptionIsRefusedByNameWithTheUsage)
{
    for (const Program& p : kPrograms) {
        for (const char* bogus : {"--bogus", "-bogus=1", "--thread"}) {
            const ProgramRun run = Start(p.path, bogus);
            EXPECT_EQ(run.exitCode, p.refusedExit) << p.name << " " << bogus;
            EXPECT_EQ(FirstLine(run.err), std::string(p.name) + ": unknown option " + bogus) << p.name;
            EXPECT_NE(run.err.find(p.usageHead), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "") << p.name;
        }
    }
    EXPECT_TRUE(fs::is_empty(folder / "home"));
}

TEST_F(ProgramOptions, AMissingFileIsNamedOnStderr)
{
    std::ofstream(folder / "home" / ".profile") << "";
    for (const Program& p : kPrograms) {
        const ProgramRun run = Start(p.path, p.missingFile);
        EXPECT_EQ(run.exitCode, p.missingExit) << p.name;
        const std::string& said = p.errorsOnStderr ? run.err : run.out;
        EXPECT_EQ(FirstLine(said).rfind(p.missingReason, 0), 0u) << said;
        if (p.errorsOnStderr)
            EXPECT_EQ(run.out, "") << p.name;
        else
            EXPECT_EQ(FirstLine(run.err), "-bin=nope.bin: No such file or directory") << p.name;
    }
}

// The setup program's help and refusals come before anything else it does:
// no machine is prepared, nothing is installed, also where -gui=0 would
// have asked at the terminal.
TEST_F(ProgramOptions, TheSetupProgramAnswersBeforeItTouchesAnything)
{
    for (const char* arguments : {"-gui=0 --help", "-auto -h", "-help", "-auto --version", "-auto -bogus=1",
                                  "-gui=0 extra", "--gui=0 -Debug=1 --bogus"}) {
        const ProgramRun run = Start(SETUP_PROGRAM_PATH, arguments);
        EXPECT_EQ(run.exitCode, std::string(arguments).find("bogus") != std::string::npos ||
                                        std::string(arguments).find("extra") != std::string::npos
                                    ? 255
                                    : 0)
            << arguments;
        EXPECT_TRUE(fs::is_empty(folder / "home")) << arguments;
    }
    EXPECT_EQ(FirstLine(Start(SETUP_PROGRAM_PATH, "--gui=0 -Debug=1 --bogus").err),
              "kindralis-setup: unknown option --bogus");
}

// A scene given without --scene, and a value left off, say what to write.
TEST_F(ProgramOptions, KindralSimSaysWhereAPositionalSceneGoes)
{
    const ProgramRun positional = Start(KINDRAL_SIM_PATH, "scenes/fire.scene");
    EXPECT_EQ(positional.exitCode, 2);
    EXPECT_EQ(FirstLine(positional.err),
              "kindral_sim: a scene file goes after --scene: kindral_sim --scene scenes/fire.scene");
    const ProgramRun noValue = Start(KINDRAL_SIM_PATH, "--out");
    EXPECT_EQ(noValue.exitCode, 2);
    EXPECT_EQ(FirstLine(noValue.err), "kindral_sim: --out needs a value");
}

// The listing comes from the simulator's own tables: the defaults a scene
// leaves alone, and its ranges.
TEST_F(ProgramOptions, KindralSimListsTheSimulatorsParameters)
{
    const ProgramRun run = Start(KINDRAL_SIM_PATH, "--params");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FirstLine(run.out).rfind("name ", 0), 0u) << run.out;
    for (const char* line : {"\ncellsz           float  1              1e-05 to 1000      Cell size\n",
                             "\nliquid           bool   false          -                  Enable\n", "\n# Sim PB\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    EXPECT_EQ(run.out.find("\n# Object PB\n"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(folder / "home"));
}
