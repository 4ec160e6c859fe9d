#pragma once

#include <cstdint>

#include "foundation/IntPoint.h"
#include "foundation/Vector.h"

class VolumeShader;

// The channel slots of a volume shader, in the order the samplers serve them.
enum ChannelSlot : int {
    kEmissionSlot = 0,
    kDiffuseSlot = 1,
    kTransparencySlot = 2,  // the density that weights the colour slots
    kSurfaceSlot = 3,
    kRedSlot = 4,
    kGreenSlot = 5,
    kBlueSlot = 6,
    kSpareSlot = 7,  // never filled by the shader; served like any other
    kChannelSlots = 8
};

// Sampler modes; kDefaultSampler asks for the shader's own samplerMode.
enum SamplerMode : int32_t {
    kDefaultSampler = -1,
    kBoxSampler = 0,        // nearest cell
    kLinearSampler = 1,     // trilinear
    kSphericalSampler = 2,  // quadratic B-spline
    kSamplerModes = 3
};

// The flag word of VolumeShader::Sample and of every sampler.
namespace SampleFlags {
constexpr uint32_t Slot(int k) { return 1u << k; }
constexpr uint32_t kSlotMask = 0xFF;
constexpr uint32_t kColorSlots = 0x70;      // red, green and blue
constexpr uint32_t kNoDisplacement = 0x100;  // sample the point as given
constexpr uint32_t kRaw = 0x200;             // skip the per-slot channelMap
constexpr uint32_t kWrapX = 0x400;
constexpr uint32_t kWrapY = 0x800;
constexpr uint32_t kWrapZ = 0x1000;
constexpr uint32_t kWrapMask = kWrapX | kWrapY | kWrapZ;
constexpr int kWrapShift = 10;

// Bit 0 x, bit 1 y, bit 2 z: the index of a sampler within its mode.
constexpr uint32_t WrapCombination(uint32_t flags) { return (flags >> kWrapShift) & 7u; }
}  // namespace SampleFlags

// Eight borrowed channel arrays (one float per cell, x fastest, then y, then
// z) or null. The set never owns them.
struct ChannelSet {
    const float* slot[kChannelSlots] = {};
};

// The result of a sample: floats 0 to 6 the values of slots 0 to 6, floats
// 7 to 9 the point actually sampled (cell coordinates). A sampler writes
// slot 7 to float 7 like any other slot.
struct SampleRecord {
    static constexpr int kPoint = 7;
    float value[10];

    void Clear()
    {
        for (float& v : value)
            v = 0.0f;
    }
    void SetPoint(const GlimraUtils::Vector& p)
    {
        value[kPoint] = p.x;
        value[kPoint + 1] = p.y;
        value[kPoint + 2] = p.z;
    }
    GlimraUtils::Vector GridColor() const
    {
        return GlimraUtils::Vector(value[kRedSlot], value[kGreenSlot], value[kBlueSlot]);
    }
};
static_assert(sizeof(SampleRecord) == 40);

// Interpolates the requested slots of a channel set at a point in cell
// coordinates (the centre of cell (i, j, k) at (i, j, k)) and writes float k
// of the record for every requested slot whose array is present; everything
// else in the record is left as it was. The grid has at least one cell per
// axis. Reads only; safe to call from any number of threads at once.
using ChannelSampler = void (*)(const VolumeShader& shader, const ChannelSet& channels, const IntPoint& gridSize,
                                const GlimraUtils::Vector& p, SampleRecord& out, uint32_t flags);
