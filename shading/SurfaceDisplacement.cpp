/*
 * Turns a surface level set over the grid into two per-cell fields of the shader: a nearby surface
 * point and the unit direction in which the surface value falls. Run marks cells as inside or
 * outside, measures those beside the surface, smooths the weighted results and divides them by the
 * equally smoothed weights. The passes must keep this order, as each reads work arrays filled by
 * an earlier one. The two grids stay with the shader, while the work arrays go with the
 * SurfacePasses object.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "foundation/Log.h"
#include "shading/DisplacementCell.h"
#include "shading/DisplacementModes.h"
#include "shading/Spectrum.h"
#include "shading/VolumeShader.h"

using GlimraUtils::Vector;

namespace {

constexpr int kProgressEvery = 10000;
// Comes to 6 - 4 = 2: levels 0 and 1 are the baked maps, level 2 the one read at render time.
constexpr int kRenderLevel = kRenderDisplacementMap - kFirstDisplacementMap;
constexpr float kRenderSmoothingLength = 2.0f;
constexpr double kLeastWeight = 1e-6;
constexpr int kSmoothedFields = 6;

// One transform for every shader of the process: its workers persist, so
// no threads are made per field. Passes run one at a time.
CosSpectrum<3>& DisplacementSpectrum()
{
    static CosSpectrum<3> spectrum;
    return spectrum;
}

// The state of one surface-driven level, pass by pass. Each pass returns
// false when the user cancelled or it could not go on.
class SurfacePasses {
public:
    SurfacePasses(VolumeShader& shader, int level, int keepProgress)
        : s(shader), level(level), keepProgress(keepProgress), n(shader.CellCount()),
          faceOffsets{-1, -shader.gridSize.x, -int64_t(shader.gridSize.x) * shader.gridSize.y,
                      1, shader.gridSize.x, int64_t(shader.gridSize.x) * shader.gridSize.y}
    {
    }

    // 1 done, 0 nothing computed or cancelled.
    int Run()
    {
        Begin(1);
        s.flags &= ~uint32_t(VolumeShader::displacementOn);
        if (!LoadSurface())
            return 0;
        if (!Allocate())
            return Stop();
        if (!Classify())
            return Stop();
        // Without an inside cell there is no surface to measure, and this stop comes before the
        // shader's grids are allocated.
        if (insideCount == 0)
            return Stop();
        Begin(2);
        if (!Distances())
            return Stop();
        Begin(3);
        if (!SmoothFields())
            return Stop();
        Begin(4);
        if (!Normalise())
            return Stop();
        s.EndProgress();
        return 1;
    }

private:
    void Begin(int pass)
    {
        char text[96];
        std::snprintf(text, sizeof text, "Calculating displacement (level %d), pass %d", level, pass);
        s.SetProgressText(text);
        if (keepProgress == 0)
            s.BeginProgress();
    }

    int Stop()
    {
        s.EndProgress();
        return 0;
    }

    // Each of the four passes covers a quarter of the range 0 to n. The casts to int hold because
    // InitVolume refuses grids of more than INT32_MAX cells.
    bool Report(int64_t done) { return s.ReportProgress(int(done), int(n)) == 0; }

    // The surface is either the borrowed channel itself or the map's average sampled once per cell
    // in the same x-fastest order, so later passes read both through one pointer.
    bool LoadSurface()
    {
        if (!s.Has(VolumeShader::surfaceFromMap)) {
            surface = s.channels.slot[kSurfaceSlot];
            return surface != nullptr;
        }
        mapSurface.reset(new (std::nothrow) float[size_t(n)]);
        if (!mapSurface)
            return false;
        int64_t i = 0;
        for (int z = 0; z < s.gridSize.z; ++z)
            for (int y = 0; y < s.gridSize.y; ++y)
                for (int x = 0; x < s.gridSize.x; ++x, ++i) {
                    const Vector p{float(x), float(y), float(z)};
                    mapSurface[i] = s.SampleTexture(kSurfaceMap, p, p).Average();
                }
        surface = mapSurface.get();
        return true;
    }

    bool Allocate()
    {
        cells.reset(new (std::nothrow) DisplacementCell[size_t(n)]);
        field.reset(new (std::nothrow) float[size_t(n)]);
        if (!cells || !field) {
            LogPrintf("VolumeShader::CalcDisplacement not enough memory for level %d\n", level);
            return false;
        }
        // Has to precede Classify, which changes single bits of neighbours, among them cells its
        // loop has not reached yet.
        DisplacementCell::InitArray(cells.get(), n);
        return true;
    }

    // Pass 1: which cells are inside, and which faces of their neighbours
    // look at an inside cell.
    bool Classify()
    {
        const IntPoint& g = s.gridSize;
        const int size[3] = {g.x, g.y, g.z};
        int64_t i = 0;
        for (int z = 0; z < g.z; ++z)
            for (int y = 0; y < g.y; ++y)
                for (int x = 0; x < g.x; ++x, ++i) {
                    DisplacementCell& c = cells[i];
                    const int at[3] = {x, y, z};
                    // Bits 0 to 2 stand for the low x, y and z faces and bits 3 to 5 for the high
                    // ones, in the order of faceOffsets. Cell (0, 2, 4) of a 5 x 5 x 5 grid gets
                    // bits 0 and 5, which is 0x21.
                    for (int k = 0; k < 3; ++k) {
                        if (at[k] == 0)
                            c.boundaryFaces |= uint8_t(1u << k);
                        if (at[k] == size[k] - 1)
                            c.boundaryFaces |= uint8_t(1u << (k + 3));
                    }
                    if (surface[i] > s.surfaceLevel) {
                        c.inside = 1;
                        ++insideCount;
                        for (int f = 0; f < DisplacementCell::kFaces; ++f)
                            cells[c.Neighbour(i, f, faceOffsets)].outsideFaces &=
                                uint8_t(~(1u << DisplacementCell::OppositeFace(f)));
                    }
                    if (i % kProgressEvery == 0 && !Report(i / 4))
                        return false;
                }
        return true;
    }

    // Pass 2: the closeness of the surface and the surface descent at each
    // cell beside it, pre-multiplied by the closeness for the smoothing.
    bool Distances()
    {
        // Value-initialised, because MeasureSurface writes only cells beside the surface while the
        // smoothing reads every cell.
        s.displacementDirGrid.reset(new (std::nothrow) Vector[size_t(n)]());
        s.displacementGrid.reset(new (std::nothrow) Vector[size_t(n)]());
        if (!s.displacementDirGrid || !s.displacementGrid) {
            LogPrintf("VolumeShader::CalcDisplacement not enough memory for level %d\n", level);
            s.FreeDisplacement();
            return false;
        }
        int64_t i = 0;
        for (int z = 0; z < s.gridSize.z; ++z)
            for (int y = 0; y < s.gridSize.y; ++y)
                for (int x = 0; x < s.gridSize.x; ++x, ++i) {
                    if (TakesPart(cells[i]))
                        MeasureSurface(i, Vector(float(x), float(y), float(z)));
                    if (i % kProgressEvery == 0 && !Report(i / 4 + n / 4))
                        return false;
                }
        return true;
    }

    // A cell takes part when a face neighbour lies on the other side: an inside cell needs a face
    // bit still set, an outside cell needs one cleared.
    static bool TakesPart(const DisplacementCell& c)
    {
        return c.inside ? c.outsideFaces != 0 : c.outsideFaces != DisplacementCell::kAllFaces;
    }

    void MeasureSurface(int64_t i, const Vector& p)
    {
        DisplacementCell& c = cells[i];
        for (int f = 0; f < DisplacementCell::kFaces; ++f) {
            const int64_t o = c.Neighbour(i, f, faceOffsets);
            if (cells[o].inside != c.inside) {
                // Linear interpolation places the crossing, and l is its distance from the
                // neighbour in cells, so the closest crossing gives the largest weight. At level
                // 1500, a cell of 1400 beside one of 1800 gets 300 / 400 = 0.75. The divisor is
                // not 0, since just one of the two values exceeds the level.
                const float l = (surface[o] - s.surfaceLevel) / (surface[o] - surface[i]);
                if (l > c.weight)
                    c.weight = l;
            }
            // Lower neighbours add and upper ones subtract, so the vector points towards falling
            // values: 1800 below and 1400 above in x give +400.
            if (f < 3)
                c.gradient[f] += surface[o];
            else
                c.gradient[f - 3] -= surface[o];
        }
        const Vector g(c.gradient[0], c.gradient[1], c.gradient[2]);
        // A zero gradient has no direction and would divide by zero, so the cell's grid entries
        // are left as allocated.
        if (g.LengthSquared() != 0.0f) {
            s.displacementDirGrid[i] = g / g.Length() * c.weight;
            s.displacementGrid[i] = p * c.weight;
        }
    }

    // Pass 3: the six components of the weighted points and normals.
    bool SmoothFields()
    {
        Vector* grids[2] = {s.displacementGrid.get(), s.displacementDirGrid.get()};
        // k / 3 picks the grid and k % 3 the component, so k = 4 is the y of the directions.
        for (int k = 0; k < kSmoothedFields; ++k) {
            Vector* v = grids[k / 3];
            float Vector::*component = k % 3 == 0 ? &Vector::x : k % 3 == 1 ? &Vector::y : &Vector::z;
            for (int64_t i = 0; i < n; ++i)
                field[i] = v[i].*component;
            Smooth();
            for (int64_t i = 0; i < n; ++i)
                v[i].*component = field[i];
            if (!Report(((k + 1) * n / 4) / kSmoothedFields + n / 2))
                return false;
        }
        return true;
    }

    // Filters field in place. The weights and the six components must get the same filter, or the
    // division in Normalise would not yield a mean; the constant level ensures that.
    void Smooth()
    {
        CosSpectrum<3>& spectrum = DisplacementSpectrum();
        const int sizes[3] = {s.gridSize.x, s.gridSize.y, s.gridSize.z};
        spectrum.ForwardTransform(field.get(), sizes, 1);
        if (level == kRenderLevel)
            spectrum.SoftLowPass(kRenderSmoothingLength);
        else
            spectrum.TableLowPass();
        spectrum.InverseTransform(field.get(), sizes, 1);
    }

    // Pass 4: dividing by the weights smoothed the same way turns the sums
    // into weighted means, which cancels the transform's half-cell average.
    bool Normalise()
    {
        // For example, x positions 10 and 11 with weights 0.75 and 0.25, blended equally, give
        // 5.125 over a smoothed weight of 0.5, so 10.25.
        for (int64_t i = 0; i < n; ++i)
            field[i] = cells[i].weight;
        Smooth();
        Vector* dir = s.displacementDirGrid.get();
        Vector* point = s.displacementGrid.get();
        for (int64_t i = 0; i < n; ++i) {
            const float w = field[i];
            // Too far from the surface the quotient would be meaningless, so both vectors become
            // zero there; a negative weight fails this test too.
            if (double(w) > kLeastWeight) {
                const Vector d = dir[i] / w;
                // A mean of differing unit directions is shorter than 1, and 0 when they cancel,
                // hence the rescaling and its guard.
                const float length = d.Length();
                dir[i] = length > 0.0f ? d / length : Vector(0.0f, 0.0f, 0.0f);
                point[i] = point[i] / w;
            } else {
                dir[i].MakeZero();
                point[i].MakeZero();
            }
            if (i % kProgressEvery == 0 && !Report(i / 4 + 3 * n / 4))
                return false;
        }
        return true;
    }

    VolumeShader& s;
    const int level;
    const int keepProgress;
    const int64_t n;
    const int64_t faceOffsets[DisplacementCell::kFaces];
    const float* surface = nullptr;
    std::unique_ptr<float[]> mapSurface;
    std::unique_ptr<DisplacementCell[]> cells;
    // Scratch for one scalar per cell: each vector component in pass 3, the weights in pass 4.
    std::unique_ptr<float[]> field;
    int64_t insideCount = 0;
};

}  // namespace

int CalcSurfaceDisplacement(VolumeShader& shader, int level, int keepProgress)
{
    return SurfacePasses(shader, level, keepProgress).Run();
}
