#pragma once

#include <cstdarg>
#include <ctime>

#include "installer/engine/util/PConsole.h"

// Writes one line through the console: the prefixes its flags ask for
// ("%4i:  " line number, "[2014/Mar/3|14:05:09]    " local time), the
// message cut to 1023 characters, and CR LF. Nothing when disabled.
void LogLine(PConsole* console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same at a given time; a null time leaves the time part empty.
void LogLineAt(PConsole* console, const std::tm* time, const char* format, va_list args);
