#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace commandtest {

struct CommandRun {
    int exitCode = -1;  // -1 for a command that did not exit
    std::string out;
};

// Runs command through the shell and keeps what it writes to stdout.
inline CommandRun RunCommand(const std::string& command)
{
    CommandRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        run.out.append(chunk, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace commandtest
