// libFuzzer target of the .ylk reader: every input becomes a cache file that
// is loaded, and then everything a reader could ask of the frame is asked.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/cache/VisualData.h"

namespace {

// A valid file may describe a grid far larger than itself (constant
// channels); decoding such grids only measures memory.
constexpr int kMaxCellsToDecode = 1 << 20;
// Groups without stored channels may claim any count.
constexpr int kMaxParticlesToRead = 1 << 12;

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
        char name[] = "/tmp/load_fuzz_XXXXXX.ylk";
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

void AskForParticles(IFluidCore::VisualData& frame, bool gridDecodes)
{
    for (int g = 0; g < frame.GetParticleGroupCount(); ++g) {
        IFluidCore::VisualData::PGroup& group = *frame.GetParticleGroup(g);
        frame.FindParticleGroup(group.GetName());
        int particles = std::min(group.GetCount(), kMaxParticlesToRead);
        for (int c = -1; c <= ParticleChannel::kGroupSlots; ++c) {
            group.HasChannel(c);
            group.GetChannelSize(c);
            for (int i = 0; i < particles; ++i) {
                float value[9];
                if (c != ParticleChannel::kVelocity || gridDecodes)
                    group.GetChannelValue(i, c, value);
                frame.GetParticleChannel(g, c, i);
            }
        }
        group.FindIndex(0);
        group.FindIndex(INT64_MAX);
    }
}

void AskForEverything(IFluidCore::VisualData& frame)
{
    bool gridDecodes = frame.CellCount() <= kMaxCellsToDecode;
    for (int id = -1; id <= GridChannel::kFrameChannels; ++id) {
        frame.HasChannel(id);
        if (gridDecodes)
            frame.GetChannel(id);
    }
    float sample[GridChannel::kFrameChannels];
    const float points[3][3] = {{0.5f, 0.5f, 0.5f}, {-1.0f, 1e9f, 2.5f}, {1e30f, -1e30f, 0.0f}};
    for (const float* point : points)
        frame.SampleTrilinear(point, 0, GridChannel::kFrameChannels, sample);
    AskForParticles(frame, gridDecodes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = MakeInputPath();
    if (!WriteInput(path, data, size))
        return 0;
    IFluidCore::VisualData frame;
    frame.Load(path.c_str(), true);
    AskForEverything(frame);
    return 0;
}
