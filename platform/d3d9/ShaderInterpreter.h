#pragma once

#include <array>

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

// oC0 of the program for a pixel with the interpolated texture coordinates.
Float4 RunPixelShader(const ShaderProgram& program, const ShaderConstants& constants,
                      const std::array<Float4, kTexcoordRegisters>& texcoords, const TexelSource& textures);

}  // namespace d3d9sw
