/*
 * Funnels the message helpers into the virtual Message: each formats its text into a fixed buffer
 * on the stack and passes it on with a level, so a derived class that overrides Message alone
 * receives them all. Text that does not fit is cut, not refused.
 */
#include "foundation/ProgressCallback.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace GlimraUtils {

namespace {

constexpr int kTextSize = 512;

// Appends what fits and keeps the text terminated.
void AppendBounded(char (&text)[kTextSize], const char* part)
{
    // used is at most 511, so at least one byte remains for the terminator; once the text is full,
    // further parts add nothing.
    size_t used = std::strlen(text);
    std::snprintf(text + used, kTextSize - used, "%s", part != nullptr ? part : "");
}

__attribute__((format(printf, 3, 0))) void FormatToMessage(ProgressCallback& callback, int level,
                                                            const char* fmt, va_list args)
{
    char text[kTextSize];
    std::vsnprintf(text, sizeof text, fmt, args);
    // The finished text goes through "%s" because a percent sign in it, say from a file name,
    // would otherwise be read as a conversion.
    callback.Message(0, level, "%s", text);
}

}  // namespace

void ProgressCallback::InfoText(const char* text) { Message(0, kLevelInfo, "%s", text != nullptr ? text : ""); }

void ProgressCallback::Message(int, int, const char*, ...) {}

void ProgressCallback::Detail(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatToMessage(*this, kLevelDetail, fmt, args);
    va_end(args);
}

void ProgressCallback::Warning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatToMessage(*this, kLevelWarning, fmt, args);
    va_end(args);
}

void ProgressCallback::Error(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatToMessage(*this, kLevelError, fmt, args);
    va_end(args);
}

void ProgressCallback::Info(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatToMessage(*this, kLevelInfo, fmt, args);
    va_end(args);
}

void ProgressCallback::PrintErrors(const ErrorChain* errors)
{
    char text[kTextSize] = "No error";
    // An existing chain starts from empty text, so "No error" remains only for a null one.
    if (errors != nullptr)
        text[0] = '\0';
    for (const ErrorChain* e = errors; e != nullptr; e = e->next) {
        if (e->source != nullptr) {
            AppendBounded(text, "[");
            AppendBounded(text, e->source);
            AppendBounded(text, "] ");
        }
        AppendBounded(text, e->text);
        if (e->next != nullptr)
            AppendBounded(text, "\n");
    }
    Message(0, 0, "%s", text);
}

}  // namespace GlimraUtils
