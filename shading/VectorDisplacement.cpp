/*
 * Inverts a vector map: for each cell it finds the source point whose content the map moves there.
 * ForwardSplat pushes every cell along its vector and records the closest arrival per target, then
 * FillHoles covers targets without one. Both share the best array of squared distances, which must
 * be filled with kNotHit first.
 */
#include <algorithm>
#include <memory>
#include <new>

#include "foundation/Log.h"
#include "shading/VolumeShader.h"

using GlimraUtils::AColor;

using GlimraUtils::Vector;

namespace {

// Lies above kNoCandidate, so a cell that keeps this value through both steps is recognised as
// having no source at all.
constexpr float kNotHit = 2000000.0f;
constexpr float kNoCandidate = 1e6f;
constexpr int kHoleReach = 2;  // cells searched around a hole along each axis

bool InGrid(const IntPoint& c, const IntPoint& n)
{
    return c.x >= 0 && c.y >= 0 && c.z >= 0 && c.x < n.x && c.y < n.y && c.z < n.z;
}

// Each cell moves by its map vector; the cell it lands in keeps the source
// that lands closest to its centre.
void ForwardSplat(const VolumeShader& shader, int map, Vector* source, float* best)
{
    const IntPoint& n = shader.gridSize;
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
            for (int x = 0; x < n.x; ++x) {
                const Vector p{float(x), float(y), float(z)};
                const AColor v = shader.SampleTexture(map, p, p);
                const Vector q = p + Vector(v.r, v.g, v.b) * shader.displacementMultiplier;
                const IntPoint landed = IntPoint::FromVectorRounded(q);
                if (!InGrid(landed, n))
                    continue;
                const int32_t e = landed.LinearIndex(n);
                const Vector d = q - landed.ToVector();
                // The offset from the centre is taken off the source too: a cell at x = 3 moved by
                // 2.3 lands at 5.3, in cell 5, and stores 2.7, which the same move carries to
                // exactly 5. On a tie the first arrival stays.
                if (best[e] > d.LengthSquared()) {
                    best[e] = d.LengthSquared();
                    source[e] = p - d;
                }
            }
}

// A cell nobody landed in borrows the source of the nearest landed cell
// within reach, shifted by the distance; with none it keeps its own place.
void FillHoles(const IntPoint& n, Vector* source, float* best)
{
    int32_t i = 0;
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
            for (int x = 0; x < n.x; ++x, ++i) {
                // Rounding leaves at most half a cell per axis, so an arrival has a squared
                // distance of at most 0.75, while a filled hole has at least 1. The tests against
                // 1 thus keep filled holes from feeding others, and the scan order does not spread
                // them.
                if (!(best[i] > 1.0f))
                    continue;
                for (int wz = std::max(z - kHoleReach, 0); wz <= std::min(z + kHoleReach, n.z - 1); ++wz)
                    for (int wy = std::max(y - kHoleReach, 0); wy <= std::min(y + kHoleReach, n.y - 1); ++wy)
                        for (int wx = std::max(x - kHoleReach, 0); wx <= std::min(x + kHoleReach, n.x - 1); ++wx) {
                            const int32_t c = IntPoint(wx, wy, wz).LinearIndex(n);
                            if (!(best[c] < 1.0f))
                                continue;
                            const Vector d(float(x - wx), float(y - wy), float(z - wz));
                            if (best[i] > d.LengthSquared()) {
                                best[i] = d.LengthSquared();
                                source[i] = source[c] + d;
                            }
                        }
                if (best[i] > kNoCandidate)
                    source[i] = Vector(float(x), float(y), float(z));
            }
}

}  // namespace

void VolumeShader::CalcVectorDisplacement(int map)
{
    // Both old grids go first, so when memory runs out the shader is left without displacement
    // rather than with a stale one.
    FreeDisplacement();
    const int64_t n = CellCount();
    std::unique_ptr<Vector[]> source(new (std::nothrow) Vector[size_t(n)]());
    std::unique_ptr<float[]> best(new (std::nothrow) float[size_t(n)]);
    if (!source || !best) {
        LogPrintf("VolumeShader::CalcVectorDisplacement not enough memory\n");
        return;
    }
    std::fill(best.get(), best.get() + n, kNotHit);
    ForwardSplat(*this, map, source.get(), best.get());
    FillHoles(gridSize, source.get(), best.get());
    displacementGrid = std::move(source);
}
