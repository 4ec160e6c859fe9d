#pragma once

// The debugger output of this platform: a developer's channel for
// diagnostics that do not belong in the log file. Like a debugger's output
// window it has a reader only when one is asked for: the text goes to the
// process's standard error while the environment variable
// KINDRALIS_DEBUG_OUTPUT is set to anything but "" or "0", and nowhere
// otherwise. The variable is read at every write.

// Writes the text as it is, unformatted; a null text is ignored.
void WriteDebugOutput(const char* text);

// Formats into 512 bytes (at most 511 characters; a longer text is cut) and
// writes the result to the debugger output.
void FormatDebugOutput(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
