/*
 * Writes one log line to a console: an optional prefix, the formatted message and a CR LF. LogLine
 * supplies the current local time and passes its arguments on to LogLineAt, which does the work
 * for callers with a time of their own as well.
 */
#include "installer/engine/util/LogLine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* MonthName(int month)
{
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A month outside 0 to 11 gives Jan or Dec instead of reading past the table.
    return names[std::clamp(month, 0, 11)];
}

}  // namespace

void LogLine(PConsole* console, const char* format, ...)
{
    std::time_t now = std::time(nullptr);
    std::tm local;
    const bool known = localtime_r(&now, &local) != nullptr;
    va_list args;
    va_start(args, format);
    LogLineAt(console, known ? &local : nullptr, format, args);
    va_end(args);
}

void LogLineAt(PConsole* console, const std::tm* time, const char* format, va_list args)
{
    // Leaving before any formatting also means that a disabled console uses up no line numbers.
    if (!console || !console->enabled)
        return;
    char message[1024];
    std::vsnprintf(message, sizeof message, format, args);
    char prefix[128] = "";
    int used = 0;
    if (console->prefixFlags & PConsole::kLineNumbers)
        used += std::snprintf(prefix, sizeof prefix, "%4i:  ", console->lineCounter++);
    // Without a time the stamp is left out but the four blanks stay. A tm_year of 100, tm_mon 0
    // and tm_mday 5 print as 2000/Jan/5.
    if (console->prefixFlags & PConsole::kTimeStamps) {
        if (time)
            used += std::snprintf(prefix + used, sizeof prefix - used, "[%i/%s/%i|%02i:%02i:%02i]",
                                  time->tm_year + 1900, MonthName(time->tm_mon), time->tm_mday,
                                  time->tm_hour, time->tm_min, time->tm_sec);
        used += std::snprintf(prefix + used, sizeof prefix - used, "    ");
    }
    console->WriteText(prefix, static_cast<int>(std::strlen(prefix)));
    // The length is measured afresh because vsnprintf returns the uncut length, which can exceed
    // the buffer.
    console->WriteText(message, static_cast<int>(std::strlen(message)));
    console->WriteText("\r\n", 2);
}
