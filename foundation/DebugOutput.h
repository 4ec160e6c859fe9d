#pragma once

// The debugger output of this platform is the process's standard error: a
// developer's channel for diagnostics that do not belong in the log file.

// Writes the text as it is, unformatted; a null text is ignored.
void WriteDebugOutput(const char* text);

// Formats into 512 bytes (at most 511 characters; a longer text is cut) and
// writes the result to the debugger output.
void FormatDebugOutput(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
