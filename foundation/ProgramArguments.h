#pragma once

#include <string>

// What every command-line program of the product does alike: --help and -h
// print its usage to stdout, --version the product's version, and an option
// it does not know is refused with its name and the usage. Its errors go to
// stderr after the program's name. Each program keeps its own options and
// walks them with Next():
//
//   ProgramArguments args("tool", kUsage, argc, argv);
//   while (args.Next()) {
//       if (args.Standard()) return 0;
//       if (args.Is("--out")) { ... args.Value() ... }
//       else return args.Unknown();
//   }
class ProgramArguments {
public:
    // The exit code of a refused command line.
    static constexpr int kExitUsage = 2;

    // usage: the whole text --help prints, one or more lines, each ending in
    // '\n', every option named.
    ProgramArguments(const char* program, const char* usage, int argc, const char* const* argv);

    // Moves to the next argument; false past the last.
    bool Next();
    const std::string& Arg() const { return arg; }
    bool Is(const char* option) const { return arg == option; }
    // Starts with '-' and is more than "-" (which names standard input).
    bool IsOption() const;
    // --help, -h or --version as the argument: printed to stdout, true.
    bool Standard() const;
    // Takes the argument after the current option; null when none is left.
    const char* Value();
    // The arguments not taken yet.
    int Left() const { return argc - next; }

    // "program: unknown option ARG" and the usage on stderr; kExitUsage.
    int Unknown() const;
    // "program: reason" and the usage on stderr; kExitUsage.
    int Refuse(const std::string& reason) const;
    // "program: reason" on stderr; 1.
    int Fail(const std::string& reason) const;
    const char* Program() const { return program; }
    const char* Usage() const { return usage; }

private:
    const char* program;
    const char* usage;
    int argc;
    const char* const* argv;
    int next = 1;
    std::string arg;
};
