#pragma once

#include <cstdio>
#include <functional>

// Writes a file anew without ever leaving it half written: the text goes to
// a temporary file beside it, which takes the file's permission bits and is
// renamed over it once all of it is on disk. mode is FopenUtf8's ("wt",
// "wb"). write returns false when a write failed.
// 0 on success; -1 when the temporary file cannot be made and 1 when the
// writing failed, the file then unchanged.
int ReplaceFileContents(const char* path, const char* mode, const std::function<bool(FILE*)>& write);
