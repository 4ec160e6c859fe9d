// libFuzzer target of the .ylk reader: every input becomes a cache file that
// is loaded, and then everything a reader could ask of the frame is asked.

#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/cache/VisualData.h"
#include "foundation/fuzz/FuzzInputFile.h"

namespace {

// A valid file may describe a grid far larger than itself (constant
// channels); decoding such grids only measures memory.
constexpr int kMaxCellsToDecode = 1 << 20;
// Groups without stored channels may claim any count.
constexpr int kMaxParticlesToRead = 1 << 12;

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
    const std::string& path = fuzzinput::MakeInputPath("ylk");
    if (!fuzzinput::WriteInput(path, data, size))
        return 0;
    IFluidCore::VisualData frame;
    frame.Load(path.c_str(), true);
    AskForEverything(frame);
    return 0;
}
