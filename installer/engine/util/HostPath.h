#pragma once

#include <string>

// The engine keeps paths with '\' between names; the file system here wants
// '/'. Every file-system call of the setup program goes through this, so a
// file name that itself holds a '\' cannot be written. A null path gives "".
std::string HostPath(const char* enginePath);

// The folder a chooser opens at for a field's path: the path's own folder,
// or the nearest one above it that exists; empty when none does.
std::string NearestExistingFolder(const char* enginePath);
