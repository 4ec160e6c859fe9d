#pragma once

#include <array>
#include <vector>

#include "platform/d3d9/ShaderProgram.h"

// Runs an assembled pixel-shader program for one pixel.
namespace d3d9sw {

using Float4 = std::array<float, 4>;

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
    // The filtered texel of the texture bound to sampler at coordinates
    // (x, y for 2D, x, y, z for volumes); 0 without a texture.
    virtual Float4 Sample(int sampler, const Float4& coordinates) const = 0;
};

// A program decoded once for its many pixels: each operand resolved to its
// register slot and swizzle, each instruction to the sources its opcode
// reads, so that a pixel runs without looking at register files.
class DecodedShader {
public:
    explicit DecodedShader(const ShaderProgram& program);

    // oC0 of the program for a pixel with the interpolated texture coordinates.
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
        uint16_t target = 0;         // the destination's slot
        uint16_t registerIndex = 0;  // rep's integer, if's boolean or texld's sampler
        std::array<Source, 3> src;
        int32_t jump = -1;
    };

private:
    std::vector<Step> steps_;
};

}  // namespace d3d9sw
