#pragma once

#include <cstdio>

// Opens a file by a UTF-8 path with a C stream mode ("rb", "wb", "a", ...).
// The file system here takes UTF-8 bytes as they are. Returns null when the
// file cannot be opened, and for a null path or mode (errno EINVAL).
FILE* FopenUtf8(const char* path, const char* mode);
