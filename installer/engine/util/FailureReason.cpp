/*
 * Prints each distinct line once per process; the lock covers both the check and the output, so
 * threads cannot repeat a line.
 */
#include "installer/engine/util/FailureReason.h"

#include <cstdio>
#include <mutex>
#include <set>

void SayFailureReason(const std::string& line)
{
    static std::mutex guard;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> lock(guard);
    if (!said.insert(line).second)
        return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}
