#pragma once

// The input file of a curve-file fuzz target: every input is written to one
// file per process and then loaded by the reader under test.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace curvefuzz {

inline std::string& InputPath()
{
    static std::string path;
    return path;
}

inline void RemoveInput() { std::remove(InputPath().c_str()); }

// One file per process, reused for every input; in memory where the system
// offers a memory file system, since a disk write per input is the slowest
// part of a run. extension: "dgm" or "grd".
inline const std::string& MakeInputPath(const char* extension)
{
    std::string& path = InputPath();
    if (path.empty()) {
        for (const char* folder : {"/dev/shm", "/tmp"}) {
            std::string name = std::string(folder) + "/" + extension + "_fuzz_XXXXXX." + extension;
            int fd = mkstemps(name.data(), 4);
            if (fd < 0)
                continue;
            close(fd);
            path = name;
            break;
        }
        std::atexit(RemoveInput);
    }
    return path;
}

// An odd first byte puts the magic in front of the rest, so that most inputs
// reach the fields behind it.
inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size, int32_t magic)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = true;
    if (size > 0 && (data[0] & 1)) {
        written = std::fwrite(&magic, sizeof magic, 1, file) == 1;
        ++data;
        --size;
    }
    written = written && (size == 0 || std::fwrite(data, 1, size, file) == size);
    return std::fclose(file) == 0 && written;
}

}  // namespace curvefuzz
