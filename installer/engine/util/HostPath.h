#pragma once

#include <string>

// The engine keeps paths with '\' between names; the file system here wants
// '/'. Every file-system call of the setup program goes through this, so a
// file name that itself holds a '\' cannot be written. A null path gives "".
std::string HostPath(const char* enginePath);
