#pragma once

#include <string>

// The plug-in's log file: one process-wide path and one process-wide mutex.
// Every message is one unbroken append, handed to the OS before LogPrintf
// returns, so a crash loses no line already logged and another process may
// read the file at any time.

// Appends printf-formatted text to the log file. A format beginning with '#'
// writes the text formatted from the rest of fmt to the file and also sends
// the whole message, '#' included (cut to 1023 characters), to the debugger
// output. With no log path set, or when the file cannot be opened, nothing is
// written to the file and nothing fails; a file that cannot be opened or
// written sends "Log: cannot write <path>: <reason>" to the debugger output,
// once until it takes a message again. Safe to call from any thread.
void LogPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Stores the process-wide log path (UTF-8) that LogPrintf appends to; an empty
// path turns the file off. Setting the same path again keeps the open file
// unless it was removed or replaced meanwhile: then the next message opens
// the file now at the path. Safe to call from any thread.
void SetLogFilePath(const std::string& path);

// The log path LogPrintf appends to; empty while the file is off.
std::string LogFilePath();
