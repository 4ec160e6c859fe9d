#pragma once

#include <cstdio>

// Opens a file by a UTF-8 path with a C stream mode ("rb", "wb", "a", "rt",
// "wt", ...). The file system here takes UTF-8 bytes as they are. A 't' in the
// mode opens a text stream: LF in memory is CR LF on disk, and reading turns
// every CR LF back into LF (a lone CR stays). Positions of a text stream count
// the bytes on disk. Returns null when the file cannot be opened, and for a
// null path or mode (errno EINVAL).
FILE* FopenUtf8(const char* path, const char* mode);

// Opens a frame or other data file for reading ("rb") only when it is a
// regular file: a FIFO, a device or a folder is refused at once, never
// waited on (null, errno ENODEV; EISDIR for a folder).
FILE* FopenRegularUtf8(const char* path);

// True when path names a regular file (errno set as above otherwise).
bool IsRegularFileUtf8(const char* path);
