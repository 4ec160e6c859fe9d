#pragma once

#include <array>
#include <functional>
#include <vector>

#include "platform/d3d9/RowPool.h"
#include "platform/d3d9/ShaderInterpreter.h"

namespace d3d9sw {

// A vertex after the transforms: clip-space position and its texture
// coordinate sets.
struct ClipVertex {
    Float4 position;
    std::array<Float4, kTexcoordRegisters> texcoords;
};

enum class Cull { None, Clockwise, CounterClockwise };

// Covered pixels of one row, each with its interpolated texture coordinates
// in its lane: the pixels of one triangle from left to right, then those of
// the next. A pixel two triangles cover comes twice, the later triangle's
// after the earlier's.
struct PixelBatch {
    int y = 0;
    int count = 0;
    std::array<int, kLanes> x{};
    LaneTexcoords texcoords{};
};

// Turns triangles into the pixels they cover on a target of width x height:
// clipped at the near plane, culled by their winding on the screen, covered
// by the platform's rule (pixel centres at integer coordinates, the top and
// left edges inside), texture coordinates interpolated with perspective.
// shade(batch) runs for up to kLanes covered pixels of a span of a row,
// each pixel's triangles in their order; the spans are spread over the
// pool.
using PixelShade = std::function<void(const PixelBatch& batch)>;
void RasterizeTriangles(const std::vector<std::array<ClipVertex, 3>>& triangles, Cull cull, int width, int height,
                        int texcoordSets, RowPool& pool, const PixelShade& shade);

}  // namespace d3d9sw
