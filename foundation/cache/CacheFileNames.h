#pragma once

#include <cstdint>
#include <string>

// The names of cache file sequences: the file of frame N of a sequence is
// prefix + "_" + N + "." + extension. Paths are UTF-8 byte strings; both '/'
// and '\' separate folders, and every path built here uses '/'.

// The frame number of a name that carries none.
constexpr int32_t kNoFrameNumber = INT32_MAX;

// The file of frame N of the sequence: prefix + "_" + N + "." + extension,
// N in decimal without padding (fire_7.ylk).
std::string SequenceFrameName(const std::string& prefix, int32_t frame, const char* extension);

// The path with every '\' turned into '/'; null gives the empty string.
std::string WithForwardSlashes(const char* path);

// The last '_' of s, or null when there is none (or s is null).
const char* FindLastUnderscore(const char* s);

// The decimal number after the last '_' of name (blanks, a sign and leading
// zeros before it and any text after it allowed: fire_0012.ylk gives 12), or
// kNoFrameNumber when there is no '_', no digit follows it, or the number
// does not fit in 32 bits.
int32_t ParseFrameNumber(const char* name);

// Splits path after its last '/' or '\': folder gets everything up to and
// including that separator, name the rest. Either output may be null.
void SplitPath(const std::string& path, std::string* folder, std::string* name);

// Creates every missing folder along path: each text up to a separator is a
// folder; what follows the last separator (a file prefix) is not. Folders
// that exist or cannot be made are passed over; a path too long for the file
// system ends the walk.
void CreatePathFolders(const char* path);
