#pragma once

#include <cstddef>
#include <string>

// Reads a whole file that a program was given to read as text (a scene, a
// list): only a regular file of at most maxBytes, so that a folder, a FIFO or
// a device neither blocks nor grows without end. False with a one-line
// reason that starts with the path and names the file as `what` ("scene
// file"), with the system's reason where it gave one.
bool ReadRegularFile(const std::string& path, size_t maxBytes, const char* what, std::string& text,
                     std::string& error);
