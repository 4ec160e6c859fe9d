#pragma once

#include <cmath>
#include <vector>

#include "foundation/IntPoint.h"
#include "foundation/Transform.h"
#include "render/mesher/tests/MeshFixtures.h"

// The liquid ball the geometry and mesh tests write into a cache frame:
// 0.5 + R - |p - c| in cells on a 32^3 grid, so the level 0.5 is the sphere.
namespace liquidball {

constexpr int kCells = 32;
constexpr double kCellSize = 0.1;
constexpr double kRadius = 12.0;  // cells
const GlimraUtils::Vector kCentre(15.7f, 16.2f, 15.9f);

// The field at the grid's samples (sample i lies at i), x fastest.
inline std::vector<float> Field()
{
    return meshtest::SampleField(IntPoint(kCells, kCells, kCells), [](double x, double y, double z) {
        const double dx = x - kCentre.x, dy = y - kCentre.y, dz = z - kCentre.z;
        return 0.5 + kRadius - std::sqrt(dx * dx + dy * dy + dz * dz);
    });
}

// Simulator space to cells: ten cells per unit.
inline GlimraUtils::Transform GridTransform()
{
    return GlimraUtils::Transform(
        GlimraUtils::Matrix(GlimraUtils::Vector(10, 0, 0), GlimraUtils::Vector(0, 10, 0), GlimraUtils::Vector(0, 0, 10)),
        GlimraUtils::Vector(0, 0, 0));
}

}  // namespace liquidball
