#pragma once

#include <cstdio>

// The setup program's file-system calls, on UTF-8 paths with '\' or '/'
// between names (see HostPath.h). Each returns what the call underneath
// returns.

// True when the path names anything (a file, folder or link).
bool FileExists(const char* path);
// True when the folder was made or already exists.
bool CreateDirectoryUtf8(const char* path);
// A C stream (FopenUtf8 modes, 't' included), or null.
FILE* OpenFileUtf8(const char* path, const char* mode);
// 0 on success; fails when the new path exists, as the setup program expects.
int RenameFileUtf8(const char* oldPath, const char* newPath);
int RemoveFileUtf8(const char* path);
int DeleteFileUtf8(const char* path);
int RemoveDirectoryUtf8(const char* path);

// The levels of the path's folders (up to its last separator) that do not
// exist.
int MissingPathDirectories(const char* path);

// Makes every missing folder along the path; the part after the last
// separator is a file name and is not made, nor are the first three
// characters ever cut. *made (when given) counts the folders made. 0, or -1
// when a folder cannot be made or the path is too long.
int CreatePathDirectories(const char* path, int* made = nullptr);

// The whole file as a new[] buffer of *size bytes, not terminated, owned by
// the caller. 0, or -1 with no buffer.
int ReadWholeFile(const char* path, long* size, char** buffer);
