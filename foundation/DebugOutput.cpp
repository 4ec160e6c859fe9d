#include "foundation/DebugOutput.h"

#include <cstdarg>
#include <cstdio>

void WriteDebugOutput(const char* text)
{
    if (text == nullptr)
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
    WriteDebugOutput(text);
}
