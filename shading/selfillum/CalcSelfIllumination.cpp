#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "foundation/Log.h"
#include "foundation/ProgressCallback.h"
#include "shading/EmissiveDownsample.h"
#include "shading/VolumeShader.h"
#include "shading/selfillum/MTCalcSelfIllumMap.h"
#include "shading/selfillum/MTDownsampleTransparency.h"
#include "shading/selfillum/SelfIllumPass.h"
#include "shading/selfillum/SelfIllumTables.h"

using GlimraUtils::Color;
using GlimraUtils::Transform;

namespace {

constexpr float kSourcePowerScale = 0.41011214f;
constexpr float kLog2E = 1.442695f;

// Cell coordinates to gizmo space: the gizmo's frame-start transform after
// the grid's cells-to-world.
Transform CellsToGizmo(const VolumeShader& s, const Transform& cellsToWorld)
{
    if (!s.gizmo)
        return cellsToWorld;
    const Transform& g = s.gizmoTm[0];
    Transform out = cellsToWorld;
    for (int a = 0; a < 3; ++a)
        out.matrix.axis[a] = g.matrix.Apply(cellsToWorld.matrix.axis[a]);
    out.offset = g.matrix.Apply(cellsToWorld.offset) + g.offset;
    return out;
}

// Fills the fields both down-sampling jobs share and runs one pass.
template <typename DownsampleJob>
void RunDownsample(DownsampleJob& job, VolumeShader& s, float* target, const Transform& gizmoTM,
                   const IntPoint& reduced, float factor, float ratio)
{
    job.shader = &s;
    job.target = target;
    job.gridSize = &s.gridSize.x;
    job.gizmoTM = gizmoTM;
    job.reducedSize = reduced;
    job.invFactor = 1.0f / factor;
    job.weight = 1.0f / ratio;
    job.Start(-1);
    job.Split(int(s.CellCount()));
    job.Run(0, nullptr);
}

struct Sources {
    iArray<IntPoint> cells{0, 4};
    iArray<Color> colors{0, 4};
};

Sources FindSources(const std::vector<float>& emissive, const IntPoint& size, float minPower)
{
    Sources out;
    int32_t i = 0;
    for (int32_t z = 0; z < size.z; ++z) {
        for (int32_t y = 0; y < size.y; ++y) {
            for (int32_t x = 0; x < size.x; ++x, ++i) {
                const Color c(emissive[size_t(3 * i)], emissive[size_t(3 * i + 1)], emissive[size_t(3 * i + 2)]);
                if (c.r + c.g + c.b > minPower) {
                    out.cells.Append(IntPoint(x, y, z));
                    out.colors.Append(c * kSourcePowerScale);
                }
            }
        }
    }
    return out;
}

// Ends the shader's progress display however the sweep leaves.
struct ProgressScope {
    explicit ProgressScope(VolumeShader& s) : shader(s), callback(s.BeginProgress()) {}
    ~ProgressScope() { shader.EndProgress(); }
    VolumeShader& shader;
    GlimraUtils::ProgressCallback* callback;
};

int BuildSelfIllumination(VolumeShader& s, float ratio)
{
    Transform cellsToWorld;
    s.GetTransform(0.0f, cellsToWorld, 1);
    const Transform gizmoTM = CellsToGizmo(s, cellsToWorld);
    const float f = std::cbrt(ratio);
    const IntPoint reduced = ReducedGridSize(s.gridSize, f);
    const int64_t cells = int64_t(reduced.x) * reduced.y * reduced.z;
    if (cells <= 0 || cells > INT32_MAX) {
        LogPrintf("CalcSelfIllumination: a reduction of %g gives no usable grid, no self-illumination\n", ratio);
        s.selfIllumMap.Free();
        return 0;
    }
    const int32_t cellCount = int32_t(cells);
    s.selfIllumCell = f;
    s.selfIllumSize[0] = reduced.x;
    s.selfIllumSize[1] = reduced.y;
    s.selfIllumSize[2] = reduced.z;

    Sources sources;
    {
        std::vector<float> emissive(size_t(3) * size_t(cellCount), 0.0f);
        MTDownsampleEmissive job;
        RunDownsample(job, s, emissive.data(), gizmoTM, reduced, f, ratio);
        sources = FindSources(emissive, reduced, s.selfIllumMinPower);
    }
    s.SetProgressText(SelfIllumProgressText(sources.cells.Count()).c_str());
    ProgressScope progress(s);

    std::vector<float> extinction(size_t(cellCount), 0.0f);
    {
        MTDownsampleTransparency job;
        RunDownsample(job, s, extinction.data(), gizmoTM, reduced, f, ratio);
    }
    // The down-sampled values are already ln T per full cell, so only the
    // reduction and the change of base scale them; the world cell size
    // plays no part.
    const ActiveBox box = ScaleExtinction(extinction, reduced, f * kLog2E, s.skipTransparency);
    RunTables runs;
    BuildRunTables(runs, EmptyCellMap(extinction, reduced, box), reduced, box);

    const Color black(0.0f, 0.0f, 0.0f);
    s.selfIllumMap.SetCount(0);
    s.selfIllumMap.SetCount(cellCount, &black);

    MTCalcSelfIllumMap sweep;
    sweep.cellCount = cellCount;
    sweep.size = reduced;
    sweep.shader = &s;
    for (int a = 0; a < 3; ++a) {
        sweep.lower[a] = box.lower[a];
        sweep.upper[a] = box.upper[a];
    }
    sweep.sourceCells = sources.cells.Data();
    sweep.sourceColors = sources.colors.Data();
    sweep.sourceCount = sources.cells.Count();
    sweep.extinction = extinction.data();
    sweep.runTables = runs.pointers;
    sweep.light = s.selfIllumMap.Data();
    sweep.colorTableMode = s.noScatter == 2 || s.noScatter == 3;
    if (sweep.colorTableMode)
        FillColorTables(sweep.colorTable, sweep.colorSlopes, s.diffuseAverage);
    const MTCalcSelfIllumMap::SweepResult result = sweep.Sweep(-1, progress.callback);
    if (result == MTCalcSelfIllumMap::kSwept)
        return 0;
    s.selfIllumMap.Free();
    if (result == MTCalcSelfIllumMap::kCancelled)
        return 1;
    LogPrintf("CalcSelfIllumination: out of memory for the sweep, no self-illumination\n");
    return 0;
}

}  // namespace

std::string SelfIllumProgressText(int sources)
{
    char text[96];
    if (sources >= 500000)
        std::snprintf(text, sizeof text, "Calculating self-illumination from %.1fM cells", sources / 1000000.0);
    else if (sources >= 500)
        std::snprintf(text, sizeof text, "Calculating self-illumination from %.1fK cells", sources / 1000.0);
    else
        std::snprintf(text, sizeof text, "Calculating self-illumination from %d cells", sources);
    return text;
}

int VolumeShader::CalcSelfIllumination(float ratio)
{
    if (!Has(volumeReady))
        return 0;
    if (!(ratio > 0.0f) || !std::isfinite(ratio)) {
        LogPrintf("CalcSelfIllumination: grid ratio %g is not a positive number, no self-illumination\n", ratio);
        selfIllumMap.Free();
        return 0;
    }
    try {
        return BuildSelfIllumination(*this, ratio);
    } catch (const std::bad_alloc&) {
        LogPrintf("CalcSelfIllumination: out of memory, no self-illumination\n");
        selfIllumMap.Free();
        return 0;
    }
}
