#pragma once

// True when the UTF-8 path names a directory, or a link to one; false for a
// null path and for a path whose status cannot be read.
bool IsDirectoryUtf8(const char* path);
