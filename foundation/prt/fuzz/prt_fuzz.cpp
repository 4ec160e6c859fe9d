// libFuzzer target of the PRT reader: every input becomes a file that the
// loader reads, and then every channel of some particles is asked for.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/prt/PRTLoader.h"

namespace {

constexpr int64_t kParticlesToAsk = 64;

std::string& InputPath()
{
    static std::string path;
    return path;
}

void RemoveInput()
{
    std::remove(InputPath().c_str());
}

// One file per process, reused for every input.
const std::string& MakeInputPath()
{
    std::string& path = InputPath();
    if (path.empty()) {
        char name[] = "/tmp/prt_fuzz_XXXXXX.prt";
        int fd = mkstemps(name, 4);
        if (fd >= 0)
            close(fd);
        path = name;
        std::atexit(RemoveInput);
    }
    return path;
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = MakeInputPath();
    if (!WriteInput(path, data, size))
        return 0;
    static PRTLoader loader;  // reused, as the loader object reuses its own
    const std::u16string widePath(path.begin(), path.end());
    loader.Load(widePath.c_str());
    const int64_t particles = std::min(loader.particleCount, kParticlesToAsk);
    for (int c = -1; c <= loader.definitions.Count(); ++c)
        for (int64_t i = -1; i <= particles; ++i) {
            float values[4];
            loader.GetFloats(c, i, values, 4);
        }
    return 0;
}
