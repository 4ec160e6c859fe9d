#pragma once

#include <string>

// The file of a frame in a numbered sequence, from one picked file of it:
// the run of digits just before the file's extension is replaced by the
// frame number, zero-padded to the run's width (a negative frame keeps its
// sign). Without a run the number is inserted before the extension, and
// frame 0 inserts nothing, so the picked name itself stands for frame 0.
// The extension starts at the last "." of the file's own name; a "." in a
// folder name starts none. Names are UTF-8 bytes.
std::string PRTFrameName(const std::string& picked, int frame);
