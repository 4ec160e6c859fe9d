/*
 * Formats into a local buffer first, so a message reaches stderr in one call, cut to 1023
 * characters.
 */
#include "platform/glimra/RendererMessage.h"

#include <cstdarg>
#include <cstdio>

namespace GlimraUtils {

void RendererMessage(const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    std::fputs(text, stderr);
}

}  // namespace GlimraUtils
