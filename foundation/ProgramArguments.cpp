/*
 * Walks the command line with one cursor that Next and Value both advance, so a value taken for an
 * option does not come up again as an argument. The reporting methods print and return an exit
 * code, leaving it to the caller to end the program.
 */
#include "foundation/ProgramArguments.h"

#include <cstdio>

#include "foundation/ProductVersion.h"

ProgramArguments::ProgramArguments(const char* program, const char* usage, int argc, const char* const* argv)
    : program(program), usage(usage), argc(argc), argv(argv)
{
}

bool ProgramArguments::Next()
{
    if (next >= argc)
        return false;
    arg = argv[next++];
    return true;
}

bool ProgramArguments::IsOption() const
{
    return arg.size() > 1 && arg[0] == '-';
}

bool ProgramArguments::Standard() const
{
    if (arg == "--help" || arg == "-h") {
        std::fputs(usage, stdout);
        return true;
    }
    if (arg == "--version") {
        std::printf("%s (%s) %s\n", program, kProductName, kProductVersion);
        return true;
    }
    return false;
}

const char* ProgramArguments::Value()
{
    // arg stays the option itself, so a caller can still name it when its value is missing.
    return next < argc ? argv[next++] : nullptr;
}

int ProgramArguments::Unknown() const
{
    return Refuse("unknown option " + arg);
}

int ProgramArguments::Refuse(const std::string& reason) const
{
    std::fprintf(stderr, "%s: %s\n%s", program, reason.c_str(), usage);
    return kExitUsage;
}

int ProgramArguments::Fail(const std::string& reason) const
{
    std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
    return 1;
}
