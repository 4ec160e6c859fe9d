#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/d3d9/ShaderProgram.h"

// Runs an assembled pixel-shader program for a batch of pixels, each
// instruction decoded once and applied across the batch's lanes.
namespace d3d9sw {

using Float4 = std::array<float, 4>;

// The pixels one pass of the interpreter shades: enough that decoding and
// dispatch cost little per pixel, few enough that a batch's registers stay
// in the nearest cache.
constexpr int kLanes = 16;
using LaneFloats = std::array<float, kLanes>;
// Bit l for lane l.
using LaneMask = uint32_t;
static_assert(kLanes <= 32);

// A four-component register across the lanes, component by component, so
// that each component's lanes lie side by side.
struct LaneFloat4 {
    std::array<LaneFloats, 4> c{};

    Float4 Lane(int lane) const
    {
        const size_t l = size_t(lane);
        return {c[0][l], c[1][l], c[2][l], c[3][l]};
    }
    void SetLane(int lane, const Float4& value)
    {
        for (size_t k = 0; k < 4; ++k)
            c[k][size_t(lane)] = value[k];
    }
    void Zero(LaneMask lanes)
    {
        for (int l = 0; l < kLanes; ++l)
            if ((lanes >> l) & 1u)
                SetLane(l, {});
    }
};
using LaneTexcoords = std::array<LaneFloat4, kTexcoordRegisters>;

// The constant registers a draw sees: the device's, with the program's own
// definitions over them.
struct ShaderConstants {
    std::array<Float4, kConstRegisters> floats{};
    std::array<std::array<int, 4>, kIntRegisters> ints{};
    std::array<bool, kBoolRegisters> bools{};

    void Apply(const ShaderProgram& program);
};

class TexelSource {
public:
    virtual ~TexelSource() = default;
    // For each lane in lanes, the filtered texel of the texture bound to
    // sampler at the lane's coordinates (x, y for 2D, x, y, z for volumes);
    // 0 without a texture. The other lanes of texels are left as they are.
    virtual void Sample(int sampler, const LaneFloat4& coordinates, LaneMask lanes, LaneFloat4& texels) const = 0;
};

// A program decoded once for its many pixels: each operand resolved to its
// register slot and swizzle, each instruction to the sources its opcode
// reads, so that a batch runs without looking at register files.
class DecodedShader {
public:
    explicit DecodedShader(const ShaderProgram& program);

    // oC0 of the program for lanes 0 to count - 1, each a pixel with its
    // interpolated texture coordinates. Where a comparison parts the lanes,
    // each lane follows its own branch: the others wait, their registers
    // untouched, so that every lane gets what it would get alone.
    void Run(const ShaderConstants& constants, const LaneTexcoords& texcoords, int count, const TexelSource& textures,
             LaneFloat4& colours) const;
    // The same for a single pixel.
    Float4 Run(const ShaderConstants& constants, const std::array<Float4, kTexcoordRegisters>& texcoords,
               const TexelSource& textures) const;

    // A source: a slot of the pixel's registers or of the constants.
    struct Source {
        uint16_t slot = 0;
        bool constant = false;
        bool negate = false;
        bool identity = true;  // the swizzle is xyzw
        std::array<uint8_t, 4> swizzle{0, 1, 2, 3};
    };
    struct Step {
        Opcode opcode = Opcode::Mov;
        Comparison comparison = Comparison::Gt;
        bool saturate = false;
        uint8_t writeMask = 0xF;
        uint8_t reads = 0xF;         // the components of its sources the opcode uses
        uint16_t target = 0;         // the destination's slot
        uint16_t registerIndex = 0;  // rep's integer, if's boolean or texld's sampler
        std::array<Source, 3> src;
        int32_t jump = -1;
    };

private:
    void BroadcastConstants();

    std::vector<Step> steps_;
    // The constant sources the program reads, each as it reads it
    // (swizzled, negated), copied across the lanes once for each batch.
    std::vector<Source> broadcasts_;
    int nesting_ = 0;  // the deepest rep and if blocks inside each other
};

}  // namespace d3d9sw
