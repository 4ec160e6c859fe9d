#pragma once

// The input file of a file reader's fuzz target: every input is written to
// one file per process and then read by the reader under test.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzinput {

inline std::string& InputPath()
{
    static std::string path;
    return path;
}

inline void RemoveInput() { std::remove(InputPath().c_str()); }

// One file per process, reused for every input; in memory where the system
// offers a memory file system, since a disk write per input is the slowest
// part of a run. extension: the reader's file ending, without the dot.
inline const std::string& MakeInputPath(const std::string& extension)
{
    std::string& path = InputPath();
    if (path.empty()) {
        for (const char* folder : {"/dev/shm", "/tmp"}) {
            std::string name = std::string(folder) + "/" + extension + "_fuzz_XXXXXX." + extension;
            int fd = mkstemps(name.data(), static_cast<int>(extension.size()) + 1);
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

// Writes prefix (may be empty) and then the input.
inline bool WriteInput(const std::string& path, const void* prefix, size_t prefixSize,
                       const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = prefixSize == 0 || std::fwrite(prefix, 1, prefixSize, file) == prefixSize;
    written = written && (size == 0 || std::fwrite(data, 1, size, file) == size);
    return std::fclose(file) == 0 && written;
}

inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    return WriteInput(path, nullptr, 0, data, size);
}

}  // namespace fuzzinput
