#pragma once

#include <string>

// Why a file the program was given to read cannot be opened without
// blocking: the system's reason when it is missing or cannot be looked at,
// "not a regular file" for a FIFO, a device or a folder; empty when it is a
// regular file. Looks without opening, so a FIFO never waits for a writer.
std::string RegularFileRefusal(const char* path);
// True when something other than a regular file stands at path: opening it
// could block or read without end.
bool IsOtherThanRegularFile(const char* path);
