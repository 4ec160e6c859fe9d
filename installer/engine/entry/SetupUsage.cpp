/*
 * Decides from the arguments alone whether the run ends before setup begins. AnswerBeforeSetup
 * walks them in order, answers a request for help or the version, and checks the rest by name
 * against one table through IsSetupOption. Values are not examined here.
 */
#include "installer/engine/entry/SetupUsage.h"

#include <cstdio>
#include <string>

#include "foundation/ProgramArguments.h"
#include "installer/engine/entry/SetupExitCode.h"
#include "installer/engine/util/StringHelpers.h"

namespace {

// Kept by hand next to kOptionNames: an option described here but absent from that table is
// refused.
constexpr const char kUsage[] =
    "usage: kindralis-setup [-gui=0] [-auto | -configFile=FILE] [-OPTION=VALUE]...\n"
    "Installs Kindralis from what this program carries; as the registered uninstaller, removes it.\n"
    "  -gui=0              asks at the terminal instead of the wizard's window\n"
    "  -auto               unattended, from the shipped values; the licence counts as accepted\n"
    "  -configFile=FILE    unattended and quiet, from an answers file; the licence counts as accepted\n"
    "  -quiet=1            prints only the questions and the result (-quiet=0 after -configFile prints all)\n"
    "  -ignoreErrors=1     a file that cannot be installed does not end the installation\n"
    "  -backup=0           keeps no copy of the files an installation replaces\n"
    "  -bin=FILE           installs from the payload FILE instead of its own\n"
    "  -prefix=DIR         where a user's own machine is kept when no machine root is set\n"
    "  -debug=1            logs to wininstaller.log.txt in the temporary folder\n"
    "  -uninstall=LOG      the registered uninstaller: removes the installation LOG records\n"
    "  -uninstallApp=NAME  the registered name of that installation\n"
    "  -uninstallFile=LOG  the uninstaller's copy: uninstalls from LOG, a copy of the action log\n"
    "  -help, --help, -h   prints this text\n"
    "  --version           prints the product's version\n"
    "exit codes: 0 done, 1 cancelled by the user (the licence declined included), 255 failed\n"
    "(a refused option, a broken download, input that ended before a question was answered).\n";

// The options the program reads, each "-name", "-name=value" or
// "--name=value"; names compare without regard to ASCII case.
constexpr const char* kOptionNames[] = {"debug", "gui", "ignoreErrors", "backup",       "auto",          "configFile",
                                        "quiet", "bin", "uninstall",    "uninstallApp", "uninstallFile", "prefix"};

bool IsSetupOption(const std::string& argument)
{
    if (argument.size() < 2 || argument[0] != '-')
        return false;
    const size_t start = argument[1] == '-' ? 2 : 1;
    // For -gui=0 the name starts at 1 and the equals sign is at 4, so three characters are taken.
    // Without an equals sign the count becomes huge and substr stops at the end of the text.
    const std::string name = argument.substr(start, argument.find('=') - start);
    for (const char* known : kOptionNames)
        if (EqualNoCaseAscii(name.c_str(), known))
            return true;
    return false;
}

}  // namespace

// The first argument that settles the matter wins: -help -bogus prints the usage and returns 0,
// while -bogus -help is refused with 255.
int AnswerBeforeSetup(int argc, const char* const* argv)
{
    ProgramArguments args("kindralis-setup", kUsage, argc, argv);
    while (args.Next()) {
        if (args.Standard())
            return kSetupSucceeded;
        // Tested before the table, which does not hold this name and would refuse it.
        if (args.Is("-help")) {
            std::fputs(kUsage, stdout);
            return kSetupSucceeded;
        }
        if (!IsSetupOption(args.Arg())) {
            args.Unknown();
            return kSetupFailed;
        }
    }
    // Lies outside the exit codes 0, 1 and 255, so the caller can tell it from an answer.
    return -1;
}
