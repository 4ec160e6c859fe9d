/*
 * Turns the process arguments into options and carries out one run of the setup program. SetupMain
 * rebuilds and parses the command line, prepares the machine, probes for administrator rights and
 * then hands the same engine and log to one of three roads. RunLauncher copies the action log and
 * the program to the temporary folder and starts that copy, which comes back through SetupMain
 * with -uninstallFile and so reaches RunRealUninstall. The uninstall and installation roads open a
 * payload first, run a front end only if that worked, release the engine's resources and map the
 * outcome through ExitCode.
 */
#include "installer/engine/entry/SetupEntry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/StrCopyN.h"
#include "installer/engine/ExecutableChecksum.h"
#include "installer/engine/InstallationRun.h"
#include "installer/engine/PayloadOffset.h"
#include "installer/engine/Wini.h"
#include "installer/engine/entry/SetupCommandLine.h"
#include "installer/engine/entry/SetupExitCode.h"
#include "installer/engine/entry/SetupUsage.h"
#include "installer/engine/entry/UninstallerHandOff.h"
#include "installer/engine/util/CommandLine.h"
#include "installer/engine/util/FailureReason.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/PConsole.h"
#include "installer/engine/util/ProcessFacts.h"
#include "installer/engine/util/Utf8Files.h"
#include "installer/ui/console/ConsoleUI.h"
#ifdef KINDRALIS_WIZARD
#include <wx/defs.h>

#include "installer/ui/gui/wizard/WxGUI.h"
#endif
#include "platform/win/MachineSeed.h"
#include "platform/win/ProgramPath.h"
#include "platform/win/RegistryStore.h"
#include "platform/win/SystemRoot.h"

#ifndef KINDRALIS_REVISION
#define KINDRALIS_REVISION "unknown"
#endif

namespace {

// A run result of the entry's own: the process then exits kSetupFailed.
constexpr int kFailure = -1;
constexpr int kCommandLineSize = 4096;
constexpr const char* kDebugLogName = "wininstaller.log.txt";
// Starts with its own separator because it is joined to the registry's folder as it stands:
// C:\Program Files becomes C:\Program Files\test$$$1234ajgtr.tmp.
constexpr const char* kAdministratorProbe = "\\test$$$1234ajgtr.tmp";
constexpr const char* kMessageTitle = "Quorvex Software installer";
#ifdef KINDRALIS_WIZARD
constexpr const char* kNoGraphicalInstaller =
    "The graphical installer cannot open a window (no display): -gui=0 runs the text-mode installer.\n";
#else
constexpr const char* kNoGraphicalInstaller =
    "The graphical installer is not available in this build: -gui=0 runs the text-mode installer.\n";
#endif

// The options, with their defaults and forcing rules applied.
struct SetupOptions {
    // SetupMain reads this one itself, ahead of ReadOptions, because the log has to be open before
    // the other options are handled.
    int debug = 0;
    // Any value but 0 asks for the wizard; -auto and -configFile force it to 0.
    int gui = 1;
    int ignoreErrors = 0;
    int backup = 1;
    bool automatic = false;
    const char* configFile = nullptr;
    int quiet = 0;
    const char* bin = nullptr;
    // When set, the launcher road is taken, even if uninstallFile is set as well.
    const char* uninstall = nullptr;
    const char* uninstallApp = nullptr;
    const char* uninstallFile = nullptr;
    const char* prefix = nullptr;

    // Bit 1 marks an uninstall and bit 2 keeps backups. The defaults give 2, -backup=0 gives 0,
    // and -uninstallFile with backups left on gives 3.
    int RunFlags() const { return (uninstallFile != nullptr ? 1 : 0) | (backup != 0 ? 2 : 0); }
};

// Later reads overwrite earlier ones, so the order of these statements settles conflicts, not the
// order on the command line. With -auto -gui=1, gui is first read as 1 and then forced to 0.
void ReadOptions(const CommandLine& line, SetupOptions& o)
{
    line.GetInt("gui", &o.gui);
    line.GetInt("ignoreErrors", &o.ignoreErrors);
    line.GetInt("backup", &o.backup);
    const char* present = nullptr;
    if (line.GetString("auto", &present)) {
        o.automatic = true;
        o.gui = 0;
    }
    if (line.GetString("configFile", &o.configFile)) {
        o.gui = 0;
        o.quiet = 1;
    }
    // Read after -configFile has set quiet to 1, so that -configFile=FILE -quiet=0 still prints
    // everything.
    line.GetInt("quiet", &o.quiet);
    line.GetString("bin", &o.bin);
    line.GetString("uninstall", &o.uninstall);
    line.GetString("uninstallApp", &o.uninstallApp);
    line.GetString("uninstallFile", &o.uninstallFile);
    line.GetString("prefix", &o.prefix);
}

enum class MessageIcon { Warning, Error };

// A message of the entry: a message box on the graphical road, else (or
// when no window can open) the console's text.
void SayToUser(const SetupOptions& o, const char* boxText, const char* consoleText, MessageIcon icon)
{
#ifdef KINDRALIS_WIZARD
    if (o.gui != 0) {
        // A message box holds the program until it is answered; text already printed must not sit
        // in the buffer meanwhile.
        std::fflush(stdout);
        if (ShowEntryMessage(boxText, kMessageTitle, icon == MessageIcon::Warning ? wxICON_WARNING : wxICON_ERROR))
            return;
        std::printf("%s", consoleText);
        std::printf("%s", kNoGraphicalInstaller);
        return;
    }
#else
    (void)boxText;
    (void)icon;
#endif
    std::printf("%s", consoleText);
    // gui defaults to 1 in a console-only build too, so a user who gave no option learns here
    // which one to add.
    if (o.gui != 0)
        std::printf("%s", kNoGraphicalInstaller);
}

// Runs the installation through the wizard; -1 when it could not open.
int RunWizard(int uninstall, Wini& engine, PConsole* log, const char* failure)
{
#ifdef KINDRALIS_WIZARD
    WxGUI gui(uninstall);
    // The global points at a local object, so it has to be cleared again before this function
    // returns.
    g_wizard = &gui;
    gui.SetEngine(&engine);
    LogLine(log, uninstall ? "Running uninstallation" : "Running installation");
    const int result = RunInstallation(&engine, &gui, log);
    g_wizard = nullptr;
    // Whether the window opened is known only after the run, so this test comes last; the run's
    // own result is dropped when it did not.
    if (!gui.Started()) {
        LogLine(log, "%s", failure);
        std::printf("%s", kNoGraphicalInstaller);
        return kFailure;
    }
    return result;
#else
    (void)uninstall;
    (void)engine;
    std::printf("%s", kNoGraphicalInstaller);
    LogLine(log, "%s", failure);
    return kFailure;
#endif
}

// The user's own machine is seeded on first use (and moved by -prefix); a
// simulated one is made by mksysroot.
bool PrepareMachine(const SetupOptions& o)
{
    // A simulated root is accepted as it is, which means -prefix has no effect there.
    const win::SystemRoot root = win::SystemRoot::Current();
    if (root.IsSimulated())
        return true;
    std::string error;
    // The flag goes along with the text so that an empty -prefix= can be told from no -prefix at
    // all.
    if (win::PrepareUserMachine(root, o.prefix != nullptr ? o.prefix : "", o.prefix != nullptr, &error))
        return true;
    std::printf("The installer cannot prepare its machine: %s\n", error.c_str());
    return false;
}

// 1 when a file can be made in the Program Files folder.
int IsAdministrator()
{
    // The answer comes from really creating a file, not from asking about the user's identity. A
    // folder value that is missing, not a string, empty or 520 bytes or longer counts as no
    // rights.
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    win::RegistryValue value;
    if (store.GetValue(win::RegistryRoot::LocalMachine, win::currentVersionKey, "ProgramFilesDir", &value) !=
            win::RegistryStatus::Ok ||
        value.type != win::RegistryType::String || value.text.empty() || value.text.size() >= 520)
        return 0;
    const std::string probe = value.text + kAdministratorProbe;
    FILE* file = OpenFileUtf8(probe.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fclose(file);
    DeleteFileUtf8(probe.c_str());
    return 1;
}

// The temporary folder without its trailing separator; empty when the
// machine has none.
std::string TemporaryFolder()
{
    char folder[1560];
    const int length = GetTempDirectory(folder, sizeof folder);
    // A length of zero or less yields an empty text, which the callers treat as having no
    // temporary folder.
    std::string text(folder, static_cast<size_t>(length > 0 ? length : 0));
    // The loop stops at one character, so /tmp/ becomes /tmp while a bare / survives it and is
    // turned into the empty text below.
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return text == "/" ? std::string() : text;
}

// RunLauncher and DeleteOwnTemporaryCopy both build their paths here; they must agree, or the copy
// would not be recognised and would stay behind.
std::string TemporaryCopyPath(const std::string& temp, const char* name)
{
    return HostPath((temp + "\\" + name).c_str());
}

// A script must tell a finished run from a cancelled and a failed one. A
// dialogue that returns without finishing (the wizard's window closed) was
// stopped by the user.
int ExitCode(int result, const Wini& engine)
{
    // A failure outranks a cancellation: -1 gives 255 even if the user cancelled as well, while 0
    // with a cancelled engine gives 1.
    if (result != 0)
        return kSetupFailed;
    return engine.IsCancelled() || !engine.IsFinished() ? kSetupCancelled : kSetupSucceeded;
}

// Each failure of the launcher leaves through here, because no copy will run to signal the end
// event and a waiter would otherwise not hear of it.
int FailLauncher(PConsole* log, const std::string& message)
{
    SignalUninstallerEnd();
    LogLine(log, "%s", message.c_str());
    return kSetupFailed;
}

// The copy runs on after the launcher has returned: a wizard that cannot
// open would fail where nobody sees it.
bool CopyCanShowItsFrontEnd(const SetupOptions& o)
{
#ifdef KINDRALIS_WIZARD
    return o.gui == 0 || DisplayAvailable();
#else
    return o.gui == 0;
#endif
}

// Success means only that the copy was started. The launcher then returns 0 without signalling the
// end, which the copy does itself when the uninstall is over.
int RunLauncher(const SetupOptions& o, Wini& engine, PConsole* log)
{
    LogLine(log, "Uninstalling. Uninstall file: %s", o.uninstall);
    // Checked before any file is copied, so a refusal here leaves nothing in the temporary folder.
    if (!CopyCanShowItsFrontEnd(o)) {
        std::printf("%s", kNoGraphicalInstaller);
        return FailLauncher(log, "ERROR: The uninstaller cannot show its window. Exiting!");
    }
    const std::string self = win::ProgramPath();
    if (self.empty() || self.size() >= 520)
        return FailLauncher(log, "ERROR: Unable to obtain module file name. Exiting!");
    const std::string temp = TemporaryFolder();
    if (temp.empty() || temp.size() >= 520)
        return FailLauncher(log, "ERROR: Unable to obtain temporary path for uninstaller log. Exiting!");
    const std::string logCopy = TemporaryCopyPath(temp, kUninstallLogCopyName);
    if (!engine.CopyFile(o.uninstall, logCopy.c_str()))
        return FailLauncher(log, "ERROR: Unable to copy uninstaller log to " + logCopy + ". Exiting!");
    const std::string programCopy = TemporaryCopyPath(temp, kUninstallProgramCopyName);
    if (!engine.CopyFile(self.c_str(), programCopy.c_str())) {
        char message[1024];
        // errno is read straight after the failed copy, before logging or signalling can change
        // it.
        std::snprintf(message, sizeof message, "Error copying file %s - Error Number = %d", programCopy.c_str(),
                      errno);
        return FailLauncher(log, message);
    }
    ChildCommand child;
    if (!BuildChildCommand(programCopy, logCopy, o.uninstallApp != nullptr ? o.uninstallApp : "", o.gui,
                           o.automatic, o.quiet, o.debug, &child))
        return FailLauncher(log, "ERROR: The uninstaller's command line does not fit in " +
                                     std::to_string(kChildCommandLineSize) + " bytes. Exiting!");
    // Logged before the start, so the line stands ahead of those the copy appends to the same
    // debug log.
    LogLine(log, "Calling uninstaller process. Command line: %s", child.text.c_str());
    if (!StartDetached(child, temp))
        return FailLauncher(log, "ERROR: Unable to create uninstall process. Exiting!");
    return 0;
}

// A console front end for the mode, or null after saying why.
std::unique_ptr<ConsoleUI> MakeConsole(int uninstall, const SetupOptions& o, Wini& engine, const char* mode)
{
    auto console = std::make_unique<ConsoleUI>(uninstall, o.ignoreErrors, o.quiet);
    unsigned char automatic = 0;
    // An input mode that cannot be set stops an installation only. An uninstall still gets its
    // console, which is why RunRealUninstall uses the pointer without a null check.
    if (console->SetInputMode(mode, &automatic) != 0 && !uninstall)
        return nullptr;
    console->SetEngine(&engine);
    return console;
}

// The launcher's copy of the program goes with its log; a program started
// from anywhere else with -uninstallFile is never deleted.
void DeleteOwnTemporaryCopy()
{
    const std::string temp = TemporaryFolder();
    if (temp.empty())
        return;
    const std::string copy = TemporaryCopyPath(temp, kUninstallProgramCopyName);
    std::error_code failure;
    // Compares the files themselves and not the spelling of their paths, so a link or a relative
    // path still matches. With the error code passed in, a missing copy gives false instead of an
    // exception, and nothing is deleted.
    if (std::filesystem::equivalent(win::ProgramPath(), copy, failure))
        DeleteFileUtf8(copy.c_str());
}

// There is no early return between the start and end signals: a payload that fails to open skips
// the front end but still goes through the clean-up and the end signal.
int RunRealUninstall(const SetupOptions& o, Wini& engine, PConsole* log)
{
    LogLine(log, "Real uninstall");
    SignalUninstallerStart();
    int result = engine.OpenPayload(o.uninstallFile, 0, o.RunFlags());
    std::unique_ptr<ConsoleUI> console;
    if (result == 0) {
        if (o.gui != 0) {
            result = RunWizard(1, engine, log, "ERROR: Unable to start GUI uninstall");
        } else {
            // Asked before anything is removed, unless -auto said so.
            console = MakeConsole(1, o, engine, o.automatic ? "autoUninstall" : "uninstall");
            LogLine(log, "Running uninstallation");
            result = RunInstallation(&engine, console.get(), log);
        }
    }
    // The engine lets go of its resources while the console still exists, and both are done before
    // the files below are deleted.
    engine.ReleaseRunResources();
    console.reset();
    // The files go whatever the result was, a cancelled run included, so -uninstallFile must name
    // a copy of the log and not the only one. With -debug=1 both files stay for inspection.
    if (o.debug == 0) {
        DeleteFileUtf8(o.uninstallFile);
        DeleteOwnTemporaryCopy();
    }
    // Comes after the deletions, so whoever waits for the event finds the temporary files already
    // dealt with.
    SignalUninstallerEnd();
    return ExitCode(result, engine);
}

int OpenOwnPayload(const SetupOptions& o, Wini& engine, PConsole* log)
{
    const uint32_t offset = PatchedPayloadOffset();
    const std::string self = win::ProgramPath();
    if (self.empty() || self.size() >= 520) {
        LogLine(log, "ERROR: Failed to obtain module file name");
        return kFailure;
    }
    LogLine(log, "Initializing with file=\"%s\", offset=%i", self.c_str(), static_cast<int>(offset));
    // Has to pass before the payload is opened, so a damaged download ends with this message and
    // not with a payload error.
    if (!CheckExecutableChecksum(self.c_str())) {
        const char* text = "The checksum of the installer doesn't match. This could indicate a broken download.\n"
                           "Please, try downloading again!";
        // The console text needs a closing line break that the box does not. The temporary string
        // lives until the call returns, so its pointer stays valid throughout.
        SayToUser(o, text, (std::string(text) + "\n").c_str(), MessageIcon::Error);
        return kFailure;
    }
    const int result = engine.OpenPayload(self.c_str(), offset, o.RunFlags());
    if (result != 0)
        SayFailureReason(self + ": " + engine.PayloadFailure());
    return result;
}

// All failures fall through to the common end, so the log gets its result line and the engine is
// released on each path.
int RunInstallationRoad(const SetupOptions& o, Wini& engine, PConsole* log)
{
    int result;
    if (o.bin != nullptr) {
        LogLine(log, "Initializing with bin file: %s", o.bin);
        // A separate payload file starts at its first byte, hence offset 0; the program's own
        // payload lies at the patched offset.
        result = engine.OpenPayload(o.bin, 0, o.RunFlags());
        if (result != 0) {
            LogLine(log, "ERROR: Initialization with bin file failed with result: %d", result);
            SayToUser(o, "The installer failed to initialize with the supplied binary file!",
                      "The installer failed to initialize with the supplied binary file!\n", MessageIcon::Error);
            SayFailureReason(std::string("-bin=") + o.bin + ": " + engine.PayloadFailure());
        }
    } else {
        result = OpenOwnPayload(o, engine, log);
    }
    std::unique_ptr<ConsoleUI> console;
    if (result == 0) {
        if (o.gui != 0) {
            result = RunWizard(0, engine, log, "ERROR: Unable to initialize GUI installation");
        } else {
            // An answers file wins over -auto, and the empty mode stands for neither. With both
            // -auto and -configFile=a.xml the mode is a.xml.
            const char* mode = o.configFile != nullptr ? o.configFile : o.automatic ? "autoInstall" : "";
            LogLine(log, "Initializing with input: \"%s\"", mode);
            console = MakeConsole(0, o, engine, mode);
            if (!console) {
                LogLine(log, "ERROR: Unable to initialize Console installation");
                result = kFailure;
            } else {
                LogLine(log, "Running installation");
                result = RunInstallation(&engine, console.get(), log);
            }
        }
    }
    LogLine(log, "Installation finished (res=%i)", result);
    engine.ReleaseRunResources();
    console.reset();
    // Asked after the release, so ReleaseRunResources must leave the engine's cancelled and
    // finished state alone.
    return ExitCode(result, engine);
}

}  // namespace

int SetupMain(int argc, const char* const* argv)
{
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
        std::printf("ERROR: Command line couldn't be parsed. Exiting!\n");
        return kSetupFailed;
    }
    // Runs ahead of everything with an effect, so asking for help or mistyping an option creates
    // no log and seeds no machine.
    if (const int answered = AnswerBeforeSetup(argc, argv); answered >= 0)
        return answered;
    SetProgramPath(argv[0]);
    std::string text = RebuildCommandLine(argc, argv);
    // A text of 4096 bytes or more keeps its first 4095; the parser sees nothing beyond them.
    if (text.size() >= kCommandLineSize)
        text.resize(kCommandLineSize - 1);
    CommandLine line;
    line.Parse(text.c_str(), kCommandLineEscape);

    SetupOptions options;
    line.GetInt("debug", &options.debug);
    // Declared before the engine, which is given its address: locals are destroyed in reverse
    // order, so the log outlives the engine.
    PFileConsole log;
    if (options.debug != 0) {
        char folder[1560];
        GetTempDirectory(folder, sizeof folder);
        // No separator is added, so the folder text is expected to end in one.
        const std::string path = std::string(folder) + kDebugLogName;
        // The uninstaller copy appends: its launcher's lines, the command
        // line it was started with among them, stay in the log.
        const char* handedOff = nullptr;
        // Mirrors the choice of road at the end: with both options given, -uninstall wins, so this
        // process is the launcher and opens the log with mode 0.
        const int mode = line.GetString("uninstallFile", &handedOff) && !line.GetString("uninstall", &handedOff) ? 1 : 0;
        if (log.Open(path.c_str(), mode) == 0)
            std::printf("Successfully created Installer debug log file:\n\t%s\n", path.c_str());
    }
    LogLine(&log, "Installer version revision: %s", KINDRALIS_REVISION);
    LogLine(&log, "Parsing command line arguments");
    ReadOptions(line, options);
    LogLine(&log, "Installation started");

    // Built only after ReadOptions, because it takes the final gui value, already forced to 0 by
    // -auto or -configFile.
    Wini engine(options.debug, options.gui, options.ignoreErrors);
    if (options.configFile != nullptr)
        engine.SetConfigFile(options.configFile);
    engine.SetLogConsole(&log);

    // Must come before the rights check, which reads ProgramFilesDir from the machine's registry:
    // on a machine not yet seeded a missing value would pass for missing rights.
    if (!PrepareMachine(options))
        return kSetupFailed;
    if (!IsAdministrator()) {
        SayToUser(options,
                  "This program requires Administrative privileges.\nPlease right-click the installer and select "
                  "\"Run as Administrator...\"",
                  "This program requires administrative privileges.\n", MessageIcon::Warning);
        return kSetupFailed;
    }
    // Text printed so far goes out before a road opens a window or starts another process.
    std::fflush(stdout);
    if (options.uninstall != nullptr)
        return RunLauncher(options, engine, &log);
    if (options.uninstallFile != nullptr)
        return RunRealUninstall(options, engine, &log);
    return RunInstallationRoad(options, engine, &log);
}
