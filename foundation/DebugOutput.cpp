/*
 * Sends diagnostics to standard error when the environment asks for them; formatted text goes
 * through the plain writer, so one check governs both.
 */
#include "foundation/DebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool DebugOutputWanted()
{
    const char* setting = std::getenv("KINDRALIS_DEBUG_OUTPUT");
    return setting != nullptr && setting[0] != '\0' && std::strcmp(setting, "0") != 0;
}

}  // namespace

void WriteDebugOutput(const char* text)
{
    if (text == nullptr || !DebugOutputWanted())
        return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void FormatDebugOutput(const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // Passed on as finished text, so a '%' in it is not interpreted again.
    WriteDebugOutput(text);
}
