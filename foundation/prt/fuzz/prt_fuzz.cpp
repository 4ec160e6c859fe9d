// libFuzzer target of the PRT reader: every input becomes a file that the
// loader reads, and then every channel of some particles is asked for.

#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/fuzz/FuzzInputFile.h"
#include "foundation/prt/PRTLoader.h"

namespace {

constexpr int64_t kParticlesToAsk = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzzinput::MakeInputPath("prt");
    if (!fuzzinput::WriteInput(path, data, size))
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
