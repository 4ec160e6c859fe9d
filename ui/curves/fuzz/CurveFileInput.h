#pragma once

// The input of a curve-file fuzz target: written to the target's input file
// (fuzzinput), with the file's magic put in front of most inputs.

#include <cstdint>
#include <string>

#include "foundation/fuzz/FuzzInputFile.h"

namespace curvefuzz {

// An odd first byte puts the magic in front of the rest, so that most inputs
// reach the fields behind it.
inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size, int32_t magic)
{
    if (size > 0 && (data[0] & 1))
        return fuzzinput::WriteInput(path, &magic, sizeof magic, data + 1, size - 1);
    return fuzzinput::WriteInput(path, data, size);
}

}  // namespace curvefuzz
